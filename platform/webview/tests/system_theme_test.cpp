/*
 * Checks how a desktop colour-scheme text maps to a light-or-dark flag, and that empty,
 * differently cased or numeric text is an error.
 */
#include "platform/webview/system_theme.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace {

TEST(SystemTheme, ReadsTheDesktopColourSchemeAndRefusesOtherText)
{
    struct Case {
        std::string_view value;
        std::optional<bool> light;
    };
    Case const cases[] = {
        { "prefer-dark", false },
        { "default", true },
        { "prefer-light", true },
        { "", std::nullopt },
        { "Prefer-Dark", std::nullopt },
        { "1", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto const light = platform::webview::light_theme_of_color_scheme(c.value);
        // An assertion, so that an unexpected error ends the test before `value()` is called on
        // it.
        ASSERT_EQ(light.is_error(), !c.light.has_value());
        if (c.light) {
            EXPECT_EQ(light.value(), *c.light);
        }
    }
}

} // namespace
