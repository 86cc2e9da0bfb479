/*
 * Finds values inside a parsed JSON answer by path, and on top of that the error message a service
 * put there. The results point into the document passed in, or for the message possibly into the
 * fallback, so they must not outlive these.
 */
#include "chat/json_pointer.hpp"

#include <charconv>
#include <string>
#include <tarn_core/json/value.hpp>

namespace vela_notebook::chat {

namespace {

    std::string unescape_token(std::string_view token)
    {
        std::string text;
        text.reserve(token.size());
        for (std::size_t at = 0; at < token.size(); ++at) {
            // One pass from left to right keeps the escapes apart: "~01" becomes "~1", not "/". A
            // `~` before anything else, or at the end, is copied as it stands.
            if (token[at] == '~' && at + 1 < token.size() && (token[at + 1] == '0' || token[at + 1] == '1')) {
                text.push_back(token[at + 1] == '0' ? '~' : '/');
                ++at;
                continue;
            }
            text.push_back(token[at]);
        }
        return text;
    }

    tarn_core::json::Value const* array_item(tarn_core::json::Array const& array, std::string_view token)
    {
        // "0" alone is a valid index, but "01" is not.
        if (token.empty() || (token.size() > 1 && token.front() == '0'))
            return nullptr;
        std::size_t index = 0;
        auto const [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
        // The whole token has to be digits that fit: "1x" stops early, "-" fails to parse, and an
        // index equal to the size is already outside.
        if (error != std::errc() || end != token.data() + token.size() || index >= array.size())
            return nullptr;
        return &array[index];
    }

} // namespace

tarn_core::json::Value const* json_pointer(tarn_core::json::Value const& document, std::string_view pointer)
{
    if (pointer.empty())
        return &document;
    if (pointer.front() != '/')
        return nullptr;
    auto const* current = &document;
    pointer.remove_prefix(1);
    // Each round resolves one token: "/choices/0" looks up "choices" in the map, then item 0 in
    // the array. A failed lookup sets `current` to null, which ends the walk.
    while (current) {
        auto const slash = pointer.find('/');
        auto const raw = pointer.substr(0, slash);
        auto const token = unescape_token(raw);
        if (current->is_map())
            current = current->as_map().find(token);
        else if (current->is_array())
            current = array_item(current->as_array(), token);
        else
            return nullptr;
        if (slash == std::string_view::npos)
            return current;
        pointer.remove_prefix(slash + 1);
    }
    return nullptr;
}

std::string_view service_error_text(tarn_core::json::Value const& answer, std::string_view fallback)
{
    auto const* message = json_pointer(answer, "/message");
    if (!message)
        message = json_pointer(answer, "/error/message");
    if (!message || !message->is_string())
        return fallback;
    return message->as_string();
}

} // namespace vela_notebook::chat
