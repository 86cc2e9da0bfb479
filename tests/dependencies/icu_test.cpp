// ICU as the localisation and text code uses it: character properties, locale-aware case mapping, collation for
// sorted lists and plural categories for translated messages.

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/upluralrules.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <vector>

namespace {

// Exercises ICU's C API with UTF-8 test data. Case mapping takes UTF-16, so change_case converts
// with from_utf8, maps, and returns through to_utf8, while collation compares the UTF-8 bytes
// directly and plural keywords are compared as UTF-16. The string helpers call each ICU function
// twice, first to measure and then to fill. ICU functions do nothing when handed a failing status,
// so the status is reset between calls.
std::u16string from_utf8(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no buffer this call only reports the needed length and leaves a buffer overflow status,
    // hence the reset before the second call. Malformed UTF-8 fails again in the second call and
    // so ends in the marker text.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    // The buffer has exactly the measured size, leaving no room for a NUL. ICU reports that as a
    // warning, which U_SUCCESS accepts.
    u_strFromUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status) ? out : u"<conversion failed>";
}

std::string to_utf8(std::u16string const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Measured in bytes this time: one UTF-16 unit such as U+00E9 needs two.
    u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status) ? out : "<conversion failed>";
}

enum class Casing { Upper, Lower };

std::string change_case(Casing casing, std::string_view text, char const* locale)
{
    auto const source = from_utf8(text);
    // Both functions have the same signature, so one pointer serves the measuring and the filling
    // call.
    auto convert = casing == Casing::Upper ? u_strToUpper : u_strToLower;
    UErrorCode status = U_ZERO_ERROR;
    // The result can be longer than the source, so its length is measured: "straße" has 6 units,
    // "STRASSE" has 7.
    int32_t length = convert(nullptr, 0, source.data(), static_cast<int32_t>(source.size()), locale, &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    convert(out.data(), length, source.data(), static_cast<int32_t>(source.size()), locale, &status);
    return U_SUCCESS(status) ? to_utf8(out) : "<case mapping failed>";
}

TEST(Icu, AnswersBinaryProperties)
{
    struct Case {
        UChar32 code_point;
        UProperty property;
        bool expected;
    };
    Case const cases[] = {
        { U'a', UCHAR_ALPHABETIC, true },
        { U'\u00E9', UCHAR_ALPHABETIC, true },
        { U'\u4E2D', UCHAR_IDEOGRAPHIC, true },
        { U'1', UCHAR_ALPHABETIC, false },
        { U'\u3000', UCHAR_WHITE_SPACE, true }, // ideographic space
        { U'\u200B', UCHAR_WHITE_SPACE, false }, // zero-width space
        { U'\U0001F600', UCHAR_EMOJI, true },
        { U'\U0001F600', UCHAR_EMOJI_PRESENTATION, true },
        { U'A', UCHAR_EMOJI, false },
        { U'\u0301', UCHAR_DIACRITIC, true },
    };
    for (auto const& c : cases) {
        // The stream stays in hexadecimal until std::dec, which puts the property number back in
        // decimal.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(c.code_point) << " property "
                                        << std::dec << static_cast<int>(c.property));
        // UBool can be an integer type; comparing with 0 gives EXPECT_EQ a bool on both sides.
        EXPECT_EQ(u_hasBinaryProperty(c.code_point, c.property) != 0, c.expected);
    }
}

TEST(Icu, MapsCaseByLocale)
{
    struct Case {
        Casing casing;
        std::string_view text;
        char const* locale;
        std::string_view expected;
    };
    // The sigma case shows that mapping depends on context: the same capital becomes a different
    // small letter at the end of a word, so text must be mapped whole and not letter by letter.
    Case const cases[] = {
        { Casing::Upper, "stra\u00DFe", "en", "STRASSE" }, // one letter becomes two
        { Casing::Upper, "istanbul", "en", "ISTANBUL" },
        { Casing::Upper, "istanbul", "tr", "\xC4\xB0STANBUL" }, // dotted capital I
        { Casing::Lower, "TITLE", "tr", "t\xC4\xB1tle" }, // dotless small i
        { Casing::Lower, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "el", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82" }, // final sigma
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " in " << c.locale);
        EXPECT_EQ(change_case(c.casing, c.text, c.locale), c.expected);
    }
}

struct CollatorDeleter {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

TEST(Icu, CollatesByLocale)
{
    struct Case {
        char const* locale;
        std::string_view left;
        std::string_view right;
        UCollationResult expected;
    };
    // Base letters are compared first, then accents, then case, so "éclair" follows "eclair" only
    // because of its accent. Digits compare one by one by default: "file10" precedes "file9" since
    // 1 sorts before 9.
    Case const cases[] = {
        { "en", "apple", "Banana", UCOL_LESS }, // letters first, case second: not byte order
        { "en", "a", "A", UCOL_LESS },
        { "en", "\u00E9clair", "eclair", UCOL_GREATER }, // accent difference only
        { "en", "file10", "file9", UCOL_LESS },
        { "sv", "\xC3\xB6", "z", UCOL_GREATER }, // ö sorts after z in Swedish
        { "de", "\xC3\xB6", "z", UCOL_LESS },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " vs " << c.right << " in " << c.locale);
        UErrorCode status = U_ZERO_ERROR;
        // The collator is owned before the status is checked, so an ASSERT that leaves the test
        // still closes it.
        std::unique_ptr<UCollator, CollatorDeleter> collator(ucol_open(c.locale, &status));
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        status = U_ZERO_ERROR;
        auto result = ucol_strcollUTF8(collator.get(), c.left.data(), static_cast<int32_t>(c.left.size()),
            c.right.data(), static_cast<int32_t>(c.right.size()), &status);
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        EXPECT_EQ(result, c.expected);
    }
}

struct PluralRulesDeleter {
    void operator()(UPluralRules* rules) const { uplrules_close(rules); }
};

TEST(Icu, SelectsPluralCategories)
{
    struct Case {
        char const* locale;
        double number;
        std::u16string_view expected;
    };
    // Russian chooses by the last digits: 21 ends in 1 and is "one", 3 is "few", but 11 is an
    // exception and is "many". Chinese has a single category for such numbers.
    Case const cases[] = {
        { "en", 1, u"one" },
        { "en", 2, u"other" },
        { "en", 0, u"other" },
        { "ru", 3, u"few" },
        { "ru", 11, u"many" },
        { "ru", 21, u"one" },
        { "zh", 1, u"other" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " in " << c.locale);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UPluralRules, PluralRulesDeleter> rules(uplrules_open(c.locale, &status));
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        // Ample room, as the longest plural category keyword is "other" with 5 units.
        UChar keyword[32];
        status = U_ZERO_ERROR;
        int32_t length = uplrules_select(rules.get(), c.number, keyword, 32, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        // The view takes the returned length, so the comparison does not depend on a terminator.
        EXPECT_EQ(std::u16string_view(keyword, static_cast<std::size_t>(length)), c.expected);
    }
}

} // namespace
