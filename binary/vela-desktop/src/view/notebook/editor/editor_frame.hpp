#pragma once

#include <vela_engine/view/layout/contexts.hpp>

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/form/input.hpp>

#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <platform/reactive/event.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/signal.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The parts the input and output editors share: the text area with its keys, the buttons, and the handlers that
// close an editor or copy its text.
namespace vela_engine::view::notebook::editor {

/// What the text area does with a key: Shift+Enter submits (run or save), Tab indents, Ctrl+S hands the text to the
/// editor's parent before the window's save hears the key (what is saved is what the user sees), any other key keeps
/// its default.
enum class EditorKey {
    Submit,
    Indent,
    Commit,
    Other,
};

[[nodiscard]] EditorKey editor_key(platform::reactive::KeyboardData const& key);

/// The chords whose default the page cancels: Shift+Enter and Tab with any modifiers.
[[nodiscard]] std::vector<platform::reactive::KeyChord> editor_prevented_keys();

/// A plain button with a translated title around a 16-pixel icon; `title_key` is a shipped key.
[[nodiscard]] platform::reactive::Node editor_button(std::string_view title_key, platform::reactive::Node icon,
    std::function<void(platform::reactive::Event&)> on_click);

/// A 16-pixel icon of `Shape` with its size inline, as the editors draw them.
template<typename Shape> platform::reactive::Node editor_icon();

/// The text area of an editor, with the rows of `text` and the given handlers.
[[nodiscard]] platform::reactive::Node editor_textarea(std::string const& text, tarn_ui::TextHandler on_change,
    tarn_ui::TextHandler on_input, tarn_ui::EventHandler on_keydown);

/// Clears `flag` of the cell in the notebook that holds it now; a cell that is gone changes nothing.
void clear_cell_flag(platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    tarn_core::uuid::Uuid cell_id, vela_notebook::cell::CellFlag flag);

/// Puts `text` on the clipboard as plain text, logging `failure` and the clipboard's error when it refuses.
void copy_editor_text(platform::reactive::Signal<layout::ClipboardHandle> const& clipboard, std::string const& text,
    std::string_view failure);

/// Appends the four spaces of an indent to the end of `text` (wherever the caret is) and returns the new text.
std::string indent_text(platform::reactive::Signal<std::string> const& text);

} // namespace vela_engine::view::notebook::editor

#include <tarn_ui/icon/svg_icon.hpp>

namespace vela_engine::view::notebook::editor {

template<typename Shape> platform::reactive::Node editor_icon()
{
    return platform::reactive::component(
        &tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps { .width = 16, .inline_size = true });
}

} // namespace vela_engine::view::notebook::editor
