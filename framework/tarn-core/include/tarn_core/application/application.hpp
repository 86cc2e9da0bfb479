#pragma once

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/state/config.hpp>
#include <tarn_core/state/state.hpp>
#include <tarn_core/state/variables.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarn_core::application {

/// The variable naming the project's source folder, set by the build and run tooling.
constexpr std::string_view manifest_dir_variable = "TARN_MANIFEST_DIR";
/// The variables that carry the package name and version when the configuration has none.
constexpr std::string_view package_name_variable = "TARN_PKG_NAME";
constexpr std::string_view package_version_variable = "TARN_PKG_VERSION";

/// Directory names to paths, from the configuration table `dirs`.
using DirectoryMap = std::unordered_map<std::string, std::filesystem::path>;

/// The application's process-wide values, each built at its first use and never rebuilt.
class Application {
public:
    /// Boots the framework (application state, secret key, HTTP clients, shared directories, default-locale check)
    /// and returns a default-built `App`. Runs once per process; a start-up failure ends the process with its
    /// "fail to ..." message.
    template<typename App> static App boot()
    {
        boot_framework();
        return App {};
    }

    /// The project directory; ends the process when it cannot be determined.
    [[nodiscard]] static std::filesystem::path const& project_dir();

    /// The application state: a state of `app_env` with its configuration loaded and the data entries "app.name",
    /// "app.version" and "app.booted_at". Ends the process when the name or the version cannot be found.
    [[nodiscard]] static state::State const& shared_state();

    [[nodiscard]] static std::string_view name();
    [[nodiscard]] static std::string_view version();

    /// The shared directory map, from the application state's `dirs` table.
    [[nodiscard]] static DirectoryMap const& shared_dirs();

private:
    static void boot_framework();
};

/// The data directory: the "data" entry of the shared directory map, else the project directory joined with "data".
/// Not created here.
[[nodiscard]] std::filesystem::path data_dir();

/// The project directory of an environment: the manifest-directory variable when it is set and not empty, else the
/// current directory (with a warning). Fails with "project directory does not exist or permissions are insufficient"
/// when the current directory cannot be determined.
Result<std::filesystem::path> find_project_dir(state::VariableLookup const& variables);

/// The name and version of the application.
struct Identity {
    std::string name;
    std::string version;
};

/// The name and version: the `name` and `version` strings of `config`, else the package variables. Fails with
/// "fail to get the environment variable `<variable>`" when neither gives one.
Result<Identity> find_identity(state::ConfigTable const& config, state::VariableLookup const& variables);

/// Fills the data entries of a loaded application state ("app.name", "app.version" and "app.booted_at", the full
/// display form of `booted_at`); fails as `find_identity` does.
Result<state::State> build_app_state(
    state::State state, state::VariableLookup const& variables, datetime::DateTime const& booted_at);

/// The shared directory map of a configuration: each string entry of the table `dirs` as `resolve_user_path` reads
/// it against `project_dir` and `variables` (so "$XDG_DATA_HOME/vela" names the user's folder); entries of other
/// kinds are skipped, and a missing `dirs` gives an empty map.
[[nodiscard]] DirectoryMap build_shared_dirs(
    state::ConfigTable const& config, std::filesystem::path const& project_dir, state::VariableLookup const& variables);

/// The data directory of a map: its "data" entry, else `project_dir` joined with "data".
[[nodiscard]] std::filesystem::path data_dir_of(DirectoryMap const& dirs, std::filesystem::path const& project_dir);

/// Creates every directory of the map that is missing, with its missing parents; a path at which anything exists is
/// left alone. A failure is logged ("fail to create the directory <path>: <error>") and the next entry follows.
void create_shared_dirs(DirectoryMap const& dirs);

/// Ends the start of the process: logs `message` at ERROR under `tarn_core::application`, writes it to standard
/// error and exits with a failure status.
[[noreturn]] void fail_start(std::string_view message);

} // namespace tarn_core::application
