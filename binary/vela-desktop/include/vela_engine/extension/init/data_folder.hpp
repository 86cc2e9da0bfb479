#pragma once

#include <tarn_orm/manager/connection_pools.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vela_engine::extension::init {

/// What keeps the application from keeping its settings and records, each a "fail to …" text that names the path:
/// the data folder `folder` cannot be written (read-only, full, missing, not the user's), or the database of `pools`
/// cannot be opened, read or written (a file that is no database, a damaged or truncated one, one that is read-only);
/// the database is named by its path below `project_dir`, as the pools resolve it.
/// Empty when all is well. Writes and removes one probe file beside the settings and takes the database's write lock
/// for an empty transaction: nothing stored changes, nothing is overwritten.
[[nodiscard]] std::vector<std::string> data_folder_failures(std::filesystem::path const& folder,
    tarn_orm::manager::SharedConnectionPools const& pools, std::filesystem::path const& project_dir);

/// The text of the message box that shows `failures` once, at the window's start: the failures one a line, then what
/// still works.
[[nodiscard]] std::string data_folder_message(std::vector<std::string> const& failures);

} // namespace vela_engine::extension::init
