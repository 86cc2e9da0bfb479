#pragma once

#include <functional>

namespace tarn_ui {

/// Runs `work` on the UI thread of the open desktop window, from any thread, after the work posted before it.
/// Returns false, dropping `work`, when no window runs (before the launch or after the loop has ended).
bool post_to_ui(std::function<void()> work);

} // namespace tarn_ui
