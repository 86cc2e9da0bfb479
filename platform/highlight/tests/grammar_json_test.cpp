#include "grammar_json.hpp"

#include <platform/base/json/member.hpp>

#include <gtest/gtest.h>

#include <string>

namespace platform::highlight::detail {
namespace {

    TEST(GrammarJson, ParsesStringsWithEscapes)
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
            auto value = parse_grammar_json(test.document);
            ASSERT_FALSE(value.is_error()) << value.error().message;
            ASSERT_TRUE(value.value().is_string());
            EXPECT_EQ(value.value().as_string(), test.expected);
        }
    }

    TEST(GrammarJson, ParsesObjectsAndArrays)
    {
        auto value = parse_grammar_json(R"( {"a": [1, true, null, {"b": "c"}], "a": "last", "n": -1.5e3, "l": [1]} )");
        ASSERT_FALSE(value.is_error()) << value.error().message;
        auto const& object = value.value();
        ASSERT_TRUE(object.is_map());
        ASSERT_NE(find_string(object, "a"), nullptr);
        EXPECT_EQ(*find_string(object, "a"), "last"); // a repeated key: the last one counts
        EXPECT_EQ(find_string(object, "n"), nullptr); // a number is no string
        EXPECT_EQ(find_string(object, "l"), nullptr);
        EXPECT_EQ(find_string(object, "missing"), nullptr);
        EXPECT_EQ(find_string(json::Value("text"), "a"), nullptr); // a node that is no map
        EXPECT_EQ(json::member(object, "n")->as_number().text(), "-1.5e3");
    }

    TEST(GrammarJson, RejectsMalformedDocuments)
    {
        char const* const documents[]
            = { "", "{", "[1,", R"({"a" 1})", R"("unterminated)", R"("\x")", "[1] 2", "tru", R"("\u12")" };
        for (auto const* document : documents) {
            SCOPED_TRACE(document);
            EXPECT_TRUE(parse_grammar_json(document).is_error());
        }
        // Nesting deep enough to exhaust the stack is refused rather than followed.
        EXPECT_TRUE(parse_grammar_json(std::string(100000, '[')).is_error());
    }

} // namespace
} // namespace platform::highlight::detail
