#pragma once

#include <cstdint>

namespace tarn_ui {

/// The window's light or dark mode, as the views choose their colours by it.
enum class ThemeMode : std::uint8_t {
    Dark,
    Light,
    Unspecified,
};

} // namespace tarn_ui
