/*
 * Checks the CSS rule made from a link colour: good values are compared with the whole expected
 * text, and others must give nullopt.
 */
#include "view/layout/color_scheme.hpp"

#include <gtest/gtest.h>

namespace {

using vela_engine::view::layout::link_color_rule;

// Spaces and line breaks are part of the comparison, so a change to the rule's layout has to be
// repeated here.
std::string rule(char const* hex, int hue, int saturation, int lightness)
{
    return std::string("\n        :root, [data-theme] {\n          --bulma-link: #") + hex
        + ";\n          --bulma-link-h: " + std::to_string(hue) + "deg;\n          --bulma-link-s: "
        + std::to_string(saturation) + "%;\n          --bulma-link-l: " + std::to_string(lightness) + "%;\n        }";
}

// For #2496de the channels are 36, 150 and 222. Their spread of 186 gives a hue of 203.2, a
// saturation of 186/252 and a lightness of 258/510, rounded to 203, 74 and 51.
TEST(LinkColorRule, ColoursGiveTheirHueSaturationAndLightness)
{
    struct Case {
        char const* value;
        char const* hex;
        int hue;
        int saturation;
        int lightness;
    };
    Case const cases[] = {
        { "#2496de", "2496de", 203, 74, 51 }, { "#0af", "00aaff", 200, 100, 50 },
        { "#ff00ff", "ff00ff", 300, 100, 50 }, // the raw hue is negative and wraps
        { "fff", "ffffff", 0, 0, 100 }, { "#000000", "000000", 0, 0, 0 }, { "#FF0000", "ff0000", 0, 100, 50 },
        { "00ff00", "00ff00", 120, 100, 50 }, { "#0000ff", "0000ff", 240, 100, 50 }, { "#808080", "808080", 0, 0, 50 },
        { "#ff0001", "ff0001", 360, 100, 50 }, // just below 360 rounds to 360
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.value);
        EXPECT_EQ(link_color_rule(test.value), rule(test.hex, test.hue, test.saturation, test.lightness));
    }
}

// Three or six hex digits with at most one leading "#" pass; spaces are not trimmed.
TEST(LinkColorRule, RefusesWhatIsNotAHexColour)
{
    for (auto const* value : { "#12345", "#ggg", "", "#", "##fff", "#1234567", "red", " #fff", "#ff ff", "0x0af" }) {
        SCOPED_TRACE(value);
        EXPECT_EQ(link_color_rule(value), std::nullopt);
    }
}

} // namespace
