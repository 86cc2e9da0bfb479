#pragma once

#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <functional>
#include <string>

namespace vela_engine::view::explorer::local {

/// The icon of a menu entry: a `SvgIcon` component of one shape at the given width.
using EntryIcon = platform::reactive::Node (*)(platform::reactive::Scope&, tarn_ui::icon::SvgIconProps const&);

/// One entry of an explorer menu: an `a` of class "dropdown-item" with the click listener, holding the kit's
/// `IconText` of the 14-pixel icon and a span with the label.
[[nodiscard]] platform::reactive::Node menu_entry(
    EntryIcon icon, std::string label, std::function<void(platform::reactive::Event&)> on_click);

/// The kit's `IconText` of a 14-pixel icon and a span with the label (the content of an entry).
[[nodiscard]] platform::reactive::Node entry_content(EntryIcon icon, std::string label);

/// The divider between groups of entries.
[[nodiscard]] platform::reactive::Node menu_divider();

} // namespace vela_engine::view::explorer::local
