#include "platform/highlight/theme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::highlight {
namespace {

    Color const red { 255, 0, 0, 255 };
    Color const green { 0, 255, 0, 255 };
    Color const blue { 0, 0, 255, 255 };
    Color const grey { 50, 50, 50, 255 };
    Color const white { 255, 255, 255, 255 };

    std::vector<std::string_view> split(std::string_view path)
    {
        std::vector<std::string_view> scopes;
        while (!path.empty()) {
            auto const blank = path.find(' ');
            scopes.push_back(path.substr(0, blank));
            if (blank == std::string_view::npos)
                break;
            path.remove_prefix(blank + 1);
        }
        return scopes;
    }

    // The match of `path` made one scope at a time from the empty path. Each shorter path on the way must get the
    // style the whole-path matcher gives it, so a state carried wrongly from a parent shows at the depth it goes wrong.
    Theme::PathMatch match_along(Theme const& theme, std::string_view path)
    {
        auto const scopes = split(path);
        auto match = theme.match_root();
        EXPECT_EQ(match.style(), theme.style_for({}));
        for (std::size_t depth = 0; depth < scopes.size(); ++depth) {
            match = theme.match_child(match, scopes[depth]);
            std::vector<std::string_view> const prefix(scopes.begin(), scopes.begin() + static_cast<long>(depth) + 1);
            EXPECT_EQ(match.style(), theme.style_for(prefix)) << "after " << scopes[depth];
        }
        return match;
    }

    TEST(Theme, MatchesSelectorsByPrefixAndPath)
    {
        struct Case {
            char const* selector;
            char const* scopes;
            bool matches;
        };
        Case const cases[] = {
            { "string", "source.rust string.quoted.double.rust", true },
            { "string.quoted", "source.rust string.quoted.double.rust", true },
            { "string.quo", "source.rust string.quoted.double.rust", false }, // prefixes end at a dot
            { "source.js string", "source.js meta.var string.template.js", true },
            { "string source.js", "source.js meta.var string.template.js", false }, // order matters
            { "source.python string", "source.js string.quoted", false },
            { "comment, string", "source.js string.quoted", true },
            { "string - string.template", "source.js string.template.js", false },
            { "string - comment", "source.js string.template.js", true },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(std::string(test.selector) + " / " + test.scopes);
            EXPECT_EQ(Theme::match_selector(test.selector, split(test.scopes)).has_value(), test.matches);
        }
    }

    TEST(Theme, DeeperAndLongerMatchesScoreHigher)
    {
        auto const scopes = split("source.js meta.function entity.name.function.js");
        auto const shallow = Theme::match_selector("source", scopes);
        auto const deep = Theme::match_selector("entity", scopes);
        auto const longer = Theme::match_selector("entity.name.function", scopes);
        auto const with_context = Theme::match_selector("source.js entity.name.function", scopes);
        ASSERT_TRUE(shallow && deep && longer && with_context);
        EXPECT_LT(*shallow, *deep);
        EXPECT_LT(*deep, *longer);
        EXPECT_LT(*longer, *with_context);
    }

    TEST(Theme, MostSpecificRuleWinsEachPartOfTheStyle)
    {
        Theme const theme("test", grey, white,
            {
                { "keyword", red, std::nullopt, FontStyle { true, false, false } },
                { "source.python keyword", green, std::nullopt, std::nullopt },
                { "keyword.control", std::nullopt, blue, std::nullopt },
                { "keyword", blue, std::nullopt, std::nullopt }, // same score as the first: the later rule wins
                { "markup.bold", std::nullopt, std::nullopt, FontStyle { true, false, false } },
                { "markup.heading", std::nullopt, std::nullopt, FontStyle {} },
            });
        struct Case {
            char const* scopes;
            Style expected;
        };
        Case const cases[] = {
            { "source.js keyword.operator", { blue, white, { true, false, false } } },
            { "source.python keyword.operator", { green, white, { true, false, false } } },
            { "source.js keyword.control.flow", { blue, blue, { true, false, false } } },
            { "source.js variable", { grey, white, {} } },
            { "text.md markup.bold markup.heading", { grey, white, {} } }, // an empty font style is a setting too
            { "text.md markup.heading markup.bold", { grey, white, { true, false, false } } },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.scopes);
            EXPECT_EQ(theme.style_for(split(test.scopes)), test.expected);
        }
    }

    TEST(Theme, BuiltinThemesCarryTheirColours)
    {
        auto const light = builtin_theme("InspiredGitHub");
        auto const dark = builtin_theme("base16-ocean.dark");
        ASSERT_TRUE(light && dark);
        EXPECT_FALSE(builtin_theme("Solarized").has_value());
        EXPECT_EQ(light->default_foreground(), (Color { 0x32, 0x32, 0x32, 255 }));
        EXPECT_EQ(dark->default_foreground(), (Color { 0xc0, 0xc5, 0xce, 255 }));
        EXPECT_EQ(dark->default_background(), (Color { 0x2b, 0x30, 0x3b, 255 }));

        struct Case {
            Theme const* theme;
            char const* scopes;
            Style expected;
        };
        Color const light_background { 255, 255, 255, 255 };
        Color const dark_background { 0x2b, 0x30, 0x3b, 255 };
        Case const cases[] = {
            { &*light, "source.rust keyword.other.fn.rust",
                { { 0xa7, 0x1d, 0x5d, 255 }, light_background, { true, false, false } } },
            { &*light, "source.rust comment.line.double-slash.rust",
                { { 0x96, 0x98, 0x96, 255 }, light_background, { false, false, true } } },
            { &*light, "source.rust entity.name.function.rust",
                { { 0x79, 0x5d, 0xa3, 255 }, light_background, { true, false, false } } },
            { &*light, "source.python meta.function.python entity.name.function.python",
                { { 0x32, 0x32, 0x32, 255 }, light_background, { true, false, false } } },
            { &*light, "source.js entity.name.function.js", { { 0x32, 0x32, 0x32, 255 }, light_background, {} } },
            { &*light, "source.json meta.structure.dictionary.json string.quoted.double.json",
                { { 0x18, 0x36, 0x91, 255 }, light_background, { true, false, false } } },
            { &*light,
                "source.json meta.structure.dictionary.json meta.structure.dictionary.value.json "
                "string.quoted.double.json",
                { { 0x32, 0x32, 0x32, 255 }, light_background, {} } },
            { &*dark, "source.rust keyword.control.rust", { { 0xb4, 0x8e, 0xad, 255 }, dark_background, {} } },
            { &*dark, "source.rust keyword.operator.rust", { { 0xc0, 0xc5, 0xce, 255 }, dark_background, {} } },
            { &*dark, "source.rust string.quoted.double.rust", { { 0xa3, 0xbe, 0x8c, 255 }, dark_background, {} } },
            { &*dark, "source.diff markup.inserted.diff",
                { { 0x2b, 0x30, 0x3b, 255 }, { 0xa3, 0xbe, 0x8c, 255 }, {} } },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.theme->name() + ": " + test.scopes);
            EXPECT_EQ(test.theme->style_for(split(test.scopes)), test.expected);
            EXPECT_EQ(match_along(*test.theme, test.scopes).style(), test.expected);
        }
    }

    TEST(Theme, StylesAPathOneScopeAtATimeAsItsWholeMatchDoes)
    {
        Color const purple { 128, 0, 128, 255 };
        Color const orange { 255, 165, 0, 255 };
        Color const yellow { 255, 255, 0, 255 };
        FontStyle const bold { true, false, false };
        FontStyle const italic { false, false, true };
        Theme const theme("test", grey, white,
            {
                { "string", red, std::nullopt, std::nullopt },
                { "source.js string", green, std::nullopt, std::nullopt },
                { "string - comment", std::nullopt, blue, std::nullopt },
                { "meta.tag entity.name", purple, std::nullopt, italic },
                { "markup.bold, markup.italic", std::nullopt, std::nullopt, bold },
                { "comment string.quoted", orange, std::nullopt, std::nullopt },
                { "keyword - source.js meta.x", yellow, std::nullopt, std::nullopt },
                { "source source", std::nullopt, purple, std::nullopt },
            });
        struct Case {
            char const* scopes;
            Style expected;
        };
        Case const cases[] = {
            { "", { grey, white, {} } },
            { "source.js string.quoted", { green, blue, {} } }, // a parent in the selector scores higher
            { "source.py string.quoted", { red, blue, {} } },
            { "source.jsx string", { red, blue, {} } }, // prefixes end at a dot
            { "source.js comment.line string.quoted", { orange, white, {} } }, // excluded by an outer scope
            { "string.quoted comment.line", { red, white, {} } }, // excluded by an inner scope, later
            // The selector's scopes need not be adjacent, but must come in order.
            { "text.html meta.tag.block meta.attribute entity.name.tag", { purple, white, italic } },
            { "text.html entity.name.tag meta.tag", { grey, white, {} } },
            { "text.md markup.italic", { grey, white, bold } }, // the second alternative
            // A selector matched in full stays matched however deep the path grows.
            { "source.js meta.a meta.b meta.c string.quoted meta.d meta.e", { green, blue, {} } },
            { "source.js keyword", { yellow, white, {} } },
            { "source.js meta.x keyword", { grey, white, {} } }, // a two-scope exclusion
            { "meta.x source.js keyword", { yellow, white, {} } },
            { "source.js meta.x source.css keyword", { grey, purple, {} } },
            // One scope cannot match two prefixes of a path; a second scope can.
            { "source.js", { grey, white, {} } },
            { "source.js meta source.css", { grey, purple, {} } },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.scopes);
            EXPECT_EQ(theme.style_for(split(test.scopes)), test.expected);
            EXPECT_EQ(match_along(theme, test.scopes).style(), test.expected);
        }

        // A path's prefixes are taken from the outermost scope on, each by the first scope that can take it: here
        // "meta" by "meta.x", scoring below "meta.x string" though the deeper "meta" would score above it.
        Theme const first_fit("first fit", grey, white,
            {
                { "meta string", red, std::nullopt, std::nullopt },
                { "meta.x string", green, std::nullopt, std::nullopt },
            });
        EXPECT_EQ(first_fit.style_for(split("source.js meta.x meta string")).foreground, green);
        EXPECT_EQ(match_along(first_fit, "source.js meta.x meta string").style().foreground, green);
    }

    // A match's weight grows by 8 a level, past a double's range from a depth of about 341; scope stacks grow
    // thousands deep when a grammar meets text it does not expect, and the deepest specific rule must still win.
    TEST(Theme, DeeperAndLongerMatchesWinAtAnyDepth)
    {
        FontStyle const bold { true, false, false };
        FontStyle const italic { false, false, true };
        FontStyle const underline { false, true, false };
        Theme const theme("deep", grey, white,
            {
                { "string.quoted", red, std::nullopt, std::nullopt },
                { "string", blue, blue, std::nullopt }, // shorter at the same depth
                { "meta.block.x.y", std::nullopt, green, std::nullopt }, // more atoms, two levels up
                { "source.x", std::nullopt, grey, std::nullopt }, // at the root
                { "meta.block string", std::nullopt, std::nullopt, bold },
                { "string", std::nullopt, std::nullopt, italic }, // without the context
                { "source string", std::nullopt, std::nullopt, underline }, // context too far up to count
            });
        Style const expected { red, blue, bold };
        // The string is at `depth`: 341 is the deepest at which a plain double sum orders these rules, and past 400
        // the context at the root shifts out of the sum entirely.
        for (std::size_t const depth : { 3U, 100U, 340U, 341U, 342U, 343U, 400U, 1000U }) {
            SCOPED_TRACE(depth);
            std::string path = "source.x";
            for (std::size_t level = 1; level + 2 < depth; ++level)
                path += " meta.a";
            path += " meta.block.x.y meta.c string.quoted.double";
            EXPECT_EQ(theme.style_for(split(path)), expected);
            EXPECT_EQ(match_along(theme, path).style(), expected);
        }
    }

    // Most scopes of a deep stack are ones no selector waits for, and pass on their parent's match unchanged; the
    // scopes that do move a path must move every path waiting for any of their prefixes, and only those.
    TEST(Theme, StylesDeepPathsWhereFewScopesMoveASelector)
    {
        Color const purple { 128, 0, 128, 255 };
        Color const orange { 255, 165, 0, 255 };
        FontStyle const bold { true, false, false };
        Theme const theme("deep paths", grey, white,
            {
                { "string", red, std::nullopt, std::nullopt },
                { "meta meta meta string", green, std::nullopt, std::nullopt }, // one prefix wanted three times
                { "meta.block string - meta.block meta.x", std::nullopt, blue, std::nullopt },
                { "source meta.block.inner", std::nullopt, std::nullopt, bold },
                { "source meta", std::nullopt, purple, std::nullopt }, // waits on "meta" beside "meta.block…"
                { "meta.block keyword source", purple, std::nullopt, std::nullopt }, // a first prefix later on
                { "comment.line.x", orange, std::nullopt, std::nullopt },
            });
        char const* const paths[] = {
            "source.a metadata string.quoted", // prefixes end at a dot: "metadata" is not "meta"
            "source.a meta.blocky meta.block.innerx string", // nor "meta.blocky" "meta.block"
            "source.a meta.block.inner.deeper string", // one scope covers "meta", "meta.block" and "meta.block.inner"
            "source.a meta meta string meta.x meta.block meta.x string", // a path matched, then its exclusion
            "meta.block keyword meta source.b keyword source.c string",
            "comment.line comment.line.x comment.line.x.y meta.block.x string",
            "text.plain markup.x markup.y markup.z meta.q meta.r meta.s meta.t string.unquoted",
        };
        for (auto const* path : paths) {
            SCOPED_TRACE(path);
            match_along(theme, path);
        }

        // Hundreds of scopes deep, with the scopes that move a selector coming back among many that move none.
        char const* const cycle[] = { "meta.property-list.a", "meta.block.b", "punctuation.section.c", "string.d",
            "meta.x", "source.e", "keyword.f", "variable.g", "comment.line.x" };
        std::string deep = "source.z";
        for (std::size_t level = 0; level < 600; ++level) {
            deep += ' ';
            deep += level % 5 == 4 ? cycle[(level / 5) % std::size(cycle)] : "meta.unthemed.name";
        }
        auto const match = match_along(theme, deep);
        deep += " string.quoted";
        EXPECT_EQ(theme.match_child(match, "string.quoted").style(), theme.style_for(split(deep)));
    }

    TEST(Theme, ExtendsOneParentMatchIntoManyChildren)
    {
        auto const theme = builtin_theme("InspiredGitHub");
        ASSERT_TRUE(theme);
        auto const parent = match_along(*theme, "source.json meta.structure.dictionary.json");
        auto const key = theme->match_child(parent, "string.quoted.double.json");
        auto const value = theme->match_child(
            theme->match_child(parent, "meta.structure.dictionary.value.json"), "string.quoted.double.json");
        EXPECT_EQ(key.style(), (Style { { 0x18, 0x36, 0x91, 255 }, { 255, 255, 255, 255 }, { true, false, false } }));
        EXPECT_EQ(value.style(), (Style { { 0x32, 0x32, 0x32, 255 }, { 255, 255, 255, 255 }, {} }));
        // The parent is unchanged by its children: a sibling made from it after them styles alike.
        EXPECT_EQ(theme->match_child(parent, "string.quoted.double.json").style(), key.style());
    }

} // namespace
} // namespace platform::highlight
