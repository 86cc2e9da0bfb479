/*
 * Pins down how language identifiers are parsed, printed, compared and matched against a list of
 * available ones. The local `parse` turns text that must be valid into an identifier, and the
 * comparison and negotiation tests build their inputs with it. The rejection test calls the
 * library's parser directly because it needs the error. Tables drive three of the four tests, with
 * the tried text as the trace so that a failure names its row.
 */
#include <gtest/gtest.h>
#include <optional>
#include <platform/fluent/language_identifier.hpp>
#include <string_view>
#include <vector>

using platform::fluent::LanguageIdentifier;
using platform::fluent::negotiate_language;

namespace {

// On a parse error this records a non-fatal failure and hands back a default identifier, so the
// calling test runs on but is already marked as failed.
LanguageIdentifier parse(std::string_view text)
{
    auto parsed = LanguageIdentifier::parse(text);
    EXPECT_FALSE(parsed.is_error()) << text << ": " << (parsed.is_error() ? parsed.error().message : "");
    return parsed.is_error() ? LanguageIdentifier() : parsed.release_value();
}

} // namespace

TEST(LanguageIdentifier, ParsesAndCanonicalisesSubtags)
{
    struct Case {
        std::string_view text;
        std::string_view canonical;
        std::string_view language;
        std::string_view script;
        std::string_view region;
    };
    // An underscore also separates subtags, and case is normalised by position: `EN_us` prints as
    // `en-US`. The language `und` reads back as an empty string, as does an absent script or
    // region.
    Case const cases[] = {
        { "en-US", "en-US", "en", "", "US" }, { "zh-CN", "zh-CN", "zh", "", "CN" },
        { "EN_us", "en-US", "en", "", "US" }, { "zh-hans-cn", "zh-Hans-CN", "zh", "Hans", "CN" },
        { "sr-Latn", "sr-Latn", "sr", "Latn", "" }, { "es-419", "es-419", "es", "", "419" },
        { "de", "de", "de", "", "" }, { "und", "und", "", "", "" }, { "und-FR", "und-FR", "", "", "FR" },
        { "ast", "ast", "ast", "", "" }, { "de-DE-1996", "de-DE-1996", "de", "", "DE" },
        { "sl-rozaj-biske", "sl-biske-rozaj", "sl", "", "" }, // variants are sorted
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const identifier = parse(c.text);
        EXPECT_EQ(identifier.to_string(), c.canonical);
        EXPECT_EQ(identifier.language(), c.language);
        EXPECT_EQ(identifier.script(), c.script);
        EXPECT_EQ(identifier.region(), c.region);
    }
}

TEST(LanguageIdentifier, RejectsWhatIsNoIdentifierAndNamesTheSubtag)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // A dot or a space does not split subtags, so `notes.txt` and `en US` are quoted whole. A
    // doubled or trailing hyphen leaves an empty subtag, shown as empty backticks.
    Case const cases[] = {
        { "", "empty language identifier" },
        { "notes.txt", "invalid subtag `notes.txt` in the language identifier `notes.txt`" },
        { "e", "invalid subtag `e` in the language identifier `e`" },
        { "en-", "invalid subtag `` in the language identifier `en-`" },
        { "en--US", "invalid subtag `` in the language identifier `en--US`" },
        { "en-US-x", "invalid subtag `x` in the language identifier `en-US-x`" },
        { "en-u-ca-buddhist", "invalid subtag `u` in the language identifier `en-u-ca-buddhist`" },
        { "1234", "invalid subtag `1234` in the language identifier `1234`" },
        { "en US", "invalid subtag `en US` in the language identifier `en US`" },
        { "de-1996-1996", "repeated variant `1996` in the language identifier `de-1996-1996`" },
        { "en-US-CA", "invalid subtag `CA` in the language identifier `en-US-CA`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = LanguageIdentifier::parse(c.text);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

TEST(LanguageIdentifier, ComparesAllSubtags)
{
    EXPECT_EQ(parse("en-us"), parse("en-US"));
    // A failed `parse` also returns the default identifier, but it fails the test itself, so this
    // equality cannot hide a rejected `und`.
    EXPECT_EQ(parse("und"), LanguageIdentifier());
    EXPECT_NE(parse("en-US"), parse("en-GB"));
    EXPECT_NE(parse("zh-Hans-CN"), parse("zh-CN"));
    EXPECT_NE(parse("de-DE-1996"), parse("de-DE"));
    EXPECT_TRUE(parse("en-GB").has_same_language(parse("en-US")));
    EXPECT_FALSE(parse("en").has_same_language(parse("und-US")));
}

TEST(LanguageIdentifier, NegotiatesExactThenSameLanguage)
{
    // The expected results are indices into this list, so its order matters: `en-US` at 0 must
    // stay ahead of `en-GB` at 2 to tell an exact match from the first same-language one.
    std::vector<LanguageIdentifier> const available { parse("en-US"), parse("zh-CN"), parse("en-GB"), parse("und") };
    struct Case {
        std::string_view requested;
        std::optional<std::size_t> chosen;
    };
    Case const cases[] = {
        { "en-GB", 2 }, // exact wins over an earlier same-language entry
        { "en-AU", 0 }, // first with the same language
        { "zh-Hant-TW", 1 }, // script and region ignored
        { "fr-FR", std::nullopt }, { "und-FR", 3 }, // an absent language matches only an absent language
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(negotiate_language(parse(c.requested), available), c.chosen);
    }
    EXPECT_EQ(negotiate_language(parse("en-US"), {}), std::nullopt);
}
