#pragma once

// What the cell menus share: the markup of an entry, the translation of their labels, the fold toggle and the log
// of their failures.

#include <vela_engine/view/localize.hpp>

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/result.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::notebook::action {

/// The target of the menus' log events.
inline constexpr std::string_view log_target = "vela_engine::view::notebook::action";

using view::Texts;

/// An entry icon of `Shape`, `width` pixels wide and high.
template<typename Shape> platform::reactive::Node entry_icon(std::uint32_t width = 14)
{
    return platform::reactive::component(tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps { .width = width });
}

/// The icon and the label of an entry side by side, kept on one line so that the menu grows to fit them.
platform::reactive::Node entry_content(platform::reactive::Node icon, std::string label);

/// A menu entry: an `a.dropdown-item` that runs `on_click`, around the icon and the label.
platform::reactive::Node menu_entry(
    platform::reactive::Node icon, std::string label, std::function<void(platform::reactive::Event&)> on_click);

/// The rule between two groups of entries.
platform::reactive::Node menu_divider();

/// Folds or unfolds the cell in the notebook that holds it and marks that notebook modified; a cell that notebook
/// lacks changes nothing. The workspace's readers render again either way.
void toggle_cell_folded(platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    vela_notebook::notebook::CellId cell_id);

/// Shows a failed menu action to the user and logs it at error level: `prefix` followed by the error's text.
void report_failure(std::string_view prefix, std::string_view error);

} // namespace vela_engine::view::notebook::action
