/*
 * Lets the user change the zoom of the window, stores the factor and applies the stored factor to
 * the web view. The buttons set a local signal to a neighbouring level or to 1 and then save it.
 * They never touch the window's zoom themselves: the saved setting reaches it through
 * apply_stored_zoom, which remembers the last factor it applied. A failed save puts the signal
 * back to the factor it held before the click.
 */
#include "vela_engine/view/system/zoom.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/system/setting_notice.hpp>

#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/checkbox.hpp>
#include <tarn_ui/form/field.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/application/ini.hpp>

#include <platform/webview/desktop.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vela_engine::view::system::zoom {

using extension::init::AppInit;

// Returns the first level above the factor, which relies on the levels being in ascending order.
// The factor need not be a level itself: between levels 1 and 1.25, a stored 1.1 goes up to 1.25.
// At or above the last level it comes back unchanged.
double step_up(double factor)
{
    for (double const level : zoom_levels) {
        if (level > factor)
            return level;
    }
    return factor;
}

// The mirror of step_up: it walks the levels from the largest down and takes the first one below
// the factor. At or below the smallest level the factor comes back unchanged.
double step_down(double factor)
{
    for (auto level = zoom_levels.rbegin(); level != zoom_levels.rend(); ++level) {
        if (*level < factor)
            return *level;
    }
    return factor;
}

// Cuts the percentage to a whole number instead of rounding it: 1.25 gives "125%" and 0.125 gives
// "12%". This text is only shown; what is stored comes from zoom_text, which keeps the full
// factor.
std::string percentage_text(double factor)
{
    double const percent = factor * 100.0;
    std::uint64_t whole = 0;
    // Converting a double that is not a number or does not fit the integer type is undefined in
    // C++, so those cases are settled before the cast: NaN, zero and negatives give 0, and values
    // too large give the largest integer.
    if (std::isnan(percent) || percent <= 0)
        whole = 0;
    else if (percent >= 18446744073709551615.0)
        whole = std::numeric_limits<std::uint64_t>::max();
    else
        whole = static_cast<std::uint64_t>(percent);
    return std::to_string(whole) + "%";
}

std::string zoom_text(double factor)
{
    // The shortest text that reads back as the same number, in plain decimal notation: the fixed format without a
    // precision gives exactly that ("0.0000001", "1.25", "2"). A double's longest fixed text is under 330 characters.
    std::array<char, 400> buffer {};
    // Unlike the printf family, to_chars takes no notice of the locale, so the decimal separator
    // is a point, as from_chars in parse_zoom expects. It writes no closing zero either, so the
    // text ends at the returned pointer.
    auto const [end, error]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), factor, std::chars_format::fixed);
    if (error != std::errc())
        return "1";
    return { buffer.data(), end };
}

// Gives none when the setting is absent, empty or not a number from first to last character.
// "1.25" is read, while "1.25%" and " 1.25" are refused, because from_chars stops at the percent
// sign and skips no leading space.
std::optional<double> parse_zoom(std::optional<std::string_view> stored)
{
    if (!stored || stored->empty())
        return std::nullopt;
    double value = 0;
    auto const* end = stored->data() + stored->size();
    auto const [next, error] = std::from_chars(stored->data(), end, value);
    if (error != std::errc() || next != end)
        return std::nullopt;
    return value;
}

// Meant to be called again whenever the settings may have changed: it compares the stored factor
// with the one applied last and calls the web view only if they differ. With 1.25 stored, the
// first call sets it and later ones return early.
void apply_stored_zoom(Scope& scope, tarn_core::application::IniDocument const& settings)
{
    // The hook keeps this value from one render to the next. It is empty until a factor has been
    // applied, which tells a window never zoomed from one that must be set back.
    auto& applied = scope.use_hook<std::optional<double>>([] { return std::optional<double> {}; });
    auto const* desktop = scope.try_use_context<platform::webview::DesktopContext>();
    auto zoom = parse_zoom(tarn_core::application::ini_get(settings, "Webview", "zoom"));
    // A factor taken back from settings that hold none (a write that failed) returns the window to its own size.
    if (!zoom && applied)
        zoom = 1.0;
    // With no stored factor and none applied before, the window is left as it is. Without a
    // desktop nothing is remembered, so a later call that has one still applies the factor.
    if (!zoom || !desktop || !desktop->desktop || applied == zoom)
        return;
    // Remembered before the call and whatever its result, so a factor that the web view refuses is
    // not tried again on every render.
    applied = zoom;
    (void)desktop->desktop->set_zoom(*zoom);
}

namespace {

    // Stores the factor `zoom` now holds; the layout, which reads the setting, shows it in the window. A factor the
    // web view refuses is still stored. A factor that could not be stored is taken back: `zoom` returns to `before`.
    void store_zoom(Scope& scope, Signal<double> const& zoom, double before)
    {
        // Saves what the signal holds now, so callers must set the new factor before they call
        // this and pass the old one along.
        if (save_setting_or_notify(layout::use_signal<AppInit>(scope), layout::use_settings_store(scope), "Webview",
                "zoom", zoom_text(zoom.peek())))
            return;
        zoom.set(before);
    }

} // namespace

// Renders the fullscreen checkbox and the row with the zoom buttons. The factor shown is this
// component's own signal, read from the settings when it mounts, with 1 in place of a missing or
// unreadable value.
Node SetZoomLevel(Scope& scope)
{
    auto const settings = layout::use_signal<AppInit>(scope);
    auto const zoom_factor = scope.use_signal(
        parse_zoom(tarn_core::application::ini_get(settings.peek().document(), "Webview", "zoom")).value_or(1.0));
    auto const fullscreen_requested = scope.use_signal(false);

    auto title = TARN_MUST(localize("zoom-level"));
    auto fullscreen = TARN_MUST(localize("zoom-level.fullscreen"));
    auto reset = TARN_MUST(localize("zoom-level.reset"));

    // The old factor is taken before the signal changes, as it is the only way back when the save
    // fails. The other two handlers follow the same order.
    auto zoom_in = [&scope, zoom_factor](Event&) {
        auto const before = zoom_factor.peek();
        zoom_factor.set(step_up(before));
        store_zoom(scope, zoom_factor, before);
    };
    auto zoom_out = [&scope, zoom_factor](Event&) {
        auto const before = zoom_factor.peek();
        zoom_factor.set(step_down(before));
        store_zoom(scope, zoom_factor, before);
    };
    // Goes to the same factor that stands in for a missing setting, and stores it as a value
    // rather than removing the key.
    auto reset_zoom = [&scope, zoom_factor](Event&) {
        auto const before = zoom_factor.peek();
        zoom_factor.set(1.0);
        store_zoom(scope, zoom_factor, before);
    };
    // The checkbox reports its state as text, and anything but "true" counts as off. The request
    // goes straight to the desktop and is not written to the settings.
    auto toggle_fullscreen = [&scope, fullscreen_requested](std::string const& value) {
        fullscreen_requested.set(value == "true");
        platform::webview::use_desktop(scope).set_fullscreen(fullscreen_requested.peek());
    };

    namespace icon = tarn_ui::icon;
    namespace form = tarn_ui::form;
    double const factor = zoom_factor.read();
    auto label = Element("p")
                     .attribute("class", "menu-label")
                     .child(component(icon::IconText,
                         icon::IconTextProps::build(
                             Node::fragment({ component(icon::SvgIcon<icon::font_awesome_solid::MagnifyingGlassPlus>,
                                                  icon::SvgIconProps::build()),
                                 Element("span").child(Node::text(std::move(title))).build() }))))
                     .child(Element("div")
                                .attribute("class", "is-pulled-right")
                                .child(component(form::Checkbox,
                                    form::CheckboxProps { .on_change = tarn_ui::TextHandler(toggle_fullscreen),
                                        .children = Element("span")
                                                        .attribute("class", "ml-1")
                                                        .child(Node::text(std::move(fullscreen)))
                                                        .build() }
                                        .push_attribute("name", std::nullopt, "fullscreen")))
                                .build())
                     .build();
    // Comparing doubles for equality works here because the step functions return the levels
    // themselves, and zoom_text and parse_zoom bring a stored level back as exactly the same
    // number. The field in the middle is read-only, so the factor changes through the buttons
    // alone.
    auto addons = component(form::FormAddons,
        form::FormAddonsProps::build(0,
            {
                // Smaller on the left, larger on the right, the factor between them.
                component(form::Button,
                    form::ButtonProps { .on_click = tarn_ui::EventHandler(zoom_out),
                        .disabled = factor == zoom_levels.front(),
                        .children = component(icon::SvgIcon<icon::lucide::Minus>, icon::SvgIconProps::build()) }),
                component(form::Input,
                    form::InputProps { .value = percentage_text(factor) }
                        .push_attribute("name", std::nullopt, "zoom_level")
                        .push_flag("readonly", true)),
                component(form::Button,
                    form::ButtonProps { .on_click = tarn_ui::EventHandler(zoom_in),
                        .disabled = factor == zoom_levels.back(),
                        .children = component(icon::SvgIcon<icon::lucide::Plus>, icon::SvgIconProps::build()) }),
            }));
    auto row
        = Element("ul")
              .attribute("class", "menu-list")
              .child(Element("li")
                         .attribute("class", "zoom-level")
                         .child(Element("div")
                                    .attribute("class", "is-flex")
                                    .child(std::move(addons))
                                    .child(Element("div")
                                               .attribute("class", "ml-2")
                                               .child(component(form::Button,
                                                   form::ButtonProps { .on_click = tarn_ui::EventHandler(reset_zoom),
                                                       .children
                                                       = Element("span").child(Node::text(std::move(reset))).build() }))
                                               .build())
                                    .build())
                         .build())
              .build();
    return Node::fragment({ std::move(label), std::move(row) });
}

} // namespace vela_engine::view::system::zoom
