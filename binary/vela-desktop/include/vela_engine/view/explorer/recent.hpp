#pragma once

#include <vela_engine/service/activity.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <vector>

namespace vela_engine::view::explorer::recent {

/// The target of the recent folders' log events.
inline constexpr char const* recent_target = "vela_engine::view::explorer::recent";

/// The props of `ViewRecentFolders`: the folders, newest first, and the explorer's flag of its activity view.
struct ViewRecentFoldersProps {
    std::vector<service::activity::RecentFolder> recent_folders;
    platform::reactive::Signal<bool> activity_visible;

    /// Equal lists (paths component by component, activities and projects by id and version) and the same signal.
    bool operator==(ViewRecentFoldersProps const& other) const;
    /// Keeps the stored props for an equal fresh set (the component then does not render again).
    static bool memoize(ViewRecentFoldersProps& stored, ViewRecentFoldersProps const& fresh)
    {
        if (stored == fresh)
            return true;
        stored = fresh;
        return false;
    }
};

/// The recently used working folders, the project folders and the active notebook's folder marked; a click records
/// the folder, makes it the working folder and closes the view (a failure to record is logged, the view stays).
platform::reactive::Node ViewRecentFolders(platform::reactive::Scope& scope, ViewRecentFoldersProps const& props);

} // namespace vela_engine::view::explorer::recent
