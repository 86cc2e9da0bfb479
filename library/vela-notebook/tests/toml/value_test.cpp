#include <vela_notebook/toml/value.hpp>

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>
#include <test_support/result.hpp>

#include <cmath>
#include <limits>

using namespace vela_notebook::toml;

TEST(TomlWrite, KeepsInsertionOrderAndPlacesSectionsLast)
{
    Table inline_table(TableForm::Inline);
    inline_table.insert("z", 1);
    inline_table.insert("a", "x");
    Table section;
    section.insert("time", 2.0);
    section.insert("data", Value(inline_table));
    Table cell;
    cell.insert("id", "c1");
    cell.insert("output", Value(section));
    cell.insert("source", "line\n\"quoted\"");
    Table document;
    document.insert("notebook_id", "n");
    document.insert("cells", Value(Array { Value(cell), Value(Table()) }));
    document.insert("list", Value(Array { 1, 2.5, -std::numeric_limits<double>::infinity(), true }));
    document.insert("odd key", Value(Table(TableForm::Inline)));

    EXPECT_EQ(write(document),
        "notebook_id = \"n\"\n"
        "list = [1, 2.5, -inf, true]\n"
        "\"odd key\" = {}\n"
        "\n[[cells]]\n"
        "id = \"c1\"\n"
        "source = \"line\\n\\\"quoted\\\"\"\n"
        "\n[cells.output]\n"
        "time = 2.0\n"
        "data = { z = 1, a = \"x\" }\n"
        "\n[[cells]]\n");
}

TEST(TomlWrite, EscapesOnlyWhatABasicStringCannotHold)
{
    struct Case {
        char const* name;
        std::string text;
        std::string written;
    };
    Case const cases[] = {
        { "empty", "", "\"\"" },
        { "plain", "plain text", "\"plain text\"" },
        { "escape first and last", "\"a\\", "\"\\\"a\\\\\"" },
        { "escapes side by side", "\n\t\r", "\"\\n\\t\\r\"" },
        { "control characters as code points", std::string("a\x01\x1f\x7f", 4) + std::string(1, '\0') + "b",
            "\"a\\u0001\\u001F\\u007F\\u0000b\"" },
        // Past eight bytes the writer looks for what to escape a word at a time: escapes on either side of a word's
        // edge, control characters at either end of one, and a tail shorter than a word.
        { "escapes around word edges", "0123456\"89abcdef\\ghijklm\x01opqrstu\x7f",
            "\"0123456\\\"89abcdef\\\\ghijklm\\u0001opqrstu\\u007F\"" },
        { "a long plain run and a short tail", std::string(37, 'x') + "\ty", "\"" + std::string(37, 'x') + "\\ty\"" },
        { "bytes past ASCII as they are", "\xC3\xA9\xF0\x9F\x98\x80 \x80", "\"\xC3\xA9\xF0\x9F\x98\x80 \x80\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = "key = ";
        write_string(output, c.text);
        EXPECT_EQ(output, "key = " + c.written);
        Table document;
        document.insert("key", c.text);
        EXPECT_EQ(write(document), output + "\n");
    }
}

TEST(TomlWrite, ReadsBackWhatItWrote)
{
    Table inner(TableForm::Inline);
    inner.insert("control",
        std::string("a\x01"
                    "b\tc\\"));
    inner.insert("unicode", "\xC3\xA9");
    Table document;
    document.insert("float", 1e20);
    document.insert("nan", std::numeric_limits<double>::quiet_NaN());
    document.insert("integer", std::int64_t { -9223372036854775807 - 1 });
    document.insert("when", DateTime { "1979-05-27T07:32:00Z" });
    document.insert("inner", Value(inner));
    document.insert("arrays", Value(Array { Value(Array {}), Value(Array { Value(Table(TableForm::Inline)) }) }));

    auto const text = write(document);
    auto const read = TARN_ASSERT_OK(parse(text));
    EXPECT_EQ(*read.find("float")->if_float(), 1e20);
    EXPECT_TRUE(std::isnan(*read.find("nan")->if_float()));
    EXPECT_EQ(*read.find("integer"), *document.find("integer"));
    EXPECT_EQ(*read.find("when"), Value(DateTime { "1979-05-27T07:32:00Z" }));
    EXPECT_EQ(*read.find("inner")->if_table()->find("control"),
        Value(std::string("a\x01"
                          "b\tc\\")));
    EXPECT_EQ(*read.find("inner")->if_table()->find("unicode"), Value("\xC3\xA9"));
    EXPECT_EQ(*read.find("arrays"), *document.find("arrays"));
}

TEST(TomlParse, ReportsThePosition)
{
    auto const read = parse("a = 1\nb = \n");
    ASSERT_TRUE(read.is_error());
    EXPECT_NE(read.error().message().find("line 2"), std::string_view::npos) << read.error().message();
}

// The depth is counted outside strings only: each kind of string hides the brackets inside it, and ends where the
// reader ends it (at its closing quote, past escaped quotes and backslashes), so that the brackets after it count
// again and are refused at their line. A one-line string left open is refused for what it is, at its own line.
TEST(TomlParse, CountsNestingOutsideStringsOnly)
{
    std::string const deep(300, '[');
    std::string const bomb = deep + std::string(300, ']');
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view refusal; // empty when the document reads
    };
    Case const cases[] = {
        { "basic string", "a = \"" + deep + "\"", "" },
        { "escaped quote and backslash", "a = \"\\\" \\\\" + deep + "\\\"\"", "" },
        { "literal string", "a = '" + deep + "\\'", "" },
        { "multi-line basic string", "a = \"\"\"\n\"\"" + deep + "\n\"\\\"\"\"\"\n", "" },
        { "multi-line literal string", "a = '''\n''" + deep + "\n'''", "" },
        { "after a basic string", "a = \"x\\\\\"\nb = " + bomb, "levels deep at line 2" },
        { "after a string with an escaped quote", "a = [\"x\\\"]\", " + bomb + "]", "levels deep at line 1" },
        { "after a literal string ending in a backslash", "a = 'x\\'\nb = " + bomb, "levels deep at line 2" },
        { "after a multi-line string", "a = \"\"\"\n\"\"x\"\"\"\nb = " + bomb, "levels deep at line 3" },
        { "after a one-line string left open", "a = \"x\nb = " + bomb, "closing quote at line 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const read = parse(c.text);
        if (c.refusal.empty()) {
            EXPECT_FALSE(read.is_error()) << read.error().message();
            continue;
        }
        ASSERT_TRUE(read.is_error());
        EXPECT_NE(read.error().message().find(c.refusal), std::string_view::npos) << read.error().message();
    }
}

TEST(TomlParse, RefusesNestingBombsWithAnError)
{
    using test_support::nesting_bomb;
    struct Case {
        std::string_view name;
        std::string text;
    };
    // Each way TOML nests, a megabyte deep: arrays, inline tables, dotted keys and table headers.
    Case const bombs[] = {
        { "arrays", "a = " + nesting_bomb("[", "1", "]") },
        { "inline tables", "a = " + nesting_bomb("{ b = ", "1", " }") },
        { "dotted keys", nesting_bomb("a.", "b = 1", "") },
        { "table header", "[" + nesting_bomb("a.", "b", "") + "]\nc = 1" },
        { "array of tables", "[[" + nesting_bomb("a.", "b", "") + "]]\nc = 1" },
        { "quoted dotted keys", nesting_bomb("\"a\".", "b = 1", "") },
        { "numeric dotted keys", nesting_bomb("1.", "2 = 1", "") },
        { "numeric dotted keys in an inline table", "a = { " + nesting_bomb("1.", "2 = 1", "") + " }" },
    };
    for (auto const& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        auto const read = parse(bomb.text);
        ASSERT_TRUE(read.is_error());
        EXPECT_NE(read.error().message().find("nested"), std::string_view::npos) << read.error().message();
    }
    // Documents as deep as people write them still read, numbers with their dots included.
    TARN_ASSERT_OK(parse("[a.b.c.d.e.f]\ng.h.i = [[1, [2]], { j = { k = 3 } }]\n"));
    std::string numbers = "x = [";
    for (int i = 0; i < 10000; ++i)
        numbers += "1.5, ";
    TARN_ASSERT_OK(parse(numbers + "2.5]\nt = 07:32:00.999\n"));
    // What is read is written so that it reads again: keys of digits nest as their dots say, in the text read and
    // in the text written.
    std::string const deep_key = test_support::nested("k.", "v = 1", "", 200);
    for (std::string_view const text :
        { std::string_view("1.2.3 = 4"), std::string_view("a = { 1.2 = 3.5, b.4.5 = 6 }"),
            std::string_view("[1.2]\n3.4 = 5.5"), std::string_view(deep_key) }) {
        SCOPED_TRACE(text);
        auto const read = parse(text);
        TARN_ASSERT_OK(read);
        auto const again = parse(write(read.value()));
        TARN_ASSERT_OK(again);
        EXPECT_TRUE(again.value() == read.value());
    }
}
