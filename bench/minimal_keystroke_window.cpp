// The keystroke anchor of the window benchmark: the least a GTK program needs to echo a keystroke through its own
// code into a WebKitGTK page. The page's text area posts each input to the program, which writes the text back into
// the page by script evaluation, the way the application's runtime answers an event. The page times nine keystrokes
// as the window benchmark does, each typed inside a frame's callbacks, from its input event to the moment the document
// holds the echo and to the end of the paint of the first frame that holds it, and the program prints the medians
// ("keystroke: <to the update> <to the frame painted> ms") and quits. With `--without-gpu` the page is drawn as the
// application draws its own: no hardware acceleration, the web view's buffers in shared memory.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char const* page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<textarea id="area" rows="4" cols="60"></textarea><h2 id="out"></h2>
<script>
const area = document.getElementById('area');
const out = document.getElementById('out');
area.addEventListener('input', () => window.webkit.messageHandlers.echo.postMessage(area.value));
// A frame's callbacks, style, layout and paint run in one task of the page: a task queued during the frame runs
// once the frame is painted (the same helpers as the window benchmark's).
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const frameDrawn = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(0);
});
async function timeKeystrokes() {
  const times = [];
  const updates = [];
  area.focus();
  for (let index = 0; index < 9; ++index) {
    const word = 'Word' + index;
    const shown = () => out.textContent === word;
    let updated;
    const watch = new MutationObserver(() => {
      if (updated === undefined && shown()) updated = performance.now();
    });
    watch.observe(out, { subtree: true, childList: true, characterData: true });
    await nextFrame();
    const started = performance.now();
    area.value = word;
    area.dispatchEvent(new Event('input', { bubbles: true }));
    while (!shown())
      await nextFrame();
    times.push(await frameDrawn() - started);
    watch.disconnect();
    updates.push((updated ?? performance.now()) - started);
  }
  times.sort((a, b) => a - b);
  updates.sort((a, b) => a - b);
  window.keystrokes = updates[4].toFixed(1) + ' ' + times[4].toFixed(1);
}
</script></body></html>)";

struct Anchor {
    WebKitWebView* view = nullptr;
};

void echo(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* anchor = static_cast<Anchor*>(data);
    // The engine writes the text as a script string.
    char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
    std::string script = std::string("document.getElementById('out').textContent = ") + text + ";";
    g_free(text);
    webkit_web_view_evaluate_javascript(anchor->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean ask_for_result(gpointer data);

void result_answered(GObject* source, GAsyncResult* result, gpointer data)
{
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        std::printf("keystroke: %s ms\n", text);
        std::fflush(stdout);
        g_free(text);
        g_object_unref(value);
        gtk_main_quit();
        return;
    }
    if (value)
        g_object_unref(value);
    g_timeout_add(50, ask_for_result, data);
}

gboolean ask_for_result(gpointer data)
{
    auto* anchor = static_cast<Anchor*>(data);
    webkit_web_view_evaluate_javascript(
        anchor->view, "window.keystrokes ?? null", -1, nullptr, nullptr, nullptr, result_answered, anchor);
    return G_SOURCE_REMOVE;
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    webkit_web_view_evaluate_javascript(
        view, "timeKeystrokes(); true", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_timeout_add(50, ask_for_result, data);
}

} // namespace

int main(int argc, char** argv)
{
    bool const without_gpu = argc > 1 && std::string(argv[1]) == "--without-gpu";
    if (without_gpu)
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    gtk_init(&argc, &argv);
    Anchor anchor;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    auto* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-received::echo", G_CALLBACK(echo), &anchor);
    webkit_user_content_manager_register_script_message_handler(manager, "echo");
    anchor.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
    if (without_gpu) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(anchor.view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(anchor.view));
    g_signal_connect(anchor.view, "load-changed", G_CALLBACK(loaded), &anchor);
    webkit_web_view_load_html(anchor.view, page, "file:///");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
