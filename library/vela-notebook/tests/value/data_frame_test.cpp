/*
 * Checks which dicts count as data frames and what is made of them: shape, column names, a
 * shortened head, CSV text and a CSV file. A frame comes in two forms, a dict of equally long
 * lists, or a `columns` list beside a `series` dict that is itself a frame. The shape and CSV text
 * tests work in memory, while the export tests use a fixture that gives each test its own folder
 * and removes it afterwards.
 */
#include "vela_notebook/value/data_frame.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace vela_notebook::value;

namespace {

Value ints(std::initializer_list<int> items)
{
    List list;
    for (int const item : items)
        list.emplace_back(item);
    return Value(std::move(list));
}

// Nothing is validated here, so the tests also use it to build dicts that are not frames.
Dict frame(Dict::Entries entries)
{
    return Dict(std::move(entries));
}

// Gives each export test an empty folder, so that a test can count the files left in it.
class DataFrameCsvFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests that run at the same time in separate processes
        // out of each other's folders.
        m_folder = std::filesystem::temp_directory_path()
            / (std::string("vela-frame-") + test->name() + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static std::string read(std::filesystem::path const& path) { return test_support::read_file(path); }

    std::filesystem::path m_folder;
};

} // namespace

TEST(DataFrame, Shapes)
{
    struct Case {
        std::string_view name;
        Dict dict;
        // The shape is columns first, then rows: one column of three items is { 1, 3 }. nullopt
        // means the dict is no frame.
        std::optional<FrameShape> shape;
    };
    // `columns` has a special meaning only beside `series`; alone it is an ordinary column name.
    // With both present, the number of names must equal the number of series, the series must pass
    // as a frame themselves, and further keys such as `total_rows` are ignored. An empty dict is a
    // frame of no columns and no rows.
    Case const cases[] = {
        { "column dict", frame({ { "a", ints({ 1, 2 }) }, { "b", ints({ 3, 4 }) } }), FrameShape { 2, 2 } },
        { "uneven lists", frame({ { "a", ints({ 1 }) }, { "b", ints({ 1, 2 }) } }), std::nullopt },
        { "not a list", frame({ { "a", Value(1) } }), std::nullopt },
        { "empty dict", Dict(), FrameShape { 0, 0 } },
        { "columns and series",
            frame({ { "columns", Value(List { Value("x") }) },
                { "series", Value(frame({ { "x", ints({ 1, 2, 3 }) } })) } }),
            FrameShape { 1, 3 } },
        { "columns and series of other counts",
            frame({ { "columns", Value(List { Value("x"), Value("y") }) },
                { "series", Value(frame({ { "x", ints({ 1, 2, 3 }) } })) } }),
            std::nullopt },
        { "columns without series is a column dict", frame({ { "columns", ints({ 1, 2 }) }, { "b", ints({ 3, 4 }) } }),
            FrameShape { 2, 2 } },
        { "extra keys beside columns and series",
            frame({ { "columns", Value(List { Value("x") }) }, { "series", Value(frame({ { "x", ints({ 1 }) } })) },
                { "total_rows", Value(500) } }),
            FrameShape { 1, 1 } },
        { "nested frame judged again",
            frame({ { "columns", Value(List { Value("x") }) }, { "series", Value(frame({ { "x", Value(1) } })) } }),
            std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(data_frame_shape(c.dict), c.shape);
        // is_data_frame must agree with data_frame_shape on every row, the empty frame included.
        EXPECT_EQ(is_data_frame(c.dict), c.shape.has_value());
    }
}

TEST(DataFrame, ColumnsSkipNonTextNamesAndFollowKeyOrderOtherwise)
{
    // The number 1 in `columns` counts towards the width, so the shape stays { 2, 1 }, but it is
    // no usable name. The list of names can therefore be shorter than the width.
    auto const mixed = frame({ { "columns", Value(List { Value(1), Value("b") }) },
        { "series", Value(frame({ { "a", ints({ 1 }) }, { "b", ints({ 2 }) } })) } });
    EXPECT_EQ(data_frame_shape(mixed), (FrameShape { 2, 1 }));
    EXPECT_EQ(data_frame_columns(mixed), std::vector<std::string_view> { "b" });

    // Without a `columns` list the names follow the dict's key order, so "a" comes before "z"
    // although "z" was given first.
    auto const plain = frame({ { "z", ints({}) }, { "a", ints({}) } });
    EXPECT_EQ(data_frame_columns(plain), (std::vector<std::string_view> { "a", "z" }));
}

TEST(DataFrame, HeadCutsEveryListToOneHundredRows)
{
    List long_column;
    for (int index = 0; index < 150; ++index)
        long_column.emplace_back(index);
    // The source is a plain column dict, yet the head comes back in the `columns` and `series`
    // form, with the names in key order.
    auto const source = frame({ { "b", Value(long_column) }, { "a", Value(long_column) } });
    auto const head = data_frame_head(source);
    EXPECT_EQ(*head.find("columns"), Value(List { Value("a"), Value("b") }));
    // The reference points into `head`, which has to outlive it.
    auto const& series = head.find("series")->as_dict();
    // The size must hold before back() is read. Of the items 0 to 149 the first hundred stay, so
    // the last one is 99.
    ASSERT_EQ(series.find("a")->as_list().size(), 100u);
    EXPECT_EQ(series.find("a")->as_list().back(), Value(99));
    EXPECT_EQ(data_frame_shape(head), (FrameShape { 2, 100 }));
}

TEST(DataFrameCsv, TextOfRowsAndFrames)
{
    struct Case {
        std::string_view name;
        Value value;
        std::string_view csv;
    };
    // For a list of dicts the header is the union of their keys, and a key that a row lacks is
    // written as null, just like a null value. A field with a comma, quote or line break is quoted
    // and its quotes are doubled, so the list shown as [1, "t"] becomes "[1, ""t""]". In the last
    // row the counts match, which makes it a frame, but `zz` has no series and its cells are null.
    Case const cases[] = {
        { "rows with gaps", Value(List { Value(Dict({ { "b", Value(1) } })), Value(Dict({ { "a", Value("x,y") } })) }),
            "a,b\nnull,1\n\"x,y\",null\n" },
        { "column dict of no rows", Value(frame({ { "a", ints({}) }, { "b", ints({}) } })), "a,b\n" },
        { "quotes, line breaks and display texts",
            Value(frame({ { "q", Value(List { Value("say \"hi\""), Value("two\nlines") }) },
                { "v", Value(List { Value(List { Value(1), Value("t") }), Value() }) } })),
            "q,v\n\"say \"\"hi\"\"\",\"[1, \"\"t\"\"]\"\n\"two\nlines\",null\n" },
        { "columns naming a missing series entry",
            Value(frame({ { "columns", Value(List { Value("a"), Value("zz") }) },
                { "series", Value(frame({ { "a", ints({ 1, 2 }) }, { "b", ints({ 3, 4 }) } })) } })),
            "a,zz\n1,null\n2,null\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(TARN_ASSERT_OK(data_frame_csv_text(c.value)), c.csv);
    }
}

TEST_F(DataFrameCsvFile, CsvExportReplacesTheFileWhole)
{
    auto const path = m_folder / "out.csv";
    {
        // The inner scope closes the stream, so the old content is on disk before the export
        // starts.
        std::ofstream old(path);
        old << "old content that is longer than the new one\n";
    }
    auto const value = Value(frame({ { "a", ints({ 1 }) } }));
    TARN_ASSERT_OK(format_data_frame_csv(value, path));
    // Since the old content was longer, anything written over it without replacing the file would
    // leave a tail behind.
    EXPECT_EQ(read(path), "a\n1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1); // no temporary left behind
}

TEST_F(DataFrameCsvFile, CsvExportRefusesValuesWithoutCreatingAFile)
{
    struct Case {
        Value value;
        std::string_view error;
    };
    // A list is refused as soon as one item is not a dict. A dict that is no frame has its own
    // message, because its kind is acceptable and only its columns are wrong.
    Case const cases[] = {
        { Value("text"), "invalid value" },
        { Value(), "invalid value" },
        { Value(List { Value(Dict()), Value(1) }), "invalid value" },
        { Value(frame({ { "a", Value(1) } })), "invalid data frame" },
    };
    // All rows share one path, so a file created by any of them would show up in the check that
    // follows.
    auto const path = m_folder / "refused.csv";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.to_string());
        auto const written = format_data_frame_csv(c.value, path);
        ASSERT_TRUE(written.is_error());
        EXPECT_EQ(written.error().message(), c.error);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The error names the file asked for and the system's reason, never the temporary file.
    auto const destination = m_folder / "no" / "such" / "x.csv";
    // The empty frame is valid, so this call gets past the checks on the value and fails only on
    // writing into a folder that does not exist.
    auto const missing_folder = format_data_frame_csv(Value(frame({})), destination);
    ASSERT_TRUE(missing_folder.is_error());
    EXPECT_EQ(
        missing_folder.error().message(), "fail to write `" + destination.string() + "`: No such file or directory");
}
