/*
 * Converts paths to text for storage and display, and compares paths by their components.
 */
#include <vela_engine/service/path_text.hpp>

#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <vector>

namespace vela_engine::service {

namespace {

    std::vector<std::filesystem::path> components_of(std::filesystem::path const& path)
    {
        std::vector<std::filesystem::path> components;
        for (auto const& component : path) {
            // A trailing separator yields one empty last component.
            if (!component.empty())
                components.push_back(component);
        }
        return components;
    }

} // namespace

std::string path_text(std::filesystem::path const& path)
{
    return platform::base::text::replace_invalid_utf8(path.native());
}

// Backslashes are replaced on every platform, so the result is for showing and may not name the
// same file.
std::string display_path_text(std::filesystem::path const& path)
{
    auto text = path_text(path);
    std::ranges::replace(text, '\\', '/');
    return text;
}

// Purely textual, with no disk access: "/a//b/" equals "/a/b", while "/a/./b" does not, and links
// are not resolved.
bool same_path(std::filesystem::path const& left, std::filesystem::path const& right)
{
    return components_of(left) == components_of(right);
}

} // namespace vela_engine::service
