#pragma once

#include <filesystem>
#include <platform/storage/service.hpp>
#include <string_view>
#include <vela_notebook/error.hpp>

namespace vela_notebook::storage {

// Copies a local file, or a folder (with everything below it when `recursive`), into the storage folder
// `remote_folder`. Links to folders are not followed and links that lead outside the uploaded folder are skipped, so
// the walk always ends. Fails with the storage layer's or the file system's text of the first failure.
[[nodiscard]] Result<void> upload_path(platform::storage::Service& service, std::filesystem::path const& local_path,
    std::string_view remote_folder, bool recursive);

// Copies an object, or a storage folder (a path ending with "/", everything below it when `recursive`), into the
// local folder `local_folder`. Only the last name of each stored path is used locally; a name holding a NUL byte is
// refused. Files are replaced through a temporary file and a rename, never written through a link. Fails with the
// storage layer's or the file system's text of the first failure.
[[nodiscard]] Result<void> download_path(platform::storage::Service& service, std::string_view remote_path,
    std::filesystem::path const& local_folder, bool recursive);

} // namespace vela_notebook::storage
