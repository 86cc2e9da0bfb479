/*
 * Turns path text into a filesystem path, with the project directory as the base for text that has
 * no special form. An absolute path is kept, "~/" leads to the home directory, and "$" with one of
 * three XDG names leads to that variable's value or to its default folder below home. Variables
 * are read through the caller's lookup, which may be empty.
 */
#include <tarn_core/application/user_path.hpp>

#include <array>

namespace tarn_core::application {

namespace {

    struct UserFolder {
        std::string_view variable;
        std::string_view below_home;
    };

    constexpr std::array<UserFolder, 3> user_folders { {
        { "XDG_DATA_HOME", ".local/share" },
        { "XDG_CACHE_HOME", ".cache" },
        { "XDG_CONFIG_HOME", ".config" },
    } };

    std::filesystem::path home_or(std::filesystem::path const& project_dir, state::VariableLookup const& variables)
    {
        // An empty lookup, an unset HOME and an empty HOME all lead to the project directory.
        auto home = variables ? variables("HOME") : std::nullopt;
        if (!home || home->empty())
            return project_dir;
        return std::filesystem::path(*home);
    }

    // The rest of `text` after `prefix` when it follows it as a whole path segment.
    std::optional<std::string_view> after_segment(std::string_view text, std::string_view prefix)
    {
        if (!text.starts_with(prefix))
            return std::nullopt;
        auto rest = text.substr(prefix.size());
        if (rest.empty())
            return rest;
        // "$XDG_DATA_HOMES/x" starts with a known prefix but names another variable, so it must
        // not match.
        if (rest.front() != '/')
            return std::nullopt;
        return rest.substr(1);
    }

} // namespace

std::filesystem::path resolve_user_path(
    std::string_view text, std::filesystem::path const& project_dir, state::VariableLookup const& variables)
{
    if (text.empty())
        return project_dir;
    if (text.front() == '/')
        return std::filesystem::path(text);
    if (text.starts_with("~/"))
        return home_or(project_dir, variables) / std::filesystem::path(text.substr(2));
    for (auto const& folder : user_folders) {
        // The prefix is a temporary, but rest points into `text` and so stays valid after this
        // line.
        auto const rest = after_segment(text, "$" + std::string(folder.variable));
        if (!rest)
            continue;
        auto value = variables ? variables(folder.variable) : std::nullopt;
        // The base directory specification ignores a relative value.
        auto const base = value && !value->empty() && value->front() == '/'
            ? std::filesystem::path(*value)
            : home_or(project_dir, variables) / folder.below_home;
        // Joining an empty rest would add a trailing slash to base.
        return rest->empty() ? base : base / std::filesystem::path(*rest);
    }
    return project_dir / std::filesystem::path(text);
}

} // namespace tarn_core::application
