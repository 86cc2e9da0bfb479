/*
 * Checks that quoted text survives parsing and that only one flat JSON object is accepted. The
 * first test sends each text through quote and parse_flat_object and wants it back, the second
 * compares each kind of value, and the third wants no result for malformed, nested or trailing
 * input.
 */
#include "json.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform::typst;

TEST(TypstJson, QuotedTextReadsBackUnchanged)
{
    // The explicit length 22 carries the control-character text past its first NUL; it also takes
    // in the literal's terminator, so that text ends in a NUL too.
    std::string const texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "lines\nand\ttabs\r",
        std::string("nul \0 bell \a escape \x1b", 22),
        "ünïcödé ✓ 𝔸",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto object = json::parse_flat_object("{\"text\":" + json::quote(text) + "}");
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ(std::get<std::string>(object->at("text")), text);
    }
}

TEST(TypstJson, ReadsEveryFieldKind)
{
    auto object = json::parse_flat_object(
        R"( { "id": 12, "ok": false, "none": null, "yes": true, "error": "e\u00e9\ud835\udd38",
              "list": ["a", "b\"c"], "empty": [], "negative": -1.5e3 } )");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->at("id"), json::Field(json::Number { "12" }));
    EXPECT_EQ(object->at("ok"), json::Field(false));
    EXPECT_EQ(object->at("yes"), json::Field(true));
    EXPECT_EQ(object->at("none"), json::Field(nullptr));
    EXPECT_EQ(object->at("error"), json::Field(std::string("e\xc3\xa9\xf0\x9d\x94\xb8")));
    EXPECT_EQ(object->at("list"), json::Field(std::vector<std::string> { "a", "b\"c" }));
    EXPECT_EQ(object->at("empty"), json::Field(std::vector<std::string> {}));
    // Numbers are compared as source text, so -1.5e3 does not become -1500.
    EXPECT_EQ(object->at("negative"), json::Field(json::Number { "-1.5e3" }));
}

TEST(TypstJson, RejectsWhatIsNotOneFlatObject)
{
    char const* const texts[] = {
        "",
        "[]",
        "{",
        "{\"a\":1",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{\"a\":{}}",
        "{\"a\":[1]}",
        "{\"a\":\"unterminated}",
        "{\"a\":\"bad \\q escape\"}",
        "{\"a\":\"lone \\udc00 surrogate\"}",
        "{\"a\":\"raw\nline\"}",
        "{\"a\":tru}",
        "{\"a\":1} trailing",
    };
    for (auto const* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(json::parse_flat_object(text).has_value());
    }
}

} // namespace
