/*
 * Small helpers that collect, join and flatten strings, each building a new result and leaving its
 * input unchanged.
 */
#include "schema/texts.hpp"

#include <algorithm>

namespace vela_notebook::schema {

std::vector<std::string> text_items(value::List const& list)
{
    std::vector<std::string> texts;
    for (auto const& item : list) {
        if (auto const* text = item.if_string())
            texts.push_back(*text);
    }
    return texts;
}

std::string joined(std::vector<std::string> const& parts, std::string_view separator)
{
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // The separator goes before each part but the first, so no parts give an empty text and
        // one part stands alone.
        if (index > 0)
            text += separator;
        text += parts[index];
    }
    return text;
}

std::string without_line_feeds(std::string_view text)
{
    std::string result(text);
    std::ranges::replace(result, '\n', ' ');
    return result;
}

} // namespace vela_notebook::schema
