/*
 * Reads language identifiers such as en-Latn-US into a normal form, writes them back and picks the
 * best match from a list. parse splits the text and takes language, script, region and variants in
 * that order, fixing the case of each and sorting the variants. Because of that normal form,
 * negotiate_language can find an exact match by plain comparison, whatever case, separator or
 * variant order the source used.
 */
#include <algorithm>
#include <platform/fluent/language_identifier.hpp>

namespace platform::fluent {

namespace {

    bool is_alpha(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool is_alphanumeric(char c)
    {
        return is_alpha(c) || is_digit(c);
    }

    // True for an empty text, so the subtag checks below also test the size.
    bool all_of(std::string_view text, bool (*predicate)(char))
    {
        return std::all_of(text.begin(), text.end(), predicate);
    }

    char to_lower(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    char to_upper(char c)
    {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }

    std::string lower(std::string_view text)
    {
        std::string result(text);
        std::transform(result.begin(), result.end(), result.begin(), to_lower);
        return result;
    }

    std::string upper(std::string_view text)
    {
        std::string result(text);
        std::transform(result.begin(), result.end(), result.begin(), to_upper);
        return result;
    }

    // Two, three or five to eight letters. Four letters are left out because they mark a script,
    // as in Latn.
    bool is_language_subtag(std::string_view subtag)
    {
        return ((subtag.size() >= 2 && subtag.size() <= 3) || (subtag.size() >= 5 && subtag.size() <= 8))
            && all_of(subtag, is_alpha);
    }

    bool is_script_subtag(std::string_view subtag)
    {
        return subtag.size() == 4 && all_of(subtag, is_alpha);
    }

    bool is_region_subtag(std::string_view subtag)
    {
        return (subtag.size() == 2 && all_of(subtag, is_alpha)) || (subtag.size() == 3 && all_of(subtag, is_digit));
    }

    bool is_variant_subtag(std::string_view subtag)
    {
        if (!all_of(subtag, is_alphanumeric))
            return false;
        // Four characters need a leading digit, as in 1996. Hence a script after the region, as in
        // en-US-Latn, is no variant and makes parse fail.
        return (subtag.size() >= 5 && subtag.size() <= 8) || (subtag.size() == 4 && is_digit(subtag.front()));
    }

    std::vector<std::string_view> split_subtags(std::string_view text)
    {
        std::vector<std::string_view> subtags;
        std::size_t start = 0;
        // Runs one step past the last character so that the final piece is added too. Doubled
        // separators give an empty piece, as in en--US, which no subtag check accepts.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '-' && text[i] != '_')
                continue;
            subtags.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        return subtags;
    }

    Error invalid_subtag(std::string_view subtag, std::string_view text)
    {
        return Error { "invalid subtag `" + std::string(subtag) + "` in the language identifier `" + std::string(text)
            + "`" };
    }

} // namespace

Result<LanguageIdentifier> LanguageIdentifier::parse(std::string_view text)
{
    if (text.empty())
        return Error { "empty language identifier" };
    auto const subtags = split_subtags(text);
    LanguageIdentifier identifier;
    std::size_t index = 0;

    auto const language = subtags[index];
    // Tested before is_language_subtag, which would accept these three letters as a language. The
    // language stays empty, and to_string writes und back.
    if (lower(language) == "und") {
        ++index;
    } else if (is_language_subtag(language)) {
        identifier.m_language = lower(language);
        ++index;
    } else {
        return invalid_subtag(language, text);
    }

    if (index < subtags.size() && is_script_subtag(subtags[index])) {
        identifier.m_script = lower(subtags[index]);
        identifier.m_script.front() = to_upper(identifier.m_script.front());
        ++index;
    }
    if (index < subtags.size() && is_region_subtag(subtags[index])) {
        identifier.m_region = upper(subtags[index]);
        ++index;
    }
    for (; index < subtags.size(); ++index) {
        auto const subtag = subtags[index];
        if (!is_variant_subtag(subtag))
            return invalid_subtag(subtag, text);
        auto variant = lower(subtag);
        // Compares the lower-case form, so rozaj and ROZAJ count as a repeat.
        if (std::find(identifier.m_variants.begin(), identifier.m_variants.end(), variant)
            != identifier.m_variants.end())
            return Error { "repeated variant `" + std::string(subtag) + "` in the language identifier `"
                + std::string(text) + "`" };
        identifier.m_variants.push_back(std::move(variant));
    }
    // With a fixed order, identifiers that list the same variants differently compare equal and
    // print alike.
    std::sort(identifier.m_variants.begin(), identifier.m_variants.end());
    return identifier;
}

std::string LanguageIdentifier::to_string() const
{
    std::string text = m_language.empty() ? std::string("und") : m_language;
    for (auto const* subtag : { &m_script, &m_region }) {
        if (subtag->empty())
            continue;
        text += '-';
        text += *subtag;
    }
    for (auto const& variant : m_variants) {
        text += '-';
        text += variant;
    }
    return text;
}

std::string LanguageIdentifier::icu_locale_id() const
{
    auto text = to_string();
    std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

// Returns an index into available: an exact match first, else the first candidate with the same
// language, so the order of the list expresses preference. For en-GB and the list de, en-US, en
// the result is 1. Without a match, or with an empty list, there is none and the caller has to
// choose.
std::optional<std::size_t> negotiate_language(
    LanguageIdentifier const& requested, std::span<LanguageIdentifier const> available)
{
    auto const exact = std::find(available.begin(), available.end(), requested);
    if (exact != available.end())
        return static_cast<std::size_t>(exact - available.begin());
    auto const same_language = std::find_if(available.begin(), available.end(),
        [&](LanguageIdentifier const& candidate) { return candidate.has_same_language(requested); });
    if (same_language != available.end())
        return static_cast<std::size_t>(same_language - available.begin());
    return std::nullopt;
}

} // namespace platform::fluent
