// The keystroke anchor of the window benchmark: the least a GTK program needs to echo a keystroke through its own
// code into a WebKitGTK page. The page's text area posts each input to the program, which writes the text back into
// the page by script evaluation, the way the application's runtime answers an event. The page times nine keystrokes
// as the window benchmark does, each typed inside a frame's callbacks, from its input event to the moment the document
// holds the echo and to the end of the paint of the first frame that holds it, for keys typed at the caret and for the
// text written whole, and the program prints the medians ("keystroke: <to the update> <to the frame painted> ms;
// written: <to the update> <to the frame painted> ms") and quits. With `--without-gpu` the page is drawn as the
// application draws its own: no hardware acceleration, the web view's buffers in shared memory; with
// `--answer-within-the-event` each input goes by a synchronous request that the program answers with the echo, as the
// application answers a text input.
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
// With `--answer-within-the-event` the input goes by a synchronous request that the program answers with the echo.
area.addEventListener('input', () => {
  if (!window.answerWithinTheEvent) {
    window.webkit.messageHandlers.echo.postMessage(area.value);
    return;
  }
  const request = new XMLHttpRequest();
  request.open('POST', 'anchor://page/echo', false);
  request.send(area.value);
  out.textContent = request.responseText;
});
// A frame's callbacks, style, layout and paint run in one task of the page: a task queued during the frame runs
// once the frame is painted; a key typed, and the whole text written at once by a script (the same helpers as the
// window benchmark's).
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const frameDrawn = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(0);
});
const typeKey = (area, key) => {
  const options = { key, bubbles: true, cancelable: true };
  if (area.dispatchEvent(new KeyboardEvent('keydown', options)))
    document.execCommand('insertText', false, key);
  area.dispatchEvent(new KeyboardEvent('keyup', options));
};
const writeText = (area, text) => {
  area.value = text;
  area.dispatchEvent(new Event('input', { bubbles: true }));
};
const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
async function time(change) {
  const times = [];
  const updates = [];
  for (let index = 0; index < 9; ++index) {
    const word = change(index);
    const shown = () => out.textContent === word;
    let updated;
    const watch = new MutationObserver(() => {
      if (updated === undefined && shown()) updated = performance.now();
    });
    watch.observe(out, { subtree: true, childList: true, characterData: true });
    await nextFrame();
    const started = performance.now();
    change.run(index);
    while (!shown())
      await nextFrame();
    times.push(await frameDrawn() - started);
    watch.disconnect();
    updates.push((updated ?? performance.now()) - started);
  }
  return median(updates).toFixed(1) + ' ' + median(times).toFixed(1);
}
async function timeKeystrokes() {
  area.focus();
  const written = (index) => 'Word' + index;
  written.run = (index) => writeText(area, 'Word' + index);
  const writtenTimes = await time(written);
  writeText(area, 'W');
  area.setSelectionRange(area.value.length, area.value.length);
  while (out.textContent !== 'W')
    await nextFrame();
  const keys = 'abcdefghi';
  const typed = (index) => 'W' + keys.slice(0, index + 1);
  typed.run = (index) => typeKey(area, keys[index]);
  const typedTimes = await time(typed);
  window.keystrokes = typedTimes + ' ms; written: ' + writtenTimes;
}
</script></body></html>)";

struct Anchor {
    WebKitWebView* view = nullptr;
    bool answer_within_the_event = false;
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

// The echo of a synchronous request: its body, as it came.
void answer_request(WebKitURISchemeRequest* request, gpointer)
{
    std::string text;
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        char buffer[4096];
        gssize read = 0;
        while ((read = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            text.append(buffer, static_cast<std::size_t>(read));
        g_object_unref(body);
    }
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text.size()), "text/plain");
    g_object_unref(stream);
    g_bytes_unref(bytes);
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
    auto* anchor = static_cast<Anchor*>(data);
    webkit_web_view_evaluate_javascript(view,
        anchor->answer_within_the_event ? "window.answerWithinTheEvent = true; timeKeystrokes(); true"
                                        : "timeKeystrokes(); true",
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_timeout_add(50, ask_for_result, data);
}

} // namespace

int main(int argc, char** argv)
{
    bool without_gpu = false;
    Anchor anchor;
    for (int index = 1; index < argc; ++index) {
        without_gpu = without_gpu || std::string(argv[index]) == "--without-gpu";
        anchor.answer_within_the_event
            = anchor.answer_within_the_event || std::string(argv[index]) == "--answer-within-the-event";
    }
    if (without_gpu)
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    auto* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-received::echo", G_CALLBACK(echo), &anchor);
    webkit_user_content_manager_register_script_message_handler(manager, "echo");
    anchor.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
    auto* context = webkit_web_view_get_context(anchor.view);
    webkit_web_context_register_uri_scheme(context, "anchor", answer_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "anchor");
    if (without_gpu) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(anchor.view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(anchor.view));
    g_signal_connect(anchor.view, "load-changed", G_CALLBACK(loaded), &anchor);
    webkit_web_view_load_html(anchor.view, page, "anchor://page/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
