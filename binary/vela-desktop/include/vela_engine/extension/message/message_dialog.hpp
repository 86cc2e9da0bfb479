#pragma once

#include <platform/reactive/task.hpp>
#include <platform/webview/desktop.hpp>

#include <cstdint>
#include <string>

namespace vela_engine::extension::message {

enum class MessageLevel : std::uint8_t {
    Info,
    Warning,
    Error,
};

/// One native message box: its caption, its text, the icon of its level and its buttons.
struct MessageDialog {
    std::string title;
    std::string description;
    MessageLevel level { MessageLevel::Info };
    platform::webview::MessageButtons buttons { platform::webview::MessageButtons::OkCancel };
};

/// Whether an answer confirms: OK and Yes do; No, Cancel and a box closed without a choice do not.
[[nodiscard]] bool confirms(platform::webview::MessageAnswer answer);

/// Shows `dialog` and yields whether the user confirmed. The UI keeps running while the box is open, and each call
/// gets its own answer; a box the platform cannot show answers as closed.
platform::reactive::Task<bool> show_message(platform::webview::Desktop& desktop, MessageDialog dialog);

} // namespace vela_engine::extension::message
