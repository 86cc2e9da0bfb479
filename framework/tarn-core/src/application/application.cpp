/*
 * Works out, once per process, who the application is, where its project lives and which
 * directories it shares, and ends the process with a message when the project directory or the
 * identity cannot be found. The free functions take the configuration and a variable lookup as
 * arguments; the static `Application` accessors feed them the process's own variables and keep the
 * outcome in function-local statics. The shared directories rest on the shared state and the
 * project directory, so asking for them sets up both. A variable changed after its static is
 * filled has no effect.
 */
#include <tarn_core/application/application.hpp>
#include <tarn_core/application/user_path.hpp>
#include <tarn_core/state/env.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tarn_core::application {

using error::Error;

namespace {

    constexpr std::string_view application_target = "tarn_core::application";

    std::optional<std::string> config_string(state::ConfigTable const& config, std::string_view key)
    {
        if (auto const* value = config.get_as<std::string>(key))
            return value->get();
        return std::nullopt;
    }

    // The view points into the shared state, which stays in place until the process ends.
    // `build_app_state` stores both texts asked for here, and the assertion relies on that.
    std::string_view data_string(std::string_view key)
    {
        auto const* value = Application::shared_state().data().find(key);
        assert(value && value->is_string() && "the application state holds its name and version");
        return value->as_string();
    }

} // namespace

void fail_start(std::string_view message)
{
    TARN_ERROR(application_target, { "message", message });
    // A view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE); // NOLINT(concurrency-mt-unsafe): start-up ends here
}

Result<std::filesystem::path> find_project_dir(state::VariableLookup const& variables)
{
    // A variable that is set but empty counts as unset; otherwise the project directory would be
    // an empty path.
    if (auto dir = variables(manifest_dir_variable); dir && !dir->empty())
        return std::filesystem::path(*dir);
    TARN_WARN(application_target,
        { "message",
            fmt::format("fail to get the environment variable `{}`; current directory will be used as the project "
                        "directory",
                manifest_dir_variable) });
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error)
        return Error("project directory does not exist or permissions are insufficient");
    return current;
}

Result<Identity> find_identity(state::ConfigTable const& config, state::VariableLookup const& variables)
{
    // Each value is looked up on its own, the configuration before the variable. A configuration
    // with `name` but no `version` takes just the version from the environment. A value found in
    // neither place gives an error that names its variable.
    auto const pick = [&](std::string_view key, std::string_view variable) -> Result<std::string> {
        if (auto value = config_string(config, key))
            return std::move(*value);
        if (auto value = variables(variable))
            return std::move(*value);
        return Error(fmt::format("fail to get the environment variable `{}`", variable));
    };
    auto name = TARN_TRY(pick("name", package_name_variable));
    auto version = TARN_TRY(pick("version", package_version_variable));
    return Identity { std::move(name), std::move(version) };
}

Result<state::State> build_app_state(
    state::State state, state::VariableLookup const& variables, datetime::DateTime const& booted_at)
{
    auto identity = TARN_TRY(find_identity(state.config(), variables));
    state.set_data("app.name", std::move(identity.name));
    state.set_data("app.version", std::move(identity.version));
    state.set_data("app.booted_at", booted_at.to_string());
    return state;
}

DirectoryMap build_shared_dirs(
    state::ConfigTable const& config, std::filesystem::path const& project_dir, state::VariableLookup const& variables)
{
    DirectoryMap dirs;
    auto const* table = config.get_as<toml::table>("dirs");
    if (!table)
        return dirs;
    for (auto&& [key, value] : *table) {
        // Entries of `dirs` that are not strings are skipped without a message.
        if (auto const* path = value.as_string())
            dirs.emplace(std::string(key.str()), resolve_user_path(path->get(), project_dir, variables));
    }
    return dirs;
}

std::filesystem::path data_dir_of(DirectoryMap const& dirs, std::filesystem::path const& project_dir)
{
    if (auto found = dirs.find("data"); found != dirs.end())
        return found->second;
    // With the project in `/srv/app` and no `data` entry this gives `/srv/app/data`.
    return project_dir / "data";
}

std::filesystem::path const& Application::project_dir()
{
    // The initialiser runs once even when several threads ask at the same time. On failure the
    // process ends inside it, so callers have no error to handle.
    static std::filesystem::path const dir = [] {
        auto found = find_project_dir(state::process_variables());
        if (found.is_error())
            fail_start(found.error().message());
        return found.release_value();
    }();
    return dir;
}

state::State const& Application::shared_state()
{
    static state::State const state = [] {
        // The configuration has to be loaded before `build_app_state`, which reads the identity
        // from it. The unfinished state is handed over as an argument because calling
        // `shared_state` from in here would re-enter the initialisation of this static, which is
        // undefined behaviour. `app.booted_at` is the moment of the first access.
        state::State loaded(state::app_env());
        loaded.load_config();
        auto built = build_app_state(std::move(loaded), state::process_variables(), datetime::DateTime::now());
        if (built.is_error())
            fail_start(built.error().message());
        return built.release_value();
    }();
    return state;
}

std::string_view Application::name()
{
    return data_string("app.name");
}

std::string_view Application::version()
{
    return data_string("app.version");
}

DirectoryMap const& Application::shared_dirs()
{
    static DirectoryMap const dirs
        = build_shared_dirs(shared_state().config(), project_dir(), state::process_variables());
    return dirs;
}

std::filesystem::path data_dir()
{
    return data_dir_of(Application::shared_dirs(), Application::project_dir());
}

} // namespace tarn_core::application
