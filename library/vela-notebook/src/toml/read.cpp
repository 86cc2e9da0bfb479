// The TOML reader: one pass over the text straight into `Table`s and `Value`s, TOML 1.0 in full. A table remembers how
// it came to be (a header, dotted keys, braces, or on the way to one of those), which decides whether a later header
// or dotted key may open it again.
#include <vela_notebook/toml/value.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vela_notebook::toml {

// Reads and sets how a table was defined; the reader's alone.
struct TableReading {
    static TableOrigin origin(Table const& table) { return table.m_origin; }
    static void set_origin(Table& table, TableOrigin origin) { table.m_origin = origin; }
};

namespace {

    // Each array, each inline table and each dot of a key or a table header counts one level, so that every document
    // toml++ reads, reads here too, and no deeper one. The trees are built and freed recursively, so a much deeper
    // document would exhaust the stack.
    constexpr std::size_t max_nesting_depth = 255;

    // What a byte is inside a basic string: plain, the quote, the backslash, a control character, or the start of a
    // multi-byte character.
    enum class StringByte : std::uint8_t {
        Plain,
        Quote,
        Backslash,
        // Line breaks belong here too, and the multi-line reader picks them out; a tab counts as
        // plain.
        Control,
        // Covers each byte from 0x80 up, also those that cannot start a character; utf8_length
        // decides about them.
        Wide,
    };

    // Built at compile time, so that scanning a string costs one lookup for each byte. The quote
    // and the backslash are set after the loop because the loop marks them as plain.
    constexpr std::array<StringByte, 256> string_bytes = [] {
        std::array<StringByte, 256> bytes {};
        for (std::size_t byte = 0; byte < 256; ++byte) {
            if (byte >= 0x80)
                bytes[byte] = StringByte::Wide;
            else if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
                bytes[byte] = StringByte::Control;
            else
                bytes[byte] = StringByte::Plain;
        }
        bytes['"'] = StringByte::Quote;
        bytes['\\'] = StringByte::Backslash;
        return bytes;
    }();

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // The characters a key may hold without quotes, ASCII only. A key of digits alone is allowed.
    bool is_bare_key_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
    }

    // The length of the well-formed UTF-8 character at `at` (at most `left` bytes), or 0: no overlong forms, no
    // surrogates, nothing above U+10FFFF.
    std::size_t utf8_length(unsigned char const* at, std::size_t left)
    {
        auto const lead = at[0];
        auto const continues = [&](std::size_t index) { return index < left && (at[index] & 0xC0) == 0x80; };
        // Starting at C2 leaves out C0 and C1, which could only begin overlong two-byte forms.
        if (lead >= 0xC2 && lead <= 0xDF)
            return continues(1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continues(1) || !continues(2))
                return 0;
            // E0 followed by a byte below A0 would be an overlong form of something under U+0800;
            // ED followed by A0 or more would be a surrogate, U+D800 to U+DFFF.
            if ((lead == 0xE0 && at[1] < 0xA0) || (lead == 0xED && at[1] >= 0xA0))
                return 0;
            return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continues(1) || !continues(2) || !continues(3))
                return 0;
            // F0 followed by a byte below 90 would be an overlong form of something under U+10000;
            // F4 followed by 90 or more would lie above U+10FFFF.
            if ((lead == 0xF0 && at[1] < 0x90) || (lead == 0xF4 && at[1] >= 0x90))
                return 0;
            return 4;
        }
        return 0;
    }

    // Expects a code point already checked by read_escape; surrogates and values above U+10FFFF
    // are not caught here. 0x20AC takes the three-byte branch: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 |
    // 0x2C give E2 82 AC.
    void append_utf8(std::string& output, std::uint32_t code)
    {
        if (code < 0x80) {
            output.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            output.push_back(static_cast<char>(0xC0 | (code >> 6)));
            output.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            output.push_back(static_cast<char>(0xE0 | (code >> 12)));
            output.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            output.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            output.push_back(static_cast<char>(0xF0 | (code >> 18)));
            output.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            output.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            output.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    bool is_leap_year(int year)
    {
        // 2000 is a leap year through the last test, 1900 is none.
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }

    // The month must be from 1 to 12, since it indexes the array; the caller tests it first.
    int days_in_month(int year, int month)
    {
        static constexpr std::array<int, 12> days { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        return month == 2 && is_leap_year(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
    }

    // A recursive-descent reader for one text, used once. The methods share the cursor: each
    // starts at its first unread byte and, on success, leaves it just past what was read. On
    // failure they record a message through fail and answer false, an empty optional or a null
    // pointer, which callers pass upwards unchanged until read turns the message into the returned
    // error. The text is not copied and must outlive the reader.
    class Reader {
    public:
        explicit Reader(std::string_view text)
            : m_begin(text.data())
            , m_cursor(text.data())
            , m_end(text.data() + text.size())
            , m_line_start(text.data())
        {
        }

        Result<Table> read()
        {
            Table root;
            // A byte-order mark may open the document.
            if (m_end - m_cursor >= 3 && std::memcmp(m_cursor, "\xEF\xBB\xBF", 3) == 0) {
                m_cursor += 3;
                // Columns are counted from after the mark.
                m_line_start = m_cursor;
            }
            // The table that key/value pairs go into, the root until the first header. It points
            // into the tree under root. That holds because between two headers only this table and
            // what lies below it grow; each header walks down from the root again and yields a
            // fresh pointer.
            Table* current = &root;
            // The depth of the current table, handed to its pairs so that nesting is counted from
            // the root and not from the header.
            std::size_t current_depth = 0;
            while (m_cursor < m_end) {
                skip_spaces();
                if (m_cursor == m_end)
                    break;
                char const c = *m_cursor;
                if (c == '[') {
                    auto header = read_header(root, current_depth);
                    if (!header)
                        return failure();
                    // From here on pairs go to the header's table.
                    current = header;
                } else if (c != '#' && c != '\n' && c != '\r') {
                    // Blank lines and lines with only a comment reach neither branch; end_line
                    // consumes them.
                    if (!read_key_value(*current, current_depth, false))
                        return failure();
                }
                if (!end_line())
                    return failure();
            }
            return root;
        }

    private:
        char const* m_begin;
        char const* m_cursor;
        char const* m_end;
        // The start of the current line, from which error columns are counted and to which a
        // duplicate key resets the cursor.
        char const* m_line_start;
        std::size_t m_line { 1 };
        // Empty as long as nothing has failed; fail relies on this to keep the first message.
        std::string m_error;
        std::vector<std::string> m_key; // the parts of the key being read, kept to reuse their storage
        // How many entries of m_key belong to the current key. The vector may be longer, with
        // leftovers of earlier keys behind them.
        std::size_t m_key_size { 0 };

        error::Error failure() { return error::Error(std::move(m_error)); }

        // Records the first error, at the cursor, and answers false so that callers can return it. At the end of the
        // text the error is placed on its last character, the line break ending it included.
        bool fail(std::string_view message)
        {
            // The first message wins, so a caller may call fail again with a more general text
            // without losing the precise one.
            if (!m_error.empty())
                return false;
            auto line = m_line;
            auto const* line_start = m_line_start;
            auto const* place = m_cursor;
            if (place == m_end && place != m_begin) {
                --place;
                if (*place == '\n') {
                    --line;
                    line_start = place;
                    while (line_start != m_begin && line_start[-1] != '\n')
                        --line_start;
                }
            }
            m_error.assign(message);
            m_error.append(" at line ").append(std::to_string(line));
            // The column counts bytes from 1, so a multi-byte character counts more than once.
            m_error.append(" column ").append(std::to_string(place - line_start + 1));
            return false;
        }

        [[nodiscard]] bool at(char c) const { return m_cursor < m_end && *m_cursor == c; }

        void skip_spaces()
        {
            while (m_cursor < m_end && (*m_cursor == ' ' || *m_cursor == '\t'))
                ++m_cursor;
        }

        // To be called with the cursor already past the break, since the cursor becomes the line's
        // start.
        void new_line()
        {
            ++m_line;
            m_line_start = m_cursor;
        }

        // A comment from its '#' to the end of its line (left unread).
        bool skip_comment()
        {
            ++m_cursor;
            while (m_cursor < m_end && *m_cursor != '\n') {
                auto const byte = static_cast<unsigned char>(*m_cursor);
                if (byte >= 0x80) {
                    auto const length = utf8_length(
                        reinterpret_cast<unsigned char const*>(m_cursor), static_cast<std::size_t>(m_end - m_cursor));
                    if (length == 0)
                        return fail("invalid UTF-8 in a comment");
                    m_cursor += length;
                    continue;
                }
                // A carriage return ends the comment only together with a line feed; alone it
                // falls through to the control character test and fails.
                if (byte == '\r' && m_cursor + 1 < m_end && m_cursor[1] == '\n')
                    break;
                if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
                    return fail("a control character in a comment");
                ++m_cursor;
            }
            return true;
        }

        // A line break, "\n" or "\r\n".
        bool line_break()
        {
            // The cursor must stand on a line feed or a carriage return; the byte skipped at the
            // end is not checked again.
            if (at('\r')) {
                ++m_cursor;
                if (!at('\n'))
                    return fail("a carriage return not followed by a line feed");
            }
            ++m_cursor;
            new_line();
            return true;
        }

        // After a key/value pair or a header: spaces, a comment, then the end of the line or of the text.
        bool end_line()
        {
            skip_spaces();
            // The comment stops in front of its line break, so the tests below still see it.
            if (at('#') && !skip_comment())
                return false;
            if (m_cursor == m_end)
                return true;
            if (*m_cursor == '\n' || *m_cursor == '\r')
                return line_break();
            // Reached by "a = 1 b = 2", since a line holds one pair at most.
            return fail("unexpected text after the value");
        }

        // Spaces, comments and line breaks, as between the values of an array.
        bool skip_blank()
        {
            while (m_cursor < m_end) {
                char const c = *m_cursor;
                if (c == ' ' || c == '\t') {
                    ++m_cursor;
                } else if (c == '#') {
                    if (!skip_comment())
                        return false;
                } else if (c == '\n' || c == '\r') {
                    if (!line_break())
                        return false;
                } else {
                    break;
                }
            }
            return true;
        }

        // Hands out the next slot of m_key, cleared but with its storage kept. The reference holds
        // only until the next call, which may enlarge the vector.
        std::string& next_key_part()
        {
            if (m_key_size == m_key.size())
                m_key.emplace_back();
            auto& part = m_key[m_key_size++];
            part.clear();
            return part;
        }

        // A key of one or more dot-separated parts into `m_key`.
        bool read_key()
        {
            // Starting a key discards the one before it, so the parts must be used or moved away
            // before another key is read.
            m_key_size = 0;
            while (true) {
                skip_spaces();
                if (m_cursor == m_end)
                    return fail("expected a key");
                char const c = *m_cursor;
                if (c == '"') {
                    // Two quotes alone are an empty key, which is allowed; only a third quote
                    // makes it a multi-line string.
                    if (m_end - m_cursor >= 3 && m_cursor[1] == '"' && m_cursor[2] == '"')
                        return fail("a multi-line string cannot be a key");
                    ++m_cursor;
                    if (!read_basic_string(next_key_part()))
                        return false;
                } else if (c == '\'') {
                    if (m_end - m_cursor >= 3 && m_cursor[1] == '\'' && m_cursor[2] == '\'')
                        return fail("a multi-line string cannot be a key");
                    ++m_cursor;
                    if (!read_literal_string(next_key_part()))
                        return false;
                } else if (is_bare_key_char(c)) {
                    // Each dot ends a bare part, so the key 3.14 has the parts "3" and "14".
                    auto const* start = m_cursor;
                    while (m_cursor < m_end && is_bare_key_char(*m_cursor))
                        ++m_cursor;
                    next_key_part().assign(start, m_cursor);
                } else {
                    return fail("expected a key");
                }
                // Blanks may stand around the dots. Those after the last part are consumed as
                // well, so callers can test for '=' or ']' at once.
                skip_spaces();
                if (!at('.'))
                    return true;
                // After a dot the loop demands another part, which makes "a. = 1" fail with
                // "expected a key".
                ++m_cursor;
            }
        }

        // Answers true when the limit is passed, the reverse of the other checks, and has then
        // already recorded the error. Depth 255 is still accepted, 256 is not.
        bool too_deep(std::size_t depth)
        {
            if (depth <= max_nesting_depth)
                return false;
            fail("the document is nested more than " + std::to_string(max_nesting_depth) + " levels deep");
            return true;
        }

        // The table that a header reaches through an array of tables: its last element. Arrays
        // written as values do not qualify, because they are empty, end in something that is no
        // table, or end in a table in braces, whose form is Inline.
        static Table* last_section_of(Value& value)
        {
            auto* array = value.if_array();
            if (!array || array->empty())
                return nullptr;
            auto* table = array->back().if_table();
            return table && table->form() == TableForm::Section ? table : nullptr;
        }

        // The value just inserted. It relies on a new key being placed at the end, so it may only
        // follow an insert of a key that was not there before.
        static Value& last_value(Table& table) { return (table.end() - 1)->value; }

        // "[a.b]" or "[[a.b]]": the table its key/value pairs go into.
        Table* read_header(Table& root, std::size_t& depth)
        {
            ++m_cursor;
            // The two brackets must touch: in "[ [a]]" the second one is met by read_key, which
            // refuses it.
            bool const array = at('[');
            if (array)
                ++m_cursor;
            if (!read_key())
                return nullptr;
            // The closing brackets of an array header must touch as well; the bounds test comes
            // before the second byte is read.
            if (!at(']') || (array && (m_cursor + 1 >= m_end || m_cursor[1] != ']'))) {
                fail(array ? "expected \"]]\" to close the table header" : "expected ']' to close the table header");
                return nullptr;
            }
            m_cursor += array ? 2 : 1;
            // One level for each dot: "[a.b.c]" has depth 2, "[a]" has depth 0. The double
            // brackets of an array header add none.
            depth = m_key_size - 1;
            if (too_deep(depth))
                return nullptr;
            Table* table = &root;
            // Walks down through all parts but the last, creating what is missing.
            for (std::size_t index = 0; index + 1 < m_key_size; ++index) {
                auto const& part = m_key[index];
                auto* found = table->find(part);
                if (!found) {
                    // A table made only on the way to another is not marked as defined by a
                    // header, unlike the ones created for the last part below.
                    table->insert(part, Value(Table()));
                    table = last_value(*table).if_table();
                } else if (auto* inner = found->if_table()) {
                    // A table in braces is complete when its brace closes, so no header may reach
                    // into it. Tables made by dotted keys may be passed through: after "a.b = 1"
                    // under "[x]", the header "[x.a.c]" is accepted.
                    if (TableReading::origin(*inner) == TableOrigin::Braces) {
                        fail("cannot add to the inline table \"" + part + "\"");
                        return nullptr;
                    }
                    table = inner;
                } else if (auto* last = last_section_of(*found)) {
                    // After two "[[a]]" headers, "[a.b]" adds b to the second element.
                    table = last;
                } else {
                    fail("the key \"" + part + "\" already holds a value");
                    return nullptr;
                }
            }
            auto const& name = m_key[m_key_size - 1];
            auto* found = table->find(name);
            if (array) {
                // Each "[[name]]" adds a new table, the first one also the array around it.
                Table element;
                TableReading::set_origin(element, TableOrigin::Header);
                if (!found) {
                    Array elements;
                    elements.push_back(Value(std::move(element)));
                    table->insert(name, Value(std::move(elements)));
                    return last_value(*table).if_array()->back().if_table();
                }
                // Refuses to extend an array that was written as a value: "a = []" followed by
                // "[[a]]" fails, since the empty array has no section as its last element.
                if (!last_section_of(*found)) {
                    fail("the key \"" + name + "\" already holds a value that is not an array of tables");
                    return nullptr;
                }
                // Growing the array may move its earlier elements, so pointers into them are no
                // longer good. The caller therefore continues with the table returned here and not
                // with its old one.
                found->if_array()->push_back(Value(std::move(element)));
                return found->if_array()->back().if_table();
            }
            if (!found) {
                Table section;
                TableReading::set_origin(section, TableOrigin::Header);
                table->insert(name, Value(std::move(section)));
                return last_value(*table).if_table();
            }
            auto* existing = found->if_table();
            // An existing table can be defined by a header only while it is marked as implied, and
            // is then marked as defined. A second "[a]" therefore fails, as does a header for a
            // table that a dotted key or braces defined.
            if (!existing || TableReading::origin(*existing) != TableOrigin::Implied) {
                fail("the table \"" + name + "\" is defined twice");
                return nullptr;
            }
            TableReading::set_origin(*existing, TableOrigin::Header);
            return existing;
        }

        // "key = value" into `table`, whose depth is `depth`; inside braces when `in_braces`.
        bool read_key_value(Table& table, std::size_t depth, bool in_braces)
        {
            if (!read_key())
                return false;
            if (!at('='))
                return fail("expected '=' after the key");
            ++m_cursor;
            skip_spaces();
            // The dots of the key count as levels: under "[a.b]", at depth 1, the value of "c.d"
            // has depth 1 + 2 - 1 = 2.
            auto const value_depth = depth + m_key_size - 1;
            if (too_deep(value_depth))
                return false;
            Table* target = &table;
            for (std::size_t index = 0; index + 1 < m_key_size; ++index) {
                auto const& part = m_key[index];
                auto* found = target->find(part);
                if (!found) {
                    // The form follows the place of the key: in "a = { b.c = 1 }" the table b is
                    // Inline, while "b.c = 1" on a line of its own makes it a Section.
                    Table inner(in_braces ? TableForm::Inline : TableForm::Section);
                    TableReading::set_origin(inner, TableOrigin::Dotted);
                    target->insert(part, Value(std::move(inner)));
                    target = last_value(*target).if_table();
                    continue;
                }
                auto* inner = found->if_table();
                if (!inner)
                    return fail("the key \"" + part + "\" already holds a value");
                auto const origin = TableReading::origin(*inner);
                // Tables closed by a brace or defined by their own header take no additions from
                // elsewhere: after "[a.b]", the lines "[a]" and "b.c = 1" fail at the second one.
                if (origin == TableOrigin::Braces || origin == TableOrigin::Header)
                    return fail("cannot add to the table \"" + part + "\" with a dotted key");
                // A table only implied so far that now takes the value is defined by the dotted key: no header may
                // define it again. One the key only passes through stays implied, as toml++ has it.
                if (index + 2 == m_key_size)
                    TableReading::set_origin(*inner, TableOrigin::Dotted);
                target = inner;
            }
            // The name is taken before the value is read: a value in braces reads keys of its own.
            std::string name = std::move(m_key[m_key_size - 1]);
            // Any entry of that name counts, also a table that was only implied. The test comes
            // before the value is read, so a faulty value under a repeated key is reported as the
            // repetition.
            if (target->find(name)) {
                // The error points at the start of the line, not at the value where the cursor
                // stands by now.
                m_cursor = m_line_start;
                return fail("the key \"" + name + "\" is defined twice");
            }
            // The value is built completely before it goes into the table, so target gains no
            // entry when the value fails.
            auto value = read_value(value_depth);
            if (!value)
                return false;
            target->insert(name, std::move(*value));
            return true;
        }

        // Picks the kind of value by its first byte. The cursor ends just past the value, and an
        // empty result means that an error is recorded. The depth is that of the place the value
        // goes to.
        std::optional<Value> read_value(std::size_t depth)
        {
            if (m_cursor == m_end) {
                fail("expected a value");
                return std::nullopt;
            }
            switch (*m_cursor) {
            case '"': {
                std::string text;
                // Two quotes followed by anything else are an empty string.
                if (m_end - m_cursor >= 3 && m_cursor[1] == '"' && m_cursor[2] == '"') {
                    m_cursor += 3;
                    if (!read_multi_line_basic_string(text))
                        return std::nullopt;
                } else {
                    ++m_cursor;
                    if (!read_basic_string(text))
                        return std::nullopt;
                }
                return Value(std::move(text));
            }
            case '\'': {
                std::string text;
                if (m_end - m_cursor >= 3 && m_cursor[1] == '\'' && m_cursor[2] == '\'') {
                    m_cursor += 3;
                    if (!read_multi_line_literal_string(text))
                        return std::nullopt;
                } else {
                    ++m_cursor;
                    if (!read_literal_string(text))
                        return std::nullopt;
                }
                return Value(std::move(text));
            }
            case '[':
                // An array counts one level itself, as does an inline table.
                return read_array(depth + 1);
            case '{':
                return read_inline_table(depth + 1);
            case 't':
                return read_word("true", Value(true));
            case 'f':
                return read_word("false", Value(false));
            default:
                // Signs, digits, "inf" and "nan" go here, and so does any byte that starts no
                // value, which is reported there.
                return read_number_or_date(depth);
            }
        }

        // Reads a fixed word and answers with the value prepared for it. The end test keeps
        // "trueish" from being read as true with text left over.
        std::optional<Value> read_word(std::string_view word, Value value)
        {
            if (static_cast<std::size_t>(m_end - m_cursor) < word.size()
                || std::string_view(m_cursor, word.size()) != word) {
                fail("expected a value");
                return std::nullopt;
            }
            m_cursor += word.size();
            if (!at_value_end()) {
                fail("unexpected text after the value");
                return std::nullopt;
            }
            return value;
        }

        // Whether the byte at the cursor may follow a value; it is left unread. The context is not
        // considered: in "a = 1]" the number is accepted, and end_line then refuses the bracket.
        [[nodiscard]] bool at_value_end() const
        {
            if (m_cursor == m_end)
                return true;
            switch (*m_cursor) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ']':
            case '}':
            case '#':
                return true;
            default:
                return false;
            }
        }

        std::optional<Value> read_array(std::size_t depth)
        {
            if (too_deep(depth))
                return std::nullopt;
            ++m_cursor;
            Array array;
            while (true) {
                if (!skip_blank())
                    return std::nullopt;
                // Tested at the start of each round, so both "[]" and a comma before the bracket,
                // as in "[1, 2, ]", are accepted. "[,]" fails, because a comma starts no value.
                if (at(']')) {
                    ++m_cursor;
                    return Value(std::move(array));
                }
                // Items are read at the array's own depth; an array or inline table among them
                // adds its level itself.
                auto item = read_value(depth);
                if (!item)
                    return std::nullopt;
                array.push_back(std::move(*item));
                if (!skip_blank())
                    return std::nullopt;
                if (at(',')) {
                    ++m_cursor;
                    continue;
                }
                if (at(']')) {
                    ++m_cursor;
                    return Value(std::move(array));
                }
                fail("expected ',' or ']' in the array");
                return std::nullopt;
            }
        }

        std::optional<Value> read_inline_table(std::size_t depth)
        {
            if (too_deep(depth))
                return std::nullopt;
            ++m_cursor;
            Table table(TableForm::Inline);
            // Marks the table as closed to headers and to dotted keys from outside, which check
            // for this origin. Pairs inside the braces go straight into the table and are not held
            // up by it.
            TableReading::set_origin(table, TableOrigin::Braces);
            skip_spaces();
            if (at('}')) {
                ++m_cursor;
                return Value(std::move(table));
            }
            while (true) {
                // A comma must be followed by another pair: "{ a = 1, }" stops here, unlike an
                // array. A line break is refused too, since an inline table stays on one line
                // apart from breaks within its values.
                if (m_cursor < m_end && (*m_cursor == '\n' || *m_cursor == '\r' || *m_cursor == '}')) {
                    fail("expected a key in the inline table");
                    return std::nullopt;
                }
                if (!read_key_value(table, depth, true))
                    return std::nullopt;
                // Skips blanks only, not line breaks or comments, so "{ a = 1" continued on the
                // next line fails below.
                skip_spaces();
                if (at(',')) {
                    ++m_cursor;
                    skip_spaces();
                    continue;
                }
                if (at('}')) {
                    ++m_cursor;
                    return Value(std::move(table));
                }
                fail("expected ',' or '}' in the inline table");
                return std::nullopt;
            }
        }

        // Expects the cursor just past the backslash and appends the character that the escape
        // stands for.
        bool read_escape(std::string& output)
        {
            if (m_cursor == m_end)
                return fail("an escape at the end of the text");
            char const c = *m_cursor++;
            switch (c) {
            case 'b':
                output.push_back('\b');
                return true;
            case 't':
                output.push_back('\t');
                return true;
            case 'n':
                output.push_back('\n');
                return true;
            case 'f':
                output.push_back('\f');
                return true;
            case 'r':
                output.push_back('\r');
                return true;
            case '"':
                output.push_back('"');
                return true;
            case '\\':
                output.push_back('\\');
                return true;
            case 'u':
            case 'U': {
                std::size_t const digits = c == 'u' ? 4 : 8;
                if (static_cast<std::size_t>(m_end - m_cursor) < digits)
                    return fail("a Unicode escape needs " + std::to_string(digits) + " hexadecimal digits");
                // Eight hexadecimal digits are 32 bits, so the sum cannot overflow before its
                // range is tested.
                std::uint32_t code = 0;
                for (std::size_t index = 0; index < digits; ++index) {
                    char const digit = m_cursor[index];
                    std::uint32_t value = 0;
                    if (is_digit(digit))
                        value = static_cast<std::uint32_t>(digit - '0');
                    else if (digit >= 'a' && digit <= 'f')
                        value = static_cast<std::uint32_t>(digit - 'a' + 10);
                    else if (digit >= 'A' && digit <= 'F')
                        value = static_cast<std::uint32_t>(digit - 'A' + 10);
                    else
                        return fail("a Unicode escape needs " + std::to_string(digits) + " hexadecimal digits");
                    // For "00E9" the value goes 0, 0, 14 and then 14 * 16 + 9 = 233.
                    code = code * 16 + value;
                }
                // Surrogates are refused one by one; a pair of them is not joined into one
                // character. The cursor has not moved yet, so the error points at the first digit.
                if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                    return fail("a Unicode escape names no character");
                m_cursor += digits;
                append_utf8(output, code);
                return true;
            }
            default:
                // Back onto the unknown letter, so that the error names its column.
                --m_cursor;
                return fail("an unknown escape in a string");
            }
        }

        // The characters of a basic string after its opening quote, up to and past its closing one; `multi_line`
        // lets line breaks through and stops only at three quotes.
        template<bool multi_line> bool read_basic_text(std::string& output)
        {
            while (true) {
                // Plain bytes are appended as one run instead of one at a time; only the byte that
                // ends the run needs a decision.
                auto const* run = m_cursor;
                while (m_cursor < m_end && string_bytes[static_cast<unsigned char>(*m_cursor)] == StringByte::Plain)
                    ++m_cursor;
                output.append(run, m_cursor);
                if (m_cursor == m_end)
                    return fail("a string without its closing quote");
                switch (string_bytes[static_cast<unsigned char>(*m_cursor)]) {
                // The loop above stops at bytes that are not plain, so this case only completes
                // the switch.
                case StringByte::Plain:
                    break;
                case StringByte::Quote:
                    if constexpr (multi_line) {
                        auto const* quotes = m_cursor;
                        while (m_cursor < m_end && *m_cursor == '"')
                            ++m_cursor;
                        auto const count = static_cast<std::size_t>(m_cursor - quotes);
                        // One or two quotes are part of the text. Three close it, and with four or
                        // five the first one or two still belong to the text: four quotes after a
                        // give the text a" and then the end.
                        if (count < 3) {
                            output.append(count, '"');
                            break;
                        }
                        if (count > 5) {
                            // At most two quotes can stand before the closing three, so the sixth
                            // one is the unexpected text.
                            m_cursor = quotes + 5;
                            return fail("unexpected text after the value");
                        }
                        output.append(count - 3, '"');
                        return true;
                    } else {
                        ++m_cursor;
                        return true;
                    }
                case StringByte::Backslash:
                    ++m_cursor;
                    if constexpr (multi_line) {
                        // A backslash ending a line drops the line break and the blanks after it.
                        auto const* after = m_cursor;
                        // Looks ahead without moving the cursor. If no line break follows the
                        // blanks, the backslash is handed to read_escape, which refuses a blank as
                        // an unknown escape.
                        while (after < m_end && (*after == ' ' || *after == '\t'))
                            ++after;
                        if (after < m_end && (*after == '\n' || *after == '\r')) {
                            m_cursor = after;
                            // Swallows further blank lines too, up to the first byte that is
                            // neither a blank nor a break.
                            while (m_cursor < m_end) {
                                char const c = *m_cursor;
                                if (c == ' ' || c == '\t') {
                                    ++m_cursor;
                                } else if (c == '\n' || c == '\r') {
                                    if (!line_break())
                                        return false;
                                } else {
                                    break;
                                }
                            }
                            break;
                        }
                    }
                    if (!read_escape(output))
                        return false;
                    break;
                case StringByte::Control:
                    if constexpr (multi_line) {
                        if (*m_cursor == '\n' || *m_cursor == '\r') {
                            if (!line_break())
                                return false;
                            // "\r\n" is stored as "\n", so the value does not depend on the line
                            // ends of the text.
                            output.push_back('\n');
                            break;
                        }
                    }
                    // On a single line a break means that the closing quote was forgotten, which
                    // the message says instead of complaining about a control character.
                    if (*m_cursor == '\n' || *m_cursor == '\r')
                        return fail("a string without its closing quote");
                    return fail("a control character in a string");
                case StringByte::Wide:
                    if (!take_wide(output))
                        return false;
                    break;
                }
            }
        }

        bool read_basic_string(std::string& output) { return read_basic_text<false>(output); }

        bool read_multi_line_basic_string(std::string& output)
        {
            if (!skip_first_line_break())
                return false;
            return read_basic_text<true>(output);
        }

        // A line break right after the opening quotes of a multi-line string is not part of it.
        bool skip_first_line_break()
        {
            // A carriage return without a line feed is left in place; the string reader meets it
            // next and reports it through line_break.
            if (at('\n') || (at('\r') && m_cursor + 1 < m_end && m_cursor[1] == '\n'))
                return line_break();
            return true;
        }

        // A multi-byte character, checked, onto `output`.
        bool take_wide(std::string& output)
        {
            auto const length = utf8_length(
                reinterpret_cast<unsigned char const*>(m_cursor), static_cast<std::size_t>(m_end - m_cursor));
            if (length == 0)
                return fail("invalid UTF-8 in a string");
            output.append(m_cursor, length);
            m_cursor += length;
            return true;
        }

        // The counterpart of read_basic_text for single quotes. A backslash is an ordinary
        // character here, so there is no escape to read, and a quote can only appear in the
        // multi-line form.
        template<bool multi_line> bool read_literal_text(std::string& output)
        {
            while (true) {
                auto const* run = m_cursor;
                while (m_cursor < m_end) {
                    auto const byte = static_cast<unsigned char>(*m_cursor);
                    // Leaves the run at a quote, at control characters except the tab, at 0x7F and
                    // at multi-byte characters; these are told apart below.
                    if (byte == '\'' || byte >= 0x7F || (byte < 0x20 && byte != '\t'))
                        break;
                    ++m_cursor;
                }
                output.append(run, m_cursor);
                if (m_cursor == m_end)
                    return fail("a string without its closing quote");
                auto const byte = static_cast<unsigned char>(*m_cursor);
                if (byte == '\'') {
                    if constexpr (multi_line) {
                        auto const* quotes = m_cursor;
                        while (m_cursor < m_end && *m_cursor == '\'')
                            ++m_cursor;
                        auto const count = static_cast<std::size_t>(m_cursor - quotes);
                        // The same count as for double quotes: fewer than three are text, three to
                        // five close the string with up to two of them kept, more are an error.
                        if (count < 3) {
                            output.append(count, '\'');
                            continue;
                        }
                        if (count > 5) {
                            m_cursor = quotes + 5;
                            return fail("unexpected text after the value");
                        }
                        output.append(count - 3, '\'');
                        return true;
                    } else {
                        ++m_cursor;
                        return true;
                    }
                }
                if (byte >= 0x80) {
                    if (!take_wide(output))
                        return false;
                    continue;
                }
                if (multi_line && (byte == '\n' || byte == '\r')) {
                    if (!line_break())
                        return false;
                    output.push_back('\n');
                    continue;
                }
                if (byte == '\n' || byte == '\r')
                    return fail("a string without its closing quote");
                return fail("a control character in a string");
            }
        }

        bool read_literal_string(std::string& output) { return read_literal_text<false>(output); }

        bool read_multi_line_literal_string(std::string& output)
        {
            if (!skip_first_line_break())
                return false;
            return read_literal_text<true>(output);
        }

        // `count` digits at the cursor as a number, or none.
        std::optional<int> fixed_digits(std::size_t count)
        {
            // On failure the cursor stays where it was. The callers ask for at most four digits,
            // so the int cannot overflow.
            if (static_cast<std::size_t>(m_end - m_cursor) < count)
                return std::nullopt;
            int value = 0;
            for (std::size_t index = 0; index < count; ++index) {
                if (!is_digit(m_cursor[index]))
                    return std::nullopt;
                value = value * 10 + (m_cursor[index] - '0');
            }
            m_cursor += count;
            return value;
        }

        // Steps over one required character. What it records on failure stands, even when the
        // caller calls fail once more with the wider format.
        bool expect(char c, std::string_view what)
        {
            if (!at(c))
                return fail(what);
            ++m_cursor;
            return true;
        }

        // "HH:MM:SS" with an optional fraction, written the way the writer keeps it: at most nine digits of
        // fraction, without trailing zeros.
        bool read_time(std::string& text)
        {
            auto const hour = fixed_digits(2);
            if (!hour || !expect(':', "expected ':' in the time"))
                return fail("expected a time as HH:MM:SS");
            auto const minute = fixed_digits(2);
            if (!minute || !expect(':', "expected ':' in the time"))
                return fail("expected a time as HH:MM:SS");
            auto const second = fixed_digits(2);
            if (!second)
                return fail("expected a time as HH:MM:SS");
            // 23:59:60 is refused; leap seconds are not accepted.
            if (*hour > 23 || *minute > 59 || *second > 59)
                return fail("the time is out of range");
            // "HH:MM:SS" as read, its digits checked.
            text.append(m_cursor - 8, 8);
            if (at('.')) {
                ++m_cursor;
                auto const* start = m_cursor;
                while (m_cursor < m_end && is_digit(*m_cursor))
                    ++m_cursor;
                if (m_cursor == start)
                    return fail("expected the digits of a fraction of a second");
                // Digits after the ninth are cut off, not rounded. The zeros are removed after
                // that, so ".1000000001" becomes ".1", ".500" becomes ".5" and ".000" leaves no
                // fraction at all.
                std::string_view fraction(start, std::min<std::size_t>(9, static_cast<std::size_t>(m_cursor - start)));
                while (!fraction.empty() && fraction.back() == '0')
                    fraction.remove_suffix(1);
                if (!fraction.empty())
                    text.append(".").append(fraction);
            }
            return true;
        }

        // A date, a time or a date-time with or without an offset.
        std::optional<Value> read_date_time(bool starts_with_date)
        {
            std::string text;
            if (starts_with_date) {
                auto const year = fixed_digits(4);
                if (!year || !expect('-', "expected a date as YYYY-MM-DD")) {
                    fail("expected a date as YYYY-MM-DD");
                    return std::nullopt;
                }
                auto const month = fixed_digits(2);
                if (!month || !expect('-', "expected a date as YYYY-MM-DD")) {
                    fail("expected a date as YYYY-MM-DD");
                    return std::nullopt;
                }
                auto const day = fixed_digits(2);
                if (!day) {
                    fail("expected a date as YYYY-MM-DD");
                    return std::nullopt;
                }
                // The month is tested before days_in_month uses it as an index. 2024-02-29 passes,
                // 2023-02-29 does not.
                if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
                    fail("the date is out of range");
                    return std::nullopt;
                }
                // "YYYY-MM-DD" as read, its digits checked.
                text.append(m_cursor - 10, 10);
                // The time follows after 'T' or a space; a space followed by anything else ends the date.
                bool const has_time = m_cursor < m_end
                    && (*m_cursor == 'T' || *m_cursor == 't'
                        || (*m_cursor == ' ' && m_end - m_cursor >= 4 && is_digit(m_cursor[1]) && is_digit(m_cursor[2])
                            && m_cursor[3] == ':'));
                if (has_time) {
                    ++m_cursor;
                    // The separator is stored as "T" whether the text has "T", "t" or a space:
                    // "1979-05-27 07:32:00z" becomes "1979-05-27T07:32:00Z".
                    text.push_back('T');
                    if (!read_time(text) || !read_offset(text))
                        return std::nullopt;
                }
            } else if (!read_time(text)) {
                return std::nullopt;
            }
            // An offset is read only after a date with a time, so the "Z" in "07:32:00Z" is caught
            // here.
            if (!at_value_end()) {
                fail("unexpected text after the value");
                return std::nullopt;
            }
            return Value(DateTime { std::move(text) });
        }

        // An offset after a date-time's time, if any: "Z" for none, else "+HH:MM".
        bool read_offset(std::string& text)
        {
            if (at('Z') || at('z')) {
                ++m_cursor;
                text.push_back('Z');
                return true;
            }
            // Without an offset the text stays as it is, a local date-time.
            if (!at('+') && !at('-'))
                return true;
            ++m_cursor; // the sign
            auto const hours = fixed_digits(2);
            if (!hours || !expect(':', "expected an offset as +HH:MM"))
                return fail("expected an offset as +HH:MM");
            auto const minutes = fixed_digits(2);
            if (!minutes)
                return fail("expected an offset as +HH:MM");
            if (*hours > 23 || *minutes > 59)
                return fail("the offset is out of range");
            // "+00:00" and "-00:00" are both stored as "Z", so that equal offsets have one
            // spelling.
            if (*hours == 0 && *minutes == 0) {
                text.push_back('Z');
                return true;
            }
            // "+HH:MM" as read, its digits checked.
            text.append(m_cursor - 6, 6);
            return true;
        }

        // Digits in `base` with single underscores between them, into `digits`; false if there are none or an
        // underscore is out of place.
        bool read_digits(std::string& digits, int base)
        {
            auto const is_base_digit = [base](char c) {
                switch (base) {
                case 2:
                    return c == '0' || c == '1';
                case 8:
                    return c >= '0' && c <= '7';
                case 16:
                    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                default:
                    return is_digit(c);
                }
            };
            // The first character must be a digit, which refuses "_1" and "0x_1" as well as a
            // missing fraction in "1.".
            if (m_cursor == m_end || !is_base_digit(*m_cursor))
                return fail("expected a digit");
            while (m_cursor < m_end) {
                if (is_base_digit(*m_cursor)) {
                    digits.push_back(*m_cursor++);
                } else if (*m_cursor == '_') {
                    // The underscore is dropped and must be followed by a digit: "1_000" gives
                    // "1000", while "1__0" and "1_" fail.
                    ++m_cursor;
                    if (m_cursor == m_end || !is_base_digit(*m_cursor))
                        return fail("an underscore must stand between digits");
                } else {
                    break;
                }
            }
            return true;
        }

        // Takes the depth without using it, since numbers and dates contain no further values.
        std::optional<Value> read_number_or_date(std::size_t)
        {
            auto const left = static_cast<std::size_t>(m_end - m_cursor);
            // Four digits and a hyphen can only begin a date, because in a number a hyphen stands
            // at the front or after the exponent letter. Likewise, two digits and a colon can only
            // begin a time.
            if (left >= 5 && is_digit(m_cursor[0]) && is_digit(m_cursor[1]) && is_digit(m_cursor[2])
                && is_digit(m_cursor[3]) && m_cursor[4] == '-')
                return read_date_time(true);
            if (left >= 3 && is_digit(m_cursor[0]) && is_digit(m_cursor[1]) && m_cursor[2] == ':')
                return read_date_time(false);

            auto const* start = m_cursor;
            bool negative = false;
            bool const signed_number = at('+') || at('-');
            if (signed_number) {
                negative = *m_cursor == '-';
                ++m_cursor;
            }
            auto const word = [&](std::string_view name) {
                return static_cast<std::size_t>(m_end - m_cursor) >= name.size()
                    && std::string_view(m_cursor, name.size()) == name;
            };
            // The sign is already consumed, so "+inf" and "-nan" come here too.
            if (word("inf") || word("nan")) {
                bool const infinite = *m_cursor == 'i';
                m_cursor += 3;
                if (!at_value_end()) {
                    fail("unexpected text after the value");
                    return std::nullopt;
                }
                double const value
                    = infinite ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
                return Value(negative ? -value : value);
            }
            if (m_cursor == m_end || !is_digit(*m_cursor)) {
                // Back to the sign if there was one, so that "+x" is reported where the value
                // starts.
                m_cursor = start;
                fail("expected a value");
                return std::nullopt;
            }
            // Only lower-case prefixes count; "0X1" is read as the number 0 followed by unexpected
            // text.
            if (*m_cursor == '0' && m_cursor + 1 < m_end
                && (m_cursor[1] == 'x' || m_cursor[1] == 'o' || m_cursor[1] == 'b')) {
                if (signed_number) {
                    fail("a hexadecimal, octal or binary integer takes no sign");
                    return std::nullopt;
                }
                int const base = m_cursor[1] == 'x' ? 16 : m_cursor[1] == 'o' ? 8 : 2;
                m_cursor += 2;
                std::string digits;
                if (!read_digits(digits, base))
                    return std::nullopt;
                // Parsed without a sign and then limited to the signed range. Sixteen F digits fit
                // into 64 bits but exceed the largest signed value, so they are refused and do not
                // turn into -1.
                std::uint64_t value = 0;
                auto const parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
                if (parsed.ec != std::errc()
                    || value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    fail("the integer does not fit in 64 bits");
                    return std::nullopt;
                }
                if (!at_value_end()) {
                    fail("unexpected text after the value");
                    return std::nullopt;
                }
                return Value(static_cast<std::int64_t>(value));
            }

            // A decimal integer or a float: the digits without underscores, then from_chars.
            std::string digits;
            // from_chars accepts a leading minus but no leading plus, so a plus is left out. In
            // the exponent it accepts both.
            if (negative)
                digits.push_back('-');
            auto const* integer_start = m_cursor;
            if (!read_digits(digits, 10))
                return std::nullopt;
            // Measured before the fraction is read: "0" and "0.5" have one digit here and pass,
            // while "01", "00" and "0_1" are longer and fail. It is reported only after the whole
            // number is read, so "01.5" gets the same message.
            bool const leading_zero = *integer_start == '0' && m_cursor - integer_start > 1;
            bool is_float = false;
            if (at('.')) {
                ++m_cursor;
                digits.push_back('.');
                if (!read_digits(digits, 10))
                    return std::nullopt;
                is_float = true;
            }
            if (at('e') || at('E')) {
                ++m_cursor;
                // Both spellings of the exponent letter are stored as "e".
                digits.push_back('e');
                if (at('+') || at('-'))
                    digits.push_back(*m_cursor++);
                if (!read_digits(digits, 10))
                    return std::nullopt;
                is_float = true;
            }
            if (leading_zero) {
                m_cursor = integer_start;
                fail("a number cannot start with a zero");
                return std::nullopt;
            }
            if (!at_value_end()) {
                fail("unexpected text after the value");
                return std::nullopt;
            }
            if (is_float) {
                double value = 0;
                auto const parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // from_chars reports overflow and underflow with the same code and leaves value
                // untouched, so strtod has to tell which one it was.
                if (parsed.ec == std::errc::result_out_of_range) {
                    // Too small for a double reads as zero; too large is an error.
                    double const magnitude = std::strtod(digits.c_str(), nullptr);
                    // "1e400" comes back as infinity and is refused, "1e-400" as something near
                    // zero and is accepted.
                    if (std::abs(magnitude) > 1) {
                        m_cursor = start;
                        fail("the float is out of range");
                        return std::nullopt;
                    }
                    // Keeps the sign, so "-1e-400" reads as negative zero.
                    value = negative ? -0.0 : 0.0;
                }
                return Value(value);
            }
            std::int64_t value = 0;
            // The minus is part of the digits, so the smallest integer, -9223372036854775808, is
            // read directly; the same digits without the minus do not fit.
            if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
                m_cursor = start;
                fail("the integer does not fit in 64 bits");
                return std::nullopt;
            }
            return Value(value);
        }
    };

} // namespace

Result<Table> parse(std::string_view text)
{
    // Each call gets a reader of its own, so calls share no state.
    return Reader(text).read();
}

} // namespace vela_notebook::toml
