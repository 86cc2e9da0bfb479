/*
 * Builds the editor of a cell's input: a text area above a status bar with the type chooser and
 * the action buttons. Typing goes into the text signal, and the handlers in the props carry the
 * text to the caller on a change event, on a shortcut key or, for Markdown, at each input. The
 * type is handled alike, with a local signal for what is shown and `on_type` to tell the caller.
 * While the list of types is open it takes the place of the type button.
 */
#include "vela_engine/view/notebook/editor/cell_input_editor.hpp"

#include "view/notebook/editor/editor_frame.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/icon_text.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vela_engine::view::notebook::editor {

using vela_notebook::cell::CellFlag;
using vela_notebook::cell::CellType;
using vela_notebook::workspace::Workspace;

namespace lucide = tarn_ui::icon::lucide;

namespace {

    // The entries are those suggested for the current text, so they depend on what has been typed.
    // `bold_type` marks the type the cell has now, while `selected` takes the user's choice.
    Node type_list(std::string const& text, CellType bold_type, Signal<bool> const& list_open,
        Signal<CellType> const& selected, reactive::Handler<CellType> const& on_type)
    {
        std::vector<Node> entries;
        for (auto const type : vela_notebook::cell::suggest_cell_types(text)) {
            Element entry("li");
            if (type == bold_type)
                entry.attribute("class", "has-text-weight-bold");
            // Key events start at the focused element and bubble up, so an entry must be able to
            // hold the focus for the list's Escape handler to hear the key.
            entry.attribute("tabindex", "0").attribute("role", "option");
            // Captures copies, since the handler runs after `type_list` has returned. Clicking the
            // type already selected still calls `on_type`.
            entry.on(EventType::Click, [list_open, selected, on_type, type](Event&) {
                list_open.set(false);
                selected.set(type);
                on_type(type);
            });
            entries.push_back(
                entry.child(Element("span").child(Node::text(std::string(cell_type_display_name(type)))).build())
                    .build());
        }
        // Escape closes the list and keeps the type.
        return Element("ul")
            .attribute("class", "editor-status-type")
            .attribute("role", "listbox")
            .on(EventType::KeyDown,
                [list_open](Event& event) {
                    if (event.keyboard().key == "Escape")
                        list_open.set(false);
                })
            .children(std::move(entries))
            .build();
    }

} // namespace

Node CellInputEditor(Scope& scope, CellInputEditorProps const& props)
{
    auto clipboard = scope.use_context<Signal<layout::ClipboardHandle>>();
    auto workspace = scope.use_context<Signal<Workspace>>();
    auto list_open = scope.use_signal(false);
    // The label and the font follow this signal, so a pick shows even before the props carry the
    // new type. The bold entry and the Markdown test below go by the props.
    auto selected = scope.use_signal(props.cell_type);
    // A copy for this render, which the copy button's handler also keeps.
    auto const text = props.text.get();

    auto on_change = [on_change = props.on_change](std::string value) { on_change(std::move(value)); };
    // Markdown reaches the caller at every input. Other types change only the signal here and wait
    // for a change event or a key, so the caller does not handle each keystroke of code.
    auto on_input = [text_signal = props.text, on_change = props.on_change,
                        markdown = props.cell_type == CellType::Markdown](std::string value) {
        // Passes a copy, because `value` is moved into the signal afterwards.
        if (markdown)
            on_change(value);
        text_signal.set(std::move(value));
    };
    auto on_keydown = [text_signal = props.text, on_change = props.on_change, on_run = props.on_run](Event& event) {
        switch (editor_key(event.keyboard())) {
        case EditorKey::Submit:
            // The text must go first: `on_run` carries none, so the other order would run the
            // source from before the latest typing. `peek` reads the signal without subscribing to
            // it.
            on_change(text_signal.peek());
            on_run(std::monostate {});
            return;
        case EditorKey::Indent:
            // `indent_text` has already changed the signal when it returns, so the caller and the
            // text area get the same text.
            on_change(indent_text(text_signal));
            return;
        case EditorKey::Commit:
            on_change(text_signal.peek());
            return;
        case EditorKey::Other:
            return;
        }
    };

    Node type_area;
    if (list_open.read()) {
        type_area = type_list(text, props.cell_type, list_open, selected, props.on_type);
    } else {
        auto label = component(tarn_ui::icon::IconText,
            tarn_ui::icon::IconTextProps::build(Node::fragment({ editor_icon<lucide::SquareEqual>(),
                Element("span").child(Node::text(std::string(cell_type_display_name(selected.read())))).build() })));
        auto button = editor_button("cell-editor.type", std::move(label), [list_open](Event&) { list_open.set(true); });
        type_area = Element("div").attribute("class", "editor-status-type").child(std::move(button)).build();
    }

    std::vector<Node> actions;
    if (props.preview) {
        // Leaves the editor by clearing the flag in the workspace; the text is not touched.
        actions.push_back(editor_button("cell-editor.preview", editor_icon<lucide::View>(),
            [workspace, cell_id = props.cell_id](Event&) { clear_cell_flag(workspace, cell_id, CellFlag::Editing); }));
    }
    // Empty text offers nothing to clear, copy or run, so these three buttons are left out;
    // preview does not depend on the text.
    if (!text.empty()) {
        actions.push_back(editor_button("cell-editor.clear", editor_icon<lucide::Trash2>(),
            [text_signal = props.text](Event&) { text_signal.set(std::string()); }));
        actions.push_back(editor_button("cell-editor.copy", editor_icon<lucide::Copy>(), [clipboard, text](Event&) {
            copy_editor_text(clipboard, text, "fail to copy input source to clipboard: ");
        }));
        actions.push_back(editor_button("cell-editor.run", editor_icon<lucide::CirclePlay>(),
            [on_run = props.on_run](Event&) { on_run(std::monostate {}); }));
    }

    // Prose is written in the page's font, code in the monospace one.
    auto const kind = selected.read();
    // Every type not named here, such as SQL or Schema, counts as code.
    bool const prose = kind == CellType::Markdown || kind == CellType::Chat || kind == CellType::Raw;
    return Element("div")
        .attribute("class", prose ? "editor-container is-prose" : "editor-container")
        .child(editor_textarea(text, tarn_ui::TextHandler(std::move(on_change)),
            tarn_ui::TextHandler(std::move(on_input)), tarn_ui::EventHandler(std::move(on_keydown))))
        .child(
            Element("div")
                .attribute("class", "editor-status")
                .child(std::move(type_area))
                .child(Element("div").attribute("class", "editor-status-action").children(std::move(actions)).build())
                .build())
        .build();
}

} // namespace vela_engine::view::notebook::editor
