/*
 * Checks that the data folder takes a write and that the database opens, and turns what fails into
 * text for the user. The two checks run one after the other and do not depend on each other, so
 * one call can report both failures. Each check gives either nothing or one finished sentence, and
 * the message builder joins these and adds what the failures mean for the user.
 */
#include <vela_engine/extension/init/data_folder.hpp>

#include <tarn_orm/executor/executor.hpp>

#include <tarn_core/application/preferences.hpp>
#include <tarn_core/application/user_path.hpp>

#include <platform/base/file.hpp>

#include <fmt/format.h>

#include <system_error>

namespace vela_engine::extension::init {

namespace {

    constexpr std::string_view probe_name = ".vela-write-check";

    // Permission bits alone do not tell whether a write works, so a small file is really written.
    std::optional<std::string> folder_failure(std::filesystem::path const& folder)
    {
        auto const probe = folder / probe_name;
        auto written = platform::base::replace_file(probe, "vela");
        std::error_code removed;
        // Removed before the result is looked at, so both outcomes clean up. The error code
        // overload does not throw for a missing probe, and a probe that stays behind is not
        // counted as a failure.
        std::filesystem::remove(probe, removed);
        if (written.is_error())
            return fmt::format("fail to write in the data folder `{}`: {}", folder.string(), written.error().reason());
        return std::nullopt;
    }

    std::optional<std::string> database_failure(
        tarn_orm::manager::SharedConnectionPools const& pools, std::filesystem::path const& project_dir)
    {
        auto writer = pools.acquire_writer_pool();
        if (writer.is_error())
            return fmt::format("fail to open the database: {}", writer.error().message());
        auto const& service = *writer.value();
        // The write lock and a read of the schema: a file that is no database or a damaged one fails the read, a
        // read-only one the lock. The empty transaction changes nothing.
        auto checked = tarn_orm::executor::in_transaction(service, [&service]() -> tarn_core::Result<void> {
            TARN_TRY(tarn_orm::executor::fetch_all(service, "SELECT count(*) FROM sqlite_master"));
            return {};
        });
        if (checked.is_error()) {
            // The path is resolved only for the message, so that the user reads which file failed.
            auto const path = tarn_core::application::resolve_user_path(
                service.database(), project_dir, tarn_core::state::process_variables());
            return fmt::format("fail to open the database `{}`: {}", path.string(), checked.error().message());
        }
        return std::nullopt;
    }

} // namespace

std::vector<std::string> data_folder_failures(std::filesystem::path const& folder,
    tarn_orm::manager::SharedConnectionPools const& pools, std::filesystem::path const& project_dir)
{
    std::vector<std::string> failures;
    if (auto failure = folder_failure(folder))
        failures.push_back(std::move(*failure));
    if (auto failure = database_failure(pools, project_dir))
        failures.push_back(std::move(*failure));
    return failures;
}

// Failures `a` and `b` give "a\nb\n", then an empty line, then the closing text. An empty list
// still gives the closing text, so callers look at the list first.
std::string data_folder_message(std::vector<std::string> const& failures)
{
    std::string text;
    for (auto const& failure : failures)
        text.append(failure).append("\n");
    text.append("\nThe window keeps working, but what cannot be written is not kept: history, sessions or changed "
                "settings may be lost at the next start. Nothing in the data folder was changed.");
    return text;
}

} // namespace vela_engine::extension::init
