#include "tarn_ui/application/resolve_path.hpp"

#include <tarn_core/application/application.hpp>

#include <cstdlib>

namespace tarn_ui::application {

std::filesystem::path resolve_path(std::string_view text, std::filesystem::path const& project_dir,
    std::optional<std::filesystem::path> const& home_dir)
{
    if (text.empty())
        return project_dir;
    if (text.front() == '/')
        return std::filesystem::path(text);
    if (text.starts_with("~/"))
        return home_dir.value_or(project_dir) / std::filesystem::path(text.substr(2));
    return project_dir / std::filesystem::path(text);
}

std::filesystem::path resolve_path(std::string_view text)
{
    return resolve_path(text, tarn_core::application::Application::project_dir(), home_dir());
}

std::optional<std::filesystem::path> home_dir()
{
    char const* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    return std::filesystem::path(home);
}

} // namespace tarn_ui::application
