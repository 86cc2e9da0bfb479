/*
 * Turns path text into a filesystem path through resolve_user_path, giving it a variable lookup in
 * which HOME is replaced by the caller's value. The one-argument form fills in the application's
 * project directory and the home directory found in the environment.
 */
#include "tarn_ui/application/resolve_path.hpp"

#include <tarn_core/application/application.hpp>
#include <tarn_core/application/user_path.hpp>

#include <cstdlib>

namespace tarn_ui::application {

std::filesystem::path resolve_path(std::string_view text, std::filesystem::path const& project_dir,
    std::optional<std::filesystem::path> const& home_dir)
{
    auto const process = tarn_core::state::process_variables();
    return tarn_core::application::resolve_user_path(
        text, project_dir, [&](std::string_view name) -> std::optional<std::string> {
            // Without a home_dir, HOME counts as unset even if the process has one.
            if (name == "HOME")
                return home_dir ? std::optional(home_dir->string()) : std::nullopt;
            return process(name);
        });
}

std::filesystem::path resolve_path(std::string_view text)
{
    return resolve_path(text, tarn_core::application::Application::project_dir(), home_dir());
}

std::optional<std::filesystem::path> home_dir()
{
    char const* home = std::getenv("HOME");
    // An empty HOME counts as none, so it never yields an empty path.
    if (!home || !*home)
        return std::nullopt;
    return std::filesystem::path(home);
}

} // namespace tarn_ui::application
