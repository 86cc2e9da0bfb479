#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::explorer::local {

/// The props of `LocalRootAction`: the root folder and its node's pending new-folder name.
struct LocalRootActionProps {
    std::filesystem::path path;
    platform::reactive::Signal<std::optional<std::string>> new_folder_name;

    bool operator==(LocalRootActionProps const&) const = default;
};

/// The menu of the tree's root, its trigger showing the folder's name: refresh the trees, make a folder in the root,
/// open the root in the file manager and, when the parent has a name, work in the parent folder. A label that cannot
/// be translated fails the render.
platform::reactive::Node LocalRootAction(platform::reactive::Scope& scope, LocalRootActionProps const& props);

} // namespace vela_engine::view::explorer::local
