/*
 * Builds notebook metadata from a context dictionary by reading a few fixed keys; an entry that is
 * missing or of the wrong type raises no error.
 */
#include <vela_notebook/notebook/metadata.hpp>

namespace vela_notebook::notebook {

Metadata metadata_defaults(value::Dict const& context)
{
    Metadata metadata;
    auto const text = [&context](std::string_view key) -> std::string const* {
        auto const* item = context.find(key);
        return item ? item->if_string() : nullptr;
    };
    // A missing entry or one that is not a boolean counts as false, so a text "true" does not
    // switch a flag on.
    auto const flag = [&context](std::string_view key) {
        auto const* item = context.find(key);
        return item && item->is_bool() && item->as_bool();
    };
    if (auto const* width = text("page_width"))
        metadata.page_width = *width;
    if (auto const* folder = text("project_dir"))
        metadata.project_dir = std::filesystem::path(*folder);
    if (auto const* main = text("main_path"))
        metadata.main_path = std::filesystem::path(*main);
    // Only an origin that begins with "/" is taken: "/a/b" is kept, while "a/b" or an empty text
    // leaves the field untouched.
    if (auto const* origin = text("origin"); origin && origin->starts_with('/'))
        metadata.origin = std::filesystem::path(*origin);
    metadata.standalone = flag("standalone");
    metadata.dark_mode = flag("dark_mode");
    return metadata;
}

} // namespace vela_notebook::notebook
