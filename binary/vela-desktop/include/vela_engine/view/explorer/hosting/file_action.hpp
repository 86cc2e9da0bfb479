#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::explorer::hosting {

/// The props of `HostingFileAction`: the stored object as the listing gives it.
struct HostingFileActionProps {
    std::filesystem::path path;
    std::optional<std::string> url;

    bool operator==(HostingFileActionProps const&) const = default;
};

/// The menu of a stored object: view it in the side panel, copy its address (or its path without one), open it with
/// the desktop, hand an image to the chat agent, download it, delete it. Its trigger shows how an open notebook
/// relates to the object. A failed action is only logged; a successful download or removal lists every open node
/// again.
platform::reactive::Node HostingFileAction(platform::reactive::Scope& scope, HostingFileActionProps const& props);

/// The props of `ImageProcessing`: the address of a stored image.
struct ImageProcessingProps {
    std::string url;

    bool operator==(ImageProcessingProps const&) const = default;
};

/// The recognize, translate and interpret entries of an image's menu, then a divider: each appends the image's web
/// cell and a chat cell about it to the active notebook and runs both.
platform::reactive::Node ImageProcessing(platform::reactive::Scope& scope, ImageProcessingProps const& props);

} // namespace vela_engine::view::explorer::hosting
