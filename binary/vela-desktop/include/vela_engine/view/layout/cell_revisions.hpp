#pragma once

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/path_uses.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vela_engine::view::layout {

/// A change signal for each cell, beside the workspace signal: after every write of the workspace, the cells and
/// outputs that the write touched (the notebooks' change journals) get their revision raised. A view of one cell
/// reads its cell's revisions and peeks at the workspace, so a write to another cell leaves it alone. Beside them it
/// keeps what the views of the whole active notebook need of every cell (which editors are open, how many outputs
/// came from the file, what the cells refer to), followed from the same journals: a write looks at the cells it
/// touched, not at every cell.
class CellRevisions final : private platform::reactive::detail::Observer {
public:
    explicit CellRevisions(platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace);

    /// Raised when the cell's input or flags may have changed; reading it subscribes the running observer.
    std::uint64_t read_cell(vela_notebook::notebook::CellId cell_id);
    /// Raised when the cell's output may have changed.
    std::uint64_t read_output(vela_notebook::notebook::CellId cell_id);

    /// The ids of the active notebook's cells whose input or output editor is open, in the order of the ids;
    /// reading it subscribes the running observer, which reruns only when the list changes.
    std::vector<vela_notebook::notebook::CellId> const& read_open_editors() const;
    /// How many of the active notebook's outputs were read from its file; subscribes as `read_open_editors` does.
    std::size_t read_outputs_from_file() const;
    /// What the active notebook's cells refer to (`CellReferences::in_order`); subscribes as `read_open_editors` does.
    std::vector<vela_notebook::notebook::PathReference> const& read_references() const;

    /// How many cells have a signal now (those read since their last change), for tests.
    [[nodiscard]] std::size_t watched_count() const { return m_entries.size(); }
    /// How many cells and outputs the active notebook's summary has looked at since it was made, for tests: a write
    /// to a few cells looks at those, another notebook made active or a notebook replaced whole at all of them.
    [[nodiscard]] std::size_t summary_looks() const { return m_summary_looks; }

private:
    struct Entry {
        platform::reactive::Signal<std::uint64_t> cell { 0 };
        platform::reactive::Signal<std::uint64_t> output { 0 };
    };

    // The active notebook as the summary last saw it, and the cells it holds of it.
    struct Summary {
        vela_notebook::notebook::CellId notebook_id;
        std::size_t active = 0;
        std::size_t notebook_count = 0;
        std::set<vela_notebook::notebook::CellId> editing;
        std::set<vela_notebook::notebook::CellId> from_file;
        vela_notebook::notebook::CellReferences references;
    };

    void on_source_changed() override;
    Entry& entry(vela_notebook::notebook::CellId cell_id);
    // Brings the summary up to the active notebook after a write whose changes to it are `changes`.
    void follow_active(
        vela_notebook::workspace::Workspace const& open, vela_notebook::notebook::NotebookChanges const& changes);

    platform::reactive::Signal<vela_notebook::workspace::Workspace> m_workspace;
    std::map<vela_notebook::notebook::CellId, Entry> m_entries;
    std::optional<Summary> m_summary;
    platform::reactive::Signal<std::vector<vela_notebook::notebook::CellId>> m_open_editors { {} };
    platform::reactive::Signal<std::size_t> m_outputs_from_file { 0 };
    platform::reactive::Signal<std::vector<vela_notebook::notebook::PathReference>> m_references { {} };
    std::size_t m_summary_looks = 0;
};

using CellRevisionsHandle = std::shared_ptr<CellRevisions>;

/// Provides the cell revisions of `workspace` to `scope`'s instance and everything below it (made at the first
/// render); the layout does it beside the workspace signal.
void provide_cell_revisions(
    platform::reactive::Scope& scope, platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace);

/// The cell revisions of the nearest layout; null where none is provided (a view mounted alone then reads the whole
/// workspace).
[[nodiscard]] CellRevisions* use_cell_revisions(platform::reactive::Scope& scope);

/// The workspace as a view of one cell reads it: subscribing the running render to that cell's revision (its input
/// and flags, and its output when `with_output`) where `revisions` is given, else to the whole workspace.
[[nodiscard]] vela_notebook::workspace::Workspace const& read_for_cell(CellRevisions* revisions,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    vela_notebook::notebook::CellId cell_id, bool with_output);

} // namespace vela_engine::view::layout
