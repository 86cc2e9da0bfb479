#include <vela_engine/view/explorer/local/menu_entry.hpp>

#include <tarn_ui/icon/icon_text.hpp>

#include <utility>

namespace vela_engine::view::explorer::local {

using platform::reactive::component;
using platform::reactive::Element;
using platform::reactive::EventType;
using platform::reactive::Node;

Node entry_content(EntryIcon icon, std::string label)
{
    auto children = Node::fragment({
        component(icon, tarn_ui::icon::SvgIconProps::build().set_width(14)),
        Element("span").child(Node::text(std::move(label))).build(),
    });
    return component(&tarn_ui::icon::IconText, tarn_ui::icon::IconTextProps::build(std::move(children)));
}

Node menu_entry(EntryIcon icon, std::string label, std::function<void(platform::reactive::Event&)> on_click)
{
    return Element("a")
        .attribute("class", "dropdown-item")
        .on(EventType::Click, std::move(on_click))
        .child(entry_content(icon, std::move(label)))
        .build();
}

Node menu_divider()
{
    return Element("hr").attribute("class", "dropdown-divider").build();
}

} // namespace vela_engine::view::explorer::local
