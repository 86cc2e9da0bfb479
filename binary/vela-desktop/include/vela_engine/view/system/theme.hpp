#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::system::theme {

/// A colour of three 8-bit channels.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(Rgb const&) const = default;
};

/// The link colour of the interface when the settings name none (or one that does not read).
constexpr Rgb builtin_color_scheme { 0x24, 0x95, 0xde };

/// The languages of the interface: value and label, in the order offered.
struct LocaleOption {
    std::string_view value;
    std::string_view label;
};
constexpr std::array<LocaleOption, 2> locale_options { {
    { "en-US", "English" },
    { "zh-CN", "简体中文" },
} };

/// An optional "#" and three hexadecimal digits (each doubled) or six (red first), in either case; none otherwise.
[[nodiscard]] std::optional<Rgb> parse_hex_color(std::string_view text);

/// "#" and the channels as two lower-case hexadecimal digits each, red first.
[[nodiscard]] std::string to_text(Rgb color);

/// The interface section: the link colour (picked or reset to the built-in one) and the language.
platform::reactive::Node SetTheme(platform::reactive::Scope& scope);

} // namespace vela_engine::view::system::theme
