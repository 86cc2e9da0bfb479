/*
 * Renders a small label as a span with class modifiers, an optional title and an optional click
 * handler. Unlike Button, it lets a handled click go on to its ancestors.
 */
#include "tarn_ui/typography/tag.hpp"

#include "class_list/class_text.hpp"

namespace tarn_ui::typography {

using class_list::ClassText;
using platform::reactive::AttributeValue;
using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;

Node Tag(platform::reactive::Scope&, TagProps const& props)
{
    // A click handler alone is enough to mark the tag as hoverable, even with the flag off.
    auto class_text = ClassText(props.class_list)
                          .modifier(props.color)
                          .modifier(props.second_modifier)
                          .modifier(props.third_modifier)
                          .flag(props.rounded, "is-rounded")
                          .flag(props.hoverable || props.on_click.has_value(), "is-hoverable")
                          .release();
    // Stays unset unless there is a title to show.
    AttributeValue title;
    if (!props.title.empty())
        title = props.title;
    return Element("span")
        .attribute("class", std::move(class_text))
        .attribute("title", std::move(title))
        .on(EventType::Click,
            [on_click = props.on_click](Event& event) {
                if (on_click)
                    (*on_click)(event);
            })
        .child(props.children)
        .build();
}

} // namespace tarn_ui::typography
