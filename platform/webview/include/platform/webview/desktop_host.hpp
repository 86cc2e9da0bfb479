#pragma once

#include "platform/reactive/page_request.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/reactive/ui_loop.hpp"
#include "platform/webview/asset.hpp"
#include "platform/webview/asset_files.hpp"
#include "platform/webview/desktop.hpp"
#include "platform/webview/image.hpp"
#include "platform/webview/page_names.hpp"
#include "platform/webview/page_stylesheets.hpp"
#include "platform/webview/window.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct _GtkWidget;
struct _GtkAccelGroup;
struct _GSettings;
struct _WebKitWebView;
struct _WebKitWebContext;
struct _WebKitUserContentManager;

namespace platform::webview {

/// What happened to the window, as its event handler hears it.
struct WindowEvent {
    enum class Kind : std::uint8_t {
        CloseRequested,
        FocusGained,
        FocusLost,
        /// The system's light/dark preference changed; `dark` holds the new one.
        ThemeChanged,
    };
    Kind kind = Kind::CloseRequested;
    bool dark = false;
};

enum class WindowState : std::uint8_t {
    Visible,
    Hidden,
    Closed,
};

/// A GTK window with a web view that shows a runtime's page. The page comes from the application's own URI scheme
/// (`page_base_url`, "<scheme>://app/", by the names of `set_page_names`) under a strict Content-Security-Policy (no
/// script of the page; images also from the web; frames of the frame scheme and of allowed web origins); the page
/// runtime is injected as a user script into that origin's top frame only, in a script world of its own, and talks to
/// the host through a script-message handler of that world only, whose messages must carry a token made for this
/// launch. Batches reach the page through the web view's own script evaluation in that world. Local pages shown in
/// frames come from the frame scheme
/// (`frame_base_url` then the absolute path, the same files as the app's "//" paths), sandboxed, at another origin.
///
/// Requests of the scheme are answered, in this order, by the page's stylesheets (from memory, at
/// "/page-stylesheets/<number>.css"), by the asset handler named by the path's first segment, by a
/// local file for "//<absolute path>" (only below an allowed root or a file allowed with `allow_file`), by a file of
/// the resource folder, or by the index page for a path whose last segment has no dot; anything else, and anything
/// refused, gets 404 with an empty body. Navigation to another scheme opens in the default browser instead (http,
/// https and mailto only), except within the origin that `load_url` loaded. GTK must have been initialised; UI
/// thread only.
class DesktopHost final : public platform::reactive::PageConnection, public WebViewControl, public DesktopServices {
public:
    DesktopHost(platform::reactive::UiLoop& loop, DesktopWindowOptions options);
    ~DesktopHost() override;
    DesktopHost(DesktopHost const&) = delete;
    DesktopHost& operator=(DesktopHost const&) = delete;

    /// Routes the page's messages to `runtime`.
    void attach(platform::reactive::Runtime& runtime);
    /// Loads the application page (at `path`) and shows the window unless it was made invisible.
    void show(std::string const& path = "/");
    /// Loads the application page (at `path`) without showing the window: the web view's processes start now, and
    /// its requests are answered once the loop runs.
    void load_page(std::string const& path = "/");
    /// Shows the window unless it was made invisible.
    void show_window();

    // PageConnection
    void send(std::string message) override;
    bool evaluates_scripts() const override { return true; }
    void evaluate(std::uint64_t request, std::string const& script) override;

    // WebViewControl
    Result<void> set_zoom(double factor) override;
    double zoom() const override;
    Result<void> load_url(std::string const& url) override;
    AssetRegistration register_asset_handler(std::string name, AssetHandler handler) override;

    // DesktopServices: dialogs modal to this window, answered from their response signals (posted to the loop);
    // files chosen in an open dialog become servable (`allow_file`).
    void show_message(MessageRequest request, std::function<void(MessageAnswer)> answer) override;
    void choose_files(
        FileDialogRequest request, std::function<void(std::vector<std::filesystem::path>)> answer) override;
    void read_clipboard_text(std::function<void(std::optional<std::string>)> answer) override;
    void read_clipboard_image(std::function<void(std::optional<RgbaImage>)> answer) override;
    void write_clipboard_text(std::string const& text) override;
    void write_clipboard_image(RgbaImage const& image) override;
    void set_title(std::string const& title) override;
    void set_fullscreen(bool fullscreen) override;
    void close_window() override;

    /// Consulted when the window is asked to close: true lets it close now, false holds it (the handler closes it
    /// later through `close_window`).
    void set_close_handler(std::function<bool()> handler) { m_close_handler = std::move(handler); }

    /// Lets frames of the page load pages of `url`'s origin (http or https only; other addresses are ignored).
    /// Frames show web pages only of allowed origins; elsewhere, following a link opens the default browser.
    void allow_frame_origin(std::string const& url) override;

    /// Serves the file at `path` (which the user opened) at "<scheme>://app//<path>" even outside the allowed roots.
    void allow_file(std::filesystem::path const& path);

    /// Menu items report their ids here, posted to the loop after the activation.
    void set_menu_handler(std::function<void(std::string const& id)> handler) { m_menu_handler = std::move(handler); }
    void set_window_event_handler(std::function<void(WindowEvent const&)> handler)
    {
        m_window_event_handler = std::move(handler);
    }
    /// Receives the addresses that navigation hands to the default browser (`open_uri` unless replaced).
    void set_external_opener(std::function<void(std::string const&)> opener) { m_external_opener = std::move(opener); }
    /// Called, posted to the loop, when closing the window ends the shell (`CloseBehaviour::ExitWhenLastClosed`).
    void set_exit_handler(std::function<void()> handler) { m_exit_handler = std::move(handler); }

    /// Asks to close the window as its close button does; the close behaviour decides what follows.
    void request_close();
    WindowState window_state() const;

    /// Runs `script` (a function body) in the page and hands its result as JSON, or the error, to `done`.
    void evaluate_javascript(std::string const& script, std::function<void(platform::reactive::PageAnswer)> done);

    /// The visible part of the web view as pixels, once WebKit has drawn it.
    void snapshot(std::function<void(Result<RgbaImage>)> done);

    DesktopWindowOptions const& options() const { return m_options; }
    _GtkWidget* window() const { return m_window; }
    _GtkWidget* menu_bar() const { return m_menu_bar; }
    _WebKitWebView* web_view() const { return m_web_view; }

    // Called from the web view's callbacks.
    struct Callbacks;

private:
    struct Handler {
        std::uint64_t registration = 0;
        AssetHandler handler;
    };

    void build_window();
    void apply_window_attributes();
    void serve_request(AssetRequest const& request, AssetResponder responder);
    // Handles a message of the page with its token within the request that carries it, and flushes what it
    // changed at once: the answer is the batches that the flush sent with the number of batches sent before it, as
    // `{"after": <number>, "batches": [...]}`. None without the token.
    std::optional<std::string> receive_at_once(std::string_view message);
    // What a message of the page says after this launch's token; none without the token.
    std::optional<std::string_view> message_body(std::string_view message) const;
    std::string index_page();
    std::string content_security_policy() const;
    bool navigation_allowed(std::string const& uri) const;
    // Whether `uri` may load in a frame of the page only: its origin was allowed for frames and the page itself is
    // not served from there.
    bool frame_only(std::string const& uri) const;
    std::optional<std::filesystem::path> local_file(std::string_view absolute_path) const;
    void serve_frame_request(std::string_view uri, AssetResponder responder);
    void notify(WindowEvent event);

    platform::reactive::UiLoop& m_loop;
    DesktopWindowOptions m_options;
    PageStylesheets m_stylesheets;
    AssetFiles m_files;
    std::string m_token;
    platform::reactive::Runtime* m_runtime = nullptr;
    // While a message is handled within its request, the batches sent go to its answer here instead of the page.
    std::vector<std::string>* m_answer_batches = nullptr;
    // How many batches went to the page by script evaluation, each numbered in its call.
    std::uint64_t m_sent_batches = 0;
    _WebKitWebContext* m_context = nullptr;
    _WebKitUserContentManager* m_content_manager = nullptr;
    _WebKitWebView* m_web_view = nullptr;
    _GtkWidget* m_window = nullptr;
    _GtkWidget* m_menu_bar = nullptr;
    _GtkAccelGroup* m_accel_group = nullptr;
    // The desktop's interface settings, watched for a change of colour scheme; none without their schema.
    _GSettings* m_interface_settings = nullptr;
    WindowState m_state = WindowState::Hidden;
    std::map<std::string, Handler> m_handlers;
    std::uint64_t m_next_registration = 1;
    std::set<std::filesystem::path> m_allowed_files;
    std::set<std::string> m_frame_origins;
    std::string m_external_url;
    std::string m_external_origin;
    std::function<void(std::string const&)> m_external_opener;
    std::function<void(std::string const&)> m_menu_handler;
    std::function<void(WindowEvent const&)> m_window_event_handler;
    std::function<void()> m_exit_handler;
    std::function<bool()> m_close_handler;
    std::shared_ptr<bool> m_alive;
};

/// Whether the desktop prefers a dark colour scheme: the desktop colour-scheme setting when the desktop has one,
/// else GTK's dark-theme preference or a theme whose name ends in "-dark". GTK must have been initialised.
bool system_prefers_dark();

} // namespace platform::webview
