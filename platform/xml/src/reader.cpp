/*
 * Turns XML text into a stream of events in one forward pass, without building a tree. `next`
 * handles character data itself and hands whatever starts with `<` to `read_markup`, which skips
 * comments, instructions and the document type, gives CDATA sections, and passes tags on to
 * `read_tag`. They share `m_position`, which moves only past a piece that was read whole, and
 * `m_open`, the stack of open element names that end tags are checked against. Names, attribute
 * values and texts without references are views into the input; a text with resolved references
 * lives in `m_buffer`.
 */
#include <platform/base/text/utf8.hpp>
#include <platform/xml/reader.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform::xml {

namespace {

    // Deeper than any feed, listing or sitemap; what the reader's users build from the events nests as deep, so a
    // document of a million open elements is refused here.
    constexpr std::size_t max_element_depth = 256;

    // The four characters XML counts as white space; `std::isspace` would also take vertical tab
    // and form feed and would follow the locale.
    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Narrows the view without copying; a text of white space only comes out empty, which `next`
    // relies on to drop it.
    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && is_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // Characters that end a name; anything else (prefix colons, non-ASCII letters) belongs to it.
    bool ends_name(char c)
    {
        // `/` is among them so that `<b/>` gives the name `b`, and `=` so that `x="1"` gives `x`.
        return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'' || c == '&';
    }

    // The character range of XML 1.0. Below 0x20 only tab, line feed and carriage return count, so
    // `&#0;` is refused; surrogates (0xD800 to 0xDFFF), 0xFFFE and 0xFFFF are out as well.
    bool is_xml_character(std::uint32_t code_point)
    {
        if (code_point == 0x9 || code_point == 0xA || code_point == 0xD)
            return true;
        if (code_point >= 0x20 && code_point <= 0xD7FF)
            return true;
        if (code_point >= 0xE000 && code_point <= 0xFFFD)
            return true;
        return code_point >= 0x10000 && code_point <= 0x10FFFF;
    }

    // Takes what stands between `&#` and `;`: `233` is read in base 10, `x2022` in base 16 as
    // 0x2022.
    std::optional<std::uint32_t> character_reference(std::string_view digits)
    {
        int base = 10;
        if (!digits.empty() && digits.front() == 'x') {
            base = 16;
            digits.remove_prefix(1);
        }
        // Eight digits keep `value` within 32 bits: the largest, `xFFFFFFFF`, just fits, so the
        // sum below cannot wrap round and pass the range check as some other character. Leading
        // zeros count towards the eight.
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : digits) {
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
            value = value * static_cast<std::uint32_t>(base) + digit;
        }
        if (!is_xml_character(value))
            return std::nullopt;
        return value;
    }

} // namespace

// The first match is the only one in events from the reader, as `read_tag` refuses duplicate
// names.
std::optional<std::string_view> Event::attribute(std::string_view wanted) const
{
    for (auto const& item : attributes) {
        if (item.name == wanted)
            return item.value;
    }
    return std::nullopt;
}

std::string ReadError::to_string() const
{
    return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Copies the stretches between references and replaces each reference in a single pass. What was
// put out is not scanned again, so `&amp;lt;` gives `&lt;` and not `<`.
std::optional<std::string> resolve_references(std::string_view text)
{
    std::string out;
    // A reference is longer than the UTF-8 it becomes (`&#x80;` is six bytes for two), so this
    // holds the whole result.
    out.reserve(text.size());
    while (!text.empty()) {
        auto const amp = text.find('&');
        // With no `&` left `amp` is `npos`, and `substr` takes all the remaining text.
        out.append(text.substr(0, amp));
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
        // Finds the next `;` however far away it is: in `a & b; c` the name is ` b`, which is
        // unknown and gives none.
        auto const semicolon = text.find(';');
        if (semicolon == std::string_view::npos)
            return std::nullopt;
        auto const name = text.substr(0, semicolon);
        text.remove_prefix(semicolon + 1);
        if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "amp") {
            out.push_back('&');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name == "quot") {
            out.push_back('"');
        } else if (name.starts_with('#')) {
            auto const code_point = character_reference(name.substr(1));
            if (!code_point)
                return std::nullopt;
            platform::base::text::append_utf8(out, *code_point);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

ReadError Reader::error_at(std::size_t offset, std::string message) const
{
    ReadError error;
    error.message = std::move(message);
    error.offset = std::min(offset, m_text.size());
    for (std::size_t index = 0; index < error.offset; ++index) {
        if (m_text[index] == '\n') {
            ++error.line;
            error.column = 1;
        } else {
            ++error.column;
        }
    }
    return error;
}

// Loops until a piece of the input gives an event, since dropped texts and skipped markup give
// none. On an error `event.kind` is not set, so a caller has to test the returned error first.
std::optional<ReadError> Reader::next(Event& event)
{
    if (m_error)
        return m_error;
    // `read_tag` only appends attributes and relies on starting with an empty list. `clear` keeps
    // the capacity, so reusing one `Event` saves allocations.
    event.attributes.clear();
    event.name = {};
    event.text = {};
    while (m_position < m_text.size()) {
        if (m_text[m_position] != '<') {
            auto const end = std::min(m_text.find('<', m_position), m_text.size());
            auto raw = m_text.substr(m_position, end - m_position);
            if (m_options.trim_text)
                raw = trim(raw);
            // Moved on before the check for an empty text; otherwise dropped white space would be
            // read again without end.
            m_position = end;
            if (raw.empty())
                continue;
            event.kind = EventKind::Text;
            event.text = raw;
            // References are resolved after trimming, so a space written as `&#32;` survives at
            // either end. If resolving fails, `event.text` stays the raw view set above.
            if (raw.find('&') != std::string_view::npos) {
                if (auto resolved = resolve_references(raw)) {
                    m_buffer = std::move(*resolved);
                    event.text = m_buffer;
                }
            }
            return std::nullopt;
        }
        bool produced = false;
        if (auto error = read_markup(event, produced)) {
            m_error = std::move(error);
            return m_error;
        }
        if (produced)
            return std::nullopt;
    }
    // Once the input is used up, later calls skip the loop and come straight here, which is how
    // the end event repeats. The element named in the error is the innermost open one.
    if (!m_open.empty()) {
        m_error
            = error_at(m_position, "unexpected end of document: `<" + std::string(m_open.back()) + ">` is not closed");
        return m_error;
    }
    event.kind = EventKind::Eof;
    return std::nullopt;
}

// The order of the tests matters: `<!--`, `<![CDATA[` and `<!DOCTYPE` must be tried before the
// bare `<!`, which refuses any declaration that is left. `produced` stays false for skipped
// markup, which sends `next` on to the following piece.
std::optional<ReadError> Reader::read_markup(Event& event, bool& produced)
{
    auto const start = m_position;
    auto const rest = m_text.substr(m_position);
    auto skip_to = [&](std::string_view terminator, std::string_view what) -> std::optional<ReadError> {
        auto const end = m_text.find(terminator, m_position);
        if (end == std::string_view::npos)
            return error_at(start, "unterminated " + std::string(what));
        m_position = end + terminator.size();
        return std::nullopt;
    };
    if (rest.starts_with("<!--"))
        return skip_to("-->", "comment");
    if (rest.starts_with("<?"))
        return skip_to("?>", "processing instruction");
    if (rest.starts_with("<![CDATA[")) {
        // Nine is the length of `<![CDATA[`. The first `]]>` ends the section, and the content may
        // be empty, unlike that of a text event.
        auto const content_start = m_position + 9;
        auto const end = m_text.find("]]>", content_start);
        if (end == std::string_view::npos)
            return error_at(start, "unterminated CDATA section");
        event.kind = EventKind::CData;
        event.text = m_text.substr(content_start, end - content_start);
        m_position = end + 3;
        produced = true;
        return std::nullopt;
    }
    if (rest.starts_with("<!DOCTYPE")) {
        // The internal subset may hold '>' inside brackets and quoted literals.
        int depth = 0;
        // Holds the character that opened the current literal, or 0 outside one. In `<!DOCTYPE rss
        // [<!ENTITY x "a>b">]>` the first `>` is inside quotes, the second at depth 1, and the
        // third ends the declaration.
        char quote = 0;
        for (auto index = m_position + 9; index < m_text.size(); ++index) {
            char const c = m_text[index];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                m_position = index + 1;
                return std::nullopt;
            }
        }
        return error_at(start, "unterminated document type declaration");
    }
    if (rest.starts_with("<!"))
        return error_at(start, "unexpected markup declaration");
    produced = true;
    return read_tag(event);
}

// Reads with a local `position` and changes `m_open` and `m_position` only once the whole tag has
// proved well formed.
std::optional<ReadError> Reader::read_tag(Event& event)
{
    auto const start = m_position;
    auto position = m_position + 1;
    bool const is_end = position < m_text.size() && m_text[position] == '/';
    if (is_end)
        ++position;
    auto const name_start = position;
    while (position < m_text.size() && !ends_name(m_text[position]))
        ++position;
    // Catches `< a/>`, `<>`, `</>` and a lone `<` at the end of the input.
    if (position == name_start)
        return error_at(start, "invalid tag name");
    auto const name = m_text.substr(name_start, position - name_start);
    auto skip_space = [&] {
        while (position < m_text.size() && is_space(m_text[position]))
            ++position;
    };

    if (is_end) {
        skip_space();
        if (position >= m_text.size() || m_text[position] != '>')
            return error_at(position, "expected `>` to close the end tag `</" + std::string(name) + ">`");
        // Has to come before the comparison, as `back()` on an empty vector is undefined.
        if (m_open.empty())
            return error_at(start, "unexpected end tag `</" + std::string(name) + ">`");
        // Names are compared byte for byte, so `</A>` does not close `<a>`.
        if (m_open.back() != name) {
            return error_at(start,
                "mismatched end tag: expected `</" + std::string(m_open.back()) + ">`, found `</" + std::string(name)
                    + ">`");
        }
        m_open.pop_back();
        m_position = position + 1;
        event.kind = EventKind::End;
        event.name = name;
        return std::nullopt;
    }

    while (true) {
        // Lets the check below demand white space before each attribute: in `<a x="1"y="2">`
        // nothing is skipped before `y`, which is an error, while `>` and `/` need no space.
        auto const before_space = position;
        skip_space();
        if (position >= m_text.size())
            return error_at(start, "unterminated tag `<" + std::string(name) + ">`");
        char const c = m_text[position];
        if (c == '>') {
            // Tested before the push, so 256 elements may be open and the 257th start tag is
            // refused. Empty elements are not pushed and do not count.
            if (m_open.size() >= max_element_depth)
                return error_at(
                    start, "elements are nested more than " + std::to_string(max_element_depth) + " levels deep");
            m_open.push_back(name);
            m_position = position + 1;
            event.kind = EventKind::Start;
            event.name = name;
            return std::nullopt;
        }
        if (c == '/') {
            if (position + 1 >= m_text.size() || m_text[position + 1] != '>')
                return error_at(position, "expected `>` after `/`");
            m_position = position + 2;
            event.kind = EventKind::Empty;
            event.name = name;
            return std::nullopt;
        }
        if (before_space == position)
            return error_at(position, "expected white space before an attribute");
        auto const attribute_start = position;
        while (position < m_text.size() && !ends_name(m_text[position]))
            ++position;
        if (position == attribute_start)
            return error_at(position, "invalid attribute name");
        auto const attribute_name = m_text.substr(attribute_start, position - attribute_start);
        skip_space();
        if (position >= m_text.size() || m_text[position] != '=')
            return error_at(position, "expected `=` after the attribute `" + std::string(attribute_name) + "`");
        ++position;
        skip_space();
        if (position >= m_text.size() || (m_text[position] != '"' && m_text[position] != '\''))
            return error_at(
                position, "expected a quoted value for the attribute `" + std::string(attribute_name) + "`");
        char const quote = m_text[position];
        auto const value_start = position + 1;
        // Only the quote character that opened the value ends it, so `"it's"` is one value.
        auto const value_end = m_text.find(quote, value_start);
        if (value_end == std::string_view::npos)
            return error_at(position, "unterminated attribute value");
        auto const value = m_text.substr(value_start, value_end - value_start);
        // `>` is accepted in a value but `<` is not, which also stops a value with a missing
        // closing quote from swallowing the tags up to the next quote.
        if (value.find('<') != std::string_view::npos)
            return error_at(value_start, "`<` in the value of the attribute `" + std::string(attribute_name) + "`");
        // Names are compared as written, so `a:x` and `b:x` are two different attributes.
        for (auto const& existing : event.attributes) {
            if (existing.name == attribute_name)
                return error_at(attribute_start, "duplicate attribute `" + std::string(attribute_name) + "`");
        }
        event.attributes.push_back(Attribute { attribute_name, value });
        position = value_end + 1;
    }
}

} // namespace platform::xml
