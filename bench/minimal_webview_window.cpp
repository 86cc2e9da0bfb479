// The start-up anchor: the least a GTK program needs to show a page in a WebKitGTK web view, nothing else. It shows one
// of two pages, by its first argument:
// - a document (a path ending in ".html"): that file, loaded by its file:// address with the stylesheets it links.
//   The benchmark passes the page the desktop application painted at its first paint, as the application wrote it
//   with TARN_STARTUP_PAGE (the whole layout's markup, with its inline icon sprite, minus the scripts and the security
//   policy; its stylesheets as served, in files beside it), so that both show the same document and stylesheets;
// - otherwise one heading, with the stylesheet the argument names (none when it is empty).
// It prints the first contentful paint like the application's start-up probe ("first paint: <ms since the epoch> ms
// since the epoch"), stays open for the second argument's milliseconds (so that the benchmark can read the memory of
// its processes) and quits. With "--same-settings" as the third argument its web view starts as the application's
// does: no GL compositor, back-forward cache or WebGL, document-sized caches and buffers shared in memory, so that the
// comparison is of what the application does beyond the web view's own start.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Probe {
    WebKitWebView* view = nullptr;
    guint hold_ms = 0;
};

constexpr char const* paint_script
    = "(() => { const paint = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint');"
      " return paint && document.body.textContent.trim() !== '' ? performance.timeOrigin + paint.startTime : null; "
      "})()";

gboolean ask_for_paint(gpointer data);

void paint_answered(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* probe = static_cast<Probe*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (value && jsc_value_is_number(value)) {
        std::printf("first paint: %.3f ms since the epoch\n", jsc_value_to_double(value));
        std::fflush(stdout);
        g_object_unref(value);
        g_timeout_add(
            probe->hold_ms,
            +[](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        return;
    }
    if (value)
        g_object_unref(value);
    g_timeout_add(5, ask_for_paint, probe);
}

gboolean ask_for_paint(gpointer data)
{
    auto* probe = static_cast<Probe*>(data);
    webkit_web_view_evaluate_javascript(
        probe->view, paint_script, -1, nullptr, nullptr, nullptr, paint_answered, probe);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    // A document to load, or the stylesheet of the heading page.
    std::string argument = argc > 1 ? argv[1] : "";
    Probe probe;
    probe.hold_ms = argc > 2 ? static_cast<guint>(std::atoi(argv[2])) : 0;
    bool const same_settings = argc > 3 && std::string_view(argv[3]) == "--same-settings";
    if (same_settings)
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_window_set_title(GTK_WINDOW(window), "Vela");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (same_settings) {
        auto* context = webkit_web_context_new();
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        probe.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
        g_object_unref(context);
        auto* settings = webkit_web_view_get_settings(probe.view);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_page_cache(settings, FALSE);
        webkit_settings_set_enable_webgl(settings, FALSE);
    } else {
        probe.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(probe.view));

    if (std::string_view(argument).ends_with(".html")) {
        gchar* address = g_filename_to_uri(argument.c_str(), nullptr, nullptr);
        if (!address) {
            std::fprintf(stderr, "minimal_webview_window: %s is no absolute path\n", argument.c_str());
            return 1;
        }
        webkit_web_view_load_uri(probe.view, address);
        g_free(address);
    } else {
        std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vela</title>";
        if (!argument.empty())
            page += "<link rel=\"stylesheet\" href=\"file://" + argument + "\">";
        page += "</head><body><main id=\"main\"><h1 class=\"title\">Vela</h1></main></body></html>";
        webkit_web_view_load_html(probe.view, page.c_str(), "file:///");
    }
    gtk_widget_show_all(window);
    g_idle_add(ask_for_paint, &probe);
    gtk_main();
    return 0;
}
