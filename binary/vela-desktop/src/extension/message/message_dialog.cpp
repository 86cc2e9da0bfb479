/*
 * Shows a message dialog and reduces its answer to yes or no. The dialog's level is mapped to the
 * platform's kind, the request is sent, and the coroutine waits for the answer.
 */
#include <vela_engine/extension/message/message_dialog.hpp>

#include <tarn_core/unreachable.hpp>

#include <utility>

namespace vela_engine::extension::message {

using platform::webview::MessageAnswer;
using platform::webview::MessageKind;

namespace {

    MessageKind message_kind(MessageLevel level)
    {
        switch (level) {
        case MessageLevel::Info:
            return MessageKind::Info;
        case MessageLevel::Warning:
            return MessageKind::Warning;
        case MessageLevel::Error:
            return MessageKind::Error;
        }
        tarn_core::unreachable();
    }

} // namespace

// Closing the dialog without pressing a button counts as a no, so an action that waits for a yes
// does not run.
bool confirms(MessageAnswer answer)
{
    switch (answer) {
    case MessageAnswer::Ok:
    case MessageAnswer::Yes:
        return true;
    case MessageAnswer::Cancel:
    case MessageAnswer::No:
    case MessageAnswer::Closed:
        return false;
    }
    tarn_core::unreachable();
}

platform::reactive::Task<bool> show_message(platform::webview::Desktop& desktop, MessageDialog dialog)
{
    // The dialog is taken by value, so its texts can be moved out. The desktop is only referenced
    // and must live until it has been used here.
    platform::webview::MessageRequest request { message_kind(dialog.level), std::move(dialog.title),
        std::move(dialog.description), dialog.buttons };
    auto answer = desktop.show_message(std::move(request));
    co_return confirms(co_await answer);
}

} // namespace vela_engine::extension::message
