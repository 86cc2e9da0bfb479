// Running cells: single runs, range runs with their pending cells, storing outputs, and source edits that evaluate
// Markdown and Typst cells at once.

#include <algorithm>
#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/notebook/notebook.hpp>

namespace vela_notebook::notebook {

namespace {

    constexpr auto pending = cell::CellFlag::Running;

    // Range and whole-notebook runs in progress on this thread. While one runs, storing an output does not start
    // pending cells (the range reaches them itself); the range starts them once it has gone through its cells.
    thread_local std::vector<Notebook const*> runs_in_progress;

    class RunGuard {
    public:
        explicit RunGuard(Notebook const& notebook)
            : m_notebook(&notebook)
        {
            runs_in_progress.push_back(m_notebook);
        }
        RunGuard(RunGuard const&) = delete;
        RunGuard& operator=(RunGuard const&) = delete;
        ~RunGuard()
        {
            auto const found = std::find(runs_in_progress.rbegin(), runs_in_progress.rend(), m_notebook);
            runs_in_progress.erase(std::next(found).base());
        }

    private:
        Notebook const* m_notebook;
    };

    bool run_in_progress(Notebook const& notebook)
    {
        return std::find(runs_in_progress.begin(), runs_in_progress.end(), &notebook) != runs_in_progress.end();
    }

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
    void run_next_pending(Notebook& notebook, std::size_t start)
    {
        if (run_in_progress(notebook))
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
            notebook.execute_cell(cell_id);
            return;
        }
    }

    void finish_command(Notebook& notebook, CellId cell_id, cell::Cell cell, cell::Output output,
        cell::CellMessage& message, bool in_map)
    {
        bool const clears = cell.input.kind() == cell::InputKind::Command && is_clear_action(output);
        if (cell.input.kind() == cell::InputKind::Command)
            output = notebook.apply_command(cell_id, std::move(output));
        cell::take_cell_output(output, message);
        if (clears) {
            // A cleared notebook keeps nothing, not even the command that cleared it.
            notebook.cells.erase(cell_id);
            notebook.set(NotebookFlag::Modified);
            return;
        }
        if (!in_map)
            notebook.cells.insert_or_assign(cell_id, std::move(cell));
        auto previous = notebook.set_output(cell_id, std::move(output));
        (void)previous;
    }

    void run_range(Notebook& notebook, std::vector<CellId> ids, std::size_t start)
    {
        {
            RunGuard const guard(notebook);
            for (auto const cell_id : ids) {
                bool const present = position_of(notebook.cell_order, cell_id) && notebook.cells.contains(cell_id);
                if (!present || is_ready(notebook, cell_id)) {
                    notebook.execute_cell(cell_id);
                    continue;
                }
                notebook.cells.at(cell_id).set(pending);
            }
        }
        run_next_pending(notebook, std::min(start, notebook.cell_order.size()));
    }

} // namespace

void Notebook::execute_cell(CellId cell_id)
{
    auto const found = cells.find(cell_id);
    if (found == cells.end() || found->second.has(cell::CellFlag::Locked))
        return;
    auto cell = std::move(cells.extract(found).mapped());
    cell.clear(cell::CellFlag::Editing);
    auto message = resolve_cell(cell_id, cell.input);
    auto output = cell::dispatch_cell_input(cell.input, message);
    keep_resolved_source(cell.input, message);
    if (!output.completed) {
        std::optional<cell::Output> previous;
        if (auto node = outputs.extract(cell_id))
            previous = std::move(node.mapped());
        take_over_previous_output(output, std::move(previous));
    }
    finish_command(*this, cell_id, std::move(cell), std::move(output), message, false);
}

void Notebook::execute_prepared_cell()
{
    auto message = prepare_cell();
    if (!message)
        return;
    auto const cell_id = message->cell_id;
    auto const found = cells.find(cell_id);
    if (found == cells.end())
        return;
    auto output = cell::dispatch_cell_input(found->second.input, *message);
    keep_resolved_source(found->second.input, *message);
    auto cell = found->second;
    finish_command(*this, cell_id, std::move(cell), std::move(output), *message, true);
}

void Notebook::set_cell_source(CellId cell_id, std::string text)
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
    auto output = cell::dispatch_cell_input(cell.input, message);
    keep_resolved_source(cell.input, message);
    cells.insert_or_assign(cell_id, std::move(cell));
    if (output.is_error() || !output.completed)
        return;
    cell::take_cell_output(output, message);
    auto previous = set_output(cell_id, std::move(output));
    (void)previous;
}

void Notebook::execute_cells_until(CellId cell_id)
{
    auto const position = position_of(cell_order, cell_id);
    if (!position)
        return;
    run_range(*this, std::vector<CellId>(cell_order.begin(), cell_order.begin() + static_cast<long>(*position) + 1), 0);
}

void Notebook::execute_cells_from(CellId cell_id)
{
    auto const position = position_of(cell_order, cell_id);
    if (!position)
        return;
    run_range(
        *this, std::vector<CellId>(cell_order.begin() + static_cast<long>(*position), cell_order.end()), *position);
}

void Notebook::execute_all_cells()
{
    auto const ids = cell_order;
    {
        RunGuard const guard(*this);
        for (auto const cell_id : ids)
            execute_cell(cell_id);
    }
    run_next_pending(*this, 0);
}

void Notebook::execute_chat_cells()
{
    auto const ids = cell_order;
    for (auto const cell_id : ids) {
        auto const found = cells.find(cell_id);
        if (found != cells.end() && found->second.input.kind() == cell::InputKind::Chat)
            execute_cell(cell_id);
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
    bool const completed = output.completed;
    bool const continues = output.continue_with_next;
    std::optional<cell::Output> previous;
    if (auto node = outputs.extract(cell_id))
        previous = std::move(node.mapped());
    outputs.insert_or_assign(cell_id, std::move(output));

    if (!completed && !continues)
        return previous;
    auto const position = position_of(cell_order, cell_id);
    if (!position)
        return previous;
    if (continues && *position + 1 < cell_order.size()) {
        execute_cells_from(cell_order[*position + 1]);
        return previous;
    }
    if (completed)
        run_next_pending(*this, *position + 1);
    return previous;
}

} // namespace vela_notebook::notebook
