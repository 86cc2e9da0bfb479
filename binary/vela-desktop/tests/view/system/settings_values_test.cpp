/*
 * Checks the conversions behind the settings panel by calling them directly, without a page or
 * stored settings. They turn colours, zoom factors, chat keys, durations and counts into the text
 * shown or stored, and some of them read such text back. Tables of inputs and expected results fix
 * the limits where one form gives way to another.
 */
#include <vela_engine/view/system/chat.hpp>
#include <vela_engine/view/system/theme.hpp>
#include <vela_engine/view/system/usage.hpp>
#include <vela_engine/view/system/zoom.hpp>
#include <vela_engine/view/user/account/format.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace chrono = std::chrono;
using vela_engine::view::system::theme::Rgb;

TEST(SettingsValues, HexColoursReadInBothFormsAndWriteLowerCase)
{
    struct Case {
        std::string_view text;
        std::optional<Rgb> color;
    };
    // The "#" may be missing, but exactly three or six hex digits must make up the rest. In the
    // short form each digit is doubled, so A becomes 0xaa.
    Case const cases[] = {
        { "#2495de", Rgb { 0x24, 0x95, 0xde } },
        { "2495DE", Rgb { 0x24, 0x95, 0xde } },
        { "#ABC", Rgb { 0xaa, 0xbb, 0xcc } },
        { "#000", Rgb { 0, 0, 0 } },
        { "blue", std::nullopt },
        { "#12345", std::nullopt },
        { "##abc", std::nullopt },
        { "", std::nullopt },
        { "#12345g", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vela_engine::view::system::theme::parse_hex_color(c.text), c.color);
    }
    EXPECT_EQ(vela_engine::view::system::theme::to_text(Rgb { 0xaa, 0xbb, 0x0c }), "#aabb0c");
}

TEST(SettingsValues, TheZoomLadderStepsShowsAndStoresItsFactors)
{
    using namespace vela_engine::view::system::zoom;
    struct Case {
        double factor;
        double up;
        double down;
        std::string_view percent;
    };
    // A step goes to the next level strictly above or below, so 0.678 steps to 0.75 or 0.67. Past
    // an end the factor stays: 3.0 has no step up, but steps down to 2.0. Percentages are cut, not
    // rounded: 67.8 gives "67%".
    Case const cases[] = {
        { 1.0, 1.1, 0.9, "100%" },
        { 2.0, 2.0, 1.75, "200%" },
        { 0.5, 0.67, 0.5, "50%" },
        { 3.0, 3.0, 2.0, "300%" },
        { 0.3, 0.5, 0.3, "30%" },
        { 0.7, 0.75, 0.67, "70%" },
        { 0.678, 0.75, 0.67, "67%" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(step_up(c.factor), c.up);
        EXPECT_EQ(step_down(c.factor), c.down);
        EXPECT_EQ(percentage_text(c.factor), c.percent);
    }
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with every level, so no step is found and it comes back unchanged.
    EXPECT_TRUE(std::isnan(step_up(nan)));
    EXPECT_EQ(percentage_text(nan), "0%");
    EXPECT_EQ(percentage_text(-1.0), "0%");

    std::string texts;
    for (double const level : zoom_levels)
        texts += zoom_text(level) + " ";
    EXPECT_EQ(texts, "0.5 0.67 0.75 0.8 0.9 1 1.1 1.25 1.5 1.75 2 ");
    std::string percents;
    for (double const level : zoom_levels)
        percents += percentage_text(level) + " ";
    EXPECT_EQ(percents, "50% 67% 75% 80% 90% 100% 110% 125% 150% 175% 200% ");

    // Any stored value is written in plain decimals, as short as reading it back allows.
    struct Stored {
        double factor;
        std::string_view text;
    };
    // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits to read back as the
    // same value.
    Stored const stored[] = {
        { 1e-7, "0.0000001" },
        { 5e-5, "0.00005" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 1e21, "1000000000000000000000" },
        { 123.0, "123" },
    };
    for (auto const& c : stored) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zoom_text(c.factor), c.text);
        EXPECT_EQ(parse_zoom(zoom_text(c.factor)), c.factor);
    }
    // About 2.2e-308 and 1.8e308: in plain decimals both run to more than 300 characters and still
    // have to read back exactly.
    for (double const factor : { std::numeric_limits<double>::min(), std::numeric_limits<double>::max() })
        EXPECT_EQ(parse_zoom(zoom_text(factor)), factor);

    struct Read {
        std::optional<std::string_view> stored;
        std::optional<double> factor;
    };
    // The whole text must be a number: a trailing "x" or "%" and a leading space are refused. A
    // missing setting and an empty one both read as no factor.
    Read const reads[] = {
        { std::nullopt, std::nullopt }, { "", std::nullopt }, { "large", std::nullopt }, { "1.5x", std::nullopt },
        { "125%", std::nullopt }, { "1.2.3", std::nullopt }, { " 1.25", std::nullopt }, { "1.25", 1.25 },
        { "0", 0.0 }, // a number; the window refuses it when it is shown
    };
    for (auto const& read : reads) {
        SCOPED_TRACE(std::string(read.stored.value_or("(none)")));
        EXPECT_EQ(parse_zoom(read.stored), read.factor);
    }
}

TEST(SettingsValues, TheChatKeyShowsOnlyItsEndsAndItsMaskNeverReplacesIt)
{
    using vela_engine::view::system::chat::mask_api_key;
    using vela_engine::view::system::chat::replaces_api_key;
    EXPECT_EQ(mask_api_key(""), "");
    // With eight characters the two ends of four already cover the whole key, so it is left as it
    // is.
    EXPECT_EQ(mask_api_key("12345678"), "12345678");
    EXPECT_EQ(mask_api_key("123456789"), "1234****6789");
    EXPECT_EQ(mask_api_key("sk-abcdefghijklmnopqrstuvwxyz"), "sk-a****wxyz");
    // A cut that would split a character moves to its edge.
    EXPECT_EQ(mask_api_key("abcé12345é"), "abc****45é");

    struct Case {
        std::string_view entered;
        std::string_view stored;
        bool replaces;
    };
    Case const cases[] = {
        { "", "sk-abcdefghijklmnopqrstuvwxyz", false },
        { "sk-a****wxyz", "sk-abcdefghijklmnopqrstuvwxyz", false },
        { "sk-a****wxyz0", "sk-abcdefghijklmnopqrstuvwxyz", false },
        { "sk-new-key", "sk-abcdefghijklmnopqrstuvwxyz", true },
        { "first-key", "", true },
        { "", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.entered);
        EXPECT_EQ(replaces_api_key(c.entered, c.stored), c.replaces);
    }
}

TEST(SettingsValues, DurationsAndCountsTakeTheirCompactForms)
{
    using vela_engine::view::system::usage::session_duration_text;
    // Up to 600 whole seconds the text stays in seconds, with the fraction dropped first: 600.999
    // s is still "600 s". Beyond that, minutes are rounded up, so 601 s gives 11 and 661 s gives
    // 12.
    EXPECT_EQ(session_duration_text(chrono::seconds(0)), "0 s");
    EXPECT_EQ(session_duration_text(chrono::milliseconds(600999)), "600 s");
    EXPECT_EQ(session_duration_text(chrono::seconds(601)), "11 min");
    EXPECT_EQ(session_duration_text(chrono::seconds(660)), "11 min");
    EXPECT_EQ(session_duration_text(chrono::seconds(661)), "12 min");
    EXPECT_EQ(session_duration_text(chrono::seconds(3600)), "60 min");

    using vela_engine::view::user::account::format_count;
    struct Case {
        std::uint64_t count;
        std::string_view text;
    };
    // A unit starts above its limit, not at it: 1000 stays plain and 1000000 is still "1000K".
    // Thousands are cut, so 999999 gives "999K"; millions carry two decimals.
    Case const cases[] = { { 0, "0" }, { 1000, "1000" }, { 1001, "1K" }, { 999999, "999K" }, { 1000000, "1000K" },
        { 1000001, "1.00M" }, { 1125000, "1.12M" }, { 2500000, "2.50M" } };
    for (auto const& c : cases)
        EXPECT_EQ(format_count(c.count), c.text) << c.count;
}

} // namespace
