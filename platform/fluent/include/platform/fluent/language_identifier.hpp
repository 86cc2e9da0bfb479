#pragma once

#include <cstddef>
#include <optional>
#include <platform/fluent/result.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fluent {

/// A Unicode language identifier: an optional language subtag (absent is "und"), an optional script, an optional
/// region and a list of variants, each held in its canonical case (variants sorted).
class LanguageIdentifier {
public:
    /// The identifier "und": no language, script, region or variant.
    LanguageIdentifier() = default;

    /// Parses "en-US", "zh_Hans_CN", "de-DE-1996" and the like (subtags joined by "-" or "_", any letter case); fails
    /// with an `Error` naming the offending subtag for an empty text, a malformed or repeated subtag, or extensions.
    static Result<LanguageIdentifier> parse(std::string_view text);

    /// The language subtag in lower case; empty for "und".
    std::string const& language() const { return m_language; }
    /// The script subtag in title case ("Hans"); empty when absent.
    std::string const& script() const { return m_script; }
    /// The region subtag in upper case ("US", "419"); empty when absent.
    std::string const& region() const { return m_region; }
    /// The variant subtags in lower case, sorted.
    std::vector<std::string> const& variants() const { return m_variants; }

    /// The canonical text form, subtags joined by "-" ("und" when no language is given).
    std::string to_string() const;

    /// The same identifier in the form ICU takes ("en_US"), for plural rules and number formats.
    std::string icu_locale_id() const;

    /// Whether both identifiers have the same language subtag (two absent languages count as the same).
    bool has_same_language(LanguageIdentifier const& other) const { return m_language == other.m_language; }

    friend bool operator==(LanguageIdentifier const&, LanguageIdentifier const&) = default;

private:
    std::string m_language;
    std::string m_script;
    std::string m_region;
    std::vector<std::string> m_variants;
};

/// The index in `available` that best serves `requested`: the first identifier equal to it, else the first with the
/// same language subtag; none when no identifier has that language.
std::optional<std::size_t> negotiate_language(
    LanguageIdentifier const& requested, std::span<LanguageIdentifier const> available);

} // namespace platform::fluent
