#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <string>
#include <string_view>

namespace vela_engine::view::explorer {

/// The target of the explorer's own log events.
inline constexpr char const* explorer_target = "vela_engine::view::explorer";

/// The folder of this installation in the hosted storage: "/dev/", the device identifier's first eight bytes (the
/// whole identifier when it is shorter or the ninth byte continues a character) in ASCII lower case, and "/".
[[nodiscard]] std::string hosting_root(std::string_view device_id);

/// The props of `FileExplorer`: whether the settings window is shown beside it (it narrows the explorer).
struct FileExplorerProps {
    bool shrink = false;

    bool operator==(FileExplorerProps const&) const = default;
};

/// The side column's explorer: the local tab (which also asks for a new working folder), the hosted storage tab
/// and the recent folders tab above the view of the chosen tab.
platform::reactive::Node FileExplorer(platform::reactive::Scope& scope, FileExplorerProps const& props);

} // namespace vela_engine::view::explorer
