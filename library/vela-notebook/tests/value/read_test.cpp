/*
 * Checks the readers that turn JSON, TOML and CSV text into Values. Most tests are tables of an
 * input and the value it must give, with NaN and underflow checked apart because plain equality
 * would not do. JSON and CSV failures come back as error results, whose messages are partly pinned
 * here.
 */
#include "vela_notebook/value/read.hpp"

#include "support/print_value.hpp"

#include <vela_notebook/toml/value.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <cmath>

using namespace vela_notebook::value;

TEST(ValueFromJson, ReadsEveryKind)
{
    struct Case {
        std::string_view json;
        Value value;
    };
    // A whole number stays an integer within the int64 range; 9223372036854775808 is one past its
    // maximum and becomes a double. A number beyond the double range, such as 1e400, reads as null
    // and is not an error. Of a repeated key the last value wins, so b is 2.
    Case const cases[] = {
        { "null", Value() },
        { "true", Value(true) },
        { "9223372036854775807", Value(std::int64_t { 9223372036854775807 }) },
        { "-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min()) },
        { "9223372036854775808", Value(9223372036854775808.0) },
        { "1.5", Value(1.5) },
        { "1e2", Value(100.0) },
        { "1.0", Value(1.0) },
        { "1e400", Value() },
        { "-1e400", Value() },
        { "\"<a>\"", Value("<a>") },
        // Integer arrays stay lists: bytes come only from raw bytes and base64.
        { "[1,2,3]", Value(List { Value(1), Value(2), Value(3) }) },
        { "[]", Value(List {}) },
        { "[1,2,300]", Value(List { Value(1), Value(2), Value(300) }) },
        { "[1,\"a\"]", Value(List { Value(1), Value("a") }) },
        { "{\"b\":1,\"a\":[true],\"b\":2}", Value(Dict({ { "a", Value(List { Value(true) }) }, { "b", Value(2) } })) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        EXPECT_EQ(TARN_ASSERT_OK(value_from_json_text(c.json)), c.value);
    }
    // Too small a number rounds to zero and stays a float, unlike one that is too large, which
    // becomes null. The type is checked as well as the number.
    auto const tiny = TARN_ASSERT_OK(value_from_json_text("1e-400"));
    ASSERT_TRUE(tiny.is_float());
    EXPECT_EQ(tiny.as_float(), 0.0);

    // The dict keeps its keys sorted, so a comes first although the text has z before it.
    auto const keys = TARN_ASSERT_OK(value_from_json_text("{\"z\":1,\"a\":2}"));
    EXPECT_EQ(keys.as_dict().begin()->key, "a");
    EXPECT_EQ(TARN_ASSERT_OK(value_from_json_text("[1,2,3]")).to_string(), "[1, 2, 3]");
}

TEST(ValueFromJson, PassesOnTheParserMessage)
{
    auto const read = value_from_json_text("[1,");
    ASSERT_TRUE(read.is_error());
    EXPECT_TRUE(read.error().message().starts_with("invalid JSON")) << read.error().message();
}

TEST(ValueFromToml, ReadsEveryKind)
{
    auto const document = TARN_ASSERT_OK(vela_notebook::toml::parse(R"(
text = "t"
integer = -3
float = 2.5
nan = nan
flag = true
when = 1979-05-27T07:32:00Z
day = 1979-05-27
bytes = [1, 2, 3]
nested = { list = [[1], []], table = { x = 1 } }
)"));
    auto const value = value_from_toml(vela_notebook::toml::Value(document));
    auto const& dict = value.as_dict();
    EXPECT_EQ(*dict.find("text"), Value("t"));
    EXPECT_EQ(*dict.find("integer"), Value(-3));
    EXPECT_EQ(*dict.find("float"), Value(2.5));
    // NaN is not equal to itself, so it needs isnan.
    EXPECT_TRUE(std::isnan(dict.find("nan")->as_float()));
    EXPECT_EQ(*dict.find("flag"), Value(true));
    // Dates and times become texts, spelled as in the document; a day without a time gains none.
    EXPECT_EQ(*dict.find("when"), Value("1979-05-27T07:32:00Z"));
    EXPECT_EQ(*dict.find("day"), Value("1979-05-27"));
    EXPECT_EQ(*dict.find("bytes"), Value(List { Value(1), Value(2), Value(3) }));
    EXPECT_EQ(dict.find("nested")->to_string(), "{\"list\": [[1], []], \"table\": {\"x\": 1}}");
}

TEST(ValueFromCsvField, TypesFields)
{
    struct Case {
        std::string_view field;
        Value value;
    };
    // Only a field that is a number from end to end becomes one, so "12 apples" and "0x10" stay
    // texts. Leading zeros are lost: 007 gives 7. 18446744073709551615 does not fit an int64 and
    // becomes a double. Booleans are matched by exact case, which leaves TRUE a text.
    Case const cases[] = {
        { "true", Value(true) },
        { "false", Value(false) },
        { "TRUE", Value("TRUE") },
        { "", Value("") },
        { "007", Value(7) },
        { "-12", Value(-12) },
        { "+12", Value(12) },
        { "18446744073709551615", Value(18446744073709551615.0) },
        { "1.25", Value(1.25) },
        { "-1e3", Value(-1000.0) },
        { "Infinity", Value(std::numeric_limits<double>::infinity()) },
        { "-inf", Value(-std::numeric_limits<double>::infinity()) },
        { "0x10", Value("0x10") },
        { "1-2", Value("1-2") },
        { "12 apples", Value("12 apples") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.field));
        EXPECT_EQ(value_from_csv_field(c.field), c.value);
    }
    EXPECT_TRUE(std::isnan(value_from_csv_field("NaN").as_float()));
}

TEST(ReadCsvRecords, RowsBecomeDictsByHeader)
{
    // The input mixes both line endings and has a blank line, which makes no row. In the quoted
    // field the comma is text and each doubled quote stands for one. The last field of "true," is
    // an empty text, not a missing field.
    auto const rows = TARN_ASSERT_OK(read_csv_records("a,b\r\n1,\"x,\"\"y\"\"\"\n\ntrue,\n", ',', CsvQuoting::On));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Value(Dict({ { "a", Value(1) }, { "b", Value("x,\"y\"") } })));
    EXPECT_EQ(rows[1], Value(Dict({ { "a", Value(true) }, { "b", Value("") } })));

    // Without quoting, a quote is an ordinary character: it stays in the field, and the tab after
    // it still separates.
    auto const tabs = TARN_ASSERT_OK(read_csv_records("q\tn\n\"a\t2\n", '\t', CsvQuoting::Off));
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0], Value(Dict({ { "q", Value("\"a") }, { "n", Value(2) } })));

    // The header counts as record 1, so the first data row is record 2 in the message.
    auto const ragged = read_csv_records("a,b\n1\n", ',', CsvQuoting::On);
    ASSERT_TRUE(ragged.is_error());
    EXPECT_EQ(ragged.error().message(), "CSV error: record 2 has 1 fields, but the header has 2");
    // A quote still open at the end of the input is an error; the rest is not taken as the field.
    auto const open_quote = read_csv_records("a\n\"x\n", ',', CsvQuoting::On);
    ASSERT_TRUE(open_quote.is_error());
}
