#pragma once

#include "platform/reactive/page_request.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/reactive/ui_loop.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct _GtkWidget;
struct _WebKitWebView;
struct _WebKitWebContext;
struct _WebKitUserContentManager;

namespace platform::webview {

struct DesktopWindowOptions {
    std::string title = "Vela";
    int width = 1200;
    int height = 800;
    /// The id of the element of the index page that the application renders into.
    std::string root_name = "main";
    /// Markup added to the index page's head (stylesheet links of the application's own scheme).
    std::string head;
};

/// A GTK window with a web view that shows a runtime's page. The page comes from the application's own URI scheme
/// ("vela://app/") under a strict Content-Security-Policy (no inline or remote script); the page runtime is
/// injected as a user script into that origin's top frame only, and talks to the host through a script-message
/// handler whose messages must carry a token made for this launch. Batches reach the page through the web view's
/// own script evaluation. GTK must have been initialised; UI thread only.
class DesktopHost final : public platform::reactive::PageConnection {
public:
    static constexpr char const* scheme = "vela";

    DesktopHost(platform::reactive::UiLoop& loop, DesktopWindowOptions options);
    ~DesktopHost() override;
    DesktopHost(DesktopHost const&) = delete;
    DesktopHost& operator=(DesktopHost const&) = delete;

    /// Routes the page's messages to `runtime`.
    void attach(platform::reactive::Runtime& runtime);
    /// Loads the application page (at `path`) and shows the window.
    void show(std::string const& path = "/");

    void send(std::string message) override;
    bool evaluates_scripts() const override { return true; }
    void evaluate(std::uint64_t request, std::string const& script) override;

    /// Runs `script` (a function body) in the page and hands its result as JSON, or the error, to `done`.
    void evaluate_javascript(std::string const& script, std::function<void(platform::reactive::PageAnswer)> done);

    _GtkWidget* window() const { return m_window; }
    _WebKitWebView* web_view() const { return m_web_view; }

    // Called from the web view's callbacks.
    struct Callbacks;

private:
    platform::reactive::UiLoop& m_loop;
    DesktopWindowOptions m_options;
    std::string m_token;
    platform::reactive::Runtime* m_runtime = nullptr;
    _WebKitWebContext* m_context = nullptr;
    _WebKitUserContentManager* m_content_manager = nullptr;
    _WebKitWebView* m_web_view = nullptr;
    _GtkWidget* m_window = nullptr;
    std::shared_ptr<bool> m_alive;
};

} // namespace platform::webview
