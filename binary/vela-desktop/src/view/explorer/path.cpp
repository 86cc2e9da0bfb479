/*
 * Answers questions about paths from their text alone, without asking the file system. Apart from
 * `normalize_path`, which only converts text, the functions first split a path with
 * `named_components`, so a trailing separator or "." makes no difference to their answers.
 * `is_name` then separates real names from ".." and roots. Since ".." is kept and not resolved,
 * callers get the path as written, not the place it leads to.
 */
#include "vela_engine/view/explorer/path.hpp"

#include <vela_engine/service/path_text.hpp>

#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <vector>

namespace vela_engine::view::explorer {

namespace {

    // The components that name something: the empty component of a trailing separator and "." are left out, so
    // "/a/./b/" and "/a/b" have the same components.
    std::vector<std::filesystem::path> named_components(std::filesystem::path const& path)
    {
        std::vector<std::filesystem::path> components;
        for (auto const& component : path) {
            if (component.empty() || component == ".")
                continue;
            components.push_back(component);
        }
        return components;
    }

    // An ordinary component has an empty root name and root directory, so neither comparison
    // matches it, while "/" equals its own root directory and is refused. Components must come
    // from `named_components`: an empty one would equal its empty root name.
    bool is_name(std::filesystem::path const& component)
    {
        return component != ".." && component != component.root_name() && component != component.root_directory();
    }

    std::filesystem::path joined(std::vector<std::filesystem::path>::const_iterator begin,
        std::vector<std::filesystem::path>::const_iterator end)
    {
        std::filesystem::path path;
        for (auto it = begin; it != end; ++it)
            path /= *it;
        return path;
    }

} // namespace

// Every backslash is replaced, even one that is part of a file name, so the result may no longer
// name the same file.
std::string normalize_path(std::filesystem::path const& path)
{
    auto text = service::path_text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::optional<std::filesystem::path> final_component(std::filesystem::path const& path)
{
    auto const components = named_components(path);
    if (components.empty() || !is_name(components.back()))
        return std::nullopt;
    return components.back();
}

// Stricter than `final_component`: a last name that is not valid UTF-8 gives none here, though it
// still has a final component.
std::optional<std::string> final_name(std::filesystem::path const& path)
{
    auto const component = final_component(path);
    if (!component || !platform::base::text::is_valid_utf8(component->native()))
        return std::nullopt;
    return component->native();
}

bool path_starts_with(std::filesystem::path const& path, std::filesystem::path const& prefix)
{
    auto const components = named_components(path);
    auto const prefix_components = named_components(prefix);
    // The three-iterator `std::equal` below reads as many components as the prefix has, so a
    // longer prefix must be turned away first. Whole components are compared: "/a/bc" does not
    // start with "/a/b". An empty prefix matches every path.
    if (prefix_components.size() > components.size())
        return false;
    return std::equal(prefix_components.begin(), prefix_components.end(), components.begin());
}

std::optional<std::filesystem::path> named_parent(std::filesystem::path const& path)
{
    auto const components = named_components(path);
    if (components.empty() || !is_name(components.back()))
        return std::nullopt;
    auto parent = joined(components.begin(), components.end() - 1);
    // The parent must end in a name itself: "/a/b" gives "/a", but "/a", "b" and "/a/../b" give
    // none, their parents being "/", the empty path and "/a/..".
    if (!final_component(parent))
        return std::nullopt;
    return parent;
}

bool is_hidden_path(std::filesystem::path const& path)
{
    // One dotted name anywhere is enough, so "/a/.git/x" is hidden; ".." starts with a dot too,
    // but `is_name` rules it out.
    return std::ranges::any_of(named_components(path), [](std::filesystem::path const& component) {
        auto const& name = component.native();
        return is_name(component) && name.starts_with('.') && platform::base::text::is_valid_utf8(name);
    });
}

} // namespace vela_engine::view::explorer
