#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

/// What one step of the reader found.
enum class EventKind : std::uint8_t {
    /// `<name ...>`.
    Start,
    /// `</name>`.
    End,
    /// `<name .../>`, one event instead of a start and an end.
    Empty,
    /// Character data between tags, trimmed of white space at both ends unless the reader keeps texts as written;
    /// never empty.
    Text,
    /// The content of `<![CDATA[...]]>` as written.
    CData,
    /// The end of the document.
    Eof,
};

/// One attribute of a start or empty-element tag: the name as written (prefix included) and the raw value between
/// its quotes, with no entity or character reference resolved.
struct Attribute {
    std::string_view name;
    std::string_view value;
};

/// One event. Views point into the reader's input or its own buffer and stay valid until the next call to `next`.
struct Event {
    EventKind kind { EventKind::Eof };
    /// The tag name as written, for start, end and empty-element events.
    std::string_view name;
    /// The content of text and CDATA events.
    std::string_view text;
    std::vector<Attribute> attributes;

    /// The raw value of the attribute `name` (compared exactly), or none.
    [[nodiscard]] std::optional<std::string_view> attribute(std::string_view name) const;
};

/// Why reading stopped, and where: `offset` is the byte offset, `line` and `column` count from 1 (the column in
/// bytes). The text is "<message> at line <line>, column <column>".
struct ReadError {
    std::string message;
    std::size_t offset { 0 };
    std::size_t line { 1 };
    std::size_t column { 1 };

    [[nodiscard]] std::string to_string() const;
};

/// Resolves the five predefined entities and decimal and hexadecimal character references of `text`; none when it
/// holds an unknown entity, an unterminated reference or a reference to a code point that is not a character.
[[nodiscard]] std::optional<std::string> resolve_references(std::string_view text);

/// How a reader gives texts.
struct ReaderOptions {
    /// Trims white space from both ends of texts and drops white-space-only texts; when false every text between two
    /// pieces of markup is given exactly as written (entities still resolved), white space included.
    bool trim_text { true };
};

/// A pull reader over one XML text, which must outlive it. Comments, processing instructions, the XML declaration
/// and the document type declaration are skipped. Texts are trimmed and white-space-only texts produce no event,
/// unless the options keep texts as written; entities in texts are resolved (a text whose references cannot be
/// resolved is given as written). End tags must match their start tags; every end of the document with elements
/// still open, every malformed tag and every stray `<` or `&` inside a tag is an error.
class Reader {
public:
    using Options = ReaderOptions;

    explicit Reader(std::string_view text, Options options = {})
        : m_text(text)
        , m_options(options)
    {
    }

    /// Fills `event` with the next event and returns none, or returns the error that stops reading; after an error
    /// every call returns it again, after the end every call gives the end event again.
    [[nodiscard]] std::optional<ReadError> next(Event& event);

private:
    [[nodiscard]] ReadError error_at(std::size_t offset, std::string message) const;
    [[nodiscard]] std::optional<ReadError> read_markup(Event& event, bool& produced);
    [[nodiscard]] std::optional<ReadError> read_tag(Event& event);

    std::string_view m_text;
    Options m_options;
    std::size_t m_position { 0 };
    std::vector<std::string_view> m_open;
    std::string m_buffer;
    std::optional<ReadError> m_error;
};

} // namespace platform::xml
