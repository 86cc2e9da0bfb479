#pragma once

#include <string>

namespace vela_engine::extension::init {

/// The title of the application's window.
[[nodiscard]] std::string app_title();

} // namespace vela_engine::extension::init
