/*
 * Wraps the given children, such as an icon and its text, in one classed span.
 */
#include "tarn_ui/icon/icon_text.hpp"

namespace tarn_ui::icon {

platform::reactive::Node IconText(platform::reactive::Scope&, IconTextProps const& props)
{
    return platform::reactive::Element("span")
        .attribute("class", props.class_list.to_text())
        .child(props.children)
        .build();
}

} // namespace tarn_ui::icon
