/*
 * Writes a table of values as TOML text and holds the lookup, insertion and comparison of tables.
 * write starts write_section_body on the root table with an empty path, and that method calls
 * itself for each nested section with the dotted path grown by one key. Values that don't get a
 * header of their own go through write_inline, which recurses into arrays and tables on a single
 * line. All the writers append to one shared output string, and whether it is still empty decides
 * if a header needs a blank line before it.
 */
#include <vela_notebook/toml/value.hpp>

#include <tarn_core/unreachable.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vela_notebook::toml {

namespace {

    // An empty key is not bare, so it comes out as "" in quotes. Non-ASCII letters fail the test
    // as well and send the key to write_string.
    bool is_bare_key(std::string_view key)
    {
        return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
    }

    constexpr std::uint64_t byte_ones = 0x0101010101010101;
    constexpr std::uint64_t byte_highs = 0x8080808080808080;

    // Not zero when one of the eight bytes of `word` is zero.
    constexpr std::uint64_t has_zero_byte(std::uint64_t word)
    {
        return (word - byte_ones) & ~word & byte_highs;
    }

    // Whether one of the eight bytes of `word` is a control character, a quote or a backslash: true for the word as a
    // whole, though the flags do not tell which byte.
    constexpr bool has_byte_to_escape(std::uint64_t word)
    {
        // Subtracting 0x20 from each byte finds the control characters, and ~word keeps UTF-8
        // bytes from 0x80 up out of it. Each XOR turns the sought character into a zero byte. The
        // set must match is_byte_to_escape: a character known only there would be skipped in
        // write_string with its whole word.
        return ((word - byte_ones * 0x20) & ~word & byte_highs) | has_zero_byte(word ^ (byte_ones * '"'))
            | has_zero_byte(word ^ (byte_ones * '\\')) | has_zero_byte(word ^ (byte_ones * 0x7F));
    }

    constexpr bool is_byte_to_escape(unsigned char byte)
    {
        return byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\';
    }

    void write_inline(std::string& output, Value const& value);

    // Braces are used here whatever form() says, so a section inside an array that also holds
    // other values ends up inline.
    void write_inline_table(std::string& output, Table const& table)
    {
        if (table.empty()) {
            output.append("{}");
            return;
        }
        output.append("{ ");
        bool first = true;
        for (auto const& entry : table) {
            if (!first)
                output.append(", ");
            first = false;
            write_key(output, entry.key);
            output.append(" = ");
            write_inline(output, entry.value);
        }
        output.append(" }");
    }

    void write_inline(std::string& output, Value const& value)
    {
        // The kind decides which accessor has a value, so each case dereferences its own without a
        // null check.
        switch (value.kind()) {
        case Kind::String:
            write_string(output, *value.if_string());
            return;
        case Kind::Integer:
            write_integer(output, *value.if_integer());
            return;
        case Kind::Float:
            write_float(output, *value.if_float());
            return;
        case Kind::Boolean:
            output.append(*value.if_bool() ? "true" : "false");
            return;
        case Kind::DateTime:
            output.append(value.if_date_time()->text);
            return;
        case Kind::Array: {
            output.push_back('[');
            bool first = true;
            for (auto const& item : *value.if_array()) {
                output.append(first ? "" : ", ");
                first = false;
                write_inline(output, item);
            }
            output.push_back(']');
            return;
        }
        case Kind::Table:
            write_inline_table(output, *value.if_table());
            return;
        }
        tarn_core::unreachable();
    }

    bool is_section(Value const& value)
    {
        auto const* table = value.if_table();
        return table && table->form() == TableForm::Section;
    }

    // The empty check matters because all_of is true for an empty array. Such an array would then
    // count as sections, get no header and vanish from the output; as it is, it is written as [].
    bool is_array_of_sections(Value const& value)
    {
        auto const* array = value.if_array();
        return array && !array->empty() && std::all_of(array->begin(), array->end(), is_section);
    }

    // Path "a" and key "b c" give a."b c". An empty path stands for the root alone, since even an
    // empty key adds its two quotes.
    std::string child_path(std::string_view path, std::string_view key)
    {
        std::string child(path);
        if (!child.empty())
            child.push_back('.');
        write_key(child, key);
        return child;
    }

    // Plain entries must all come before the first child header, because in TOML a key belongs to
    // the latest header above it. Hence two passes over the table, with the first skipping exactly
    // what the second writes. A root with x = 1 and a section a holding y = 2 gives "x = 1", a
    // blank line, "[a]" and "y = 2".
    void write_section_body(std::string& output, std::string_view path, Table const& table)
    {
        for (auto const& entry : table) {
            if (is_section(entry.value) || is_array_of_sections(entry.value))
                continue;
            write_key(output, entry.key);
            output.append(" = ");
            write_inline(output, entry.value);
            output.push_back('\n');
        }
        for (auto const& entry : table) {
            if (auto const* section = entry.value.if_table(); section && is_section(entry.value)) {
                auto const path_of_section = child_path(path, entry.key);
                // The header is written even when the section has no entries, so an empty section
                // still shows up in the text.
                output.append(output.empty() ? "[" : "\n[").append(path_of_section).append("]\n");
                write_section_body(output, path_of_section, *section);
            } else if (is_array_of_sections(entry.value)) {
                auto const path_of_array = child_path(path, entry.key);
                for (auto const& item : *entry.value.if_array()) {
                    // Each item repeats the same header, which is how TOML starts the next element
                    // of an array of tables. is_array_of_sections has checked every item, so
                    // if_table below has a value.
                    output.append(output.empty() ? "[[" : "\n[[").append(path_of_array).append("]]\n");
                    write_section_body(output, path_of_array, *item.if_table());
                }
            }
        }
    }

} // namespace

Value const* Table::find(std::string_view key) const
{
    return m_entries.find(key);
}

Value* Table::find(std::string_view key)
{
    // The const overload does the search. The const cast away here was only added by as_const,
    // since this overload runs on a table that isn't const.
    return const_cast<Value*>(std::as_const(*this).find(key));
}

void Table::insert(std::string_view key, Value value)
{
    m_entries.insert(key, std::move(value));
}

bool operator==(Table const& left, Table const& right)
{
    // Only the entries are compared; form() is not consulted, so a section can equal an inline
    // table.
    return left.m_entries == right.m_entries;
}

void write_string(std::string& output, std::string_view text)
{
    output.push_back('"');
    // Plain characters go in by runs, from the last escaped character up to the next one, which is looked for eight
    // bytes at a time.
    std::size_t run = 0;
    // For a"b the quote at index 1 first flushes a, then run moves to 2 and the escape is
    // appended; b follows with the last append after the loop.
    for (std::size_t index = 0; index < text.size(); ++index) {
        // The bound keeps the eight-byte read inside the text, so a tail shorter than eight bytes
        // is checked byte by byte. memcpy allows the read at any alignment.
        if (std::uint64_t word = 0; index + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + index, sizeof word);
            if (!has_byte_to_escape(word)) {
                // The loop's own ++index adds the eighth step. run stays put, so the skipped bytes
                // are still part of the pending run.
                index += sizeof word - 1;
                continue;
            }
        }
        auto const byte = static_cast<unsigned char>(text[index]);
        if (!is_byte_to_escape(byte))
            continue;
        output.append(text.data() + run, index - run);
        run = index + 1;
        // The continue statements go on with the for loop; only characters without a short escape
        // break out to the hexadecimal form below.
        switch (byte) {
        case '"':
            output.append("\\\"");
            continue;
        case '\\':
            output.append("\\\\");
            continue;
        case '\n':
            output.append("\\n");
            continue;
        case '\t':
            output.append("\\t");
            continue;
        case '\r':
            output.append("\\r");
            continue;
        default:
            break;
        }
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04X", byte);
        output.append(buffer);
    }
    output.append(text.data() + run, text.size() - run);
    output.push_back('"');
}

// A key such as a.b has to be quoted, or its dot would make it a path of two keys.
void write_key(std::string& output, std::string_view key)
{
    if (is_bare_key(key))
        output.append(key);
    else
        write_string(output, key);
}

void write_integer(std::string& output, std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
    // so the end pointer gives the length.
    char buffer[24];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    output.append(buffer, end);
}

void write_float(std::string& output, double value)
{
    // NaN and the infinities are handled first because they have no digits, and the ".0" rule at
    // the end would spoil an "inf".
    if (std::isnan(value)) {
        output.append("nan");
        return;
    }
    if (std::isinf(value)) {
        output.append(value < 0 ? "-inf" : "inf");
        return;
    }
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same double, at most 24 characters.
    // 3.0 gives "3" and gets ".0" below, while 1e30 gives "1e+30" and stays as it is.
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string_view const text(buffer, static_cast<std::size_t>(end - buffer));
    output.append(text);
    // A float needs a point or an exponent to stay a float.
    if (text.find_first_of(".e") == std::string_view::npos)
        output.append(".0");
}

std::string write(Table const& document)
{
    std::string output;
    write_section_body(output, "", document);
    return output;
}

} // namespace vela_notebook::toml
