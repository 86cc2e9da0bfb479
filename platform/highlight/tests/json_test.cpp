/*
 * Feeds small documents to the JSON parser and inspects the resulting Value tree, or the error
 * returned in its place. Lookups by key give null when nothing fits, so the tests establish that a
 * result exists before reading through it.
 */
#include "json.hpp"

#include <gtest/gtest.h>
#include <string>

namespace platform::highlight::json {
namespace {

    TEST(Json, ParsesStringsWithEscapes)
    {
        struct Case {
            char const* document;
            std::string expected;
        };
        Case const cases[] = {
            { R"("plain")", "plain" }, { R"("a\"b\\c\/d")", "a\"b\\c/d" }, { R"("\n\t\r\b\f")", "\n\t\r\b\f" },
            { R"("\u00e9\u20ac")", "\xc3\xa9\xe2\x82\xac" },
            { R"("\ud83d\ude00")", "\xf0\x9f\x98\x80" }, // a surrogate pair is one code point
            { R"("\ud83d")", "\xef\xbf\xbd" }, // a lone surrogate becomes U+FFFD
            { R"json("\\(\\d+)")json", "\\(\\d+)" }, // how grammars write patterns
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.document);
            auto value = parse(test.document);
            ASSERT_FALSE(value.is_error()) << value.error().message;
            EXPECT_EQ(value.value().text(), test.expected);
        }
    }

    TEST(Json, ParsesObjectsAndArrays)
    {
        auto value = parse(R"( {"a": [1, true, null, {"b": "c"}], "a": "last", "n": -1.5e3} )");
        ASSERT_FALSE(value.is_error()) << value.error().message;
        auto const& object = value.value();
        ASSERT_TRUE(object.is_object());
        ASSERT_NE(object.find_string("a"), nullptr);
        EXPECT_EQ(*object.find_string("a"), "last"); // a repeated key: the last one counts
        // The number's text is kept as written in the document, with its sign and exponent, not
        // reformatted.
        EXPECT_EQ(object.find("n")->text(), "-1.5e3");
        // Members stay in document order and a repeated key keeps both entries, so index 0 is
        // still the array although a lookup of "a" gives "last".
        auto const& array = object.members()[0].second;
        ASSERT_EQ(array.items().size(), 4U);
        EXPECT_TRUE(array.items()[1].as_bool());
        EXPECT_EQ(array.items()[2].kind(), Value::Kind::Null);
        EXPECT_EQ(*array.items()[3].find_string("b"), "c");
        EXPECT_EQ(object.find("missing"), nullptr);
    }

    TEST(Json, RejectsMalformedDocuments)
    {
        char const* const documents[]
            = { "", "{", "[1,", R"({"a" 1})", R"("unterminated)", R"("\x")", "[1] 2", "tru", R"("\u12")" };
        for (auto const* document : documents) {
            SCOPED_TRACE(document);
            EXPECT_TRUE(parse(document).is_error());
        }
        // Nesting deep enough to exhaust the stack is refused rather than followed.
        EXPECT_TRUE(parse(std::string(100000, '[')).is_error());
    }

} // namespace
} // namespace platform::highlight::json
