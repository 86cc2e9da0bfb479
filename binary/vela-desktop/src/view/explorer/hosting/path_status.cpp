#include <vela_engine/view/explorer/hosting/path_status.hpp>

#include <vela_notebook/workspace.hpp>

namespace vela_engine::view::explorer::hosting {

using vela_notebook::notebook::PathStatus;

PathStatus hosting_path_status(vela_notebook::workspace::Workspace const& workspace, std::filesystem::path const& path,
    std::optional<std::string_view> url)
{
    // A notebook's own file or document is checked first by `Notebook::path_status`, so an own-file answer from any
    // notebook means exactly that.
    for (auto const& notebook : workspace.notebooks()) {
        if (notebook.path_status(path, url) == PathStatus::OwnFile)
            return PathStatus::OwnFile;
    }
    if (auto const status = workspace.active_notebook().path_status(path, url); status != PathStatus::Unused)
        return status;
    return workspace.auxiliary.path_status(path, url);
}

} // namespace vela_engine::view::explorer::hosting
