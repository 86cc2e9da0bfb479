/*
 * Splits writes to one workspace signal into narrower signals, so a view can follow one cell
 * instead of the whole workspace. The constructor and on_source_changed drain the change records
 * that the notebooks keep, and follow_active uses the active notebook's share to refresh a summary
 * of open editors, outputs from files and path references. on_source_changed then raises the
 * counters of the cells and outputs that were named. Views come in through read_for_cell, which
 * reads the counters first and then peeks at the workspace.
 */
#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/prelude.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace vela_engine::view::layout {

using vela_notebook::cell::CellFlag;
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
    // With no summary yet, an empty change set is enough: everything is read from the notebook
    // itself.
    follow_active(m_workspace.peek(), NotebookChanges {});
    // Watching starts last, after the old records are drained and the first summary stands.
    m_workspace.watch(*this);
}

CellRevisions::Entry& CellRevisions::entry(CellId cell_id)
{
    // An entry is made at its first read; a later read finds the same one with its count
    // untouched.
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

std::vector<CellId> const& CellRevisions::read_open_editors() const
{
    return m_open_editors.read();
}

std::size_t CellRevisions::read_outputs_from_file() const
{
    return m_outputs_from_file.read();
}

std::vector<vela_notebook::notebook::PathReference> const& CellRevisions::read_references() const
{
    return m_references.read();
}

// Expects the changes of the active notebook alone. Ids from another notebook would be looked up
// here, not found, and dropped from the sets.
void CellRevisions::follow_active(Workspace const& open, NotebookChanges const& changes)
{
    auto const& notebook = open.active_notebook();
    // Change lists can only patch a summary of the same notebook, so a different id, position or
    // number of notebooks forces a rebuild.
    bool const another = !m_summary || m_summary->notebook_id != notebook.notebook_id
        || m_summary->active != open.active() || m_summary->notebook_count != open.notebooks().size();
    if (another)
        m_summary = Summary { notebook.notebook_id, open.active(), open.notebooks().size(), {}, {}, {} };
    auto& summary = *m_summary;
    auto const follow_cell = [&](CellId const& cell_id) {
        ++m_summary_looks;
        // Null for a cell that has been removed, which then leaves the editing set like one whose
        // editor closed.
        auto const* cell = notebook.find_cell(cell_id);
        if (cell && (cell->has(CellFlag::Editing) || cell->has(CellFlag::EditingOutput)))
            summary.editing.insert(cell_id);
        else
            summary.editing.erase(cell_id);
        summary.references.follow(cell_id, cell);
    };
    auto const follow_output = [&](CellId const& cell_id) {
        ++m_summary_looks;
        auto const* output = notebook.find_output(cell_id);
        if (output && output->from_file)
            summary.from_file.insert(cell_id);
        else
            summary.from_file.erase(cell_id);
    };
    // Cells and outputs are decided separately: replacing all cells still lets the outputs be
    // patched one by one.
    if (another || changes.all_cells) {
        summary.editing.clear();
        summary.references.clear();
        for (auto const& [cell_id, cell] : notebook.cells())
            follow_cell(cell_id);
    } else {
        for (auto const& cell_id : changes.cells)
            follow_cell(cell_id);
    }
    if (another || changes.all_outputs) {
        summary.from_file.clear();
        for (auto const& [cell_id, output] : notebook.outputs())
            follow_output(cell_id);
    } else {
        for (auto const& cell_id : changes.outputs)
            follow_output(cell_id);
    }
    // The signals are written only when what they hold changes: a write to a cell leaves the list alone.
    if (m_open_editors.peek().size() != summary.editing.size()
        || !std::equal(summary.editing.begin(), summary.editing.end(), m_open_editors.peek().begin()))
        m_open_editors.set(std::vector<CellId>(summary.editing.begin(), summary.editing.end()));
    if (m_outputs_from_file.peek() != summary.from_file.size())
        m_outputs_from_file.set(summary.from_file.size());
    // Only cells feed the references, so a write that touched outputs alone skips building the
    // ordered list.
    if (another || changes.all_cells || !changes.cells.empty()) {
        auto references = summary.references.in_order();
        if (references != m_references.peek())
            m_references.set(std::move(references));
    }
}

void CellRevisions::on_source_changed()
{
    NotebookChanges changes;
    NotebookChanges active_changes;
    // Taking the records changes the workspace too; the silent form keeps that from being
    // announced as another write.
    m_workspace.update_silently([&](Workspace& open) {
        open.auxiliary.take_changes(changes);
        // The active notebook's records are kept apart because follow_active must not see those of
        // the others.
        for (std::size_t index = 0; auto* notebook = open.notebook_at(index); ++index)
            notebook->take_changes(index == open.active() ? active_changes : changes);
    });
    // Comes before the early return below, since the summary signals have readers even when no
    // cell has an entry.
    follow_active(m_workspace.peek(), active_changes);
    changes.cells.insert(changes.cells.end(), active_changes.cells.begin(), active_changes.cells.end());
    changes.outputs.insert(changes.outputs.end(), active_changes.outputs.begin(), active_changes.outputs.end());
    changes.all_cells = changes.all_cells || active_changes.all_cells;
    changes.all_outputs = changes.all_outputs || active_changes.all_outputs;
    if (changes.empty() || m_entries.empty())
        return;
    auto raise = [](Signal<std::uint64_t> const& revision) { revision.set(revision.peek() + 1); };
    if (changes.all_cells || changes.all_outputs) {
        // A whole notebook replaced or cleared: every watched cell is news; entries nobody reads go.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            auto& [cell, output] = it->second;
            // Both counters share the entry, so a reader of either one keeps it.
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
        // The loop above has already raised these.
        if (all)
            return;
        // Sorting brings equal ids together, as unique drops only neighbours: b, a, b becomes a,
        // b, b and then a, b.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (auto const& id : ids) {
            // A plain lookup, not entry(), so a write makes no entries for cells that nobody has
            // read.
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
    // The shared pointer gives the object a fixed address, which the constructor hands to watch.
    scope.use_context_provider([&] { return std::make_shared<CellRevisions>(workspace); });
}

Workspace const& read_for_cell(
    CellRevisions* revisions, Signal<Workspace> const& workspace, CellId cell_id, bool with_output)
{
    if (!revisions)
        return workspace.read();
    // Called for the subscription; the count itself is not needed.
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
