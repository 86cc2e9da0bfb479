#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/prelude.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace vela_engine::view::layout {

using vela_notebook::notebook::CellId;
using vela_notebook::notebook::NotebookChanges;
using vela_notebook::workspace::Workspace;

CellRevisions::CellRevisions(Signal<Workspace> workspace)
    : m_workspace(std::move(workspace))
{
    // What the workspace was written with before now is no news to views made from now on.
    m_workspace.update_silently([](Workspace& open) {
        NotebookChanges ignored;
        open.auxiliary.take_changes(ignored);
        for (std::size_t index = 0; auto* notebook = open.notebook_at(index); ++index)
            notebook->take_changes(ignored);
    });
    m_workspace.watch(*this);
}

CellRevisions::Entry& CellRevisions::entry(CellId cell_id)
{
    return m_entries.try_emplace(cell_id).first->second;
}

std::uint64_t CellRevisions::read_cell(CellId cell_id)
{
    return entry(cell_id).cell.read();
}

std::uint64_t CellRevisions::read_output(CellId cell_id)
{
    return entry(cell_id).output.read();
}

void CellRevisions::on_source_changed()
{
    NotebookChanges changes;
    m_workspace.update_silently([&](Workspace& open) {
        open.auxiliary.take_changes(changes);
        for (std::size_t index = 0; auto* notebook = open.notebook_at(index); ++index)
            notebook->take_changes(changes);
    });
    if (changes.empty() || m_entries.empty())
        return;
    auto raise = [](Signal<std::uint64_t> const& revision) { revision.set(revision.peek() + 1); };
    if (changes.all_cells || changes.all_outputs) {
        // A whole notebook replaced or cleared: every watched cell is news; entries nobody reads go.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            auto& [cell, output] = it->second;
            if (cell.subscriber_count() == 0 && output.subscriber_count() == 0) {
                it = m_entries.erase(it);
                continue;
            }
            if (changes.all_cells)
                raise(cell);
            if (changes.all_outputs)
                raise(output);
            ++it;
        }
    }
    // Each signal once, however often the write named it.
    auto raise_each = [&](std::vector<CellId>& ids, bool all, Signal<std::uint64_t> Entry::*which) {
        if (all)
            return;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (auto const& id : ids) {
            auto found = m_entries.find(id);
            if (found != m_entries.end())
                raise(found->second.*which);
        }
    };
    raise_each(changes.cells, changes.all_cells, &Entry::cell);
    raise_each(changes.outputs, changes.all_outputs, &Entry::output);
}

void provide_cell_revisions(Scope& scope, Signal<Workspace> const& workspace)
{
    scope.use_context_provider([&] { return std::make_shared<CellRevisions>(workspace); });
}

Workspace const& read_for_cell(
    CellRevisions* revisions, Signal<Workspace> const& workspace, CellId cell_id, bool with_output)
{
    if (!revisions)
        return workspace.read();
    revisions->read_cell(cell_id);
    if (with_output)
        revisions->read_output(cell_id);
    return workspace.peek();
}

CellRevisions* use_cell_revisions(Scope& scope)
{
    auto const* handle = scope.try_use_context<CellRevisionsHandle>();
    return handle ? handle->get() : nullptr;
}

} // namespace vela_engine::view::layout
