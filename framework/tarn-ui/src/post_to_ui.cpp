/*
 * Passes work on to the webview shell and returns its answer.
 */
#include "tarn_ui/post_to_ui.hpp"

#include "platform/webview/shell.hpp"

namespace tarn_ui {

bool post_to_ui(std::function<void()> work)
{
    return platform::webview::post_to_shell(std::move(work));
}

} // namespace tarn_ui
