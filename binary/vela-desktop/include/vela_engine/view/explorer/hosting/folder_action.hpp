#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::explorer::hosting {

/// The props of `HostingFolderAction`: the folder as the listing gives it and its node's open state and pending
/// new-folder name.
struct HostingFolderActionProps {
    std::filesystem::path path;
    std::optional<std::string> url;
    platform::reactive::Signal<bool> expanded;
    platform::reactive::Signal<std::optional<std::string>> new_folder;

    bool operator==(HostingFolderActionProps const&) const = default;
};

/// The menu of a storage folder: copy its path, start a sub-folder, paste the clipboard into it, upload local files
/// into it, download it with all it holds, delete it with all it holds. Its trigger shows whether an open notebook
/// uses the folder. A failed action is only logged; a successful one lists every open node again.
platform::reactive::Node HostingFolderAction(platform::reactive::Scope& scope, HostingFolderActionProps const& props);

} // namespace vela_engine::view::explorer::hosting
