#pragma once

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/message/message_dialog.hpp>

#include <vela_notebook/notebook/notebook.hpp>

#include <platform/reactive/task.hpp>
#include <platform/webview/desktop.hpp>

#include <cstdint>
#include <functional>

namespace vela_engine::extension::message {

/// The confirmation before clearing a notebook: translated title and description (empty when they do not
/// translate), warning level, OK and Cancel.
[[nodiscard]] MessageDialog clear_all_dialog(KeptTranslations::Translate const& translate);

/// Whether clearing `notebook` asks first: it has cells and is modified or evaluating.
[[nodiscard]] bool clear_all_asks_first(vela_notebook::notebook::Notebook const& notebook);

enum class ClearAll : std::uint8_t {
    /// The notebook was reset at once.
    Done,
    /// Nothing changed: the caller starts `confirm_clear_all`.
    NeedsConfirmation,
};

/// Resets `notebook` at once unless clearing it asks first.
ClearAll clear_all_or_ask(vela_notebook::notebook::Notebook& notebook);

/// Shows `dialog` and, when the user confirms, calls `reset_active_notebook`, which resets the notebook that is
/// active then (the user may have switched while the box was open).
platform::reactive::Task<void> confirm_clear_all(
    platform::webview::Desktop& desktop, MessageDialog dialog, std::function<void()> reset_active_notebook);

} // namespace vela_engine::extension::message
