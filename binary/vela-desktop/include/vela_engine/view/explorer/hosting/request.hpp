#pragma once

#include <vela_notebook/value/value.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::extension::init {
class AppInit;
}

namespace vela_engine::view::explorer::hosting {

/// The logging target of the hosted-storage explorer's failures.
inline constexpr std::string_view log_target = "vela_engine::view::explorer::hosting";

// Every storage action of the explorer is one request dict that the storage cell runs. Requests carry only the
// scheme of the user's settings besides their operation and arguments: the storage cell sets the service up from the
// scheme, so no endpoint or credential ever passes through the views.

/// The base of every request: the `scheme` of the settings' `Storage` section as its only entry; empty when the
/// section names none (the storage cell then addresses the hosted store).
[[nodiscard]] vela_notebook::value::Dict hosting_request_map(extension::init::AppInit const& settings);

/// The text of a storage path as requests carry it; none when the path is not valid UTF-8.
[[nodiscard]] std::optional<std::string> storage_path_text(std::filesystem::path const& path);

/// The base request plus `operation` and, under `key`, the path's text (null when it is not valid UTF-8).
[[nodiscard]] vela_notebook::value::Dict hosting_path_request(extension::init::AppInit const& settings,
    std::string_view operation, std::string_view key, std::filesystem::path const& path);

/// Whether a download takes the folder and everything below it or one object.
enum class Recursive : bool {
    No = false,
    Yes = true,
};

/// The base request plus `operation` "download", `remote_path` (null when the path is not valid UTF-8) and
/// `recursive`.
[[nodiscard]] vela_notebook::value::Dict hosting_download_request(
    extension::init::AppInit const& settings, std::filesystem::path const& remote_path, Recursive recursive);

/// The listing request of a folder node: the base request, `path` ("/" for the root node whatever path it shows,
/// else the node's path; left out when the path is not valid UTF-8), `operation` "list" and `recursive` false.
[[nodiscard]] vela_notebook::value::Dict hosting_list_request(
    extension::init::AppInit const& settings, std::filesystem::path const& path, bool is_root);

} // namespace vela_engine::view::explorer::hosting
