/*
 * Turns identifiers into titles in two passes: the first cuts the text into views of its words,
 * the second writes them out with changed case. "HTTPServer2go" is cut into "HTTP", "Server", "2"
 * and "go" and comes out as "Http Server 2 Go".
 */
#include "text/title_case.hpp"

#include <vector>

namespace vela_notebook::text {

namespace {

    bool is_upper(char c)
    {
        return c >= 'A' && c <= 'Z';
    }

    bool is_lower(char c)
    {
        return c >= 'a' && c <= 'z';
    }

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    bool is_letter(char c)
    {
        return is_upper(c) || is_lower(c);
    }

    // Whether a new word starts at `index` (which is neither the first character nor a separator).
    bool starts_word(std::string_view text, std::size_t index)
    {
        char const previous = text[index - 1];
        char const current = text[index];
        // "fooBar" is cut before "B".
        if (is_lower(previous) && is_upper(current))
            return true;
        if ((is_letter(previous) && is_digit(current)) || (is_digit(previous) && is_letter(current)))
            return true;
        // Looks one character ahead: in "HTTPServer" the "S" starts a word because "e" follows,
        // while the "P" before it does not.
        return is_upper(previous) && is_upper(current) && index + 1 < text.size() && is_lower(text[index + 1]);
    }

} // namespace

std::string title_case(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    auto const close_word = [&](std::size_t end) {
        // Empty stretches, as between two separators in "a__b", make no word.
        if (end > word_start)
            words.push_back(text.substr(word_start, end - word_start));
    };
    for (std::size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        if (c == '_' || c == '-' || c == ' ') {
            close_word(index);
            word_start = index + 1;
            continue;
        }
        // The first test keeps starts_word from looking back at a separator or in front of the
        // text.
        if (index > word_start && starts_word(text, index)) {
            close_word(index);
            word_start = index;
        }
    }
    close_word(text.size());

    std::string out;
    out.reserve(text.size());
    for (auto const word : words) {
        if (!out.empty())
            out.push_back(' ');
        for (std::size_t index = 0; index < word.size(); ++index) {
            char c = word[index];
            if (index == 0 && is_lower(c))
                c = static_cast<char>(c - 'a' + 'A');
            else if (index > 0 && is_upper(c))
                c = static_cast<char>(c - 'A' + 'a');
            out.push_back(c);
        }
    }
    return out;
}

} // namespace vela_notebook::text
