#pragma once

namespace platform::webview {

/// Makes the web views pass their buffers to the window through shared memory, once per process; a value the user
/// set stands. It sets an environment variable: call it before the first web view, best before other threads start.
void share_buffers_in_memory();

} // namespace platform::webview
