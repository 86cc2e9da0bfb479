// The reader beside toml++ on the same documents: both give the same tree (keys compared in sorted order, as toml++
// keeps them), or both refuse the document at the same line.
#include <vela_notebook/toml/value.hpp>

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>
#include <test_support/result.hpp>
#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vela_notebook::toml;

namespace {

// Writes the shortest digits that read back as the same double, so two texts are equal only when
// the numbers are, and -0.0 stays apart from 0.0.
std::string number_text(double value)
{
    // The sign of a NaN is dropped here, so that `nan` and `-nan` compare equal whatever sign bit
    // a reader sets.
    if (std::isnan(value))
        return "nan";
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room and its error code is not looked at.
    char buffer[40];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// One text for a tree: tables with their keys sorted, every value tagged with its kind.
std::string canonical(Value const& value)
{
    // The tag in front keeps kinds apart that print alike: the float 1.0 prints as 1, so it
    // becomes "f1" while the integer becomes "i1". A change to this format has to be made in the
    // overload for toml++ nodes as well, or each document holding that kind will compare as
    // different.
    switch (value.kind()) {
    case Kind::String:
        return "s\"" + *value.if_string() + "\"";
    case Kind::Integer:
        return "i" + std::to_string(*value.if_integer());
    case Kind::Float:
        return "f" + number_text(*value.if_float());
    case Kind::Boolean:
        return *value.if_bool() ? "true" : "false";
    case Kind::DateTime:
        // The stored text goes in unchanged and is compared with what toml++ prints for its parsed
        // date, so it has to be in that same form: a document's lower-case t or a space between
        // date and time must already have become T.
        return "d" + value.if_date_time()->text;
    case Kind::Array: {
        // Items keep their order, and each is followed by a comma, the last one too: [1, 2]
        // becomes "[i1,i2,]".
        std::string text = "[";
        for (auto const& item : *value.if_array())
            text += canonical(item) + ",";
        return text + "]";
    }
    case Kind::Table: {
        // The map puts the keys in order before they are joined, because toml++ does not keep the
        // document's order. With zeta = 1 and alpha = 2 the text is "{alpha=i2,zeta=i1,}".
        std::map<std::string, std::string> sorted;
        for (auto const& entry : *value.if_table())
            sorted[entry.key] = canonical(entry.value);
        std::string text = "{";
        for (auto const& [key, item] : sorted)
            text += key + "=" + item + ",";
        return text + "}";
    }
    }
    // Reached only by a kind that has no case above.
    return "?";
}

// Gives the text that operator<< prints, which is how the toml++ dates, times and date-times are
// turned into their standard form.
template<typename T> std::string streamed(T const& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The same text as the overload for Value, built from a toml++ node. Each as_ call returns a
// pointer that is null for another type, so it is dereferenced only in the case of its own type.
std::string canonical(::toml::node const& node)
{
    switch (node.type()) {
    case ::toml::node_type::table: {
        std::map<std::string, std::string> sorted;
        for (auto const& [key, item] : *node.as_table())
            sorted[std::string(key.str())] = canonical(item);
        std::string text = "{";
        for (auto const& [key, item] : sorted)
            text += key + "=" + item + ",";
        return text + "}";
    }
    case ::toml::node_type::array: {
        std::string text = "[";
        for (auto const& item : *node.as_array())
            text += canonical(item) + ",";
        return text + "]";
    }
    case ::toml::node_type::string:
        return "s\"" + node.as_string()->get() + "\"";
    case ::toml::node_type::integer:
        return "i" + std::to_string(node.as_integer()->get());
    case ::toml::node_type::floating_point:
        return "f" + number_text(node.as_floating_point()->get());
    case ::toml::node_type::boolean:
        return node.as_boolean()->get() ? "true" : "false";
    case ::toml::node_type::date:
        return "d" + streamed(node.as_date()->get());
    case ::toml::node_type::time:
        return "d" + streamed(node.as_time()->get());
    case ::toml::node_type::date_time:
        return "d" + streamed(node.as_date_time()->get());
    // A node without a type falls through to the question mark below.
    case ::toml::node_type::none:
        break;
    }
    return "?";
}

// The tree, or "error at line N".
std::string ours(std::string_view text)
{
    // A successful read gives the root table; it is wrapped in a Value so that the same recursive
    // function serves the root and all that is nested in it.
    auto const read = parse(text);
    if (!read.is_error())
        return canonical(Value(read.value()));
    auto const message = std::string(read.error().message());
    // The last occurrence is taken, so the same words earlier in the message, for instance in a
    // quoted key, are not mistaken for the position.
    auto const at = message.rfind(" at line ");
    // This text equals nothing that toml++ yields, so an error without a position fails the
    // comparison and shows its message.
    if (at == std::string::npos)
        return "error without a line: " + message;
    auto const line = message.substr(at + 9, message.find(' ', at + 9) - at - 9);
    return "error at line " + line;
}

// Reads with toml++ and answers in the same two forms as ours. Only parse errors are turned into
// text; another exception leaves the function and fails the test.
std::string theirs(std::string_view text)
{
    try {
        return canonical(::toml::parse(text));
    } catch (::toml::parse_error const& failure) {
        // The beginning of the error's source region counts lines from 1, as the other reader's
        // messages must. The column is left out of the comparison.
        return "error at line " + std::to_string(failure.source().begin.line);
    }
}

} // namespace

TEST(TomlRead, GivesTheTreeOfTheReferenceReaderOrTheSameRefusal)
{
    struct Case {
        std::string_view name;
        std::string_view text;
    };
    // No case states its result: toml++ decides whether the document reads and what it holds, so a
    // case placed among the refusals also passes if both readers accept it. Pairs of cases probe
    // one rule from both sides, such as 29 February in 2000, a leap year, and in 1900, which is
    // not. The byte-order mark stands in a literal of its own because a hex escape takes as many
    // hex digits as follow, and the a of the key would become part of the last byte.
    Case const cases[] = {
        // Every kind of value.
        { "strings", "a = \"x\"\nb = 'y'\nc = \"\"\nd = ''\n" },
        { "integers",
            "a = 0\nb = +17\nc = -42\nd = 1_000_000\ne = 9223372036854775807\nf = -9223372036854775808\n"
            "g = 0xDEAD_beef\nh = 0o755\ni = 0b1101\nj = 0x7FFFFFFFFFFFFFFF\nk = -0\n" },
        { "floats",
            "a = 1.5\nb = -0.25\nc = 5e+22\nd = 1e06\ne = -2E-2\nf = 6.626e-34\ng = 224_617.445_991\n"
            "h = inf\ni = +inf\nj = -inf\nk = nan\nl = -nan\nm = -0.0\nn = 1e-400\no = 0.1e-1_0\n" },
        { "booleans", "a = true\nb = false\n" },
        { "dates and times",
            "a = 1979-05-27T07:32:00Z\nb = 1979-05-27T00:32:00-07:00\n"
            "c = 1979-05-27T00:32:00.999999+05:30\nd = 1979-05-27 07:32:00\ne = 1979-05-27\n"
            "f = 07:32:00\ng = 00:32:00.100\nh = 1979-05-27t07:32:00z\ni = 2000-02-29\n"
            "j = 1979-05-27T07:32:00.123456789123Z\nk = 1979-05-27T00:32:00-00:00\n"
            "l = 1979-05-27T07:32:00.000Z\nm = [1979-05-27 , 1979-05-28]\n" },
        { "arrays",
            "a = []\nb = [1, 2, 3]\nc = [\"x\", 'y', \"\"\"z\"\"\"]\nd = [[1, 2], [\"a\"], []]\n"
            "e = [1, \"mixed\", 2.5, true, {x = 1}]\nf = [\n  1, # one\n  2,\n]\n" },
        { "inline tables",
            "a = {}\nb = { x = 1, y = \"two\" }\nc = { d = { e = [1, { f = 2 }] } }\n"
            "g = { h.i = 1, h.j = 2 }\n" },
        // Keys.
        { "dotted keys", "a.b.c = 1\na.b.d = 2\na.e = 3\n\"quoted.key\".x = 4\n'lit'.\"b\" . c = 5\n" },
        { "bare keys of digits and dashes", "1234 = 1\n-_- = 2\n1.2 = 3\n" },
        { "quoted and empty keys", "\"\" = 1\n\"a b\" = 2\n'c\\d' = 3\n\"\\u00e9\" = 4\n" },
        // Tables.
        { "tables", "[a]\nx = 1\n[b.c]\ny = 2\n[b]\nz = 3\n[ d . e ]\n" },
        { "a header under a table of dotted keys",
            "[fruit]\napple.color = \"red\"\napple.taste.sweet = true\n"
            "[fruit.apple.texture]\nsmooth = true\n" },
        { "dotted keys into a table only implied", "[a.b.c]\nz = 9\n[a]\nb.d = 1\n" },
        { "arrays of tables",
            "[[fruits]]\nname = \"apple\"\n[fruits.physical]\ncolor = \"red\"\n[[fruits.varieties]]\n"
            "name = \"red delicious\"\n[[fruits.varieties]]\nname = \"granny smith\"\n[[fruits]]\n"
            "name = \"banana\"\n[[fruits.varieties]]\nname = \"plantain\"\n" },
        // Strings.
        { "escapes", "a = \"\\b\\t\\n\\f\\r\\\"\\\\\"\nb = \"\\u00E9\\U0001F600\"\nc = \"\\U0010FFFF\"\n" },
        { "multi-line basic strings",
            "a = \"\"\"\nRoses\nViolets\"\"\"\nb = \"\"\"one \\\n    two \\\n\n  three\"\"\"\n"
            "c = \"\"\"\"quoted\"\"\"\"\nd = \"\"\"x\"\"\"\"\"\ne = \"\"\"a\"\"b\"\"\"\n"
            "f = \"\"\"\\\t  \r\n  tab\"\"\"\ng = \"\"\"line\r\nbreak\"\"\"\n" },
        { "literal strings",
            "a = 'C:\\Users\\nodejs'\nb = '''\nfirst\n  second'''\nc = ''''one'''\n"
            "d = '''two'''''\ne = '<\\i\\c*\\s*>'\nf = '''one\r\ntwo'''\n" },
        { "unicode text",
            "a = \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"\nb = '\xE4\xB8\xAD'\n# comment \xC3\xA9\n" },
        { "comments and blank lines", "# top\n\n  a = 1 # after\n\t\n[t] # header\n# end" },
        { "line breaks as carriage return and line feed", "a = 1\r\nb = [\r\n2]\r\n" },
        { "a byte-order mark",
            "\xEF\xBB\xBF"
            "a = 1\n" },
        { "tabs around", "\ta\t=\t1\t\n" },
        // Refusals.
        { "a key without a value", "a = 1\nb = \n" },
        { "a value without a key", "= 1\n" },
        { "a duplicate key", "a = 1\nb = 2\na = 3\n" },
        { "a duplicate table", "[a]\nx = 1\n[b]\n[a]\n" },
        { "a table defined by dotted keys and then a header", "[x]\na.b.c = 1\n[x.a]\n" },
        { "a header table extended by dotted keys", "[a.b]\nx = 1\n[a]\nb.y = 2\n" },
        { "a header over a table defined by dotted keys after it was implied", "[a.b.c]\n[a]\nb.d = 1\n[a.b]\n" },
        { "a header over a table a dotted key passed through", "[a.b.c]\n[a]\nb.d.e = 1\n[a.b]\n" },
        { "an inline table extended by a header", "a = { b = 1 }\n[a.c]\n" },
        { "an inline table extended by a dotted key", "a = { b = 1 }\na.c = 2\n" },
        { "an array of tables over a static array", "a = []\n[[a]]\n" },
        { "a table over an array of tables", "[[a]]\n[a]\n" },
        { "a header through a value", "[a]\nb = 1\n[a.b.c]\n" },
        { "two values on a line", "a = 1 b = 2\n" },
        { "a trailing comma in an inline table", "a = { b = 1, }\n" },
        { "a line break in an inline table", "a = { b = 1,\nc = 2 }\n" },
        { "an array without its comma", "a = [1 2]\n" },
        { "an open array", "a = [1, 2\n" },
        { "an open string", "a = \"abc\nb = 1\n" },
        { "an open multi-line string", "a = \"\"\"abc\n\nb = 1\n" },
        { "six closing quotes", "a = \"\"\"x\"\"\"\"\"\"\n" },
        { "an unknown escape", "a = 1\nb = \"\\e\"\n" },
        { "a surrogate escape", "a = \"\\uD800\"\n" },
        { "an escape past the last character", "a = \"\\U00110000\"\n" },
        { "a short escape", "a = \"\\u12\"\n" },
        { "a backslash before text in a multi-line string", "a = \"\"\"\\ x\"\"\"\n" },
        { "a control character in a string", "a = \"x\x01y\"\n" },
        { "a delete character in a literal string", "a = 'x\x7Fy'\n" },
        { "a control character in a comment", "a = 1\n# \x7F\n" },
        { "invalid UTF-8 in a string", "a = \"\xC0\x80\"\n" },
        { "invalid UTF-8 in a comment", "a = 1 # \xFF\n" },
        { "a lone carriage return", "a = 1\rb = 2\n" },
        { "leading zeros", "a = 007\n" },
        { "a leading zero in a float", "a = 01.5\n" },
        { "doubled underscores", "a = 1__0\n" },
        { "a trailing underscore", "a = 1_\n" },
        { "a float without fraction digits", "a = 1.\n" },
        { "a float without an integer part", "a = .5\n" },
        { "a signed hexadecimal integer", "a = +0x1\n" },
        { "an integer too large", "a = 9223372036854775808\n" },
        { "a hexadecimal integer too large", "a = 0xFFFFFFFFFFFFFFFF\n" },
        { "a float too large", "a = 1e400\n" },
        { "a word that is not a value", "a = yes\n" },
        { "a boolean with more after it", "a = true1\n" },
        { "a day past the month", "a = 1900-02-29\n" },
        { "a thirteenth month", "a = 2000-13-01\n" },
        { "a leap second", "a = 23:59:60\n" },
        { "a time without seconds", "a = 07:32\n" },
        { "text after a date", "a = 1979-05-27 x\n" },
        { "a fraction without digits", "a = 07:32:00.\n" },
        { "a header without its bracket", "[a\nb = 1\n" },
        { "an array header without its brackets", "[[a]\n" },
        { "an empty header", "[]\n" },
        { "a multi-line string as a key", "\"\"\"a\"\"\" = 1\n" },
        { "a key of other characters", "a\xC3\xA9 = 1\n" },
        { "text after a header", "[a] b = 1\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Equal trees or equal error lines pass. A refusal by one reader alone fails, since a
        // tree's text starts with a brace and an error's with a word.
        EXPECT_EQ(ours(c.text), theirs(c.text)) << c.text;
    }
}

// Floats of any length read as the nearest number, also where toml++ refuses them (more than 128 digits: a limit of
// its own, not the format's).
TEST(TomlRead, ReadsFloatsOfMoreDigitsThanTheReferenceReader)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view same_as;
    };
    // Each long number has a short spelling of the same double. 200 nines are 1e200 less 1, far
    // closer to 1e200 than to its neighbours, and 150 zeros before the 1 make 1e-151. The last
    // case puts the number inside arrays below keys made of digits and dots, where 0.1.1 is a path
    // of three keys and not a number.
    Case const cases[] = {
        { "a long fraction", "a = 1." + std::string(200, '2') + "\n", "a = 1.2222222222222223\n" },
        { "a long fraction of zeros", "a = 0." + std::string(150, '0') + "1\n", "a = 1e-151\n" },
        { "a long integer part", "a = " + std::string(200, '9') + ".0\n", "a = 1e200\n" },
        { "in nested arrays under a deep header and key", "[k.k.k.k]\n0.1.1 = [[[1." + std::string(150, '5') + "]]]\n",
            "[k.k.k.k]\n0.1.1 = [[[1.5555555555555556]]]\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the premise of the test: should toml++ come to read such numbers, this fails, and
        // the case can move to the comparison above.
        EXPECT_TRUE(theirs(c.text).starts_with("error")) << theirs(c.text);
        // Both texts could also be refused at the same line and still be equal here. The next
        // check excludes that, because it compares with the tree toml++ reads from the short
        // spelling.
        EXPECT_EQ(ours(c.text), ours(c.same_as));
        EXPECT_EQ(ours(c.text), theirs(c.same_as));
    }
}

// Refusals name the line and the column of what is wrong.
TEST(TomlRead, ErrorsNameTheLineAndColumn)
{
    struct Case {
        std::string_view text;
        std::string_view position;
    };
    // Columns count from 1 and point at the character where reading cannot go on. In "  c = [1 2]"
    // the bracket is column 7 and the 2, found where a comma is due, is column 10. For the unknown
    // escape it is the q in column 6, not the backslash before it; for `b = ` and `0x` it is the
    // line feed after them; for a repeated key it is the key's first character.
    Case const cases[] = {
        { "a = 1\nb = \n", "line 2 column 5" },
        { "a = 1\n\n  c = [1 2]\n", "line 3 column 10" },
        { "s = \"\"\"\none\ntwo \\q\"\"\"\n", "line 3 column 6" },
        { "a = 1\na = 2\n", "line 2 column 1" },
        { "x = 0x\n", "line 1 column 7" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const read = parse(c.text);
        ASSERT_TRUE(read.is_error());
        // Only the position is looked for, so the rest of the message may change its wording.
        EXPECT_NE(read.error().message().find(c.position), std::string_view::npos) << read.error().message();
    }
}

// The tree keeps the document's key order, and tables written in braces come back inline so that the writer keeps
// them on one line.
TEST(TomlRead, KeepsTheDocumentsOrderAndInlineTables)
{
    // Neither pair of keys is in alphabetical order, zeta before alpha and y before b, so a reader
    // that sorts its keys would fail below.
    auto const document = TARN_ASSERT_OK(parse("zeta = 1\nalpha = { y = 2, b = 3 }\n[mid]\nk = 4\n"));
    std::vector<std::string> keys;
    for (auto const& entry : document)
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string> { "zeta", "alpha", "mid" }));
    // The pointer leads into the document, which has to outlive it.
    auto const* inner = document.find("alpha")->if_table();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->form(), TableForm::Inline);
    EXPECT_EQ(inner->begin()->key, "y");
    EXPECT_EQ(document.find("mid")->if_table()->form(), TableForm::Section);
    // The writer sets a blank line before the section header although the text read had none, so
    // what it writes need not match its input byte for byte.
    EXPECT_EQ(write(document), "zeta = 1\nalpha = { y = 2, b = 3 }\n\n[mid]\nk = 4\n");
}

// What is read, written and read again is the same tree: dotted keys inside sections and arrays of tables, keys
// made of digits, tables opened by a dotted key and then given more keys.
TEST(TomlRead, ReadsWhatItWroteAsTheSameTree)
{
    // In `sourc.2.1.e` the middle looks like the float 2.1 but is two keys, and the writer must
    // not join them into one. In the document with `[t]` the section holds both a dotted key and
    // an array of tables, whose header has to repeat the path as t.w.
    for (std::string_view const text : {
             "[[cells]]\na.b = \"x\"\n",
             "[[cells]]\nid = 1\nsourc.2.1.e = \"y\"\nsnrecu = \"\"\n",
             "a.b.c = 1\na.d = 2\n[x]\ny.z = 3\n",
             "[t]\nu.v = 1\n[[t.w]]\nq = 2\n",
             "version = 1\n\n[[cells]]\nid = \"0190a6c\"\ntypersion = 1\n\n[[cells]]\nid = \"0190a6f4\"\n"
             "type = \"markdkwn\"\nsourc.2.1.e = \"man2nkwn\"\nsnrecu = \"\"\n",
         }) {
        SCOPED_TRACE(text);
        auto const document = TARN_ASSERT_OK(parse(text));
        auto const written = write(document);
        auto const again = parse(written);
        // The written text goes into the failure message, because the position in the error refers
        // to it and not to the text of the case.
        ASSERT_FALSE(again.is_error()) << written << again.error().message();
        // Trees are compared, not texts, since the writer is free to lay the document out in
        // another way.
        EXPECT_TRUE(again.value() == document) << written;
    }
}

// Near the depth limit both readers take and refuse the same documents: arrays and inline tables nested as deep as
// toml++ allows, and one level more.
TEST(TomlRead, NestsAsDeepAsTheReferenceReader)
{
    using test_support::nested;
    // 200 is well inside the limit; 255 and 256 lie on its two sides.
    for (int depth : { 200, 255, 256 }) {
        SCOPED_TRACE(depth);
        // The third text puts the arrays below a header, to see whether the table around them uses
        // up a level in one reader and not in the other.
        for (auto const& text : { "a = " + nested("[", "1", "]", depth), "a = " + nested("{ b = ", "1", " }", depth),
                 "[t]\nx = " + nested("[", "1", "]", depth) }) {
            // Only whether the document is refused is compared, not the line. A tree's text starts
            // with a brace, so it cannot be taken for an error. The message is cut to 40
            // characters because these texts run to hundreds or more.
            EXPECT_EQ(parse(text).is_error(), theirs(text).starts_with("error")) << text.substr(0, 40);
        }
    }
}
