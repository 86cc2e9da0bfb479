/*
 * Splits text at a separator that stands outside brackets, tracking the open ones on a stack; the
 * pieces are views into the caller's text.
 */
#include <tarn_core/helper/str_array.hpp>

namespace tarn_core::helper {

std::vector<std::string_view> split_str_array(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::vector<char> open_brackets;
    std::size_t piece_start = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        char const character = text[position];
        if (character == '(' || character == '[' || character == '{') {
            open_brackets.push_back(character);
            continue;
        }
        if (character == ')' || character == ']' || character == '}') {
            char const opening = character == ')' ? '(' : character == ']' ? '[' : '{';
            // A closing bracket that does not match the last opened one ends the split and loses
            // the current piece: "a,b)" gives only "a".
            if (open_brackets.empty() || open_brackets.back() != opening)
                return pieces;
            open_brackets.pop_back();
            continue;
        }
        if (character == separator && open_brackets.empty()) {
            pieces.push_back(text.substr(piece_start, position - piece_start));
            piece_start = position + 1;
        }
    }
    // The last piece has no separator after it; it is dropped while a bracket is open, as in
    // "a,(b". Empty text gives one empty piece.
    if (open_brackets.empty())
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

} // namespace tarn_core::helper
