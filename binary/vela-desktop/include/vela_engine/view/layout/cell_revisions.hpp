#pragma once

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>

namespace vela_engine::view::layout {

/// A change signal for each cell, beside the workspace signal: after every write of the workspace, the cells and
/// outputs that the write touched (the notebooks' change journals) get their revision raised. A view of one cell
/// reads its cell's revisions and peeks at the workspace, so a write to another cell leaves it alone.
class CellRevisions final : private platform::reactive::detail::Observer {
public:
    explicit CellRevisions(platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace);

    /// Raised when the cell's input or flags may have changed; reading it subscribes the running observer.
    std::uint64_t read_cell(vela_notebook::notebook::CellId cell_id);
    /// Raised when the cell's output may have changed.
    std::uint64_t read_output(vela_notebook::notebook::CellId cell_id);

    /// How many cells have a signal now (those read since their last change), for tests.
    [[nodiscard]] std::size_t watched_count() const { return m_entries.size(); }

private:
    struct Entry {
        platform::reactive::Signal<std::uint64_t> cell { 0 };
        platform::reactive::Signal<std::uint64_t> output { 0 };
    };

    void on_source_changed() override;
    Entry& entry(vela_notebook::notebook::CellId cell_id);

    platform::reactive::Signal<vela_notebook::workspace::Workspace> m_workspace;
    std::map<vela_notebook::notebook::CellId, Entry> m_entries;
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
