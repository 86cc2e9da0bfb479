#pragma once

#include <vela_engine/view/explorer/services.hpp>
#include <vela_engine/view/layout/contexts.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::explorer::local {

/// The icon of a menu entry: a `SvgIcon` component of one shape at the given width.
using EntryIcon = platform::reactive::Node (*)(platform::reactive::Scope&, tarn_ui::icon::SvgIconProps const&);

/// One entry of an explorer menu: an `a` of class "dropdown-item" with the click listener, holding the kit's
/// `IconText` of the 14-pixel icon and a span with the label.
[[nodiscard]] platform::reactive::Node menu_entry(
    EntryIcon icon, std::string label, std::function<void(platform::reactive::Event&)> on_click);

/// The same entry around an icon already made.
[[nodiscard]] platform::reactive::Node menu_entry(
    platform::reactive::Node icon, std::string label, std::function<void(platform::reactive::Event&)> on_click);

/// The kit's `IconText` of a 14-pixel icon and a span with the label (the content of an entry).
[[nodiscard]] platform::reactive::Node entry_content(EntryIcon icon, std::string label);

/// Puts `text` on the clipboard; a refusal is logged ("fail to copy path to clipboard: ...").
void copy_path_text(platform::reactive::Signal<layout::ClipboardHandle> const& clipboard, std::string const& text);

/// Hands `path` to the desktop's default handler; a failure is logged as `failure` followed by the error.
void open_with_desktop(ExplorerServices const& services, std::filesystem::path const& path, std::string_view failure);

/// Starts, in `scope`, recording the opened notebook file for `panel` (on a worker); a failure is logged.
void record_file_status(platform::reactive::Scope& scope, ExplorerServices const& services, std::filesystem::path path,
    service::activity::Panel panel);

/// The divider between groups of entries.
[[nodiscard]] platform::reactive::Node menu_divider();

/// The menu of an explorer root: a hoverable "dropdown" of `items` under `trigger`.
[[nodiscard]] platform::reactive::Node root_menu(
    std::vector<platform::reactive::Node> items, platform::reactive::Node trigger);

/// The menu of a file or folder row: a hoverable "dropdown node-action" of `items` under `trigger`, whose trigger
/// stays visible ("node-action-visible") while the path is in use.
[[nodiscard]] platform::reactive::Node node_menu(
    std::vector<platform::reactive::Node> items, platform::reactive::Node trigger, bool in_use);

} // namespace vela_engine::view::explorer::local
