#include "grammar_json.hpp"

#include "project_paths.hpp"

#include <platform/base/json/member.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <cstdint>
#include <filesystem>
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

    // The compact form of a grammar reads back as the value it was written from, every kind of value and a shipped
    // grammar included; any form cut short, with a byte too many or with a value's kind damaged is refused.
    TEST(GrammarJson, TheCompactFormReadsBackAsTheGrammarItWasWrittenFrom)
    {
        char const* const documents[] = {
            R"({"name": "x", "patterns": [{"match": "\\b(if|else)\\b", "captures": {"1": {"name": "k"}}}]})",
            R"({"n": [0, -1, 2.5, -1.5e3, 12345678901234567890], "t": true, "f": false, "z": null})",
            R"({"empty": {}, "none": [], "text": "", "utf": "\u00e9\ud83d\ude00", "deep": [[[{"a": [[]]}]]]})",
        };
        for (auto const* document : documents) {
            SCOPED_TRACE(document);
            auto parsed = parse_grammar_json(document);
            ASSERT_FALSE(parsed.is_error()) << parsed.error().message;
            auto const form = grammar_form(parsed.value());
            auto const read = read_grammar_form(form);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, parsed.value());
            for (std::size_t size = 0; size < form.size(); ++size)
                EXPECT_FALSE(read_grammar_form(form.substr(0, size)).has_value()) << size;
            EXPECT_FALSE(read_grammar_form(form + "n").has_value());
            auto damaged = form;
            damaged[0] = 'x';
            EXPECT_FALSE(read_grammar_form(damaged).has_value());
            // The root map's count (the four bytes after its kind) one more than it holds, or far more than the
            // form could hold: refused, with no entry read past the end.
            for (std::uint32_t const count :
                { static_cast<std::uint32_t>(parsed.value().as_map().size() + 1), std::uint32_t { 0xFFFFFFFF } }) {
                auto miscounted = form;
                for (int i = 0; i < 4; ++i)
                    miscounted[static_cast<std::size_t>(1 + i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
                EXPECT_FALSE(read_grammar_form(miscounted).has_value()) << count;
            }
        }
        auto const file = std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars" / "cpp.json";
        auto parsed = parse_grammar_json(test_support::read_file(file));
        ASSERT_FALSE(parsed.is_error()) << parsed.error().message;
        auto const read = read_grammar_form(grammar_form(parsed.value()));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, parsed.value());
    }

} // namespace
} // namespace platform::highlight::detail
