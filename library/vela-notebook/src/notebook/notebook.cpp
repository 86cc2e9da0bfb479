#include "vela_notebook/notebook/notebook.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>

#include <algorithm>
#include <utility>

namespace vela_notebook::notebook {

void Notebook::reset()
{
    file_path.reset();
    cell_order.clear();
    cells.clear();
    outputs.clear();
    clear(NotebookFlag::Modified);
    clear(NotebookFlag::ReadOnly);
}

CellId Notebook::insert_cell(std::size_t position, cell::CellType type)
{
    auto const id = CellId::now_v7();
    auto const at = std::min(position, cell_order.size());
    cell_order.insert(cell_order.begin() + static_cast<std::ptrdiff_t>(at), id);
    auto input = cell::CellInput::from_kind(type, {}).input;
    cells.insert_or_assign(id, cell::Cell { std::move(input), static_cast<std::uint8_t>(cell::CellFlag::Editing) });
    set(NotebookFlag::Modified);
    return id;
}

void Notebook::delete_cell(CellId cell_id, cell::EvaluationService& service)
{
    // A run of the cell (a repeating schema run among them) would otherwise go on and send for a cell that is gone.
    service.cancel_cell(cell_id);
    if (auto const found = std::ranges::find(cell_order, cell_id); found != cell_order.end())
        cell_order.erase(found);
    cells.erase(cell_id);
    outputs.erase(cell_id);
    set(NotebookFlag::Modified);
}

void Notebook::replace_cell_output(CellId cell_id, std::string text, MarkdownRenderer const& render_markdown)
{
    auto found = outputs.find(cell_id);
    if (found == outputs.end())
        return;
    auto& output = found->second;
    if (auto html = render_markdown(text); html.is_error())
        output.data = cell::ErrorText { std::string(html.error().message()) };
    else
        output.data = value::Value(html.release_value());
    output.extra.insert("raw_text", value::Value(std::move(text)));
    set(NotebookFlag::Modified);
}

} // namespace vela_notebook::notebook
