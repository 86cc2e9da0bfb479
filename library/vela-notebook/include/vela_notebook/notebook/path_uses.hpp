#pragma once

#include <vela_notebook/notebook/notebook.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_notebook::notebook {

/// A text a cell refers to (a path or an address) and the status it gives.
using PathReference = std::pair<std::string, PathStatus>;

/// What a cell's input refers to, as `Notebook::path_status` reads cells: the document a Markdown cell was read from, a
/// Typst cell's `origin`, the absolute path of a file cell and the address of a web cell; none for any other.
[[nodiscard]] std::optional<std::pair<std::string_view, PathStatus>> cell_path_reference(cell::CellInput const& input);

/// What a notebook's own file and its cells refer to, gathered in one walk over the cells: the status of many paths
/// (the entries of a file tree) then costs no walk each. `status` answers as `Notebook::path_status` does for the
/// notebook as it was gathered.
class PathUses {
public:
    PathUses() = default;
    explicit PathUses(Notebook const& notebook);
    /// The notebook's own file and address with `references` standing for its cells', each once, in the order of the
    /// first cell by id that makes it (`CellReferences::in_order`): the same answers as the walk over the cells gives.
    PathUses(Notebook const& notebook, std::vector<PathReference> references);

    [[nodiscard]] PathStatus status(
        std::filesystem::path const& path, std::optional<std::string_view> location = std::nullopt) const;

    bool operator==(PathUses const&) const = default;

private:
    std::optional<std::string> m_file_path;
    std::optional<std::string> m_document_url;
    // In the order of the cells' ids.
    std::vector<PathReference> m_references;
};

/// The references of a notebook's cells, followed cell by cell: `follow` sets or drops what one cell refers to, so that
/// keeping them costs the cells a write touched, not a walk over every cell. A reference that many cells make (every
/// cell read from one document) is kept once, under the first of them by id: the one `PathUses::status` answers by.
class CellReferences {
public:
    /// What `cell_id` refers to now: `cell` as it is, or null for a cell that is gone.
    void follow(CellId const& cell_id, cell::Cell const* cell);
    void clear();

    /// Each reference once, in the order of the first cell by id that makes it.
    [[nodiscard]] std::vector<PathReference> in_order() const;

private:
    std::map<CellId, PathReference> m_by_cell;
    std::map<PathReference, std::set<CellId>> m_cells_of;
};

} // namespace vela_notebook::notebook
