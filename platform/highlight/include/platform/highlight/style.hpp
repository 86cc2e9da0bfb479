#pragma once

#include <cstdint>

namespace platform::highlight {

/// A colour with 8 bits per channel; alpha 255 is opaque.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(Color const&, Color const&) = default;
};

/// The font-style flags a theme can set.
struct FontStyle {
    bool bold = false;
    bool underline = false;
    bool italic = false;

    friend bool operator==(FontStyle const&, FontStyle const&) = default;
};

/// How a highlighted piece of text looks.
struct Style {
    Color foreground;
    Color background;
    FontStyle font_style;

    friend bool operator==(Style const&, Style const&) = default;
};

} // namespace platform::highlight
