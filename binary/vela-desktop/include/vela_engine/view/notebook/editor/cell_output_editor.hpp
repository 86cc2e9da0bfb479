#pragma once

#include <tarn_core/uuid.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <string>
#include <variant>

namespace vela_engine::view::notebook::editor {

struct CellOutputEditorProps {
    /// The output text being edited, owned by the parent.
    platform::reactive::Signal<std::string> text;
    platform::reactive::Handler<std::string> on_change;
    platform::reactive::Handler<std::monostate> on_save;
    tarn_core::uuid::Uuid cell_id;
};

/// The editor of a cell output's raw text: the input editor's frame without a type list ("Markdown" throughout),
/// with preview, copy and save buttons. Typing alone reports nothing; change events, Tab and Shift+Enter report the
/// text, and Shift+Enter then asks to save.
platform::reactive::Node CellOutputEditor(platform::reactive::Scope& scope, CellOutputEditorProps const& props);

} // namespace vela_engine::view::notebook::editor
