#pragma once

#include <string_view>

namespace platform::webview {

/// For the start-up benchmark: with TARN_STARTUP_PROBE=1 in the environment, prints "startup stage: <stage> <time>
/// ms since the epoch" on standard output the first time each stage is reached; otherwise does nothing. UI thread
/// only.
void report_startup_stage(std::string_view stage);

} // namespace platform::webview
