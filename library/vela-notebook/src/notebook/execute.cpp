// Running cells: single runs, range runs with their pending cells, storing outputs, and source edits that evaluate
// Markdown and Typst cells at once.

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <algorithm>
#include <utility>

namespace vela_notebook::notebook {

namespace {

    // Marks a cell waiting for its turn in the chain, and also the awaited cell that a held range
    // waits for. Whether a run is still under way is read from `completed` of the output, not from
    // this flag.
    constexpr auto pending = cell::CellFlag::Running;

    // How a cell is run: on which service, and whether a range run is going through the notebook's cells. While
    // one is, storing an output does not start pending cells (the range reaches them itself); the range starts them
    // once it has gone through its cells.
    struct Run {
        cell::EvaluationService& service;
        bool in_range { false };
    };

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
        // A dict with `image/png` renders as HTML of its own; one with `text/plain`, or with a
        // type that does not parse, does not.
        auto const mime = media::Mime::parse(mime_text->as_string());
        return !mime.is_error() && mime.value().type() != "text";
    }

    // Copied rather than moved, because the message is still needed when the output is finished.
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
        // Keeping `raw_text` lets an `rlo` command below still find code to run while this cell is
        // running.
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

} // namespace

// Runs cells on the notebook's private state: a running cell is out of `m_cells` while its parameters are resolved.
struct Notebook::Execution {
    // Tells a range run which cells to execute in place; the others are marked and left to the
    // chain.
    static bool is_ready(Notebook const& notebook, CellId cell_id)
    {
        auto const cell = notebook.m_cells.find(cell_id);
        if (cell == notebook.m_cells.end())
            return false;
        return cell->second.has(cell::CellFlag::Completed) && !cell->second.has(pending);
    }

    // Runs the first pending cell at or after `start` unless a pending cell before it is still running; the cell's
    // completed output continues the chain.
    static void run_next_pending(Notebook& notebook, std::size_t start, Run run)
    {
        // A range run starts the chain itself at its end, and without any marks the scan would
        // find nothing.
        if (run.in_range || !notebook.m_running_marks.possible)
            return;
        for (auto index = start; index < notebook.m_cell_order.size(); ++index) {
            auto const cell_id = notebook.m_cell_order[index];
            // Read through the const map, so that the cells passed by are not taken for changed ones.
            auto const& cells = std::as_const(notebook.m_cells);
            auto const cell = cells.find(cell_id);
            if (cell == cells.end() || !cell->second.has(pending))
                continue;
            // A locked cell is not run, so its mark must go: left in place, it would keep
            // `runs_settled` from ever reporting true.
            if (cell->second.has(cell::CellFlag::Locked)) {
                notebook.m_cells.at(cell_id).clear(pending);
                continue;
            }
            auto const output = std::as_const(notebook.m_outputs).find(cell_id);
            // This cell is already under way. When its completed output is stored, the chain
            // resumes at the position after it, so starting a later cell now would break the
            // order.
            if (output != notebook.m_outputs.end() && !output->second.completed)
                return;
            notebook.m_cells.at(cell_id).clear(pending);
            // A cell that completes at once nests: storing its output calls this function again
            // for the next position. That is why one cell is started here and the loop then ends.
            execute(notebook, cell_id, run);
            return;
        }
        // Only a scan from the top proves that no mark is left; one that started at position 3
        // says nothing about positions 0 to 2.
        if (start == 0)
            notebook.m_running_marks.possible = false;
    }

    // Common end of a run, for a cell taken out of the map (`in_map` false) or still in it. The
    // cell is passed by value because a command may reset the notebook, which would take the entry
    // in the map with it.
    static void finish_command(Notebook& notebook, CellId cell_id, cell::Cell cell, cell::Output output,
        cell::CellMessage& message, bool in_map, Run run)
    {
        // Must be asked before `apply_command`, which consumes the output.
        bool const clears = cell.input.kind() == cell::InputKind::Command && is_clear_action(output);
        if (cell.input.kind() == cell::InputKind::Command)
            output = notebook.apply_command(cell_id, std::move(output), run.service);
        cell::take_cell_output(output, message);
        if (clears) {
            // A cleared notebook keeps nothing, not even the command that cleared it.
            notebook.m_cells.erase(cell_id);
            notebook.set(NotebookFlag::Modified);
            return;
        }
        // The cell has to be back before the output is stored, since `set_output` updates flags
        // only on a cell it finds in the map.
        if (!in_map)
            notebook.m_cells.insert_or_assign(cell_id, std::move(cell));
        store_output(notebook, cell_id, std::move(output), run);
    }

    // The cells of a run from `from` on wait for the awaited cell at `from`: all are pending, so that the chain goes on
    // as the awaited cell's output arrives.
    static void hold_for(Notebook& notebook, std::vector<CellId> const& ids, std::size_t from)
    {
        // Starts with the awaited cell itself, so that a scan stops at its incomplete output. With
        // cells a, b, c and b awaited, b and c are marked; b's completed output clears b's mark
        // and starts c.
        for (auto index = from; index < ids.size(); ++index) {
            if (auto const cell = notebook.m_cells.find(ids[index]); cell != notebook.m_cells.end()) {
                cell->second.set(pending);
                notebook.m_running_marks.possible = true;
            }
        }
    }

    // Cells completed earlier run again in place, the others are marked, and the chain starts
    // after the loop. With a and c completed and b new, a and c run first and b follows from the
    // chain, unless a is awaited: then all three are held and run in order.
    static void run_range(
        Notebook& notebook, std::vector<CellId> ids, std::size_t start, cell::EvaluationService& service)
    {
        Run const in_range { service, true };
        for (std::size_t index = 0; index < ids.size(); ++index) {
            auto const cell_id = ids[index];
            bool const present = notebook.position_of(cell_id) && notebook.m_cells.contains(cell_id);
            if (!present || is_ready(notebook, cell_id)) {
                if (execute(notebook, cell_id, in_range)) {
                    hold_for(notebook, ids, index);
                    break;
                }
                continue;
            }
            notebook.m_cells.at(cell_id).set(pending);
            notebook.m_running_marks.possible = true;
        }
        // A `clear` command in the range can empty the order. The bound then makes the start 0, so
        // the scan also resets `possible`. The new `Run` lifts the range mode, without which
        // nothing would start.
        run_next_pending(notebook, std::min(start, notebook.m_cell_order.size()), Run { service });
    }

    // True when the cell's output is on its way from a worker of an awaited kind.
    static bool execute(Notebook& notebook, CellId cell_id, Run run)
    {
        auto const found = notebook.m_cells.find(cell_id);
        if (found == notebook.m_cells.end() || found->second.has(cell::CellFlag::Locked))
            return false;
        auto cell = std::move(notebook.m_cells.extract(found).mapped());
        cell.clear(cell::CellFlag::Editing);
        auto message = notebook.resolve_cell(cell_id, cell.input);
        auto output = run.service.dispatch(notebook.notebook_id, cell.input, message);
        keep_resolved_source(cell.input, message);
        // Worked out before the cell and output are moved away. An incomplete output of a kind
        // that is not awaited gives false, and the range goes on without waiting for it.
        bool const awaited = !output.completed
            && run.service.registry().entry(cell.input.kind()).evaluation == cell::Evaluation::Awaited;
        // Only a placeholder takes over old data; a completed output replaces the previous one
        // entirely.
        if (!output.completed) {
            std::optional<cell::Output> previous;
            if (auto node = notebook.m_outputs.extract(cell_id))
                previous = std::move(node.mapped());
            take_over_previous_output(output, std::move(previous));
        }
        finish_command(notebook, cell_id, std::move(cell), std::move(output), message, false, run);
        return awaited;
    }

    // Results that are ready at once and results arriving through the channel both pass here, so
    // the chain advances in the same way for either.
    static void store_output(Notebook& notebook, CellId cell_id, cell::Output output, Run run)
    {
        // Both flags are read now because the output is moved on the next step.
        bool const completed = output.completed;
        bool const continues = output.continue_with_next;
        auto previous = notebook.set_output(cell_id, std::move(output));
        (void)previous;
        if (!completed && !continues)
            return;
        auto const position = notebook.position_of(cell_id);
        if (!position)
            return;
        // The new range covers every cell below and starts its own chain, hence the return. It
        // begins even when `run` is inside a range, as only the service is handed on. For the last
        // cell nothing follows, and the `completed` check decides.
        if (continues && *position + 1 < notebook.m_cell_order.size()) {
            notebook.execute_cells_from(notebook.m_cell_order[*position + 1], run.service);
            return;
        }
        if (completed)
            run_next_pending(notebook, *position + 1, run);
    }
};

void Notebook::execute_cell(CellId cell_id, cell::EvaluationService& service)
{
    (void)Execution::execute(*this, cell_id, Run { service });
}

void Notebook::execute_prepared_cell(cell::EvaluationService& service)
{
    auto message = prepare_cell();
    if (!message)
        return;
    auto const cell_id = message->cell_id;
    auto const found = m_cells.find(cell_id);
    if (found == m_cells.end())
        return;
    auto output = service.dispatch(notebook_id, found->second.input, *message);
    keep_resolved_source(found->second.input, *message);
    // A copy, because the cell stays in the map here and a `clear` command would destroy the
    // original during `finish_command`.
    auto cell = found->second;
    Execution::finish_command(*this, cell_id, std::move(cell), std::move(output), *message, true, Run { service });
}

// Replaces the text in whichever field the input kind keeps it, along with the flags derived from
// it. An unknown id changes nothing.
void Notebook::set_cell_source(CellId cell_id, std::string text, cell::EvaluationService& service)
{
    auto const found = m_cells.find(cell_id);
    if (found == m_cells.end())
        return;
    std::visit(
        [&text](auto& input) {
            using Input = std::decay_t<decltype(input)>;
            if constexpr (std::is_same_v<Input, cell::FileInput>) {
                // `file:notes.txt` and `notes.txt` both set `resolve`, an absolute path clears it.
                // The flag is derived first, since the move leaves `text` unspecified.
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
    auto cell = std::move(m_cells.extract(found).mapped());
    auto message = resolve_cell(cell_id, cell.input);
    auto output = service.dispatch(notebook_id, cell.input, message);
    keep_resolved_source(cell.input, message);
    // Put back before the check below, so that the edit is kept even when evaluation fails.
    m_cells.insert_or_assign(cell_id, std::move(cell));
    // The cell keeps its previous output when the new text fails or is not ready at once.
    if (output.is_error() || !output.completed)
        return;
    cell::take_cell_output(output, message);
    Execution::store_output(*this, cell_id, std::move(output), Run { service });
}

void Notebook::execute_cells_until(CellId cell_id, cell::EvaluationService& service)
{
    auto const position = position_of(cell_id);
    if (!position)
        return;
    // The added one includes the cell itself: position 2 gives the three ids at positions 0 to 2.
    Execution::run_range(*this,
        std::vector<CellId>(m_cell_order.begin(), m_cell_order.begin() + static_cast<long>(*position) + 1), 0, service);
}

void Notebook::execute_cells_from(CellId cell_id, cell::EvaluationService& service)
{
    auto const position = position_of(cell_id);
    if (!position)
        return;
    // Starting the chain at this position leaves pending cells above it alone.
    Execution::run_range(*this,
        std::vector<CellId>(m_cell_order.begin() + static_cast<long>(*position), m_cell_order.end()), *position,
        service);
}

// Unlike `run_range`, executes cells in order whether or not they completed before. The first
// awaited one stops the loop and is held with all after it.
void Notebook::execute_all_cells(cell::EvaluationService& service)
{
    auto const ids = m_cell_order.ids();
    for (std::size_t index = 0; index < ids.size(); ++index) {
        if (Execution::execute(*this, ids[index], Run { service, true })) {
            Execution::hold_for(*this, ids, index);
            break;
        }
    }
    Execution::run_next_pending(*this, 0, Run { service });
}

// Runs in range mode, so no pending cell starts from here; `start_pending_cells` does that later.
// True tells the caller that the output is still to come from an awaited worker.
bool Notebook::execute_cell_in_order(CellId cell_id, cell::EvaluationService& service)
{
    return Execution::execute(*this, cell_id, Run { service, true });
}

void Notebook::start_pending_cells(cell::EvaluationService& service)
{
    Execution::run_next_pending(*this, 0, Run { service });
}

void Notebook::execute_chat_cells(cell::EvaluationService& service)
{
    auto const ids = m_cell_order.ids();
    for (auto const cell_id : ids) {
        // Looked up anew for each id, because an earlier run may have removed cells.
        auto const found = m_cells.find(cell_id);
        if (found != m_cells.end() && found->second.input.kind() == cell::InputKind::Chat)
            Execution::execute(*this, cell_id, Run { service });
    }
}

// Gives back the output it replaces. For an id outside the order it stores nothing.
std::optional<cell::Output> Notebook::set_output(CellId cell_id, cell::Output output)
{
    // A running cell is out of `m_cells` but keeps its place in the order.
    if (!position_of(cell_id))
        return std::nullopt;
    set(NotebookFlag::Modified);
    if (auto const found = m_cells.find(cell_id); found != m_cells.end()) {
        auto& cell = found->second;
        // Completion clears the pending mark, which lets the chain pass this cell. An incomplete
        // output leaves the mark, so a held awaited cell goes on blocking those after it.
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
    if (auto node = m_outputs.extract(cell_id))
        previous = std::move(node.mapped());
    // Has to see the output before it is moved into the map.
    note_output(cell_id, output);
    m_outputs.insert_or_assign(cell_id, std::move(output));
    return previous;
}

// Unlike the overload without a service, this also resumes the chain or runs the cells below when
// the output asks for it.
void Notebook::set_output(CellId cell_id, cell::Output output, cell::EvaluationService& service)
{
    Execution::store_output(*this, cell_id, std::move(output), Run { service });
}

} // namespace vela_notebook::notebook
