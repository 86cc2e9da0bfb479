#pragma once

#include <vela_notebook/cell/cell_type.hpp>

#include <tarn_core/uuid.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace vela_engine::view::notebook::editor {

/// The target of the editors' log events.
constexpr std::string_view editor_target = "vela_engine::view::notebook::editor";

/// The rows of an editor's text area: at least 3, the line count plus one, or one row per 100 bytes up to 20.
[[nodiscard]] std::int64_t editor_row_count(std::string_view text);

struct CellInputEditorProps {
    /// The text being edited, owned by the parent; the editor writes it as the user types.
    platform::reactive::Signal<std::string> text;
    platform::reactive::Handler<std::string> on_change;
    platform::reactive::Handler<vela_notebook::cell::CellType> on_type;
    platform::reactive::Handler<std::monostate> on_run;
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    /// Shows the preview button, which closes the editor of `cell_id`.
    bool preview { false };
    tarn_core::uuid::Uuid cell_id;
};

/// The editor of a cell's source: a text area sized to its text, a type list fed by the type suggestions, and the
/// preview, clear, copy and run buttons. Reports the text on change events, on every input of a Markdown cell, on
/// Tab and on Shift+Enter (which then asks to run).
platform::reactive::Node CellInputEditor(platform::reactive::Scope& scope, CellInputEditorProps const& props);

} // namespace vela_engine::view::notebook::editor
