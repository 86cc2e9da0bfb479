/*
 * Renders a cell's input in one of three forms: plain HTML when the block is not editable, an
 * editor while it is being edited, and otherwise HTML that opens the editor on a double click. The
 * workspace and the shared context menu come from the layout as signals, while the text being
 * typed and the open state of this block's menu belong to the block. Edits travel from the editor
 * through the handlers made here into the workspace signal, and from there to the notebook that
 * holds the cell.
 */
#include "vela_engine/view/notebook/block/input_block.hpp"

#include "view/notebook/block/block_menu.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/notebook/action/input_action_menu.hpp>
#include <vela_engine/view/notebook/editor/cell_input_editor.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/notebook/highlighted_source.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/workspace.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace vela_engine::view::notebook::block {

using vela_notebook::cell::CellType;
using vela_notebook::cell::EvaluationService;
using vela_notebook::notebook::Notebook;
using vela_notebook::workspace::Workspace;

namespace {

    // Runs `change` on the notebook that holds `cell_id` now, with the workspace held for writing meanwhile.
    template<typename Change>
    void change_cell_notebook(Signal<Workspace> const& workspace, tarn_core::uuid::Uuid cell_id, Change change)
    {
        // The lookup happens inside the update at each call, so no handler keeps a reference to a
        // notebook from an earlier render.
        workspace.update([&](Workspace& open) { change(open.notebook_of_cell(cell_id)); });
    }

    editor::CellInputEditorProps editor_props(Signal<Workspace> const& workspace, EvaluationService& evaluations,
        Signal<std::string> const& source_text, InputBlockProps const& props)
    {
        auto const cell_id = props.cell_id;
        // The handlers run after this function has returned and hold the service by pointer, so
        // the service must outlive the editor.
        auto* service = &evaluations;
        return editor::CellInputEditorProps { .text = source_text,
            .on_change = reactive::Handler<std::string>([workspace, cell_id, service](std::string text) {
                change_cell_notebook(workspace, cell_id,
                    [&](Notebook& notebook) { notebook.set_cell_source(cell_id, std::move(text), *service); });
            }),
            .on_type = reactive::Handler<CellType>([workspace, cell_id](CellType type) {
                change_cell_notebook(
                    workspace, cell_id, [&](Notebook& notebook) { notebook.set_cell_type(cell_id, type); });
            }),
            .on_run = reactive::Handler<std::monostate>([workspace, cell_id, service](std::monostate) {
                // No text is passed along: the run works on the source that `on_change` has stored
                // in the notebook, so a caller with newer text calls `on_change` first.
                change_cell_notebook(
                    workspace, cell_id, [&](Notebook& notebook) { notebook.execute_cell(cell_id, *service); });
            }),
            .cell_type = props.cell_type,
            .preview = true,
            .cell_id = cell_id };
    }

} // namespace

Node InputBlock(Scope& scope, InputBlockProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto source_text = scope.use_signal(props.source);
    auto context_menu = layout::use_signal<tarn_ui::navigation::ContextMenu>(scope);
    auto show_menu = scope.use_signal(false);
    auto& evaluations = layout::use_evaluations(scope);

    // Nothing is coloured while the editor is open; what shows of a schema has its secrets masked.
    bool const colour = !props.editable || !props.editing;
    // Called even when there is nothing to colour, with an empty syntax, so that the same hooks
    // run in the same order at every render.
    auto coloured = use_highlighted_source(scope, colour ? std::string_view(props.syntax) : std::string_view(),
        highlighted_text(props.cell_type, props.source));
    // Without a coloured result the block shows the HTML from its props, so the source is never
    // held back by the highlighter.
    auto html = coloured ? std::move(*coloured) : props.html;

    auto const& shared = context_menu.read();
    // Comes before `show_menu` is read below: the silent write asks for no further render, so this
    // one must already see the menu as closed.
    follow_shared_menu(shared, show_menu);

    auto menu = Node::placeholder();
    if (show_menu.read()) {
        menu = menu_box("input-action", shared,
            component(action::InputActionMenu,
                action::InputActionMenuProps {
                    .editable = props.editable, .cell_id = props.cell_id, .cell_flags = props.flags }));
    }

    // Moved into whichever HTML branch runs. The editor branch does not attach it, so a right
    // click in the editor does not open this menu.
    auto on_context_menu = [context_menu, show_menu](Event& event) { open_block_menu(context_menu, show_menu, event); };
    Node body;
    // Tested before `editing`, so a block that is not editable stays HTML even with `editing` set,
    // and gets no double click handler.
    if (!props.editable) {
        body = Element("div")
                   .attribute("class", "input-block")
                   .inner_html(html)
                   .on(EventType::ContextMenu, std::move(on_context_menu), reactive::PreventDefault::Yes)
                   .build();
    } else if (props.editing) {
        body = Element("div")
                   .attribute("class", "input-block")
                   .child(component(editor::CellInputEditor, editor_props(workspace, evaluations, source_text, props)))
                   .build();
    } else {
        auto title = TARN_MUST(view::localize("input-block.edit"));
        body = Element("div")
                   .attribute("class", "input-block")
                   .style("cursor", "pointer")
                   .attribute("title", std::move(title))
                   .on(EventType::DoubleClick,
                       [workspace, cell_id = props.cell_id](Event&) { action::open_input_editor(workspace, cell_id); })
                   .inner_html(html)
                   .on(EventType::ContextMenu, std::move(on_context_menu), reactive::PreventDefault::Yes)
                   .build();
    }
    // The menu is a sibling of the block, not a child, so a double click inside it does not bubble
    // to the block's handler and open the editor.
    return Node::fragment({ std::move(menu), std::move(body) });
}

} // namespace vela_engine::view::notebook::block
