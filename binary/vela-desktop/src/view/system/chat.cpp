/*
 * Draws the chat settings: a select for the service and a password field for its API key. Both
 * start from the "Chat" section of the settings and save through save_setting_or_notify as soon as
 * they change. A successful save updates the signal the control is drawn from; a failed one raises
 * a shared counter that rebuilds both controls. The stored key is turned into a masked form for
 * display, and replaces_api_key keeps such a form from being saved as a key.
 */
#include "vela_engine/view/system/chat.hpp"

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

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vela_engine::view::system::chat {

using extension::init::AppInit;

namespace {

    // In UTF-8 the bytes after the first one of a character have the top bits 10. For "é", stored
    // as C3 A9, the mask turns A9 into 80, which matches, and C3 into C0, which does not.
    bool is_continuation(char byte)
    {
        return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
    }

    // An entry that is absent and one that is empty both count as no key, so callers have one case
    // to handle.
    std::optional<std::string> stored_key(AppInit const& settings)
    {
        auto const stored = tarn_core::application::ini_get(settings.document(), "Chat", "api_key");
        if (!stored || stored->empty())
            return std::nullopt;
        return std::string(*stored);
    }

} // namespace

// Keeps about four bytes at each end: "abcdefghijkl" becomes "abcd****ijkl". The number of stars
// is fixed, so it does not tell the key's length.
std::string mask_api_key(std::string_view key)
{
    if (key.size() <= 8)
        return std::string(key);
    // The head ends before a character that its cut would split, the tail begins at the start of one.
    std::size_t head = 4;
    // In "abcéfghijk" byte 4 is the second half of "é", so the head shrinks to 3 and the result is
    // "abc****hijk".
    while (head > 0 && is_continuation(key[head]))
        --head;
    // At least 9 bytes are left at this point, so the tail starts at 5 or later and cannot overlap
    // a head of at most 4.
    std::size_t tail = key.size() - 4;
    while (tail < key.size() && is_continuation(key[tail]))
        ++tail;
    return std::string(key.substr(0, head)) + "****" + std::string(key.substr(tail));
}

// Tells a new key from text that should leave the stored one alone. With "abcdefghijkl" stored, an
// empty entry and "abcd****ijkl" are both refused, while "mnopqrstuvwx" is taken.
bool replaces_api_key(std::string_view entered, std::string_view stored)
{
    if (entered.empty())
        return false;
    // With nothing stored there is no mask to confuse the entry with, so the star test is skipped.
    if (stored.empty())
        return true;
    return entered != mask_api_key(stored) && entered.find("****") == std::string_view::npos;
}

Node ConfigChatModel(Scope& scope)
{
    auto const settings = layout::use_signal<AppInit>(scope);
    // A missing entry becomes the empty string, which stands for no service chosen.
    auto const chat_model = scope.use_signal([&] {
        auto const stored = tarn_core::application::ini_get(settings.peek().document(), "Chat", "model");
        return stored ? std::string(*stored) : std::string();
    }());
    // Only the masked form of the stored key ever reaches the page: as the empty field's placeholder.
    auto const masked_key = scope.use_signal(mask_api_key(stored_key(settings.peek()).value_or("")));

    auto title = TARN_MUST(localize("llm-services"));
    std::vector<tarn_ui::form::SelectOption> options;
    for (auto const& option : service_options) {
        auto label = localize(option.label_key);
        // A service whose label cannot be localized is left out of the select, and the rest of the
        // page is still drawn.
        if (!label.is_error())
            options.push_back({ std::string(option.value), label.release_value() });
    }

    // Until a service is chosen the select shows a prompt rather than the first service.
    auto const placeholder = localize("llm-services.choose").value_or(std::string());
    // Held by reference in both handlers below, so the store must outlive them.
    auto& store = layout::use_settings_store(scope);
    // A choice that could not be saved gives its control anew, showing the stored value again.
    auto const unsaved = scope.use_signal(std::uint64_t { 0 });
    auto set_chat_model = [settings, chat_model, unsaved, &store](tarn_ui::form::SelectOption option) {
        // A value outside service_options never reaches the settings, and picking the current
        // service again causes no write.
        bool const offered = std::any_of(service_options.begin(), service_options.end(),
            [&](ServiceOption const& known) { return known.value == option.value; });
        if (!offered || option.value == chat_model.peek())
            return;
        // The signal follows the save, not the choice, so after a failure it still holds the
        // stored value for the rebuilt select.
        if (save_setting_or_notify(settings, store, "Chat", "model", option.value))
            chat_model.set(option.value);
        else
            unsaved.update([](std::uint64_t& count) { ++count; });
    };
    auto set_api_key = [settings, masked_key, unsaved, &store](std::string const& entered) {
        if (!replaces_api_key(entered, stored_key(settings.peek()).value_or("")))
            return;
        // The new key is masked before it goes into the signal, so the next drawing shows its
        // masked form as the placeholder.
        if (save_setting_or_notify(settings, store, "Chat", "api_key", entered))
            masked_key.set(mask_api_key(entered));
        else
            unsaved.update([](std::uint64_t& count) { ++count; });
    };
    // Both controls share this key: a first failure changes it from "unsaved-0" to "unsaved-1", so
    // a failed service choice also rebuilds the key field and empties it.
    auto const control_key = "unsaved-" + std::to_string(unsaved.read());

    namespace icon = tarn_ui::icon;
    namespace form = tarn_ui::form;
    auto label = Element("p")
                     .attribute("class", "menu-label")
                     .child(component(icon::IconText,
                         icon::IconTextProps::build(Node::fragment(
                             { component(icon::SvgIcon<icon::font_awesome_solid::Robot>, icon::SvgIconProps::build()),
                                 Element("span").child(Node::text(std::move(title))).build() }))))
                     .build();
    auto const& masked = masked_key.read();
    // The value starts empty even when a key is stored; the placeholder stands in for it.
    auto key_input = form::InputProps { .value = std::string(), .on_change = tarn_ui::TextHandler(set_api_key) };
    key_input.push_attribute("name", std::nullopt, "api_key")
        .push_attribute("type", std::nullopt, "password")
        .push_attribute("autocomplete", std::nullopt, "off")
        .push_flag("required", masked.empty())
        .push_number("minlength", 32);
    if (!masked.empty())
        key_input.push_attribute("placeholder", std::nullopt, masked);
    auto list
        = Element("ul")
              .attribute("class", "menu-list")
              .child(
                  Element("li")
                      .child(component(form::FormField,
                          form::FormFieldProps { .control_class = tarn_ui::Class::from_text("control has-icons-left"),
                              .children = Node::fragment({
                                  component(form::DataSelect,
                                      form::DataSelectProps { .options = std::move(options),
                                          .value = chat_model.read(),
                                          .name = "model",
                                          .placeholder = placeholder,
                                          .on_select = tarn_ui::form::SelectHandler(set_chat_model) },
                                      control_key),
                                  component(icon::SvgIcon<icon::lucide::Brain>,
                                      icon::SvgIconProps { .class_list = tarn_ui::Class::from_text("icon is-left") }),
                              }) }))
                      .child(component(form::FormAddons,
                          form::FormAddonsProps::build(0,
                              {
                                  component(form::Button,
                                      form::ButtonProps { .state = "static",
                                          .children = component(
                                              icon::SvgIcon<icon::lucide::KeyRound>, icon::SvgIconProps::build()) }),
                                  component(form::Input, std::move(key_input), control_key),
                              })))
                      .build())
              .build();
    return Node::fragment({ std::move(label), std::move(list) });
}

} // namespace vela_engine::view::system::chat
