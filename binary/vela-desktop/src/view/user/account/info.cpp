/*
 * Renders the account card: the user's name with an edit link, the signature if there is one, and
 * a row of tags for the user's scenarios. It draws from the shared manager and current user
 * signals. A tag click writes the chosen scenario back into the manager. The edit link just raises
 * `update_shown`, a signal owned by AccountStats, which places the form's modal beside the cards.
 */
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/account/account.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/svg_icon.hpp>
#include <tarn_ui/typography/tag.hpp>

#include <tarn_core/application/static_record.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace vela_engine::view::user::account {

Node AccountInfo(Scope& scope, AccountInfoProps const& props)
{
    auto const manager = use_manager(scope);
    auto const current_user = use_current_user(scope);
    std::string const selected = manager.read().scenario;
    auto const& user = current_user.read();
    bool const update_shown = props.update_shown.read();

    auto update_title = TARN_MUST(localize("user-info.update"));
    // An account without a name still shows whose card it is, and how to name it: the edit link beside it.
    auto name = user.name;
    if (name.empty()) {
        auto unnamed = TARN_MUST(localize("user-info.unnamed"));
        name = std::move(unnamed);
    }

    std::vector<Node> tags;
    for (auto const& entry : tarn_core::application::USAGE_SCENARIOS->entries()) {
        // Walking the static record keeps the tags in its order. A scenario stored twice for the
        // user still gives one tag, and a stored value without an entry in the record gives none.
        if (std::find(user.scenarios.begin(), user.scenarios.end(), entry.value) == user.scenarios.end())
            continue;
        bool const is_selected = entry.value == selected;
        auto title = TARN_MUST(localize(is_selected ? "user-info.clear-scenario" : "user-info.set-scenario"));
        // The click handler runs after this loop has ended, so it captures its own string. The
        // same text then keys the tag component.
        std::string const key(entry.value);
        auto props_of_tag = tarn_ui::typography::TagProps { .color = "link",
            .title = std::move(title),
            .on_click = tarn_ui::EventHandler([manager, key, is_selected](Event&) {
                // With "a" selected, a click on "a" clears the scenario and a click on "b"
                // replaces it, so at most one is selected. `is_selected` is the state at the time
                // of this render.
                manager.update(
                    [&](extension::manager::Manager& value) { value.scenario = is_selected ? std::string() : key; });
            }),
            .children = Node::text(entry.label) };
        if (!is_selected)
            props_of_tag.second_modifier = "light";
        tags.push_back(component(tarn_ui::typography::Tag, std::move(props_of_tag), key));
    }

    auto link = Element("a");
    if (!update_shown)
        link.attribute("class", "has-text-current");
    // The handler sets true and does not toggle, so a second click leaves an open form open.
    link.attribute("title", std::move(update_title))
        .on(EventType::Click, [shown = props.update_shown](Event&) { shown.set(true); })
        .child(icon_node<tarn_ui::icon::lucide::UserCog>(14, false));

    // `name` fills both the tooltip and the text, so it is copied, not moved. An empty signature
    // yields an empty node and leaves no blank line.
    return Node::fragment({
        Element("div")
            .child(component(tarn_ui::icon::IconText,
                tarn_ui::icon::IconTextProps::build(Node::fragment({
                    icon_node<tarn_ui::icon::font_awesome_solid::User>(14, false),
                    Element("span")
                        .attribute("class", "is-uppercase")
                        .attribute("title", name)
                        .child(Node::text(name))
                        .build(),
                }))))
            .child(Element("div").attribute("class", "is-pulled-right").child(link.build()).build())
            .build(),
        user.signature.empty() ? Node()
                               : Element("div")
                                     .attribute("class", "has-text-weight-bold has-text-centered mt-2")
                                     .child(Element("span").child(Node::text(user.signature)).build())
                                     .build(),
        Element("div").attribute("class", "tags is-justify-content-center my-2").children(std::move(tags)).build(),
    });
}

} // namespace vela_engine::view::user::account
