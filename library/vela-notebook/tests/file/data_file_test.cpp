/*
 * Writes small files to a temporary folder, loads them with load_data_file and compares the
 * values. The tests cover the choice of reader by extension, the sampling of long tables, the
 * listing of a folder, and the files that are read by MIME type or refused. The helpers
 * csv_of_rows and frame build the input text and the expected table value.
 */
#include "file/data_file.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <string>

namespace vela_notebook::file {
namespace {

    using value::Dict;
    using value::List;
    using value::Value;

    // The header comes on top of the count: two rows of "1,x" give "a,b", "1,x" and "1,x", each
    // ended by a line feed.
    std::string csv_of_rows(std::size_t rows, std::string_view row)
    {
        std::string text = "a,b\n";
        for (std::size_t index = 0; index < rows; ++index)
            text += std::string(row) + "\n";
        return text;
    }

    // The shape of a loaded table: a list of column names, which carries their order, and a
    // dictionary from each name to the values of that column.
    Value frame(List columns, Dict series)
    {
        return Dict({ { "columns", std::move(columns) }, { "series", std::move(series) } });
    }

    TEST(DataFile, LoadsEachKindByItsExtension)
    {
        test_support::TemporaryFolder folder;
        struct Case {
            char const* file;
            std::string content;
            Value expected;
        };
        // CSV cells are typed one by one, so a column can mix true, 4.2 and an empty text, and 007
        // becomes 7. In the TSV a lone quote is part of the text. A JSON list whose numbers all
        // fit a byte becomes bytes, and so does an empty one; 300 or -1 keeps it a list. JSON
        // lines may end in a carriage return and a line feed.
        Case const cases[] = {
            { "typed.csv", "b,a\ntrue,42\n4.2,007\n,x\n",
                frame({ "b", "a" }, Dict({ { "b", List { true, 4.2, "" } }, { "a", List { 42, 7, "x" } } })) },
            { "quotes.tsv", "a\tb\n\"q\t2\n",
                frame({ "a", "b" }, Dict({ { "a", List { "\"q" } }, { "b", List { 2 } } })) },
            { "bytes.json", "[1, 2, 3]", value::Bytes(std::vector<std::uint8_t> { 1, 2, 3 }) },
            { "list.json", "[1, 300]", List { 1, 300 } },
            { "nested.geojson", R"({"a": [], "b": [1, -1]})",
                Dict({ { "a", value::Bytes() }, { "b", List { 1, -1 } } }) },
            { "lines.jsonl", "{\"a\": 1}\r\n[2]\n", List { Dict({ { "a", 1 } }), List { 2 } } },
            { "script.sql", "SELECT 1", "SELECT 1" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.file);
            auto loaded = load_data_file(folder.write(c.file, c.content));
            ASSERT_FALSE(loaded.is_error()) << loaded.error().to_string();
            EXPECT_EQ(loaded.value(), c.expected);
        }
    }

    // The limit is 100 records: a table of exactly 100 comes back whole, while one of 101 gives
    // 100 samples and the total count.
    TEST(DataFile, SamplesLongTablesAndCountsTheirRecords)
    {
        test_support::TemporaryFolder folder;
        struct Case {
            char const* file;
            std::string content;
            std::optional<std::int64_t> total_rows; // none: the whole table
        };
        std::string lines;
        for (int index = 0; index < 101; ++index)
            lines += "{\"n\": " + std::to_string(index) + "}\n";
        Case const cases[] = {
            { "hundred.csv", csv_of_rows(100, "1,x"), std::nullopt },
            { "more.csv", csv_of_rows(101, "1,x"), 101 },
            // A quoted field spanning lines is one record, and blank lines are none.
            { "multiline.csv", csv_of_rows(101, "1,\"two\nlines\"") + "\n\n", 101 },
            { "more.jsonl", lines, 101 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.file);
            auto loaded = load_data_file(folder.write(c.file, c.content));
            ASSERT_FALSE(loaded.is_error()) << loaded.error().to_string();
            auto const& dict = loaded.value();
            // A whole table has its series at the top level, not under "samples".
            if (!c.total_rows) {
                EXPECT_EQ(dict.as_dict().find("series")->as_dict().find("a")->as_list().size(), 100u);
                continue;
            }
            EXPECT_EQ(*dict.as_dict().find("total_rows"), Value(*c.total_rows));
            auto const& samples = *dict.as_dict().find("samples");
            // Samples of JSON lines are a plain list of records. Samples of a CSV are a table
            // again, so their number is the length of one column.
            auto const sample_count = samples.is_list()
                ? samples.as_list().size()
                : samples.as_dict().find("series")->as_dict().find("a")->as_list().size();
            EXPECT_EQ(sample_count, 100u);
        }
        // The file written in the loop is still in the folder. The last sampled cell has to keep
        // its line feed, which shows that the quoted field was read as one value.
        auto const multiline = load_data_file(folder.path() / "multiline.csv");
        ASSERT_FALSE(multiline.is_error());
        EXPECT_EQ(multiline.value()
                      .as_dict()
                      .find("samples")
                      ->as_dict()
                      .find("series")
                      ->as_dict()
                      .find("b")
                      ->as_list()
                      .back(),
            Value("two\nlines"));
    }

    // A folder gives the full path of each file under its name without extension. The files are
    // not loaded, and the one in the subfolder is left out.
    TEST(DataFile, ListsAFolderByFileStem)
    {
        test_support::TemporaryFolder folder;
        folder.write("a.csv", "x\n1\n");
        folder.write("b.json", "{}");
        folder.write("sub/c.csv", "x\n");
        auto loaded = load_data_file(folder.path());
        ASSERT_FALSE(loaded.is_error()) << loaded.error().to_string();
        EXPECT_EQ(loaded.value(),
            Value(Dict({ { "a", Value((folder.path() / "a.csv").string()) },
                { "b", Value((folder.path() / "b.json").string()) } })));
    }

    TEST(DataFile, ReadsOtherFilesByMimeTypeAndRefusesTheRest)
    {
        test_support::TemporaryFolder folder;
        auto text = load_data_file(folder.write("notes.txt", "hello"));
        ASSERT_FALSE(text.is_error()) << text.error().to_string();
        EXPECT_EQ(*text.value().as_dict().find("content"), Value("hello"));
        EXPECT_TRUE(text.value().as_dict().find("mime_type")->as_string().starts_with("text/plain"));

        // The length is given because the content ends in a zero byte: without it the string would
        // stop after four bytes and the test would not cover that byte.
        auto image = load_data_file(folder.write("dot.png", std::string("\x89PNG\0", 5)));
        ASSERT_FALSE(image.is_error()) << image.error().to_string();
        EXPECT_EQ(*image.value().as_dict().find("content"), Value(value::Bytes(std::string_view("\x89PNG\0", 5))));

        // Resizing gives the file its 300 MiB without the test having to build that much content
        // in memory.
        auto big = folder.write("big.json");
        std::filesystem::resize_file(big, 300u * 1024 * 1024);

        struct Case {
            std::filesystem::path path;
            std::string message;
        };
        // An empty message is found in any text, so for blank.jsonl only the failure itself is
        // checked. In the ragged table the header counts as record 1, which makes the first data
        // row record 2.
        Case const cases[] = {
            { folder.write("doc.pdf", "%PDF"), "unsupported MIME type `application/pdf`" },
            { folder.write("README", "x"), "unknown file extension for `" + (folder.path() / "README").string() + "`" },
            { folder.write("table.xyzzy", "x"), "unsupported file extension `xyzzy`" },
            { big, "file is too large" },
            { folder.write("blank.jsonl", "{}\n\n{}\n"), "" },
            { folder.write("ragged.csv", "a,b\n1\n"), "CSV error: record 2 has 1 fields, but the header has 2" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.path.string());
            auto loaded = load_data_file(c.path);
            ASSERT_TRUE(loaded.is_error());
            // The message may stand anywhere in the error text, so words around it do not matter.
            EXPECT_NE(loaded.error().to_string().find(c.message), std::string::npos) << loaded.error().to_string();
        }

        // An upper-case extension is not a CSV table.
        auto upper = load_data_file(folder.write("data.CSV", "a\n1\n"));
        // Both an error and some other value pass here; only a table with series would fail.
        EXPECT_TRUE(upper.is_error() || !upper.value().as_dict().contains("series"));
    }

} // namespace
} // namespace vela_notebook::file
