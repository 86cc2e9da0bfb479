#pragma once

#include "platform/webview/image.hpp"
#include "platform/webview/page_stylesheets.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::webview {

enum class WindowTheme : std::uint8_t {
    System,
    Light,
    Dark,
};

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(Rgba const&, Rgba const&) = default;
};

/// What closing the window does.
enum class CloseBehaviour : std::uint8_t {
    /// The window closes and the shell's run ends (the process exits).
    ExitWhenLastClosed,
    /// The window is hidden; the shell keeps running.
    LastWindowHides,
    /// The window is destroyed; the shell keeps running.
    CloseWindow,
};

/// The attributes a window opens with. `minimizable`, `maximizable` and `content_protection` have no equivalent
/// in GTK 3 on X11 or Wayland and are kept only so that configuration round-trips.
struct WindowAttributes {
    std::string title;
    int width = 1200;
    int height = 800;
    bool fullscreen = false;
    bool maximized = false;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool content_protection = false;
    bool visible_on_all_workspaces = false;
    WindowTheme theme = WindowTheme::System;
    /// The window's and web view's background; none keeps the theme's.
    std::optional<Rgba> background;
    std::optional<RgbaImage> icon;

    friend bool operator==(WindowAttributes const&, WindowAttributes const&) = default;
};

/// What a standard menu item does by itself instead of reporting an id: the edit commands act on the page's focused
/// text, the window commands on the window, `Quit` and `CloseWindow` close it as a close request does (the close
/// guards are asked), `About` shows the window's About box.
enum class MenuRole : std::uint8_t {
    None,
    Quit,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    Maximize,
    CloseWindow,
    About,
};

/// One entry of a native menu: an item that reports `id` when activated (by click or by its window-scoped
/// `accelerator`, in GTK's form such as "<Control>q"), a standard item when `role` is not `None`, a submenu when
/// `items` is not empty (a top-level menu is one even when empty), or a separator.
struct MenuItem {
    std::string id;
    std::string label;
    std::string accelerator;
    std::vector<MenuItem> items;
    bool separator = false;
    bool enabled = true;
    MenuRole role = MenuRole::None;

    static MenuItem make_separator()
    {
        MenuItem item;
        item.separator = true;
        return item;
    }

    friend bool operator==(MenuItem const&, MenuItem const&) = default;
};

/// A menu bar: its top-level menus, each a `MenuItem` with `items`.
struct MenuBar {
    std::vector<MenuItem> menus;

    friend bool operator==(MenuBar const&, MenuBar const&) = default;
};

/// What the About box of the menu shows; each absent text is left out.
struct AboutDetails {
    std::string name;
    std::string version;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<RgbaImage> icon;

    friend bool operator==(AboutDetails const&, AboutDetails const&) = default;
};

/// Everything the desktop shell opens a window with.
struct DesktopWindowOptions {
    WindowAttributes window;
    /// Attached only to a window with decorations.
    std::optional<MenuBar> menu;
    /// Shown by a menu item of role `About`; the window's title alone when none.
    std::optional<AboutDetails> about;
    /// Hides the web view's own context menu.
    bool suppress_context_menu = false;
    /// Lets the web view take files dropped onto the window.
    bool file_drop = true;
    /// Markup appended to the index page's head, trusted: the caller escapes what it inserts.
    std::string head;
    /// The page's stylesheets, in order, after `head`.
    std::vector<PageStylesheet> stylesheets;
    /// Markup after the stylesheets (the page's scripts), trusted like `head`.
    std::string head_scripts;
    /// The application's own scripts (their source text), trusted: run in order in the top frame of the app's page as
    /// its document starts, after the page runtime and in its script world, where the page's scripts cannot see them.
    std::vector<std::string> world_scripts;
    /// Extra script sources the page's Content-Security-Policy allows besides the app's own scheme.
    std::vector<std::string> script_sources;
    /// Extra stylesheet sources the page's Content-Security-Policy allows.
    std::vector<std::string> style_sources;
    /// Files below it are served at the app's scheme by their relative path.
    std::optional<std::filesystem::path> resource_dir;
    /// Where the web view keeps cookies, storage and caches; none keeps WebKit's default.
    std::optional<std::filesystem::path> data_dir;
    /// Replaces the shell's index page (served for the app's page paths); trusted markup.
    std::optional<std::string> index_page;
    /// The id of the element of the index page that the application renders into.
    std::string root_name = "main";
    CloseBehaviour close_behaviour = CloseBehaviour::ExitWhenLastClosed;
    bool developer_tools = false;
    /// Folders whose files are served at "<scheme>://app//<absolute path>" (`page_base_url`); the resource folder is
    /// one implicitly.
    std::vector<std::filesystem::path> allowed_roots;
};

} // namespace platform::webview
