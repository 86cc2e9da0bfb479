// Applying the results of threaded evaluations that arrive through the evaluation channel.

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <algorithm>

namespace vela_notebook::notebook {

bool Notebook::runs_settled() const
{
    bool const any_pending = m_running_marks.possible
        && std::any_of(m_cells.begin(), m_cells.end(),
            [](auto const& entry) { return entry.second.has(cell::CellFlag::Running); });
    if (any_pending)
        return false;
    auto& ids = m_unsettled.ids;
    for (auto it = ids.begin(); it != ids.end();) {
        auto const output = m_outputs.find(*it);
        if (output != m_outputs.end() && (!output->second.completed || output->second.continue_with_next))
            return false;
        it = ids.erase(it);
    }
    return true;
}

std::vector<CellId> Notebook::apply_cell_messages(
    std::vector<cell::CellMessageItem>& items, cell::EvaluationService& service)
{
    std::vector<CellId> applied;
    std::vector<cell::CellMessageItem> others;
    // Applying an output may run further cells, whose threads send new items into the channel, not into `items`.
    for (auto& item : items) {
        auto const cell_id = item.message.cell_id;
        // The same cell id can be open in the auxiliary notebook too; a result belongs to the notebook it was run in.
        if (item.notebook_id != notebook_id || !m_cells.contains(cell_id)) {
            others.push_back(std::move(item));
            continue;
        }
        cell::take_cell_output(item.output, item.message);
        if (auto const found = m_cells.find(cell_id); found != m_cells.end() && item.message.resolved_source) {
            if (auto* typst = found->second.input.get_if<cell::TypstInput>())
                typst->resolved = std::move(*item.message.resolved_source);
        }
        set_output(cell_id, std::move(item.output), service);
        applied.push_back(cell_id);
    }
    items = std::move(others);
    if (has(NotebookFlag::Evaluating) && runs_settled())
        clear(NotebookFlag::Evaluating);
    return applied;
}

std::vector<CellId> Notebook::apply_cell_messages(cell::EvaluationService& service)
{
    auto items = service.take_results();
    auto applied = apply_cell_messages(items, service);
    service.return_results(std::move(items));
    return applied;
}

} // namespace vela_notebook::notebook

namespace vela_notebook::workspace {

std::vector<CellId> Workspace::drain_cell_messages(cell::EvaluationService& service)
{
    auto items = service.take_results();
    std::vector<CellId> applied;
    auto apply = [&](Notebook& notebook) {
        auto ids = notebook.apply_cell_messages(items, service);
        applied.insert(applied.end(), ids.begin(), ids.end());
    };
    for (auto& notebook : m_notebooks)
        apply(notebook);
    apply(auxiliary);
    // Every open notebook has seen these; keeping them would only carry them from drain to drain.
    for (auto const& item : items) {
        TARN_INFO("vela_notebook::workspace",
            { "message", "a cell result arrived for a cell no open notebook holds; it is dropped" },
            { "cell_id", item.message.cell_id.to_string() });
    }
    return applied;
}

} // namespace vela_notebook::workspace
