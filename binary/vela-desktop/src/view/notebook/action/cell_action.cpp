/*
 * Builds a cell's action strip: a coloured bar with the run time as its tooltip, a fold caret and
 * a dropdown menu. A render derives the colour, the classes and the labels from the flags in the
 * props and from the cell's output, and fills the menu only while it is open. The lock, run and
 * fold handlers keep the workspace signal and the cell's id, so they look the cell up again at the
 * click and change it inside a write of the workspace. Deletion first asks for confirmation in a
 * spawned task.
 */
#include "vela_engine/view/notebook/action/cell_action.hpp"

#include "view/notebook/action/menu_entry.hpp"

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/notebook/action/delete_cell.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <tarn_ui/navigation/dropdown.hpp>

#include <platform/webview/desktop.hpp>

#include <chrono>
#include <cstdio>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::CellFlag;
using vela_notebook::notebook::CellId;
using vela_notebook::notebook::Notebook;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

namespace {

    // Treats the byte as a bit mask, so that one value can carry several flags, such as Completed
    // and Running together.
    bool has_flag(std::uint8_t flags, CellFlag flag)
    {
        return (flags & static_cast<std::uint8_t>(flag)) != 0;
    }

    std::string three_decimals(float value, char const* unit)
    {
        char buffer[64];
        // snprintf returns the length the whole text needs, and that becomes the string's length,
        // so the text must fit the buffer. The largest finite float prints 39 digits, a point and
        // three decimals, which with a unit as short as "ms" stays well under 64.
        auto const length = std::snprintf(buffer, sizeof buffer, "%.3f %s", static_cast<double>(value), unit);
        return std::string(buffer, static_cast<std::size_t>(length));
    }

    // Runs `run` on the notebook that holds the cell, inside one write of the workspace.
    void run_in_notebook(Signal<Workspace> const& workspace, CellId cell_id,
        void (Notebook::*run)(CellId, vela_notebook::cell::EvaluationService&),
        vela_notebook::cell::EvaluationService& evaluations)
    {
        workspace.update([&](Workspace& open) { (open.notebook_of_cell(cell_id).*run)(cell_id, evaluations); });
    }

    void toggle_cell_locked(Signal<Workspace> const& workspace, CellId cell_id)
    {
        workspace.update([&](Workspace& open) {
            auto& notebook = open.notebook_of_cell(cell_id);
            auto const* cell = notebook.find_cell(cell_id);
            // A cell the notebook does not hold ends here, before the notebook is marked modified.
            if (!cell)
                return;
            // Flips the flag as it stands at the click, not as it was when the menu was drawn.
            notebook.set_cell_flag(cell_id, CellFlag::Locked, !cell->has(CellFlag::Locked));
            notebook.set(NotebookFlag::Modified);
        });
    }

    // The menu's entries in their four groups: the history, the lock, the runs and the edits.
    std::vector<Node> cell_menu_items(Scope& scope, CellActionProps const& props, Texts const& label,
        Signal<Workspace> const& workspace, Signal<extension::history::CellHistory> const& cell_history,
        vela_notebook::cell::EvaluationService* evaluations)
    {
        namespace bootstrap = tarn_ui::icon::bootstrap;
        auto const cell_id = props.cell_id;
        bool const locked = has_flag(props.flags, CellFlag::Locked);
        // The click handler made inside outlives this call, so it copies the signal, the id, the
        // method pointer and the service pointer. Only the outer lambda, which is used up within
        // this function, may capture by reference. The service itself must live as long as the
        // entry can be clicked.
        auto const run_entry
            = [&](Node icon, std::string text, void (Notebook::*run)(CellId, vela_notebook::cell::EvaluationService&)) {
                  return menu_entry(std::move(icon), std::move(text), [workspace, cell_id, run, evaluations](Event&) {
                      run_in_notebook(workspace, cell_id, run, *evaluations);
                  });
              };

        std::vector<Node> history;
        // The divider goes with the history entry, so a cell without history has a menu that
        // starts at the lock.
        if (props.has_history) {
            history.push_back(menu_entry(entry_icon<bootstrap::ClockHistory>(), label["cell-action.history"],
                [cell_history, cell_id](Event&) { cell_history.set(extension::history::CellHistory { cell_id }); }));
            history.push_back(menu_divider());
        }
        auto lock = locked ? entry_icon<bootstrap::Unlock>() : entry_icon<bootstrap::Lock>();
        auto lock_entry = menu_entry(std::move(lock), locked ? label["cell-action.unlock"] : label["cell-action.lock"],
            [workspace, cell_id](Event&) { toggle_cell_locked(workspace, cell_id); });
        std::vector<Node> runs;
        // A locked cell gets no run entries, while its lock entry stays so that it can be
        // unlocked.
        if (!locked) {
            runs.push_back(
                run_entry(entry_icon<bootstrap::PlayBtn>(), label["cell-action.run"], &Notebook::execute_cell));
            if (props.index != 0) {
                runs.push_back(run_entry(entry_icon<bootstrap::BoxArrowInDown>(16), label["cell-action.run-from-start"],
                    &Notebook::execute_cells_until));
            }
            // Left out for the last cell: of 5 cells, index 3 gives 4 < 5 and gets the entry,
            // index 4 gives 5 < 5 and does not.
            if (props.index + 1 < props.cell_count) {
                runs.push_back(run_entry(entry_icon<bootstrap::BoxArrowDown>(16), label["cell-action.run-to-end"],
                    &Notebook::execute_cells_from));
            }
        }
        std::vector<Node> edits;
        if (props.editable) {
            // Makes the handler for one position, asking for a new cell of this cell's type. For a
            // cell at index 2, "before" asks for position 2 and "after" for position 3. The
            // callback and the type are copied because the handler runs after this function has
            // returned.
            auto const insert = [on_insert = props.on_insert, cell_type = props.cell_type](std::size_t position) {
                return [on_insert, cell_type, position](Event&) { on_insert(CellInsert { position, cell_type }); };
            };
            edits.push_back(menu_divider());
            edits.push_back(menu_entry(
                entry_icon<bootstrap::ArrowBarUp>(), label["cell-action.insert-before"], insert(props.index)));
            edits.push_back(menu_entry(
                entry_icon<bootstrap::ArrowBarDown>(), label["cell-action.insert-after"], insert(props.index + 1)));
            edits.push_back(menu_divider());
            edits.push_back(menu_entry(entry_icon<bootstrap::XSquare>(), label["cell-action.delete"],
                [&scope, workspace, cell_id, evaluations](Event&) {
                    auto dialog = delete_cell_dialog(extension::default_locale_translator());
                    auto& desktop = platform::webview::use_desktop(scope);
                    // The dialog is moved into the closure and from there into the coroutine's own
                    // parameter, which is why the lambda is mutable. The coroutine holds the
                    // dialog and the signal by value but the desktop and the service by reference,
                    // so those two must live until the task ends.
                    scope.spawn([&desktop, dialog = std::move(dialog), workspace, evaluations, cell_id]() mutable {
                        return confirm_delete_cell(desktop, std::move(dialog), workspace, *evaluations, cell_id);
                    });
                }));
        }
        // A group without entries is still passed as an empty fragment, so the order of the groups
        // does not depend on which of them are filled.
        return { Node::fragment(std::move(history)), std::move(lock_entry), Node::fragment(std::move(runs)),
            Node::fragment(std::move(edits)) };
    }

} // namespace

// A missing output and one that is still arriving both count as 0 seconds, so callers need no case
// of their own for them.
float execution_seconds(vela_notebook::cell::Output const* output)
{
    if (!output || !output->completed)
        return 0.0F;
    // Whole seconds and the rest are converted to float separately: 2.5 s splits into 2 and
    // 500,000,000, giving 2 + 0.5. The divisor is right only while execution_time counts in
    // nanoseconds.
    auto const whole = std::chrono::duration_cast<std::chrono::seconds>(output->execution_time);
    auto const nanoseconds = output->execution_time - whole;
    return static_cast<float>(whole.count()) + static_cast<float>(nanoseconds.count()) / 1'000'000'000.0F;
}

// Seconds are used strictly above one: 1.5 gives "1.500 s", while exactly 1 gives "1000.000 ms"
// and 0.25 gives "250.000 ms".
std::string execution_time_text(float seconds)
{
    if (seconds > 1.0F)
        return three_decimals(seconds, "s");
    return three_decimals(seconds * 1000.0F, "ms");
}

// Picks the text colour by run time, and by flags for short times only. Above 30 seconds it is
// dark grey, and above 3 up to 30 plain grey, so 12 seconds ends at the last return whatever the
// flags are.
std::string_view execution_time_class(float seconds, std::uint8_t cell_flags)
{
    if (seconds > 30.0F)
        return "has-text-grey-dark";
    // A completed cell that runs again is shown as active, one at rest in light grey. This test
    // must precede the next, which takes the remaining short times, among them the 0 seconds of a
    // cell that has no output yet.
    if (seconds <= 3.0F && has_flag(cell_flags, CellFlag::Completed))
        return has_flag(cell_flags, CellFlag::Running) ? "has-text-info" : "has-text-grey-light";
    if (seconds <= 3.0F)
        return "has-text-info";
    return "has-text-grey";
}

Node CellAction(Scope& scope, CellActionProps const& props)
{
    namespace bootstrap = tarn_ui::icon::bootstrap;
    auto cell_history = layout::use_signal<extension::history::CellHistory>(scope);
    auto workspace = layout::use_signal<Workspace>(scope);
    auto* evaluations = &layout::use_evaluations(scope);

    auto const& open = layout::read_for_cell(layout::use_cell_revisions(scope), workspace, props.cell_id, true);
    auto const* output = open.find_output(props.cell_id);
    auto const seconds = execution_seconds(output);
    auto const colour = execution_time_class(seconds, props.flags);
    // Waiting in a range run, or its output still arriving. A waiting cell's strip stays still: a run of many cells
    // keeps most of them waiting, and a page that animates a strip repaints the whole view at every frame.
    bool const arriving = output && !output->completed;
    // Arriving output takes precedence over the Running flag, so the two states exclude each other
    // and running covers both.
    bool const waiting = has_flag(props.flags, CellFlag::Running) && !arriving;
    bool const running = waiting || arriving;
    auto menu_open = scope.use_signal(false);

    auto duration = TARN_MUST(view::localize(
        "cell-action.duration", tarn_core::i18n::Arguments { { "execution-time", execution_time_text(seconds) } }));
    auto const labels = TARN_MUST(
        Texts::translate({ "cell-action.title", "cell-action.fold", "cell-action.unfold", "cell-action.history",
            "cell-action.lock", "cell-action.unlock", "cell-action.run", "cell-action.run-from-start",
            "cell-action.run-to-end", "cell-action.insert-before", "cell-action.insert-after", "cell-action.delete" }));
    auto const& label = labels;

    auto const cell_id = props.cell_id;
    bool const folded = has_flag(props.flags, CellFlag::Folded);
    // A closed menu is its trigger alone: the entries and their icons are built while the menu is open.
    std::vector<Node> items;
    if (menu_open.read())
        items = cell_menu_items(scope, props, label, workspace, cell_history, evaluations);

    // The trigger click opens the menu rather than flipping it: a pointer has already opened it on
    // entering, and a flip would close it again. A click on an entry closes it, as do leaving and
    // the close event.
    auto dropdown = tarn_ui::navigation::DropdownProps { .active = menu_open.read(),
        .trigger_class = tarn_ui::Class::from_text("dropdown-trigger cell-dropdown"),
        .align = "right",
        .title = label["cell-action.title"],
        .trigger = entry_icon<bootstrap::ThreeDots>(),
        .items = std::move(items),
        .on_mouse_enter = tarn_ui::EventHandler([menu_open](Event&) { menu_open.set(true); }),
        .on_mouse_leave = tarn_ui::EventHandler([menu_open](Event&) { menu_open.set(false); }),
        .on_trigger_click = tarn_ui::EventHandler([menu_open](Event&) { menu_open.set(true); }),
        .on_content_click = tarn_ui::EventHandler([menu_open](Event&) { menu_open.set(false); }),
        .on_close = tarn_ui::EventHandler([menu_open](Event&) { menu_open.set(false); }) };

    auto caret = folded ? entry_icon<bootstrap::CaretRightFill>() : entry_icon<bootstrap::CaretUpFill>();
    auto spacing = Element("div").attribute("class", "cell-spacing");
    auto toggle = Element("div").attribute("class", "cell-toggle");
    // Without the Completed flag there is no finished run to time, so the strip gets no tooltip.
    if (has_flag(props.flags, CellFlag::Completed))
        spacing.attribute("title", std::move(duration));
    toggle.attribute("title", folded ? label["cell-action.unfold"] : label["cell-action.fold"]);
    // A notebook that may not change shows the strip and the caret but does not fold from them.
    if (props.editable) {
        // Both elements fold on a click, but only the caret gets a tab stop and the button role,
        // so the keyboard meets the control once.
        auto const fold = [workspace, cell_id](Event&) { toggle_cell_folded(workspace, cell_id); };
        spacing.on(EventType::Click, fold);
        toggle.attribute("tabindex", "0").attribute("role", "button").on(EventType::Click, fold);
    }
    toggle.child(std::move(caret));

    // A waiting cell carries both state classes, as in "cell-action has-text-info is-running
    // is-waiting"; one whose output is arriving carries only "is-running".
    return Element("div")
        .attribute("class",
            "cell-action " + std::string(colour) + (running ? " is-running" : "") + (waiting ? " is-waiting" : ""))
        .child(component(tarn_ui::navigation::Dropdown, std::move(dropdown)))
        .child(spacing.build())
        .child(toggle.build())
        .build();
}

} // namespace vela_engine::view::notebook::action
