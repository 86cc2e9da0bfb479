/*
 * Turns a hexadecimal colour into a CSS rule that sets Bulma's link variables. The text is parsed
 * into three channels, which are written back as six digits and also converted to hue, saturation
 * and lightness. Text that does not parse ends the work early, with no rule.
 */
#include "view/layout/color_scheme.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vela_engine::view::layout {

namespace {

    std::optional<std::uint8_t> hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        return std::nullopt;
    }

    // The red, green and blue channels of "rgb" (each digit doubled) or "rrggbb".
    std::optional<std::array<std::uint8_t, 3>> parse_hex_color(std::string_view text)
    {
        // Only one "#" is dropped: "##abc" keeps four characters and is refused by its length.
        if (text.starts_with('#'))
            text.remove_prefix(1);
        if (text.size() != 3 && text.size() != 6)
            return std::nullopt;
        std::array<std::uint8_t, 6> digits {};
        for (std::size_t index = 0; index < text.size(); ++index) {
            auto const digit = hex_digit(text[index]);
            if (!digit)
                return std::nullopt;
            digits[index] = *digit;
        }
        // Times 17 doubles a hexadecimal digit: "a" is 10 and gives 170, which is "aa".
        if (text.size() == 3)
            return std::array<std::uint8_t, 3> { static_cast<std::uint8_t>(digits[0] * 17),
                static_cast<std::uint8_t>(digits[1] * 17), static_cast<std::uint8_t>(digits[2] * 17) };
        return std::array<std::uint8_t, 3> { static_cast<std::uint8_t>(digits[0] * 16 + digits[1]),
            static_cast<std::uint8_t>(digits[2] * 16 + digits[3]),
            static_cast<std::uint8_t>(digits[4] * 16 + digits[5]) };
    }

    struct Hsl {
        float hue;
        float saturation;
        float lightness;
    };

    // The largest channel picks the offset (red 0, green 2, blue 4) and the other two give the
    // distance from it. The hue can come out negative: "ff0080" gives about -30, which
    // link_color_rule turns into 330.
    Hsl to_hsl(std::array<std::uint8_t, 3> const& channels)
    {
        auto const red = std::max(0.0F, static_cast<float>(channels[0]) / 255.0F);
        auto const green = std::max(0.0F, static_cast<float>(channels[1]) / 255.0F);
        auto const blue = std::max(0.0F, static_cast<float>(channels[2]) / 255.0F);

        float max = green;
        float min = red;
        float separation = blue - red;
        float offset = 2.0F;
        if (red > green) {
            max = red;
            min = green;
            separation = green - blue;
            offset = 0.0F;
        }
        // If blue is the largest, min already holds the smaller of red and green; otherwise blue
        // may still be the smallest.
        if (blue > max) {
            max = blue;
            separation = red - green;
            offset = 4.0F;
        } else {
            min = std::min(blue, min);
        }

        auto const sum = max + min;
        Hsl hsl { 0.0F, 0.0F, sum * 0.5F };
        // Greys have no spread; skipping them leaves hue and saturation at 0 and avoids a division
        // by zero.
        if (max != min) {
            auto const spread = max - min;
            // The divisor cannot be zero here: a sum of 0 or 2 means black or white, where max
            // equals min. For "ff8080" the sum is about 1.5, so 0.498 / 0.498 gives full
            // saturation.
            hsl.saturation = sum > 1.0F ? spread / (2.0F - sum) : spread / sum;
            hsl.hue = (separation / spread + offset) * 60.0F;
        }
        return hsl;
    }

    int percent(float fraction)
    {
        fraction = std::max(0.0F, fraction);
        if (fraction > 1.0F)
            return 100;
        return static_cast<int>(std::round(fraction * 100.0F));
    }

} // namespace

std::optional<std::string> link_color_rule(std::string_view color)
{
    auto const channels = parse_hex_color(color);
    if (!channels)
        return std::nullopt;
    auto const hsl = to_hsl(*channels);
    // A negative hue wraps into 0..360; rounding may give 360 itself.
    auto const hue = static_cast<int>(std::round(hsl.hue - std::floor(hsl.hue / 360.0F) * 360.0F));

    // Six digits and the terminating zero that snprintf writes.
    std::array<char, 7> hex {};
    std::snprintf(hex.data(), hex.size(), "%02x%02x%02x", (*channels)[0], (*channels)[1], (*channels)[2]);
    // Bulma declares the link colour again under each `[data-theme]`, which the layout's root carries, so the rule
    // names those elements too: declared on :root alone it would lose to the light theme's own values.
    return "\n        :root, [data-theme] {\n          --bulma-link: #" + std::string(hex.data())
        + ";\n          --bulma-link-h: " + std::to_string(hue)
        + "deg;\n          --bulma-link-s: " + std::to_string(percent(hsl.saturation))
        + "%;\n          --bulma-link-l: " + std::to_string(percent(hsl.lightness)) + "%;\n        }";
}

} // namespace vela_engine::view::layout
