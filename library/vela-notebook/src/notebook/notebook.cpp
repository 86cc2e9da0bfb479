/*
 * Holds a notebook's cells and outputs in two maps keyed by cell id, with a separate list for the
 * order in which cells appear. Calls that add or delete a cell update the order and the cell map
 * together, so both hold the same ids; an output is optional. Edits raise the Modified flag, but
 * loading through add_cell and switching cell flags do not. Side records of running cells,
 * unsettled outputs and dictionary keys are filled in as cells and outputs arrive.
 */
#include "vela_notebook/notebook/notebook.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>

#include <algorithm>
#include <utility>

namespace vela_notebook::notebook {

void Notebook::reset()
{
    file_path.reset();
    m_cell_order.clear();
    m_cells.clear();
    m_outputs.clear();
    m_output_keys.keys.clear();
    clear(NotebookFlag::Modified);
    clear(NotebookFlag::ReadOnly);
}

// A move touches the order alone, so it leaves no entry in either journal taken here.
void Notebook::take_changes(NotebookChanges& changes)
{
    m_cells.journal().take(changes.cells, changes.all_cells);
    m_outputs.journal().take(changes.outputs, changes.all_outputs);
}

cell::Cell const* Notebook::find_cell(CellId cell_id) const
{
    auto const found = m_cells.find(cell_id);
    return found == m_cells.end() ? nullptr : &found->second;
}

// Null means either an unknown cell or a cell that has no output yet.
cell::Output const* Notebook::find_output(CellId cell_id) const
{
    auto const found = m_outputs.find(cell_id);
    return found == m_outputs.end() ? nullptr : &found->second;
}

std::optional<std::size_t> Notebook::position_of(CellId cell_id) const
{
    return m_cell_order.position_of(cell_id);
}

// The mark is only raised here, never lowered: it says that some cell may be running, not that one
// still is.
void Notebook::note_running_mark(cell::Cell const& cell)
{
    if (cell.has(cell::CellFlag::Running))
        m_running_marks.possible = true;
}

void Notebook::note_output(CellId cell_id, cell::Output const& output)
{
    if (!output.completed || output.continue_with_next)
        m_unsettled.ids.insert(cell_id);
    auto const* value = output.value();
    auto const* dict = value ? value->if_dict() : nullptr;
    if (!dict)
        return;
    // Keys are gathered from dictionary outputs only, and removing an output later does not take
    // its keys back out.
    for (auto const& entry : *dict)
        m_output_keys.keys.insert(entry.key);
}

CellId Notebook::append_cell(cell::Cell cell)
{
    // The flags must be read before the cell is moved into the map below.
    note_running_mark(cell);
    auto const id = CellId::now_v7();
    m_cell_order.push_back(id);
    m_cells.insert_or_assign(id, std::move(cell));
    set(NotebookFlag::Modified);
    return id;
}

bool Notebook::add_cell(CellId cell_id, cell::Cell cell, std::optional<cell::Output> output)
{
    // The order holds exactly the ids of the cells: the look-up is enough, where a scan of the order made reading
    // a notebook of many cells take the square of their number.
    if (m_cells.contains(cell_id))
        return false;
    note_running_mark(cell);
    m_cell_order.push_back(cell_id);
    m_cells.emplace(cell_id, std::move(cell));
    if (output) {
        note_output(cell_id, *output);
        m_outputs.insert_or_assign(cell_id, std::move(*output));
    }
    return true;
}

bool Notebook::move_cell(CellId cell_id, std::size_t position)
{
    auto const from = position_of(cell_id);
    if (!from)
        return false;
    m_cell_order.erase(*from);
    // The position counts in the order without the moved cell: with A B C D, moving A to 2 first
    // leaves B C D, then gives B C A D.
    m_cell_order.insert(position, cell_id);
    set(NotebookFlag::Modified);
    return true;
}

bool Notebook::set_cell_input(CellId cell_id, cell::CellInput input)
{
    auto const found = m_cells.find(cell_id);
    if (found == m_cells.end())
        return false;
    // Only the input is exchanged; the cell keeps its flags and its output.
    found->second.input = std::move(input);
    set(NotebookFlag::Modified);
    return true;
}

bool Notebook::set_cell_flag(CellId cell_id, cell::CellFlag flag, bool on)
{
    auto const found = m_cells.find(cell_id);
    if (found == m_cells.end())
        return false;
    if (on)
        found->second.set(flag);
    else
        found->second.clear(flag);
    note_running_mark(found->second);
    return true;
}

bool Notebook::remove_output(CellId cell_id)
{
    if (m_outputs.erase(cell_id) == 0)
        return false;
    set(NotebookFlag::Modified);
    return true;
}

CellId Notebook::insert_cell(std::size_t position, cell::CellType type)
{
    auto const id = CellId::now_v7();
    m_cell_order.insert(position, id);
    auto input = cell::CellInput::from_kind(type, {}).input;
    // A new cell starts empty, with Editing as its only flag.
    m_cells.insert_or_assign(id, cell::Cell { std::move(input), static_cast<std::uint8_t>(cell::CellFlag::Editing) });
    set(NotebookFlag::Modified);
    return id;
}

void Notebook::delete_cell(CellId cell_id, cell::EvaluationService& service)
{
    // A run of the cell (a repeating schema run among them) would otherwise go on and send for a cell that is gone.
    service.cancel_cell(cell_id);
    // An unknown id ends here, after the cancel request but before the notebook is marked as
    // modified.
    auto const position = m_cell_order.position_of(cell_id);
    if (!position)
        return;
    m_cell_order.erase(*position);
    m_cells.erase(cell_id);
    m_outputs.erase(cell_id);
    set(NotebookFlag::Modified);
}

void Notebook::replace_cell_output(CellId cell_id, std::string text, MarkdownRenderer const& render_markdown)
{
    auto found = m_outputs.find(cell_id);
    if (found == m_outputs.end())
        return;
    auto& output = found->second;
    // A failed rendering turns the output into an error holding the renderer's message; the raw
    // text is stored below in either case.
    if (auto html = render_markdown(text); html.is_error())
        output.data = cell::ErrorText { std::string(html.error().message()) };
    else
        output.data = value::Value(html.release_value());
    // The text is moved only now because the renderer reads it above.
    output.extra.insert("raw_text", value::Value(std::move(text)));
    set(NotebookFlag::Modified);
}

} // namespace vela_notebook::notebook
