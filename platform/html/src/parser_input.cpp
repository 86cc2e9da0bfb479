#include "platform/html/parser_input.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform::html {

namespace {

    char to_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool equals_ignoring_case(std::string_view text, std::string_view lower)
    {
        return text.size() == lower.size()
            && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return to_lower(a) == b; });
    }

    enum class Trap : std::uint8_t {
        None,
        // Read as text: "<" becomes "&lt;".
        Text,
        // A select start tag: renamed to an element the parser has no rules for.
        Select,
    };

    // Whether the "<" at `position` opens a CDATA section or a start tag the parser trips over.
    Trap trap_at(std::string_view html, std::size_t position)
    {
        auto const rest = html.substr(position + 1);
        if (rest.starts_with("![CDATA["))
            return Trap::Text;
        constexpr std::array<std::string_view, 3> names { "select", "template", "frameset" };
        for (auto const name : names) {
            if (rest.size() < name.size() || !equals_ignoring_case(rest.substr(0, name.size()), name))
                continue;
            // The name ends where the tokenizer ends it: at white space, "/", ">" or the end of the text.
            bool const ends = rest.size() == name.size() || rest[name.size()] == ' ' || rest[name.size()] == '\t'
                || rest[name.size()] == '\n' || rest[name.size()] == '\r' || rest[name.size()] == '\f'
                || rest[name.size()] == '/' || rest[name.size()] == '>';
            if (ends)
                return name == "select" ? Trap::Select : Trap::Text;
        }
        return Trap::None;
    }

} // namespace

std::string without_parser_traps(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    std::size_t position = 0;
    for (auto found = html.find('<'); found != std::string_view::npos; found = html.find('<', found + 1)) {
        auto const trap = trap_at(html, found);
        if (trap == Trap::None)
            continue;
        out.append(html.substr(position, found - position)).append(trap == Trap::Select ? "<inert-" : "&lt;");
        position = found + 1;
    }
    out.append(html.substr(position));
    return out;
}

} // namespace platform::html
