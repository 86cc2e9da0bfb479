#pragma once

#include <vela_notebook/notebook/notebook.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_notebook::notebook {

/// What a notebook's own file and its cells refer to, gathered in one walk over the cells: the status of many paths
/// (the entries of a file tree) then costs no walk each. `status` answers as `Notebook::path_status` does for the
/// notebook as it was gathered.
class PathUses {
public:
    PathUses() = default;
    explicit PathUses(Notebook const& notebook);

    [[nodiscard]] PathStatus status(
        std::filesystem::path const& path, std::optional<std::string_view> location = std::nullopt) const;

    bool operator==(PathUses const&) const = default;

private:
    std::optional<std::string> m_file_path;
    std::optional<std::string> m_document_url;
    // In the order of the cells' ids.
    std::vector<std::pair<std::string, PathStatus>> m_references;
};

} // namespace vela_notebook::notebook
