#pragma once

#include <platform/fluent/language_identifier.hpp>
#include <platform/fluent/resource.hpp>
#include <platform/fluent/result.hpp>
#include <platform/fluent/value.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::fluent {

enum class ResolverErrorKind {
    UnknownVariable,
    UnknownMessage,
    UnknownTerm,
    UnknownAttribute,
    UnknownFunction,
    NoValue,
    CyclicReference,
    TooManyPlaceables,
};

/// A problem met while formatting; the formatted text shows a fallback such as "{$name}" in its place.
struct ResolverError {
    ResolverErrorKind kind = ResolverErrorKind::UnknownVariable;
    std::string message;
};

enum class Isolation {
    On, // placeables are wrapped in U+2068 FIRST STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE
    Off, // formatted values are inserted as they are
};

/// A formatted text: a view of the bundle's own stored text when the pattern is plain text (valid as long as the
/// bundle), or a text of its own.
class FormattedText {
public:
    /// A view of text that the bundle keeps.
    explicit FormattedText(std::string_view stored)
        : m_text(stored)
    {
    }
    /// A text of its own.
    explicit FormattedText(std::string owned)
        : m_text(std::move(owned))
    {
    }

    /// The text, whichever way it is held.
    std::string_view view() const
    {
        if (auto const* stored = std::get_if<std::string_view>(&m_text))
            return *stored;
        return std::get<std::string>(m_text);
    }
    /// Whether the text is the bundle's stored text rather than a copy.
    bool is_stored() const { return std::holds_alternative<std::string_view>(m_text); }
    /// The text as a string of its own (copies a stored text).
    std::string release_string()
    {
        if (auto* owned = std::get_if<std::string>(&m_text))
            return std::move(*owned);
        return std::string(std::get<std::string_view>(m_text));
    }

private:
    std::variant<std::string_view, std::string> m_text;
};

/// The messages and terms of one locale and the means to format them. Once filled, a bundle may be read and used for
/// formatting from several threads at the same time (every const member is safe to call concurrently).
class Bundle {
public:
    /// An empty bundle for `locale`, with its plural rules and number format (the root locale's when ICU has no data
    /// for it) and isolation on.
    explicit Bundle(LanguageIdentifier locale);
    ~Bundle();
    Bundle(Bundle&&) noexcept;
    Bundle& operator=(Bundle&&) noexcept;
    Bundle(Bundle const&) = delete;
    Bundle& operator=(Bundle const&) = delete;

    /// The locale the bundle was created for.
    LanguageIdentifier const& locale() const { return m_locale; }

    /// Whether placeables of patterns with more than one element are wrapped in directional isolation marks
    /// (string literals, message and term references are never wrapped).
    void set_isolation(Isolation isolation) { m_isolation = isolation; }
    /// Whether placeables are wrapped in isolation marks.
    Isolation isolation() const { return m_isolation; }

    /// Adds the messages and terms of `resource`. An id already in the bundle (or twice in the resource) keeps its
    /// first entry; the others are still added, and the result is an `Error` naming every repeated id.
    Result<void> add_resource(Resource resource);

    /// The message with this id; null when the bundle has none.
    Message const* message(std::string_view id) const;
    /// The term with this id (without the leading "-"); null when the bundle has none.
    Term const* term(std::string_view id) const;

    /// Formats `pattern` (a value or attribute of one of this bundle's messages) with `arguments` (may be null).
    /// Problems are appended to `errors` and leave a fallback in the text; formatting itself never fails.
    FormattedText format_pattern(
        Pattern const& pattern, Arguments const* arguments, std::vector<ResolverError>& errors) const;

    /// Writes `number` as this bundle's locale writes it ("1,234.5" in English, "1 234,5" in Russian).
    std::string format_number(Number const& number) const;

    /// The CLDR plural category ("zero", "one", "two", "few", "many", "other") of `number` as formatted.
    std::string plural_category(Number const& number) const;

private:
    class Icu;

    LanguageIdentifier m_locale;
    Isolation m_isolation = Isolation::On;
    std::vector<std::unique_ptr<Resource>> m_resources;
    std::map<std::string, Message const*, std::less<>> m_messages;
    std::map<std::string, Term const*, std::less<>> m_terms;
    std::unique_ptr<Icu> m_icu;
};

} // namespace platform::fluent
