/*
 * Prints a timed line the first time a stage is reported, and nothing unless the environment
 * variable is exactly "1".
 */
#include "platform/webview/startup_probe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace platform::webview {

void report_startup_stage(std::string_view stage)
{
    static bool const enabled = [] {
        char const* probe = std::getenv("TARN_STARTUP_PROBE");
        return probe && std::string_view(probe) == "1";
    }();
    static std::set<std::string, std::less<>> reported;
    if (!enabled || reported.contains(stage))
        return;
    reported.emplace(stage);
    // Wall-clock time, which other processes on the machine can compare with their own.
    auto const now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
    // The precision bounds the text, as a string_view need not end in a null.
    std::printf(
        "startup stage: %.*s %.3f ms since the epoch\n", static_cast<int>(stage.size()), stage.data(), now.count());
    std::fflush(stdout);
}

} // namespace platform::webview
