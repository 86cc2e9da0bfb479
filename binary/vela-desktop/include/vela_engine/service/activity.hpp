#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tarn_core/result.hpp>
#include <vector>
#include <vela_engine/model/activity.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/service/context.hpp>

namespace vela_engine::service::activity {

/// Where a notebook file is open: the main workspace or the auxiliary panel (the `auxiliary` column).
enum class Panel : std::uint8_t {
    Main,
    Auxiliary,
};

/// Whether the recent folders carry the projects whose working folder they are.
enum class WithProjects : std::uint8_t {
    No,
    Yes,
};

/// One entry of the recent folders: the folder as stored, its activity row and, when asked for and found, the
/// project whose working folder it is.
struct RecentFolder {
    std::filesystem::path path;
    model::activity::Activity activity;
    std::optional<model::project::Project> project;
};

/// The projects whose `working_dir` is one of the given texts and whose status is not "Deleted": the work-tracking
/// services' `list_projects_by_working_dirs`. Fails with its database error.
using ProjectLookup
    = std::function<tarn_core::Result<std::vector<model::project::Project>>(std::vector<std::string> const&)>;

/// Makes `folder` the one "Active" working folder: the current one becomes "Inactive", then the folder's most
/// recently updated row becomes "Active", or a new row is inserted. Fails with the first database error; steps
/// already done stay.
tarn_core::Result<void> record_working_dir_activity(
    std::filesystem::path const& folder, Context const& context = Context::shared());

/// Makes the notebook `file` (extension exactly "vela", "velad" or "ipynb"; any other file succeeds without a
/// statement) the one "Active" file of its panel: the panel's current file becomes "Inactive", then the file's
/// most recently updated row of that panel (and of `url`, when one is given) becomes "Active", or a new row is
/// inserted. Fails with the first database error.
tarn_core::Result<void> record_file_status_activity(std::filesystem::path const& file,
    std::optional<std::string> const& url, Panel panel, Context const& context = Context::shared());

/// Marks the file's most recently updated row of the panel (and of `url`, when one is given) "Closed", or inserts a
/// "Closed" row; no other row changes. Fails with the first database error.
tarn_core::Result<void> record_file_closed_activity(std::filesystem::path const& file,
    std::optional<std::string> const& url, Panel panel, Context const& context = Context::shared());

/// Up to 20 recent working folders that still exist, most recently updated first, each path once (compared
/// component by component); with `WithProjects::Yes` each carries the project that `find_projects` gives for it.
/// Fails with the database error or the lookup's error.
tarn_core::Result<std::vector<RecentFolder>> list_recent_activities_query(
    WithProjects with_projects, ProjectLookup const& find_projects = {}, Context const& context = Context::shared());

} // namespace vela_engine::service::activity
