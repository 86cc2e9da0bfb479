/*
 * Builds the editor of a cell's output, a text area above a status bar with preview, copy and save
 * buttons. Typing stays in the text signal until a change event or a shortcut key hands the text
 * to the caller through `on_change`. Saving is a separate signal to the caller, `on_save`, which
 * carries no text. Key handling, the text area and the buttons come from the helpers that the
 * input editor uses too.
 */
#include "vela_engine/view/notebook/editor/cell_output_editor.hpp"

#include "view/notebook/editor/editor_frame.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/workspace.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vela_engine::view::notebook::editor {

using vela_notebook::cell::CellFlag;
using vela_notebook::workspace::Workspace;

namespace lucide = tarn_ui::icon::lucide;

Node CellOutputEditor(Scope& scope, CellOutputEditorProps const& props)
{
    auto clipboard = scope.use_context<Signal<layout::ClipboardHandle>>();
    auto workspace = scope.use_context<Signal<Workspace>>();
    auto const text = props.text.get();

    auto on_change = [on_change = props.on_change](std::string value) { on_change(std::move(value)); };
    // Does not call `on_change`, since `EditCellOutput` answers that by replacing the cell's
    // output, which would be repeated at each keystroke.
    auto on_input = [text_signal = props.text](std::string value) { text_signal.set(std::move(value)); };
    auto on_keydown = [text_signal = props.text, on_change = props.on_change, on_save = props.on_save](Event& event) {
        switch (editor_key(event.keyboard())) {
        case EditorKey::Submit:
            // Stores the text before `on_save`, which `EditCellOutput` answers by locking the
            // cell.
            on_change(text_signal.peek());
            on_save(std::monostate {});
            return;
        case EditorKey::Indent:
            // Hands on the text with the indent already added, so the output does not lag behind
            // the signal.
            on_change(indent_text(text_signal));
            return;
        case EditorKey::Commit:
            on_change(text_signal.peek());
            return;
        case EditorKey::Other:
            return;
        }
    };

    std::vector<Node> actions;
    actions.push_back(
        editor_button("cell-editor.preview", editor_icon<lucide::View>(), [workspace, cell_id = props.cell_id](Event&) {
            // Clears the output's own flag, so an input editor open on the same cell stays open.
            clear_cell_flag(workspace, cell_id, CellFlag::EditingOutput);
        }));
    // Only copying needs text; preview and save stay, so the user can still leave or save an
    // emptied output.
    if (!text.empty()) {
        actions.push_back(editor_button("cell-editor.copy", editor_icon<lucide::Copy>(), [clipboard, text](Event&) {
            copy_editor_text(clipboard, text, "fail to copy cell output to clipboard: ");
        }));
    }
    actions.push_back(editor_button("cell-editor.save", editor_icon<lucide::Save>(),
        [on_save = props.on_save](Event&) { on_save(std::monostate {}); }));

    return Element("div")
        .attribute("class", "editor-container is-prose")
        .child(editor_textarea(text, tarn_ui::TextHandler(std::move(on_change)),
            tarn_ui::TextHandler(std::move(on_input)), tarn_ui::EventHandler(std::move(on_keydown))))
        .child(
            Element("div")
                .attribute("class", "editor-status")
                .child(Element("div")
                           .attribute("class", "editor-status-type")
                           .child(Element("span").child(Node::text("Markdown")).build())
                           .build())
                .child(Element("div").attribute("class", "editor-status-action").children(std::move(actions)).build())
                .build())
        .build();
}

} // namespace vela_engine::view::notebook::editor
