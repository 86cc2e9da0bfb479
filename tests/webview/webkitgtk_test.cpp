// GTK 3 and WebKitGTK as the desktop shell drives them: a window holding a web view whose pages come from a custom
// URI scheme, messages posted by page scripts, and scripts evaluated into the page with their results read back.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include "project_paths.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Under LeakSanitizer: GTK, fontconfig, GLib and JavaScriptCore keep caches for the life of the process and never free
// them. The project's list of those libraries applies when the executable runs directly or under a bare ctest, too; a
// suppressions file given in LSAN_OPTIONS still takes precedence.
extern "C" char const* __lsan_default_options()
{
    return "suppressions=" PROJECT_SOURCE_ROOT "/scripts/lsan-suppressions.txt:print_suppressions=0";
}

namespace {

constexpr char const* test_scheme = "vela-test";
constexpr char const* page_uri = "vela-test://app/index.html";
constexpr char const* message_handler = "velaTest";
// Only a guard against a hang: every wait ends as soon as its event arrives.
constexpr guint deadline_seconds = 60;

// Once parsed, the page reports values computed from its own document, so a message proves that the served
// markup was loaded and its script ran.
constexpr std::string_view page_html = R"html(<!doctype html>
<html>
<head><meta charset="utf-8"><title>Vela smoke page</title></head>
<body>
<ul id="items"><li>3</li><li>4</li><li>5</li></ul>
<script>
  const values = [...document.querySelectorAll('#items li')].map(item => Number(item.textContent));
  window.webkit.messageHandlers.velaTest.postMessage({
    count: values.length,
    sum: values.reduce((total, value) => total + value, 0),
    path: location.pathname,
  });
</script>
</body>
</html>
)html";

// Runs the default main context until `done` holds or the deadline passes; returns whether `done` holds.
template<typename Predicate> bool run_until(Predicate done)
{
    bool timed_out = false;
    guint const timeout = g_timeout_add_seconds(
        deadline_seconds,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (!done() && !timed_out)
        g_main_context_iteration(nullptr, TRUE);
    if (!timed_out)
        g_source_remove(timeout);
    return done();
}

std::string to_string(JSCValue* value)
{
    g_autofree char* text = jsc_value_to_string(value);
    return text ? text : "";
}

std::optional<double> number_property(JSCValue* object, char const* name)
{
    g_autoptr(JSCValue) property = jsc_value_object_get_property(object, name);
    if (!jsc_value_is_number(property))
        return std::nullopt;
    return jsc_value_to_double(property);
}

enum class JsKind { String, Number, Boolean };

bool has_kind(JSCValue* value, JsKind kind)
{
    switch (kind) {
    case JsKind::String:
        return jsc_value_is_string(value);
    case JsKind::Number:
        return jsc_value_is_number(value);
    case JsKind::Boolean:
        return jsc_value_is_boolean(value);
    }
    return false;
}

// What the page's script posted, copied out of the JavaScript value while it is alive.
struct PageMessage {
    bool is_object { false };
    std::optional<double> count;
    std::optional<double> sum;
    std::string path;
};

struct Evaluation {
    bool finished { false };
    JSCValue* value { nullptr };
    GError* error { nullptr };

    ~Evaluation()
    {
        g_clear_object(&value);
        g_clear_error(&error);
    }
};

// Runs WebKit with its defaults, which work as root in a container without a GPU, under Xvfb: the web process sandbox
// is off by default in this API (and bubblewrap runs here when it is turned on), and pages load and run scripts
// without WEBKIT_DISABLE_COMPOSITING_MODE, so neither that nor WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set.
class WebKitGtkView : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No assistive technology listens in a test; the accessibility bridge would only connect to a session bus
        // that is not there (in the web process too) and keep the connection's buffers alive past exit.
        g_setenv("NO_AT_BRIDGE", "1", FALSE);
    }

    void SetUp() override
    {
        if (!gtk_init_check(nullptr, nullptr)) {
            char const* display = std::getenv("DISPLAY");
            GTEST_SKIP() << "no X server can be opened (DISPLAY=" << (display ? display : "unset") << ")";
        }

        // An ephemeral context keeps nothing on disk and owns its scheme registration, so tests cannot leak state
        // into each other.
        m_context = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme(m_context, test_scheme, serve, this, nullptr);

        // The handler goes first so that no message can arrive before it is connected.
        m_content = webkit_user_content_manager_new();
        g_signal_connect(m_content, "script-message-received::velaTest", G_CALLBACK(on_script_message), this);
        ASSERT_TRUE(webkit_user_content_manager_register_script_message_handler(m_content, message_handler));

        m_view = WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", m_content, nullptr)));
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);

        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
    }

    void TearDown() override
    {
        if (m_window)
            gtk_widget_destroy(m_window);
        g_clear_object(&m_view);
        g_clear_object(&m_content);
        g_clear_object(&m_context);
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
    }

    // Loads `uri` and waits until WebKit reports the load finished (after success or failure).
    void load(char const* uri)
    {
        m_load_finished = false;
        webkit_web_view_load_uri(m_view, uri);
        ASSERT_TRUE(run_until([this] { return m_load_finished; })) << "loading " << uri << " did not finish";
    }

    void evaluate(char const* script, Evaluation& evaluation)
    {
        webkit_web_view_evaluate_javascript(m_view, script, -1, nullptr, nullptr, nullptr, on_evaluated, &evaluation);
        ASSERT_TRUE(run_until([&evaluation] { return evaluation.finished; })) << "no answer to " << script;
    }

    std::vector<std::string> m_requested_paths;
    std::vector<PageMessage> m_messages;
    std::optional<std::string> m_load_error;
    bool m_load_finished { false };
    WebKitWebView* m_view { nullptr };

private:
    static void serve(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<WebKitGtkView*>(data);
        std::string const path = webkit_uri_scheme_request_get_path(request);
        self->m_requested_paths.push_back(path);
        if (path != "/index.html") {
            g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s", path.c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            return;
        }
        g_autoptr(GInputStream) stream
            = g_memory_input_stream_new_from_data(page_html.data(), static_cast<gssize>(page_html.size()), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page_html.size()), "text/html");
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto* self = static_cast<WebKitGtkView*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        PageMessage message;
        message.is_object = jsc_value_is_object(value);
        if (message.is_object) {
            message.count = number_property(value, "count");
            message.sum = number_property(value, "sum");
            g_autoptr(JSCValue) path = jsc_value_object_get_property(value, "path");
            message.path = to_string(path);
        }
        self->m_messages.push_back(std::move(message));
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        if (event == WEBKIT_LOAD_FINISHED)
            static_cast<WebKitGtkView*>(data)->m_load_finished = true;
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data)
    {
        static_cast<WebKitGtkView*>(data)->m_load_error = error->message;
        return FALSE;
    }

    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data)
    {
        auto* evaluation = static_cast<Evaluation*>(data);
        evaluation->value
            = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &evaluation->error);
        evaluation->finished = true;
    }

    WebKitWebContext* m_context { nullptr };
    WebKitUserContentManager* m_content { nullptr };
    GtkWidget* m_window { nullptr };
};

TEST_F(WebKitGtkView, LoadsSchemePageWhoseScriptPostsMessage)
{
    ASSERT_NO_FATAL_FAILURE(load(page_uri));
    ASSERT_FALSE(m_load_error) << *m_load_error;
    EXPECT_EQ(m_requested_paths, std::vector<std::string> { "/index.html" });

    // The message may trail the end of the load by a round trip between the processes.
    ASSERT_TRUE(run_until([this] { return !m_messages.empty(); })) << "the page posted no message";
    ASSERT_EQ(m_messages.size(), 1U);
    PageMessage const& message = m_messages.front();
    ASSERT_TRUE(message.is_object);
    EXPECT_EQ(message.count, 3.0);
    EXPECT_EQ(message.sum, 12.0);
    EXPECT_EQ(message.path, "/index.html");
}

TEST_F(WebKitGtkView, SchemeErrorFailsTheLoad)
{
    ASSERT_NO_FATAL_FAILURE(load("vela-test://app/missing.html"));
    EXPECT_EQ(m_requested_paths, std::vector<std::string> { "/missing.html" });
    ASSERT_TRUE(m_load_error) << "a page the scheme refused loaded";
    EXPECT_EQ(*m_load_error, "no page at /missing.html");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(WebKitGtkView, EvaluatesScriptsInTheLoadedPage)
{
    ASSERT_NO_FATAL_FAILURE(load(page_uri));
    ASSERT_FALSE(m_load_error) << *m_load_error;

    struct Case {
        char const* script;
        JsKind kind;
        std::string_view expected;
    };
    Case const cases[] = {
        { "document.title", JsKind::String, "Vela smoke page" },
        { "[...document.querySelectorAll('#items li')].reduce((sum, item) => sum + Number(item.textContent), 0) * 2",
            JsKind::Number, "24" },
        { "document.getElementById('items').children.length === 3", JsKind::Boolean, "true" },
        // State written by one evaluation is seen by the next: both run in the page's own world.
        { "document.body.dataset.answer = 'from the shell'", JsKind::String, "from the shell" },
        { "document.querySelector('body').getAttribute('data-answer')", JsKind::String, "from the shell" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        Evaluation evaluation;
        ASSERT_NO_FATAL_FAILURE(evaluate(c.script, evaluation));
        ASSERT_EQ(evaluation.error, nullptr) << evaluation.error->message;
        ASSERT_NE(evaluation.value, nullptr);
        EXPECT_TRUE(has_kind(evaluation.value, c.kind));
        EXPECT_EQ(to_string(evaluation.value), c.expected);
    }
}

TEST_F(WebKitGtkView, ReportsScriptExceptionAsError)
{
    ASSERT_NO_FATAL_FAILURE(load(page_uri));
    ASSERT_FALSE(m_load_error) << *m_load_error;

    Evaluation evaluation;
    ASSERT_NO_FATAL_FAILURE(evaluate("throw new Error('deliberate failure')", evaluation));
    EXPECT_EQ(evaluation.value, nullptr);
    ASSERT_NE(evaluation.error, nullptr);
    EXPECT_TRUE(g_error_matches(evaluation.error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED));
    EXPECT_NE(std::string_view(evaluation.error->message).find("deliberate failure"), std::string_view::npos)
        << evaluation.error->message;
}

} // namespace
