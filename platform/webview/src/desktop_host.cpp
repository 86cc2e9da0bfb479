#include "platform/webview/desktop_host.hpp"

#include "platform/reactive/runtime_script.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <random>
#include <string_view>

namespace platform::webview {

using platform::reactive::PageAnswer;

namespace {

constexpr std::string_view content_security_policy
    = "default-src 'self'; script-src 'none'; object-src 'none'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data:; base-uri 'none'; form-action 'none'";
constexpr char const* message_handler = "vela";

std::string random_token()
{
    std::random_device device;
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i)
        token.push_back(hex[device() % 16]);
    return token;
}

std::string escape_html(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// A JavaScript string literal of `text` (JSON's form is valid JavaScript).
std::string script_string(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == '<') {
            static constexpr char hex[] = "0123456789abcdef";
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string app_origin()
{
    return std::string(DesktopHost::scheme) + "://app/";
}

struct EvaluationData {
    std::weak_ptr<bool> alive;
    std::function<void(PageAnswer)> done;
};

} // namespace

struct DesktopHost::Callbacks {
    static void serve(WebKitURISchemeRequest* request, gpointer user_data)
    {
        try {
            auto* host = static_cast<DesktopHost*>(user_data);
            std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv="
                               "\"Content-Security-Policy\" content=\"";
            page.append(content_security_policy);
            page.append("\"><title>");
            page.append(escape_html(host->m_options.title));
            page.append("</title>");
            page.append(host->m_options.head);
            page.append("</head><body><div id=\"");
            page.append(escape_html(host->m_options.root_name));
            page.append("\"></div></body></html>\n");
            auto* bytes = g_bytes_new(page.data(), page.size());
            auto* stream = g_memory_input_stream_new_from_bytes(bytes);
            auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.size()));
            webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
            auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            std::string const policy(content_security_policy);
            soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
            webkit_uri_scheme_response_set_http_headers(response, headers);
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(stream);
            g_bytes_unref(bytes);
        } catch (...) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "fail to serve the page");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        }
    }

    static void message_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user_data)
    {
        try {
            auto* host = static_cast<DesktopHost*>(user_data);
            if (!host->m_runtime)
                return;
            // Only the application's own page speaks to the runtime, and only with this launch's token.
            char const* uri = webkit_web_view_get_uri(host->m_web_view);
            if (!uri || std::string_view(uri).rfind(app_origin(), 0) != 0)
                return;
            auto* value = webkit_javascript_result_get_js_value(result);
            if (!jsc_value_is_string(value))
                return;
            char* text = jsc_value_to_string(value);
            std::string message(text ? text : "");
            g_free(text);
            std::string const prefix = host->m_token + "\n";
            if (message.size() < prefix.size() || message.compare(0, prefix.size(), prefix) != 0)
                return;
            host->m_runtime->receive(std::string_view(message).substr(prefix.size()));
        } catch (...) {
            // Nothing may escape into the web view; the message is dropped.
        }
    }

    static void evaluated(GObject* source, GAsyncResult* result, gpointer user_data)
    {
        std::unique_ptr<EvaluationData> data(static_cast<EvaluationData*>(user_data));
        try {
            GError* error = nullptr;
            auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            PageAnswer answer;
            if (error) {
                answer.error = error->message ? error->message : "evaluation failed";
                g_error_free(error);
            } else {
                answer.ok = true;
                if (value && jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    answer.value = text ? text : "null";
                    g_free(text);
                } else {
                    answer.value = "null";
                }
            }
            if (value)
                g_object_unref(value);
            if (data->alive.lock() && data->done)
                data->done(std::move(answer));
        } catch (...) {
            // Nothing may escape into the web view; the answer is dropped.
        }
    }

    static void sent(GObject* source, GAsyncResult* result, gpointer)
    {
        GError* error = nullptr;
        auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value)
            g_object_unref(value);
        if (error)
            g_error_free(error);
    }
};

DesktopHost::DesktopHost(platform::reactive::UiLoop& loop, DesktopWindowOptions options)
    : m_loop(loop)
    , m_options(std::move(options))
    , m_token(random_token())
    , m_alive(std::make_shared<bool>(true))
{
    m_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(m_context, scheme, Callbacks::serve, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(m_context), scheme);

    m_content_manager = webkit_user_content_manager_new();
    std::string source = "globalThis.__velaRuntimeConfig = {bridge: \"webkit\", handler: \"";
    source.append(message_handler);
    source.append("\", token: \"");
    source.append(m_token);
    source.append("\", root: ");
    source.append(script_string(m_options.root_name));
    source.append("};\n");
    source.append(platform::reactive::runtime_script());
    std::string const allowed = app_origin() + "*";
    char const* allow_list[] = { allowed.c_str(), nullptr };
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(m_content_manager, script);
    webkit_user_script_unref(script);
    g_signal_connect(m_content_manager, "script-message-received::vela", G_CALLBACK(Callbacks::message_received), this);
    webkit_user_content_manager_register_script_message_handler(m_content_manager, message_handler);

    m_web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
        "user-content-manager", m_content_manager, nullptr));
    g_object_ref_sink(m_web_view);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(m_window);
    gtk_window_set_title(GTK_WINDOW(m_window), m_options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), m_options.width, m_options.height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));
}

DesktopHost::~DesktopHost()
{
    m_alive.reset();
    g_signal_handlers_disconnect_by_data(m_content_manager, this);
    gtk_widget_destroy(m_window);
    g_object_unref(m_window);
    g_object_unref(m_web_view);
    g_object_unref(m_content_manager);
    g_object_unref(m_context);
}

void DesktopHost::attach(platform::reactive::Runtime& runtime)
{
    m_runtime = &runtime;
}

void DesktopHost::show(std::string const& path)
{
    std::string uri = std::string(scheme) + "://app" + (path.empty() || path.front() != '/' ? "/" + path : path);
    webkit_web_view_load_uri(m_web_view, uri.c_str());
    gtk_widget_show_all(m_window);
}

void DesktopHost::send(std::string message)
{
    std::string script = "__velaReceive(";
    script.append(message);
    script.append(");");
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
        nullptr, nullptr, Callbacks::sent, nullptr);
}

void DesktopHost::evaluate(std::uint64_t request, std::string const& script)
{
    evaluate_javascript(script, [this, request](PageAnswer answer) {
        if (m_runtime)
            m_runtime->answer(request, std::move(answer));
    });
}

void DesktopHost::evaluate_javascript(std::string const& script, std::function<void(PageAnswer)> done)
{
    std::string wrapped = "JSON.stringify((function () {\n";
    wrapped.append(script);
    wrapped.append("\n})()) ?? \"null\";");
    // Owned by the callback, which runs once whatever happens to the evaluation.
    auto data = std::make_unique<EvaluationData>(EvaluationData { m_alive, std::move(done) });
    webkit_web_view_evaluate_javascript(m_web_view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr,
        nullptr, nullptr, Callbacks::evaluated, data.release());
}

} // namespace platform::webview
