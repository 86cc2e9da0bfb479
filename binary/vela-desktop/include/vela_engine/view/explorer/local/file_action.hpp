#pragma once

#include <vela_notebook/workspace.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <filesystem>

namespace vela_engine::view::explorer::local {

/// How a file is in use: 3 when a tab has it open as a notebook, else the active notebook's `path_status` when it is
/// not unused, else the auxiliary notebook's.
[[nodiscard]] vela_notebook::notebook::PathStatus file_usage(
    vela_notebook::workspace::Workspace const& workspace, std::filesystem::path const& file);

/// The props of `LocalFileAction`: the file as the tree listed it.
struct LocalFileActionProps {
    std::filesystem::path path;

    bool operator==(LocalFileActionProps const& other) const;
    /// Keeps the stored props for an equal fresh set (the component then does not render again).
    static bool memoize(LocalFileActionProps& stored, LocalFileActionProps const& fresh)
    {
        if (stored == fresh)
            return true;
        stored = fresh;
        return false;
    }
};

/// The menu of a file, marked by its usage: view it in the auxiliary panel (a resource file as a notebook, a page the
/// web view shows in its frame), copy its path, open it with its default application (not notebooks), the text
/// processing entries of text files, and delete it after a confirmation.
platform::reactive::Node LocalFileAction(platform::reactive::Scope& scope, LocalFileActionProps const& props);

} // namespace vela_engine::view::explorer::local
