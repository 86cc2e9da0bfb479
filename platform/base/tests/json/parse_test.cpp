/*
 * Checks the parser's two options, the treatment of lone surrogates and the nesting limit, along
 * with their defaults. Surrogate cases are parsed once with replacement and once with default
 * options, which reject. Depth cases are built on both sides of each limit, for arrays and for
 * maps, and much deeper inputs must come back as errors too.
 */
#include <platform/base/json/parse.hpp>

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>

#include <string>
#include <string_view>

namespace {

using platform::base::json::LoneSurrogate;
using platform::base::json::parse;
using platform::base::json::ParseOptions;

TEST(JsonParseOptions, LoneSurrogatesAreRejectedOrReplaced)
{
    struct Case {
        std::string_view input;
        std::string_view replaced; // the string read with replacement
        std::string_view rejection; // the reason given without it; empty when the text is valid either way
    };
    Case const cases[] = {
        { R"("\ud800")", "\xEF\xBF\xBD", "lone high surrogate" },
        { R"("a\udc00b")",
            "a\xEF\xBF\xBD"
            "b",
            "lone low surrogate" },
        // The escape after a lone high surrogate is a character of its own.
        { R"("\ud800\u0041")",
            "\xEF\xBF\xBD"
            "A",
            "lone high surrogate" },
        { R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80", "lone high surrogate" },
        { R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "" }, // a pair is one character in both modes
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto replaced = parse(c.input, ParseOptions { .lone_surrogate = LoneSurrogate::Replace });
        ASSERT_FALSE(replaced.is_error()) << replaced.error().message;
        ASSERT_TRUE(replaced.value().is_string());
        EXPECT_EQ(replaced.value().as_string(), c.replaced);

        auto strict = parse(c.input);
        if (c.rejection.empty()) {
            ASSERT_FALSE(strict.is_error()) << strict.error().message;
            // For valid text the option must make no difference.
            EXPECT_EQ(strict.value(), replaced.value());
            continue;
        }
        ASSERT_TRUE(strict.is_error());
        EXPECT_NE(strict.error().message.find(c.rejection), std::string::npos) << strict.error().message;
    }
}

TEST(JsonParseOptions, ReplacementStillRejectsBrokenEscapes)
{
    // Replacement covers only well-formed escapes. These inputs have two hex digits where four are
    // needed, an unknown escape, and a string that is never closed.
    for (std::string_view input : { R"("\ud800\u12")", R"("\ud800\x")", R"("\ud800)" }) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(parse(input, ParseOptions { .lone_surrogate = LoneSurrogate::Replace }).is_error());
    }
}

TEST(JsonParseOptions, NestingLimitIsTheCallersOrFiveHundredTwelve)
{
    // Depth counts the brackets open at once: nested(3) is [[[]]], which a limit of 3 accepts and
    // a limit of 2 would refuse.
    auto const nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::size_t limit;
        std::size_t depth;
        bool accepted;
    };
    Case const cases[] = {
        { 3, 3, true },
        { 3, 4, false },
        { 64, 64, true },
        { 64, 65, false },
        { 0, 512, true }, // 0 here means the default options
        { 0, 513, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " depth " << c.depth);
        auto const options = c.limit == 0 ? ParseOptions {} : ParseOptions { .max_nesting_depth = c.limit };
        auto parsed = parse(nested(c.depth), options);
        EXPECT_EQ(!parsed.is_error(), c.accepted);
        if (parsed.is_error()) {
            EXPECT_NE(parsed.error().message.find("nesting too deep"), std::string::npos) << parsed.error().message;
        }
        // A map counts like an array.
        std::string map;
        // Builds depth maps around the number 1: depth 2 gives {"k":{"k":1}}. The number adds no
        // level, so the same limits apply as for arrays.
        for (std::size_t level = 0; level < c.depth; ++level)
            map.append(R"({"k":)");
        map.append("1").append(c.depth, '}');
        EXPECT_EQ(!parse(map, options).is_error(), c.accepted);
    }
}

} // namespace

TEST(JsonParseOptions, RefusesNestingBombsWithAnError)
{
    using test_support::nesting_bomb;
    // The last two are given no closing text, yet the error must still be about depth and not
    // about input that ends early.
    std::string const bombs[] = {
        nesting_bomb("[", "1", "]"),
        nesting_bomb("{\"k\":", "1", "}"),
        nesting_bomb("[{\"k\":", "1", "}]"),
        nesting_bomb("[", "", ""),
        nesting_bomb("{\"k\":[", "", ""),
    };
    for (auto const& bomb : bombs) {
        // Only the first 12 characters go into the trace, which keeps failure output short.
        SCOPED_TRACE(bomb.substr(0, 12));
        auto const parsed = parse(bomb);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_NE(parsed.error().message.find("nesting too deep"), std::string::npos) << parsed.error().message;
    }
}
