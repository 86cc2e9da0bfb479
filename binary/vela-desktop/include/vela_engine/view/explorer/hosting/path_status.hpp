#pragma once

#include <vela_notebook/notebook/notebook.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace vela_notebook::workspace {
struct Workspace;
}

namespace vela_engine::view::explorer::hosting {

/// How a storage path (or, when given, its address) relates to the open notebooks: the own file or document of any
/// open notebook first, then the references of the active notebook's cells, then those of the auxiliary notebook.
[[nodiscard]] vela_notebook::notebook::PathStatus hosting_path_status(
    vela_notebook::workspace::Workspace const& workspace, std::filesystem::path const& path,
    std::optional<std::string_view> url);

} // namespace vela_engine::view::explorer::hosting
