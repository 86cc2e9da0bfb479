// Running cells: single runs, range runs with their pending cells, storing outputs, and source edits that evaluate
// Markdown and Typst cells at once.

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <algorithm>

namespace vela_notebook::notebook {

namespace {

    constexpr auto pending = cell::CellFlag::Running;

    // How a cell is run: on which service, and whether a range run is going through the notebook's cells. While
    // one is, storing an output does not start pending cells (the range reaches them itself); the range starts them
    // once it has gone through its cells.
    struct Run {
        cell::EvaluationService& service;
        bool in_range { false };
    };

    void execute(Notebook& notebook, CellId cell_id, Run run);
    void store_output(Notebook& notebook, CellId cell_id, cell::Output output, Run run);
    void run_range(Notebook& notebook, std::vector<CellId> ids, std::size_t start, cell::EvaluationService& service);

    std::optional<std::size_t> position_of(std::vector<CellId> const& order, CellId cell_id)
    {
        auto const found = std::find(order.begin(), order.end(), cell_id);
        if (found == order.end())
            return std::nullopt;
        return static_cast<std::size_t>(found - order.begin());
    }

    // Null, bytes, errors and resources of a non-text MIME type render as HTML of their own.
    bool renders_html(cell::Output const& output)
    {
        auto const* value = output.value();
        if (!value || value->is_null() || value->is_bytes())
            return true;
        auto const* dict = value->if_dict();
        if (!dict)
            return false;
        auto const* mime_text = dict->find("mime_type");
        if (!mime_text || !mime_text->is_string())
            return false;
        auto const mime = media::Mime::parse(mime_text->as_string());
        return !mime.is_error() && mime.value().type() != "text";
    }

    void keep_resolved_source(cell::CellInput& input, cell::CellMessage const& message)
    {
        auto* typst = input.get_if<cell::TypstInput>();
        if (typst && message.resolved_source)
            typst->resolved = *message.resolved_source;
    }

    // A running cell shows the previous output's data and `raw_text` until its result arrives.
    void take_over_previous_output(cell::Output& placeholder, std::optional<cell::Output> previous)
    {
        if (!previous)
            return;
        if (auto raw_text = previous->extra.take("raw_text"); raw_text && raw_text->is_string())
            placeholder.extra.insert("raw_text", std::move(*raw_text));
        placeholder.data = std::move(previous->data);
    }

    bool is_clear_action(cell::Output const& output)
    {
        auto const* value = output.value();
        auto const* dict = value ? value->if_dict() : nullptr;
        auto const* action = dict ? dict->find("action") : nullptr;
        return action && action->is_string() && action->as_string() == "clear";
    }

    bool is_ready(Notebook const& notebook, CellId cell_id)
    {
        auto const cell = notebook.cells.find(cell_id);
        if (cell == notebook.cells.end())
            return false;
        return cell->second.has(cell::CellFlag::Completed) && !cell->second.has(pending);
    }

    // Runs the first pending cell at or after `start` unless a pending cell before it is still running; the cell's
    // completed output continues the chain.
    void run_next_pending(Notebook& notebook, std::size_t start, Run run)
    {
        if (run.in_range)
            return;
        for (auto index = start; index < notebook.cell_order.size(); ++index) {
            auto const cell_id = notebook.cell_order[index];
            auto const cell = notebook.cells.find(cell_id);
            if (cell == notebook.cells.end() || !cell->second.has(pending))
                continue;
            if (cell->second.has(cell::CellFlag::Locked)) {
                cell->second.clear(pending);
                continue;
            }
            auto const output = notebook.outputs.find(cell_id);
            if (output != notebook.outputs.end() && !output->second.completed)
                return;
            cell->second.clear(pending);
            execute(notebook, cell_id, run);
            return;
        }
    }

    void finish_command(Notebook& notebook, CellId cell_id, cell::Cell cell, cell::Output output,
        cell::CellMessage& message, bool in_map, Run run)
    {
        bool const clears = cell.input.kind() == cell::InputKind::Command && is_clear_action(output);
        if (cell.input.kind() == cell::InputKind::Command)
            output = notebook.apply_command(cell_id, std::move(output), run.service);
        cell::take_cell_output(output, message);
        if (clears) {
            // A cleared notebook keeps nothing, not even the command that cleared it.
            notebook.cells.erase(cell_id);
            notebook.set(NotebookFlag::Modified);
            return;
        }
        if (!in_map)
            notebook.cells.insert_or_assign(cell_id, std::move(cell));
        store_output(notebook, cell_id, std::move(output), run);
    }

    void run_range(Notebook& notebook, std::vector<CellId> ids, std::size_t start, cell::EvaluationService& service)
    {
        Run const in_range { service, true };
        for (auto const cell_id : ids) {
            bool const present = position_of(notebook.cell_order, cell_id) && notebook.cells.contains(cell_id);
            if (!present || is_ready(notebook, cell_id)) {
                execute(notebook, cell_id, in_range);
                continue;
            }
            notebook.cells.at(cell_id).set(pending);
        }
        run_next_pending(notebook, std::min(start, notebook.cell_order.size()), Run { service });
    }

    void execute(Notebook& notebook, CellId cell_id, Run run)
    {
        auto const found = notebook.cells.find(cell_id);
        if (found == notebook.cells.end() || found->second.has(cell::CellFlag::Locked))
            return;
        auto cell = std::move(notebook.cells.extract(found).mapped());
        cell.clear(cell::CellFlag::Editing);
        auto message = notebook.resolve_cell(cell_id, cell.input);
        auto output = run.service.dispatch(notebook.notebook_id, cell.input, message);
        keep_resolved_source(cell.input, message);
        if (!output.completed) {
            std::optional<cell::Output> previous;
            if (auto node = notebook.outputs.extract(cell_id))
                previous = std::move(node.mapped());
            take_over_previous_output(output, std::move(previous));
        }
        finish_command(notebook, cell_id, std::move(cell), std::move(output), message, false, run);
    }

    void store_output(Notebook& notebook, CellId cell_id, cell::Output output, Run run)
    {
        bool const completed = output.completed;
        bool const continues = output.continue_with_next;
        auto previous = notebook.set_output(cell_id, std::move(output));
        (void)previous;
        if (!completed && !continues)
            return;
        auto const position = position_of(notebook.cell_order, cell_id);
        if (!position)
            return;
        if (continues && *position + 1 < notebook.cell_order.size()) {
            notebook.execute_cells_from(notebook.cell_order[*position + 1], run.service);
            return;
        }
        if (completed)
            run_next_pending(notebook, *position + 1, run);
    }

} // namespace

void Notebook::execute_cell(CellId cell_id, cell::EvaluationService& service)
{
    execute(*this, cell_id, Run { service });
}

void Notebook::execute_prepared_cell(cell::EvaluationService& service)
{
    auto message = prepare_cell();
    if (!message)
        return;
    auto const cell_id = message->cell_id;
    auto const found = cells.find(cell_id);
    if (found == cells.end())
        return;
    auto output = service.dispatch(notebook_id, found->second.input, *message);
    keep_resolved_source(found->second.input, *message);
    auto cell = found->second;
    finish_command(*this, cell_id, std::move(cell), std::move(output), *message, true, Run { service });
}

void Notebook::set_cell_source(CellId cell_id, std::string text, cell::EvaluationService& service)
{
    auto const found = cells.find(cell_id);
    if (found == cells.end())
        return;
    std::visit(
        [&text](auto& input) {
            using Input = std::decay_t<decltype(input)>;
            if constexpr (std::is_same_v<Input, cell::FileInput>) {
                input.resolve = (text.size() >= 5 && text.starts_with("file:")) || !cell::is_absolute_file(text);
                input.path = std::move(text);
            } else if constexpr (std::is_same_v<Input, cell::WebInput>) {
                input.is_query = text.size() < 4 || text.starts_with("web:")
                    || !(text.starts_with("https://") || text.starts_with("http://"));
                input.text = std::move(text);
            } else if constexpr (std::is_same_v<Input, schema::SchemaInput>) {
                schema::schema_kind_of_input(input, std::move(text));
            } else if constexpr (std::is_same_v<Input, cell::ValueInput>) {
                input = cell::base64_decode_value(std::move(text));
            } else if constexpr (std::is_same_v<Input, cell::ChatInput>) {
                input.prompt = std::move(text);
            } else if constexpr (requires { input.text; }) {
                input.text = std::move(text);
            } else {
                input.source = std::move(text);
            }
        },
        found->second.input.variant());
    set(NotebookFlag::Modified);

    auto const kind = found->second.input.kind();
    if (kind != cell::InputKind::Markdown && kind != cell::InputKind::Typst)
        return;
    auto cell = std::move(cells.extract(found).mapped());
    auto message = resolve_cell(cell_id, cell.input);
    auto output = service.dispatch(notebook_id, cell.input, message);
    keep_resolved_source(cell.input, message);
    cells.insert_or_assign(cell_id, std::move(cell));
    if (output.is_error() || !output.completed)
        return;
    cell::take_cell_output(output, message);
    store_output(*this, cell_id, std::move(output), Run { service });
}

void Notebook::execute_cells_until(CellId cell_id, cell::EvaluationService& service)
{
    auto const position = position_of(cell_order, cell_id);
    if (!position)
        return;
    run_range(*this, std::vector<CellId>(cell_order.begin(), cell_order.begin() + static_cast<long>(*position) + 1), 0,
        service);
}

void Notebook::execute_cells_from(CellId cell_id, cell::EvaluationService& service)
{
    auto const position = position_of(cell_order, cell_id);
    if (!position)
        return;
    run_range(*this, std::vector<CellId>(cell_order.begin() + static_cast<long>(*position), cell_order.end()),
        *position, service);
}

void Notebook::execute_all_cells(cell::EvaluationService& service)
{
    auto const ids = cell_order;
    for (auto const cell_id : ids)
        execute(*this, cell_id, Run { service, true });
    run_next_pending(*this, 0, Run { service });
}

void Notebook::execute_chat_cells(cell::EvaluationService& service)
{
    auto const ids = cell_order;
    for (auto const cell_id : ids) {
        auto const found = cells.find(cell_id);
        if (found != cells.end() && found->second.input.kind() == cell::InputKind::Chat)
            execute(*this, cell_id, Run { service });
    }
}

std::optional<cell::Output> Notebook::set_output(CellId cell_id, cell::Output output)
{
    set(NotebookFlag::Modified);
    if (auto const found = cells.find(cell_id); found != cells.end()) {
        auto& cell = found->second;
        if (output.completed) {
            cell.clear(pending);
            cell.set(cell::CellFlag::Completed);
        } else {
            cell.clear(cell::CellFlag::Completed);
        }
        if (renders_html(output))
            cell.set(cell::CellFlag::OutputKind);
        else
            cell.clear(cell::CellFlag::OutputKind);
    }
    std::optional<cell::Output> previous;
    if (auto node = outputs.extract(cell_id))
        previous = std::move(node.mapped());
    outputs.insert_or_assign(cell_id, std::move(output));
    return previous;
}

void Notebook::set_output(CellId cell_id, cell::Output output, cell::EvaluationService& service)
{
    store_output(*this, cell_id, std::move(output), Run { service });
}

} // namespace vela_notebook::notebook
