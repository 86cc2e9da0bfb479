/*
 * Writes an INI document as text, reads it back and looks up its values. The writer escapes
 * control characters and backslashes, so a value can span lines in memory while each entry takes
 * one line in the file, and the reader undoes this after splitting the text into lines. The reader
 * has no error result: lines it cannot use are skipped and unknown escapes stay as they are.
 * Lookups take the first match and return views into the document, which must outlive them
 * unchanged.
 */
#include <tarn_core/application/ini.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tarn_core::application {

namespace {

    // Editors on some systems start a UTF-8 file with a byte-order mark; the reader skips one at the very start only.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

    // Lower-case digits for the two low places of a `\x` escape.
    constexpr char hex_digits[] = "0123456789abcdef";

    // `continue` inside the switch goes on with the next character; `break` leads to the checks
    // for characters without a short form.
    void append_escaped(std::string& output, std::string_view text)
    {
        for (auto const c : text) {
            switch (c) {
            case '\\':
                output.append("\\\\");
                continue;
            case '\0':
                output.append("\\0");
                continue;
            case '\a':
                output.append("\\a");
                continue;
            case '\b':
                output.append("\\b");
                continue;
            case '\t':
                output.append("\\t");
                continue;
            case '\n':
                output.append("\\n");
                continue;
            case '\v':
                output.append("\\v");
                continue;
            case '\f':
                output.append("\\f");
                continue;
            case '\r':
                output.append("\\r");
                continue;
            default:
                break;
            }
            // The cast comes first because `char` may be signed: a UTF-8 byte such as 0xC3 would
            // be negative, pass as less than 0x20 and be escaped.
            auto const byte = static_cast<std::uint8_t>(c);
            if (byte < 0x20 || byte == 0x7F) {
                // The escape has four digits, as `unescape` expects. Byte 0x1F is written as
                // `\x001f` and 0x7F as `\x007f`.
                output.append("\\x00");
                output.push_back(hex_digits[byte >> 4]);
                output.push_back(hex_digits[byte & 0x0F]);
                continue;
            }
            output.push_back(c);
        }
    }

    std::string unescape(std::string_view text)
    {
        std::string output;
        output.reserve(text.size());
        for (std::size_t index = 0; index < text.size(); ++index) {
            auto const c = text[index];
            // A backslash at the very end has nothing to escape and is kept.
            if (c != '\\' || index + 1 == text.size()) {
                output.push_back(c);
                continue;
            }
            auto const next = text[index + 1];
            char plain = 0;
            switch (next) {
            case '\\':
                plain = '\\';
                break;
            case '0':
                plain = '\0';
                break;
            case 'a':
                plain = '\a';
                break;
            case 'b':
                plain = '\b';
                break;
            case 't':
                plain = '\t';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'v':
                plain = '\v';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'r':
                plain = '\r';
                break;
            case 'x': {
                unsigned code = 0;
                // Cannot run past the end: the check above ensures that `index + 2` is at most the
                // size. Fewer than four characters may be left, so the size is checked below.
                auto const digits = text.substr(index + 2, 4);
                auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
                // All four digits must be used up and the code must be ASCII, so that one byte
                // holds it. Otherwise the backslash is kept and the characters after it are read
                // as plain text.
                if (digits.size() == 4 && error == std::errc() && end == digits.data() + 4 && code < 0x80) {
                    output.push_back(static_cast<char>(code));
                    // The escape is six characters long; the loop's own step adds the sixth. For
                    // `\x001f` the code is 31.
                    index += 5;
                    continue;
                }
                output.push_back(c);
                continue;
            }
            default:
                // An unknown escape keeps its backslash, and the next character is handled in the
                // next round: `\q` stays `\q`.
                output.push_back(c);
                continue;
            }
            output.push_back(plain);
            // Steps over the character after the backslash, so that the second half of `\\` does
            // not start a new escape.
            ++index;
        }
        return output;
    }

} // namespace

std::string write_ini(IniDocument const& document)
{
    std::string output;
    bool wrote_entries = false;
    for (auto const& section : document.sections) {
        // A blank line goes before a section with entries if an earlier section had some too.
        // Sections without entries add just their header, and no blank line.
        if (!section.entries.empty()) {
            if (wrote_entries)
                output.append("\r\n");
            wrote_entries = true;
        }
        if (section.name) {
            output.push_back('[');
            // A line break inside a name is escaped, so the header stays on one line.
            append_escaped(output, *section.name);
            output.append("]\r\n");
        }
        for (auto const& entry : section.entries) {
            append_escaped(output, entry.key);
            output.push_back('=');
            append_escaped(output, entry.value);
            output.append("\r\n");
        }
    }
    // A first key that starts with the mark would lose it when read; the reader skips a blank first line.
    if (output.starts_with(byte_order_mark))
        output.insert(0, "\r\n");
    return output;
}

IniDocument parse_ini(std::string_view text)
{
    IniDocument document;
    std::size_t start = text.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The last line may lack a line end. `start` then moves past the size and the loop stops.
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        start = end + 1;
        // A written line never holds a raw CR: it is escaped, so a trailing one belongs to the line end.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Tested before the search for `=`, so `[a=b]` is a section named "a=b". A repeated header
        // opens another section of the same name.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            document.sections.push_back({ unescape(line.substr(1, line.size() - 2)), {} });
            continue;
        }
        auto const equals = line.find('=');
        // Blank lines and other text without `=` are dropped.
        if (equals == std::string_view::npos)
            continue;
        // Entries ahead of the first header go into a section without a name, which `ini_section`
        // does not find, not even for an empty name.
        if (document.sections.empty())
            document.sections.push_back({ std::nullopt, {} });
        // The first `=` divides the line, so `a=b=c` gives the key "a" and the value "b=c". Spaces
        // around either part are kept.
        document.sections.back().entries.push_back(
            { unescape(line.substr(0, equals)), unescape(line.substr(equals + 1)) });
    }
    return document;
}

std::optional<std::span<IniEntry const>> ini_section(IniDocument const& document, std::string_view section)
{
    auto const found = std::find_if(document.sections.begin(), document.sections.end(),
        [&](IniSection const& candidate) { return candidate.name && *candidate.name == section; });
    if (found == document.sections.end())
        return std::nullopt;
    // A section that is present but empty gives an empty span, which differs from the missing
    // section above.
    return std::span<IniEntry const>(found->entries);
}

std::optional<std::string_view> ini_get(IniDocument const& document, std::string_view section, std::string_view key)
{
    auto const entries = ini_section(document, section);
    if (!entries)
        return std::nullopt;
    auto const entry = std::find_if(
        entries->begin(), entries->end(), [&](IniEntry const& candidate) { return candidate.key == key; });
    if (entry == entries->end())
        return std::nullopt;
    return std::string_view(entry->value);
}

} // namespace tarn_core::application
