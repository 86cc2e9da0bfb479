/*
 * Holds what the input and output editors share: the text area and its height, the meaning of
 * keys, the buttons, and the actions on the workspace and the clipboard. The functions keep no
 * state of their own and work on the signals they are given. `editor_key` decides what a key does,
 * while `editor_prevented_keys` lists the chords whose default action the text area cancels, so a
 * change to one may need a change to the other.
 */
#include "view/notebook/editor/editor_frame.hpp"

#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/notebook/editor/cell_input_editor.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/clipboard.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <algorithm>
#include <array>

namespace vela_engine::view::notebook::editor {

std::int64_t editor_row_count(std::string_view text)
{
    // One row per line and one spare: "a\nb\nc" has two line breaks and gives 4.
    auto const line_term = text.empty() ? std::int64_t { 2 } : std::ranges::count(text, '\n') + 2;
    // Makes room for long lines that wrap, at one row per 100 bytes begun and at most 20: 250
    // bytes give 3, 5000 give 20. Text with many line breaks can still go beyond 20 through
    // `line_term`.
    auto const length_term = std::min<std::int64_t>(20, static_cast<std::int64_t>((text.size() + 99) / 100));
    return std::max({ std::int64_t { 3 }, static_cast<std::int64_t>(line_term), length_term });
}

EditorKey editor_key(reactive::KeyboardData const& key)
{
    // Compared by name alone, so Shift+Tab indents as well.
    if (key.key == "Tab")
        return EditorKey::Indent;
    if (key.matches(reactive::KeyChord { "Enter", reactive::Modifiers { .shift = true } }))
        return EditorKey::Submit;
    if (key.matches(reactive::KeyChord { "s", reactive::Modifiers { .ctrl = true } }))
        return EditorKey::Commit;
    return EditorKey::Other;
}

std::vector<reactive::KeyChord> editor_prevented_keys()
{
    // Tab indents whatever modifiers are held, so each of the sixteen combinations is cancelled.
    std::vector<reactive::KeyChord> chords { reactive::KeyChord { "Enter", reactive::Modifiers { .shift = true } } };
    // Each bit stands for one modifier: 9 is alt with shift, and 0 is Tab alone.
    for (unsigned bits = 0; bits < 16; ++bits)
        chords.push_back(reactive::KeyChord { "Tab",
            reactive::Modifiers {
                .alt = (bits & 1) != 0, .ctrl = (bits & 2) != 0, .meta = (bits & 4) != 0, .shift = (bits & 8) != 0 } });
    return chords;
}

Node editor_button(std::string_view title_key, Node icon, std::function<void(Event&)> on_click)
{
    // `title_key` must name an existing text, as a failed lookup has no fallback here.
    auto title = TARN_MUST(view::localize(title_key));
    return Element("button")
        .attribute("title", std::move(title))
        .on(EventType::Click, std::move(on_click))
        .child(std::move(icon))
        .build();
}

Node editor_textarea(std::string const& text, tarn_ui::TextHandler on_change, tarn_ui::TextHandler on_input,
    tarn_ui::EventHandler on_keydown)
{
    auto props = tarn_ui::form::TextareaProps { .class_list = tarn_ui::Class::from_text("textarea editor-textarea"),
        .value = text,
        .auto_focus = true,
        .on_change = std::move(on_change),
        .on_input = std::move(on_input),
        .on_keydown = std::move(on_keydown),
        .prevented_keys = editor_prevented_keys() };
    // Counted from the text given for this render, so the height follows the text when the editor
    // renders again.
    props.rows(editor_row_count(text));
    return component(tarn_ui::form::Textarea, std::move(props));
}

void clear_cell_flag(Signal<vela_notebook::workspace::Workspace> const& workspace, tarn_core::uuid::Uuid cell_id,
    vela_notebook::cell::CellFlag flag)
{
    workspace.update([&](vela_notebook::workspace::Workspace& open) {
        open.notebook_of_cell(cell_id).set_cell_flag(cell_id, flag, false);
    });
}

void copy_editor_text(
    Signal<layout::ClipboardHandle> const& clipboard, std::string const& text, std::string_view failure)
{
    // Carries the result out of the update, so that the failure notice is raised after the
    // clipboard signal has been released.
    vela_notebook::Result<void> copied;
    clipboard.update([&](layout::ClipboardHandle& handle) { copied = handle->set_text(text); });
    if (copied.is_error())
        layout::show_failure(editor_target, std::string(failure).append(copied.error().to_string()));
}

std::string indent_text(Signal<std::string> const& text)
{
    // The update comes before the peek, so the returned copy includes the four added spaces.
    text.update([](std::string& value) { value.append("    "); });
    return text.peek();
}

} // namespace vela_engine::view::notebook::editor
