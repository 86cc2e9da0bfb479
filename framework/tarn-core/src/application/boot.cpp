/*
 * Runs the framework's start in a fixed order: shared state, secret key, HTTP client, shared
 * directories. A failure in the first three ends the process, while a directory that cannot be
 * created is only logged.
 */
#include <tarn_core/application/application.hpp>
#include <tarn_core/application/http_client.hpp>
#include <tarn_core/application/secret_key.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <system_error>

namespace tarn_core::application {

namespace {

    constexpr std::string_view application_target = "tarn_core::application";

} // namespace

void create_shared_dirs(DirectoryMap const& dirs)
{
    for (auto const& [name, path] : dirs) {
        std::error_code error;
        // The link itself is examined and not its target, so a dangling link counts as present and
        // is left alone.
        auto const status = std::filesystem::symlink_status(path, error);
        if (!error && std::filesystem::exists(status))
            continue;
        // The status call may have left a "not found" code here, which must not be taken for a
        // failed creation.
        error.clear();
        std::filesystem::create_directories(path, error);
        if (error) {
            TARN_ERROR(application_target,
                { "message", fmt::format("fail to create the directory {}: {}", path.string(), error.message()) });
        }
    }
}

void Application::boot_framework()
{
    auto const& state = shared_state();

    // Comes before the directories: a generated secret creates its missing folder with mode 0700,
    // and `create_directories` would otherwise have made that folder first with default
    // permissions.
    if (auto stored = set_secret_key(state.config(), data_dir()); stored.is_error())
        fail_start(stored.error().message());

    init_http_client();

    create_shared_dirs(shared_dirs());
}

} // namespace tarn_core::application
