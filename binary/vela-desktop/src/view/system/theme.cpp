/*
 * Builds the part of the menu where the user picks a colour, the language and light or dark mode,
 * and converts colours between hex text and RGB bytes. Colour and language start from the Window
 * section of the settings; their handlers save first and move the local signal only when the save
 * succeeded. When it failed, a counter is raised that is part of the key of both controls, so they
 * mount again with the last good value. The mode takes another path: it follows the shared theme
 * mode signal and is changed through the layout, with no local copy.
 */
#include "vela_engine/view/system/theme.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/system/setting_notice.hpp>

#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/field.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/form/select.hpp>
#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/application/ini.hpp>

#include <platform/base/text/hex.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vela_engine::view::system::theme {

using extension::init::AppInit;

namespace {

    // Writes `key` of the window section and the window's environment file from the settings, in one change of the
    // settings signal, so that the layout restyles at once; false when it could not be saved (the user was told).
    bool store_window_setting(Scope& scope, std::string_view key, std::string value)
    {
        // The section is fixed here and must stay the one SetTheme reads its starting values from,
        // or a saved choice would not be found at the next mount.
        return save_setting_or_notify(
            layout::use_signal<AppInit>(scope), layout::use_settings_store(scope), "Window", key, std::move(value));
    }

} // namespace

// Accepts three or six hex digits with at most one leading '#', and gives none for anything else,
// the empty text included. The digits are first collected as values from 0 to 15, so that the
// count can decide how they are combined.
std::optional<Rgb> parse_hex_color(std::string_view text)
{
    if (text.starts_with('#'))
        text.remove_prefix(1);
    std::vector<std::uint8_t> digits;
    for (char const character : text) {
        // A negative value marks a character that is no hex digit; one such character rejects the
        // whole text, so a second '#' fails here too.
        int const digit = platform::base::text::hex_digit_value(character);
        if (digit < 0)
            return std::nullopt;
        digits.push_back(static_cast<std::uint8_t>(digit));
    }
    // In the short form each digit stands for itself doubled, and 17 is 16 + 1: "#0af" gives 0, 10
    // * 17 = 170 and 15 * 17 = 255, the same as "#00aaff".
    if (digits.size() == 3)
        return Rgb { static_cast<std::uint8_t>(digits[0] * 17), static_cast<std::uint8_t>(digits[1] * 17),
            static_cast<std::uint8_t>(digits[2] * 17) };
    // In the long form two digits make one byte, the high one first: "1e" gives 1 * 16 + 14 = 30.
    // The largest pair gives 255, so the casts lose nothing.
    if (digits.size() == 6)
        return Rgb { static_cast<std::uint8_t>(digits[0] * 16 + digits[1]),
            static_cast<std::uint8_t>(digits[2] * 16 + digits[3]),
            static_cast<std::uint8_t>(digits[4] * 16 + digits[5]) };
    return std::nullopt;
}

// Two padded lower-case digits for each channel, so the text is always seven characters long, the
// form an HTML colour input expects: 0, 10, 255 becomes "#000aff". parse_hex_color reads it back
// to the same colour.
std::string to_text(Rgb color)
{
    return fmt::format("#{:02x}{:02x}{:02x}", color.red, color.green, color.blue);
}

// Renders the colour input with its reset button, and below it the language and mode selects. The
// local signals hold what the controls should show; the handlers keep them equal to what was last
// saved from here.
Node SetTheme(Scope& scope)
{
    auto const settings = layout::use_signal<AppInit>(scope);
    // A missing or unreadable stored colour falls back to the built-in one instead of failing the
    // render. The signal holds the parsed colour, not the text, so a stored "#0af" reaches the
    // input as "#00aaff".
    auto const link_color = scope.use_signal([&] {
        auto const stored = tarn_core::application::ini_get(settings.peek().document(), "Window", "color_scheme");
        auto const parsed = stored ? parse_hex_color(*stored) : std::nullopt;
        return parsed.value_or(builtin_color_scheme);
    }());
    // With no stored locale the signal holds an empty text; no language is put in its place here.
    auto const selected_locale = scope.use_signal([&] {
        auto const stored = tarn_core::application::ini_get(settings.peek().document(), "Window", "locale");
        return stored ? std::string(*stored) : std::string();
    }());

    auto title = TARN_MUST(localize("user-interface"));
    auto reset_title = TARN_MUST(localize("user-interface.reset"));

    // A choice that could not be saved gives its control anew, showing the stored value again.
    auto const unsaved = scope.use_signal(std::uint64_t { 0 });
    // Only the change of the number matters, not its size: it alters the key below, which is what
    // makes the controls mount again. Setting the signals to their old values would change
    // nothing, as they never left them.
    auto const given_back = [unsaved] { unsaved.update([](std::uint64_t& count) { ++count; }); };
    auto set_color_scheme = [&scope, link_color, given_back](std::string text) {
        // The colour is parsed before the text is moved into the save. The test also stops at a
        // text that is no colour, so such a text is never written, and the input is given back as
        // after a failed save.
        auto const color = parse_hex_color(text);
        if (color && store_window_setting(scope, "color_scheme", std::move(text)))
            link_color.set(*color);
        else
            given_back();
    };
    // Reset writes the built-in colour out as a value of its own; the key stays in the settings
    // rather than being removed.
    auto reset_color_scheme = [&scope, link_color, given_back](Event&) {
        if (store_window_setting(scope, "color_scheme", to_text(builtin_color_scheme)))
            link_color.set(builtin_color_scheme);
        else
            given_back();
    };
    // Light or dark at once, as the desktop's own switch does; the next start follows the desktop again.
    auto const theme_mode = layout::use_signal<tarn_ui::ThemeMode>(scope);
    // The select's value is worked out from the shared signal on each render, so it also follows a
    // change of mode made elsewhere. That is why this select needs no key from the failure
    // counter.
    auto const dark = theme_mode.read() == tarn_ui::ThemeMode::Dark;
    // The store is captured as a pointer because the lambda takes its captures by value, and the
    // handler has to work on the shared store itself.
    auto set_theme
        = [settings, store = &layout::use_settings_store(scope), theme_mode](tarn_ui::form::SelectOption option) {
              // The two accepted values are those of the option list below, and the comparison is
              // exact. Any other value leaves the mode alone, where the choice after it would
              // otherwise turn it into Light.
              if (option.value != "Dark" && option.value != "Light")
                  return;
              layout::switch_theme(settings, *store, theme_mode,
                  option.value == "Dark" ? tarn_ui::ThemeMode::Dark : tarn_ui::ThemeMode::Light);
          };
    auto const theme_names = TARN_MUST(Texts::translate({ "user-interface.light", "user-interface.dark" }));
    // The values stay the same in every language and only the labels are translated, since the
    // handler and the selected value compare against "Light" and "Dark".
    std::vector<tarn_ui::form::SelectOption> themes { { "Light", theme_names["user-interface.light"] },
        { "Dark", theme_names["user-interface.dark"] } };

    auto set_locale = [&scope, selected_locale, given_back](tarn_ui::form::SelectOption option) {
        // Only the offered languages are stored, and a choice of the one already set writes nothing.
        bool const offered = std::any_of(locale_options.begin(), locale_options.end(),
            [&](LocaleOption const& known) { return known.value == option.value; });
        if (!offered || option.value == selected_locale.peek())
            return;
        if (store_window_setting(scope, "locale", option.value))
            selected_locale.set(option.value);
        else
            given_back();
    };
    // One key text serves both the colour input and the language select, so a failed save of
    // either mounts both again: "unsaved-0" becomes "unsaved-1". Nothing is lost by that, because
    // their values live in this component's signals.
    auto const control_key = "unsaved-" + std::to_string(unsaved.read());

    std::vector<tarn_ui::form::SelectOption> options;
    for (auto const& option : locale_options)
        options.push_back({ std::string(option.value), std::string(option.label) });

    namespace icon = tarn_ui::icon;
    namespace form = tarn_ui::form;
    // The input's type makes the web view show its own colour picker, and the value comes from the
    // signal through to_text, so the control gets the full six-digit form whatever form was
    // stored.
    auto label = Element("p")
                     .attribute("class", "menu-label")
                     .child(component(icon::IconText,
                         icon::IconTextProps::build(
                             Node::fragment({ component(icon::SvgIcon<icon::font_awesome_solid::UniversalAccess>,
                                                  icon::SvgIconProps::build()),
                                 Element("span").child(Node::text(std::move(title))).build() }))))
                     .child(Element("div")
                                .attribute("class", "color-scheme is-pulled-right")
                                .child(component(form::Input,
                                    form::InputProps { .size = "small",
                                        .value = to_text(link_color.read()),
                                        .on_change = tarn_ui::TextHandler(set_color_scheme) }
                                        .push_attribute("name", std::nullopt, "color")
                                        .push_attribute("type", std::nullopt, "color"),
                                    control_key))
                                .child(component(form::Button,
                                    form::ButtonProps { .size = "small",
                                        .title = std::move(reset_title),
                                        .on_click = tarn_ui::EventHandler(reset_color_scheme),
                                        .children = component(icon::SvgIcon<icon::font_awesome_solid::RotateLeft>,
                                            icon::SvgIconProps::build()) },
                                    // Keyed like its neighbour, so that the runtime matches the two by key and a new
                                    // key mounts the colour input anew.
                                    "reset"))
                                .build())
                     .build();
    // Only the language select takes the failure key. The mode select stays mounted and gets its
    // value from the theme mode read in this render.
    auto language
        = Element("ul")
              .attribute("class", "menu-list")
              .child(
                  Element("li")
                      .child(component(form::FormField,
                          form::FormFieldProps { .control_class = tarn_ui::Class::from_text("control has-icons-left"),
                              .children = Node::fragment({
                                  component(form::DataSelect,
                                      form::DataSelectProps { .options = std::move(options),
                                          .value = selected_locale.read(),
                                          .name = "locale",
                                          .on_select = tarn_ui::form::SelectHandler(set_locale) },
                                      control_key),
                                  component(icon::SvgIcon<icon::lucide::Languages>,
                                      icon::SvgIconProps { .class_list = tarn_ui::Class::from_text("icon is-left") }),
                              }) }))
                      .build())
              .child(
                  Element("li")
                      .attribute("class", "window-theme")
                      .child(component(form::FormField,
                          form::FormFieldProps { .control_class = tarn_ui::Class::from_text("control has-icons-left"),
                              .children = Node::fragment({
                                  component(form::DataSelect,
                                      form::DataSelectProps { .options = std::move(themes),
                                          .value = dark ? "Dark" : "Light",
                                          .name = "theme",
                                          .on_select = tarn_ui::form::SelectHandler(set_theme) }),
                                  component(icon::SvgIcon<icon::lucide::Eye>,
                                      icon::SvgIconProps { .class_list = tarn_ui::Class::from_text("icon is-left") }),
                              }) }))
                      .build())
              .build();
    return Node::fragment({ std::move(label), std::move(language) });
}

} // namespace vela_engine::view::system::theme
