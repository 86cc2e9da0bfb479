#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/router.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/webview/asset.hpp"
#include "platform/webview/image.hpp"
#include "platform/webview/window.hpp"

#include <tarn_core/application/plugin.hpp>
#include <tarn_core/http/url.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/schedule/async_job.hpp>
#include <tarn_core/state/config.hpp>

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::webview {
class DesktopHost;
} // namespace platform::webview

namespace tarn_ui::application {

/// The target of the launcher's log records.
constexpr std::string_view desktop_target = "tarn_ui::application::desktop";

/// What the window settings are worked out against.
struct LaunchEnvironment {
    std::string app_name;
    std::filesystem::path project_dir;
    std::optional<std::filesystem::path> home_dir;
    /// Served to the web view besides the project folder.
    std::filesystem::path working_dir;
    /// The runtime environment ("dev", "prod"); developer tools open only in "dev".
    std::string app_env;
};

/// The window and shell settings from the `window` and `desktop` tables of `config` (and `devtools` of `webview`,
/// honoured in the "dev" environment only).
/// `menu` is attached unless `disable-menu` says otherwise; the web view's own context menu is suppressed unless
/// `context_menu`. The `scripts` of `desktop` that are local files run beside the page runtime in its script world
/// (`DesktopWindowOptions::world_scripts`), the remote ones in the page. Failures (icon, index page, a local script
/// that cannot be read) are logged and leave the shell's defaults.
[[nodiscard]] platform::webview::DesktopWindowOptions desktop_settings(tarn_core::state::ConfigTable const& config,
    LaunchEnvironment const& environment, std::optional<platform::webview::MenuBar> menu, bool context_menu);

/// The texts of the array under `key`, in order, other elements skipped; none when the key is absent or holds no
/// array. The views refer into `table`.
[[nodiscard]] std::optional<std::vector<std::string_view>> get_str_array(
    toml::table const& table, std::string_view key);

/// The web view's address of a local file: the app's base URL followed by the path with slashes only; the empty
/// text for an empty path.
[[nodiscard]] std::string resource_url(std::filesystem::path const& path);

/// A link text as a URL: "http://", "https://" and "file://" links as they are, anything else after the app's base
/// URL. Fails with "invalid resource URL: " and the text for an empty text, and with the parser's message (the
/// parser's error as its source) for a text that does not parse.
[[nodiscard]] tarn_core::Result<tarn_core::http::UrlParts> parse_resource_url(std::string_view text);

/// The record behind the About item of the menu bar.
struct AboutInfo {
    std::string name;
    std::string version;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<platform::webview::RgbaImage> icon;
};

/// The About record of the running application.
[[nodiscard]] AboutInfo about_metadata();

/// The About record from `config`; never fails and logs nothing.
[[nodiscard]] AboutInfo about_metadata(tarn_core::state::ConfigTable const& config, std::string_view name,
    std::string_view version, std::filesystem::path const& project_dir,
    std::optional<std::filesystem::path> const& home_dir);

/// Applies the `webview` table to `view`: a float `zoom` as the zoom factor, then a text `url` as the address to
/// load. Failures are logged ("fail to set the webview zoom level: ...", "fail to load url: ...").
void apply_webview_table(tarn_core::state::ConfigTable const& config, platform::webview::WebViewControl& view);

/// The "public" asset handler: a GET whose path, with its leading slashes removed, names a file of the project folder
/// that lies within its "public" folder (decoded once; no empty, ".", "..", "~", backslash or NUL components; links
/// resolved and the result checked again) is answered with status 200, its bytes, the content type of its extension
/// and "nosniff". Anything else is answered at once with 404 and an empty body.
[[nodiscard]] platform::webview::AssetHandler public_asset_handler(
    std::filesystem::path project_dir, std::optional<std::filesystem::path> home_dir);

/// What `DesktopApp` reads instead of the running application's state (tests and embedders provide it).
struct DesktopAppContext {
    std::shared_ptr<tarn_core::state::ConfigTable const> config;
    std::filesystem::path project_dir;
    std::optional<std::filesystem::path> home_dir;

    bool operator==(DesktopAppContext const&) const = default;
};

/// The per-instance state of `DesktopApp`: the "public" handler's registration, kept while it is mounted.
struct DesktopAppState {
    platform::webview::AssetRegistration public_assets;
};

/// Applies the `webview` table and registers the "public" handler, once, on the web view of the nearest
/// `WebViewContext` (nothing when there is none).
[[nodiscard]] std::shared_ptr<DesktopAppState> start_desktop_app(platform::reactive::Scope& scope);

/// A route type of the desktop application: default-constructible (the route of an unknown location), parsed from
/// a location path, and viewed as a node.
template<typename Route>
concept DesktopRoute = std::default_initializable<Route> && requires(std::string_view path, Route const& route)
{
    {
        Route::parse(path)
        } -> std::same_as<std::optional<Route>>;
    {
        Route::view(route)
        } -> std::same_as<platform::reactive::Node>;
};

/// The default root component: applies the `webview` table, serves the project's "public" folder and renders the
/// router over `Route`.
template<DesktopRoute Route> platform::reactive::Node DesktopApp(platform::reactive::Scope& scope)
{
    scope.use_hook<std::shared_ptr<DesktopAppState>>([&] { return start_desktop_app(scope); });
    auto router = platform::reactive::use_router<Route>(
        scope, [](std::string_view path) { return Route::parse(path); }, Route {});
    return Route::view(router.current());
}

/// The pieces of a launch that do not depend on the route type.
struct LaunchParts {
    std::vector<tarn_core::application::Plugin> plugins;
    platform::reactive::Node (*root)(platform::reactive::Scope&) = nullptr;
    std::optional<platform::webview::MenuBar> menu;
    bool context_menu = false;
    std::function<void(std::string const&)> on_menu;
    /// The window's title, in place of the one the `window` table names.
    std::optional<std::string> title;
    /// Called once the window is open, before its loop runs (an embedder's or a test's way to the host).
    std::function<void(platform::webview::DesktopHost&)> on_open;
};

/// Opens the window and requests its page; while the web view's processes start, loads the plugins and starts the
/// job scheduler when there are jobs; then renders the window and runs it until the close behaviour ends the
/// process. Never returns.
[[noreturn]] void launch_desktop(LaunchParts parts, std::vector<tarn_core::schedule::ScheduledJob> async_jobs);

/// The desktop application that the launcher runs.
template<DesktopRoute Route> struct Desktop {
    /// Start-up plugins, loaded in registration order before the window's first render.
    std::vector<tarn_core::application::Plugin> plugins;
    /// The root component; `DesktopApp<Route>` when absent.
    std::optional<platform::reactive::Node (*)(platform::reactive::Scope&)> root;
    /// The native menu bar; none when building it failed.
    std::optional<platform::webview::MenuBar> menu;
    /// Keeps the web view's own context menu.
    bool context_menu = false;
    /// Receives the ids of the menu bar's items on the UI thread.
    std::function<void(std::string const&)> on_menu;
    /// The window's title, in place of the one the `window` table names.
    std::optional<std::string> title;
    /// Called once the window is open, before its loop runs (an embedder's or a test's way to the host).
    std::function<void(platform::webview::DesktopHost&)> on_open;

    /// Opens the window and runs it; the process ends inside, as the close behaviour says.
    [[noreturn]] static void launch(Desktop desktop, std::vector<tarn_core::schedule::ScheduledJob> async_jobs)
    {
        launch_desktop(LaunchParts { std::move(desktop.plugins), desktop.root.value_or(&DesktopApp<Route>),
                           std::move(desktop.menu), desktop.context_menu, std::move(desktop.on_menu),
                           std::move(desktop.title), std::move(desktop.on_open) },
            std::move(async_jobs));
    }
};

} // namespace tarn_ui::application
