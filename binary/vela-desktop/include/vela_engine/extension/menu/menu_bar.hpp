#pragma once

#include <vela_engine/extension/kept_translations.hpp>

#include <platform/webview/window.hpp>

namespace vela_engine::extension::menu {

/// The identifiers that the program's own menu items report to the layout.
namespace command {
    constexpr std::string_view new_file = "new_file";
    constexpr std::string_view open_file = "open_file";
    constexpr std::string_view save_file = "save_file";
    constexpr std::string_view search_resources = "search_resources";
    constexpr std::string_view fold_all = "fold_all";
    constexpr std::string_view unfold_all = "unfold_all";
    constexpr std::string_view clear_all = "clear_all";
    constexpr std::string_view enable_multicol = "enable_multicol";
    constexpr std::string_view disable_multicol = "disable_multicol";
    constexpr std::string_view run_all = "run_all";
    constexpr std::string_view run_chats = "run_chats";
    constexpr std::string_view toggle_explorer = "toggle_explorer";
    constexpr std::string_view toggle_auxiliary = "toggle_auxiliary";
    constexpr std::string_view toggle_settings = "toggle_settings";
    constexpr std::string_view open_docs = "open_docs";
    constexpr std::string_view contact_us = "contact_us";
} // namespace command

/// The window's menu bar: File, Edit, Cell, Run, Panel, Window and Help, every label translated by `translate`. A
/// group of entries whose labels do not all translate is left out whole; a menu whose title does not translate is
/// left out, and without a Help title the bar ends before Help. The Panel menu shows only with its entries; the
/// others show even when all their groups were left out. The program's items are enabled and have no shortcut.
[[nodiscard]] platform::webview::MenuBar build_menu_bar(KeptTranslations::Translate const& translate);

} // namespace vela_engine::extension::menu
