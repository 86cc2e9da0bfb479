/*
 * Reads typed arguments out of a request dictionary and puts texts into it. The readers do not
 * report errors: a value of the wrong type is treated like an absent one, and callers decide
 * whether that matters.
 */
#include "vela_notebook/storage/request.hpp"

#include <algorithm>

namespace vela_notebook::storage {

// The view points into the request, so it is valid only while that value stays there unchanged.
std::optional<std::string_view> get_text(value::Dict const& request, std::string_view key)
{
    auto const* found = request.find(key);
    if (!found || !found->is_string())
        return std::nullopt;
    return std::string_view(found->as_string());
}

// Negative integers count as absent, which keeps the cast to unsigned from turning -1 into a huge
// count.
std::optional<std::uint64_t> get_count(value::Dict const& request, std::string_view key)
{
    auto const* found = request.find(key);
    if (!found || !found->is_integer() || found->as_integer() < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(found->as_integer());
}

bool get_flag(value::Dict const& request, std::string_view key)
{
    auto const* found = request.find(key);
    return found && found->is_bool() && found->as_bool();
}

// Items that are not texts are skipped, so a list of "a", 5 and "b" gives "a" and "b".
std::optional<std::vector<std::string>> get_text_list(value::Dict const& request, std::string_view key)
{
    auto const* found = request.find(key);
    if (!found)
        return std::nullopt;
    // Bytes give an empty list, not an absent one, so remove treats them as nothing to delete and
    // does not look at `path`.
    if (found->is_bytes())
        return std::vector<std::string>();
    auto const* list = found->if_list();
    if (!list)
        return std::nullopt;
    std::vector<std::string> texts;
    for (auto const& item : *list) {
        if (auto const* text = item.if_string())
            texts.push_back(*text);
    }
    return texts;
}

void dict_insert_text(value::Dict& request, std::string_view key, std::string_view text)
{
    request.insert(key, value::Value(text));
}

// A missing text still inserts the key, with a null value.
void dict_insert_optional_text(value::Dict& request, std::string_view key, std::optional<std::string_view> text)
{
    request.insert(key, text ? value::Value(*text) : value::Value());
}

// An empty path becomes "/", and a path that already ends in a slash gains no second one.
std::string normalize_folder_path(std::string_view path)
{
    std::string folder(path);
    std::ranges::replace(folder, '\\', '/');
    if (!folder.ends_with('/'))
        folder.push_back('/');
    return folder;
}

} // namespace vela_notebook::storage
