/*
 * Runs one GTK window with one WebKit web view in it and connects the page shown there to a
 * reactive runtime. The constructor builds the web context and its two URI schemes first, then the
 * injected script, then the view and its window; attach() must name a runtime before messages of
 * the page have any effect. Updates go to the page as numbered batches through send(), while
 * events come back as script messages or as requests to the event path, both opened by the
 * launch's token. Page, stylesheets and files are answered from memory or disk by the scheme
 * callbacks. Work that finishes later holds a weak reference to m_alive, which the destructor
 * drops first.
 */
#include "platform/webview/desktop_host.hpp"

#include "platform/reactive/host_text.hpp"
#include "platform/reactive/runtime_script.hpp"
#include "platform/webview/desktop_services.hpp"
#include "platform/webview/file_access.hpp"
#include "platform/webview/page_names.hpp"
#include "platform/webview/startup_probe.hpp"
#include "shared_buffers.hpp"

#include <platform/base/json/write.hpp>
#include <platform/base/text/html_escape.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace platform::webview {

using platform::base::text::escape_html;
using platform::reactive::PageAnswer;
using platform::reactive::random_token;

namespace {

    // Where the page's stylesheets are served from memory.
    constexpr std::string_view stylesheet_folder = "/page-stylesheets/";

    // A JavaScript string literal of `text` (JSON's form is valid JavaScript).
    std::string script_string(std::string_view text)
    {
        // The literal comes with its own quotes: the constructor appends it bare, while it puts
        // quotes around the token by hand.
        std::string out;
        platform::base::json::write_string(out, text, platform::base::json::Embedding::Script);
        return out;
    }

    bool starts_with(std::string_view text, std::string_view prefix)
    {
        // substr() clamps the count, so a text shorter than the prefix compares unequal instead of
        // being read past its end.
        return text.substr(0, prefix.size()) == prefix;
    }

    // Where the page runtime posts the events it wants answered before the page draws again.
    constexpr std::string_view event_path = "/.page-runtime/event";

    // "<scheme>://app": the application's page without the slash of its root.
    std::string app_prefix()
    {
        auto base = page_base_url();
        // Relies on the base URL ending in a slash; the slash has to go because callers append
        // paths that start with one.
        base.pop_back();
        return base;
    }

    // The character after the prefix must be a slash, so "<scheme>://app" and "<scheme>://app/x"
    // match, while "<scheme>://apple" does not, although it starts with the same text.
    bool is_app_uri(std::string_view uri)
    {
        auto const prefix = app_prefix();
        return uri == prefix || (starts_with(uri, prefix) && uri.substr(prefix.size(), 1) == "/");
    }

    // The path of an app URI, raw: without scheme, host, query and fragment; "/" when it has none.
    std::string app_path(std::string_view uri)
    {
        auto const prefix = app_prefix();
        if (!starts_with(uri, prefix))
            return "/";
        auto rest = uri.substr(prefix.size());
        // Without a query or fragment `end` is npos and the whole rest is the path.
        // "<scheme>://app/a/b?x#y" gives "/a/b"; percent escapes stay as they are.
        auto end = rest.find_first_of("?#");
        auto path = std::string(rest.substr(0, end));
        return path.empty() ? "/" : path;
    }

    // "scheme://host[:port]" of an absolute URI, or the empty text.
    std::string origin_of(std::string const& uri)
    {
        GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (!parsed)
            return {};
        std::string origin;
        if (char const* host = g_uri_get_host(parsed)) {
            origin = std::string(g_uri_get_scheme(parsed)) + "://" + host;
            // The parser reports -1 when the URI names no port, so nothing is appended then.
            if (int port = g_uri_get_port(parsed); port > 0)
                origin += ":" + std::to_string(port);
        }
        g_uri_unref(parsed);
        return origin;
    }

    std::string scheme_of(std::string const& uri)
    {
        char* scheme = g_uri_parse_scheme(uri.c_str());
        std::string result = scheme ? scheme : "";
        g_free(scheme);
        // URI schemes ignore case; lowered here, "HTTPS" compares equal to the lower-case names
        // the callers test for.
        for (auto& c : result)
            c = static_cast<char>(g_ascii_tolower(c));
        return result;
    }

    // Guesses from the file name together with the first bytes of the content, then lets the
    // extension overrule the guess for stylesheets and scripts. Serves both the file reader, which
    // gets it in the constructor, and Callbacks::serve for answers without a type.
    std::string mime_type_of(std::filesystem::path const& path, std::vector<std::uint8_t> const& body)
    {
        gboolean uncertain = FALSE;
        char* content_type = g_content_type_guess(path.filename().c_str(), body.data(), body.size(), &uncertain);
        char* mime = g_content_type_get_mime_type(content_type);
        std::string result = mime ? mime : "application/octet-stream";
        g_free(mime);
        g_free(content_type);
        // Stylesheets and scripts must carry their exact types or WebKit refuses them.
        auto extension = path.extension().string();
        if (extension == ".css")
            return "text/css";
        if (extension == ".js" || extension == ".mjs")
            return "text/javascript";
        return result;
    }

    // Tells file names from page routes: "/a.b/c" has no dot in its last segment, "/a/c.png" has
    // one. serve_request() uses it to decide whether an unmatched path gets the page.
    bool has_dot_in_last_segment(std::string_view path)
    {
        auto slash = path.rfind('/');
        auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        return last.find('.') != std::string_view::npos;
    }

    std::string rgba_css(Rgba colour)
    {
        return "rgba(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + ","
            + std::to_string(colour.blue) + "," + std::to_string(colour.alpha / 255.0) + ")";
    }

    GdkRGBA gdk_colour(Rgba colour)
    {
        // GDK wants all four channels from 0 to 1, so 255 becomes 1.0. The floating divisor
        // matters: an integer one would turn each value below 255 into 0.
        return GdkRGBA { colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0 };
    }

    bool has_content_type(AssetResponse const& response)
    {
        // Header names ignore case, so a handler's "content-type" counts too and its type is not
        // overruled by a guess.
        for (auto const& header : response.headers)
            if (g_ascii_strcasecmp(header.first.c_str(), "Content-Type") == 0)
                return true;
        return false;
    }

    // Sends one response to a scheme request; the request is referenced until then.
    void finish_request(WebKitURISchemeRequest* request, AssetResponse const& response)
    {
        // Copies the body, so the response may go away as soon as this function returns while
        // WebKit still reads the stream.
        auto* bytes = g_bytes_new(response.body.data(), response.body.size());
        auto* stream = g_memory_input_stream_new_from_bytes(bytes);
        auto* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (auto const& [name, value] : response.headers) {
            // The type has a setter of its own in the answer, which WebKit uses to choose how to
            // treat the body; the other headers go in as plain HTTP headers.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(answer, value.c_str());
            else
                soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // The answer takes over the headers, so they are not released below, unlike the three
        // objects this function still owns a reference to.
        webkit_uri_scheme_response_set_http_headers(answer, headers);
        webkit_uri_scheme_request_finish_with_response(request, answer);
        g_object_unref(answer);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // The body a request of the page carries (the empty text without one).
    std::string request_body(WebKitURISchemeRequest* request)
    {
        std::string body;
        GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
        if (!stream)
            return body;
        char buffer[16384];
        gssize read = 0;
        // Reads in blocks of 16 KiB on the calling thread. Both the end of the stream (0) and a
        // failed read (-1) end the loop, so a failure yields the bytes read up to then.
        while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            body.append(buffer, static_cast<std::size_t>(read));
        g_object_unref(stream);
        return body;
    }

    // Travels as the user data of one evaluation: evaluate_javascript() gives up ownership and
    // evaluated() takes it back. `alive` is tested before `done` is called, since `done` may refer
    // to the host.
    struct EvaluationData {
        std::weak_ptr<bool> alive;
        std::function<void(PageAnswer)> done;
    };

    // What a URI scheme's callback needs. The web context owns it and frees it through the destroy
    // function given at registration; `host` may be used only after `alive` could be locked,
    // because the context can live longer than the host.
    struct SchemeData {
        DesktopHost* host;
        std::weak_ptr<bool> alive;
    };

    // The same arrangement as EvaluationData, for one snapshot: handed over by snapshot(), taken
    // back by snapshot_taken().
    struct SnapshotData {
        std::weak_ptr<bool> alive;
        std::function<void(Result<RgbaImage>)> done;
    };

    // A new pixbuf of the image, owned by the caller; null for an image that is not a valid icon.
    GdkPixbuf* pixbuf_of(RgbaImage const& icon)
    {
        // Has to come first: the pixbuf reads height rows of width * 4 bytes from the buffer,
        // tightly packed RGBA with 8 bits a channel, and takes the given size at its word.
        if (check_icon(icon).is_error())
            return nullptr;
        auto* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
        auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
        // The pixbuf holds its own reference to the bytes, which are a copy, so neither this one
        // nor the icon has to stay.
        g_bytes_unref(bytes);
        return pixbuf;
    }

} // namespace

// GTK and WebKit call plain functions with a user data pointer, hence static members; as a nested
// type they still reach the host's fields. The user data is the host itself for signals and one of
// the structs above for scheme requests, evaluations and snapshots. Exceptions must not travel
// through the C frames of the callers, which is what the catch blocks are for.
struct DesktopHost::Callbacks {
    static void serve(WebKitURISchemeRequest* request, gpointer user_data)
    {
        // Takes an extra reference on the request because the answer may come after this callback
        // has returned, for example when a file has been read. The responder's function drops it
        // once the request is finished.
        auto* scheme_data = static_cast<SchemeData*>(user_data);
        g_object_ref(request);
        // The responder finishes the request exactly once, with 404 when nobody responded.
        AssetResponder responder([request](AssetResponse response) {
            // Only a successful answer without a type gets a guessed one: a handler that returns
            // bytes for "/pictures/logo.png" has its type worked out from "logo.png" and the
            // bytes.
            if (response.status == 200 && !has_content_type(response)) {
                char const* uri = webkit_uri_scheme_request_get_uri(request);
                auto path = app_path(uri ? uri : "");
                response.headers.emplace_back(
                    "Content-Type", mime_type_of(path.substr(path.rfind('/') + 1), response.body));
            }
            finish_request(request, response);
            g_object_unref(request);
        });
        try {
            char const* uri = webkit_uri_scheme_request_get_uri(request);
            char const* method = webkit_uri_scheme_request_get_http_method(request);
            AssetRequest asset { uri ? uri : "", app_path(uri ? uri : ""), method ? method : "GET" };
            // Once the host is gone its pointer must not be touched; returning here drops the
            // responder, which then answers 404.
            if (!scheme_data->alive.lock())
                return;
            if (asset.path == event_path) {
                // The event path is taken before the general routing, so an asset handler cannot
                // shadow it. An event is handled entirely within this callback, and the page gets
                // the resulting batches as the body of the answer.
                auto answer = asset.method == "POST" ? scheme_data->host->receive_at_once(request_body(request))
                                                     : std::optional<std::string>();
                if (answer) {
                    // The answer belongs to one event at one moment, so it must not be stored and
                    // played back for a later one.
                    responder.respond(AssetResponse { 200,
                        { { "Content-Type", "application/json" }, { "Cache-Control", "no-store" } },
                        std::vector<std::uint8_t>(answer->begin(), answer->end()) });
                } else {
                    // Refused events end here: a method other than POST, a wrong token, no
                    // attached runtime, or an event that arrives while another one is being
                    // answered.
                    responder.respond(AssetResponse { 403, { { "Content-Type", "text/plain" } }, {} });
                }
                return;
            }
            scheme_data->host->serve_request(asset, responder);
        } catch (...) {
            // Nothing may escape into the web view; the responder answers 404.
        }
    }

    static void serve_frame(WebKitURISchemeRequest* request, gpointer user_data)
    {
        // Works as serve() does, but guesses no type: serve_frame_request() sets the type of each
        // answer itself.
        auto* scheme_data = static_cast<SchemeData*>(user_data);
        g_object_ref(request);
        AssetResponder responder([request](AssetResponse response) {
            finish_request(request, response);
            g_object_unref(request);
        });
        try {
            char const* uri = webkit_uri_scheme_request_get_uri(request);
            if (scheme_data->alive.lock())
                scheme_data->host->serve_frame_request(uri ? uri : "", responder);
        } catch (...) {
            // Nothing may escape into the web view; the responder answers 404.
        }
    }

    static void message_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user_data)
    {
        try {
            auto* host = static_cast<DesktopHost*>(user_data);
            // Messages that arrive before attach() are dropped, not kept for later.
            if (!host->m_runtime)
                return;
            // Only the application's own page speaks to the runtime, and only with this launch's token.
            char const* uri = webkit_web_view_get_uri(host->m_web_view);
            if (!uri || !is_app_uri(uri))
                return;
            auto* value = webkit_javascript_result_get_js_value(result);
            if (!jsc_value_is_string(value))
                return;
            // The string is a copy owned by this function, hence the g_free() once it has been
            // moved into `message`.
            char* text = jsc_value_to_string(value);
            std::string message(text ? text : "");
            g_free(text);
            auto const body = host->message_body(message);
            if (!body)
                return;
            // Reached only by a message with the right token, so the stage stands for a runtime
            // that really speaks to this host.
            report_startup_stage("runtime loaded");
            // The body is a view into `message`, which stays alive for the length of this call.
            host->m_runtime->receive(*body);
        } catch (...) {
            // Nothing may escape into the web view; the message is dropped.
        }
    }

    static void evaluated(GObject* source, GAsyncResult* result, gpointer user_data)
    {
        // Takes back the ownership that evaluate_javascript() released, so the data is freed on
        // each way out, exceptions included.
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
                // The wrapped script ends in JSON text, so a string is the normal result; anything
                // else is reported as the JSON text "null".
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
            // The evaluation can outlast the host. The answer is dropped then, because `done` may
            // hold a pointer to the host, as the one from evaluate() does.
            if (data->alive.lock() && data->done)
                data->done(std::move(answer));
        } catch (...) {
            // Nothing may escape into the web view; the answer is dropped.
        }
    }

    // Ends the call begun by send(). The result has to be collected so that its value and error
    // can be released; the host is not touched, which is why there is no user data and no check
    // that it still lives.
    static void sent(GObject* source, GAsyncResult* result, gpointer)
    {
        report_startup_stage("first batch applied");
        GError* error = nullptr;
        auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value)
            g_object_unref(value);
        if (error)
            g_error_free(error);
    }

    static void snapshot_taken(GObject* source, GAsyncResult* result, gpointer user_data)
    {
        std::unique_ptr<SnapshotData> data(static_cast<SnapshotData*>(user_data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Starts as an error so that a snapshot with neither a surface nor an error message still
        // gives the caller a definite failure.
        Result<RgbaImage> image = Error { "no snapshot" };
        if (error) {
            image = Error { error->message ? error->message : "no snapshot" };
            g_error_free(error);
        } else if (surface) {
            // Copies the pixels out, so the surface can be destroyed before `done` runs.
            image = surface_pixels(surface);
        }
        if (surface)
            cairo_surface_destroy(surface);
        if (data->alive.lock() && data->done)
            data->done(std::move(image));
    }

    // Turns cairo's pixels, which are 32-bit words with the colours already multiplied by alpha,
    // into plain RGBA bytes, row after row without padding.
    static Result<RgbaImage> surface_pixels(cairo_surface_t* surface)
    {
        // Drawing that cairo still holds back has to reach memory before the pixels are read
        // directly.
        cairo_surface_flush(surface);
        // A surface that is not an image reports an invalid format and so ends here too, before
        // its size and data are asked for.
        if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32
            && cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
            return Error { "unexpected snapshot format" };
        RgbaImage image;
        image.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
        image.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
        // A row can be longer than width * 4 bytes, so rows are found by the stride and not by the
        // width.
        auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
        unsigned char const* data = cairo_image_surface_get_data(surface);
        // RGB24 leaves the top byte of each word undefined; reading it as alpha would give random
        // transparency, so 255 is used for it.
        bool const opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
        image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            auto const* row = reinterpret_cast<std::uint32_t const*>(data + y * stride);
            for (std::uint32_t x = 0; x < image.width; ++x) {
                std::uint32_t pixel = row[x];
                auto alpha = opaque ? 255u : (pixel >> 24) & 0xFF;
                // Undoes the multiplication by alpha: a stored 64 at alpha 128 gives 64 * 255 /
                // 128 = 127. Alpha 0 is handled apart, as it would divide by zero, and the limit
                // of 255 keeps a channel larger than its alpha from wrapping around in the byte.
                auto channel = [&](unsigned shift) {
                    auto value = (pixel >> shift) & 0xFF;
                    return static_cast<std::uint8_t>(alpha == 0 ? 0 : std::min(255u, value * 255u / alpha));
                };
                // In the word red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
                // Shifting the word, not indexing its bytes, keeps this right on either byte
                // order.
                image.pixels.push_back(channel(16));
                image.pixels.push_back(channel(8));
                image.pixels.push_back(channel(0));
                image.pixels.push_back(static_cast<std::uint8_t>(alpha));
            }
        }
        return image;
    }

    // Judges a navigation twice. The first time, before loading, only the URI is looked at, and an
    // origin allowed for frames passes without regard to which frame asks. The second time, when
    // the response arrives, the main frame can be told apart and such an origin is turned away
    // from it. TRUE means the decision was made here, FALSE leaves it to WebKit.
    static gboolean decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer user_data)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // A web origin allowed for frames never replaces the application's page: such a page opens in the
            // default browser instead.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Responses for frames and for parts of a page keep WebKit's default treatment.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            char const* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            std::string uri = raw ? raw : "";
            auto* host = static_cast<DesktopHost*>(user_data);
            if (!host->frame_only(uri))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            // Opens the page from the loop, after WebKit's signal has returned. The URI is
            // captured as a copy, because `raw` belongs to the request, and the host may be gone
            // by the time the task runs.
            host->m_loop.post([alive = std::weak_ptr<bool>(host->m_alive), host, uri] {
                if (!alive.lock())
                    return;
                if (host->m_external_opener)
                    host->m_external_opener(uri);
                else
                    (void)open_uri(uri);
            });
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
            && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* host = static_cast<DesktopHost*>(user_data);
        auto* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string uri = raw ? raw : "";
        // A request for a new window does not pass here even with an allowed URI: there is one
        // view, and such a link goes to the opener below or nowhere.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && host->navigation_allowed(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        auto scheme = scheme_of(uri);
        // Other schemes, such as file, are dropped without opening anything, so the page cannot
        // have the desktop start arbitrary handlers.
        if (scheme == "http" || scheme == "https" || scheme == "mailto") {
            host->m_loop.post([alive = std::weak_ptr<bool>(host->m_alive), host, uri] {
                if (!alive.lock())
                    return;
                if (host->m_external_opener)
                    host->m_external_opener(uri);
                else
                    (void)open_uri(uri);
            });
        }
        // The decision was ignored above, so WebKit must be told that it is settled even when
        // nothing is opened.
        return TRUE;
    }

    // TRUE tells WebKit that the menu was dealt with, so none appears. Connected only when the
    // options ask for that.
    static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
    {
        return TRUE;
    }

    // Reads back what build_menu_item() attached to the item. A role comes first and is carried
    // out here at once; the menu handler hears only of items without one.
    static void menu_item_activated(GtkMenuItem* item, gpointer user_data)
    {
        auto* host = static_cast<DesktopHost*>(user_data);
        auto const role = static_cast<MenuRole>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "menu-role")));
        if (role != MenuRole::None) {
            perform_menu_role(host, role);
            return;
        }
        auto const* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "menu-id"));
        if (!id)
            return;
        // The id is copied into the task because the item owns the original, and the handler is
        // looked up when the task runs.
        host->m_loop.post([alive = std::weak_ptr<bool>(host->m_alive), host, id = std::string(id)] {
            if (alive.lock() && host->m_menu_handler)
                host->m_menu_handler(id);
        });
    }

    // The editing roles act on whatever has the focus or the selection in the page, so the view
    // needs no knowledge of the item that was chosen. The switch has no default branch, and
    // abort() is reached only with a value outside the enumeration.
    static void perform_menu_role(DesktopHost* host, MenuRole role)
    {
        auto* view = host->m_web_view;
        auto* window = GTK_WINDOW(host->m_window);
        switch (role) {
        case MenuRole::None:
            return;
        case MenuRole::Cut:
            webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
            return;
        case MenuRole::Copy:
            webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
            return;
        case MenuRole::Paste:
            webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
            return;
        case MenuRole::SelectAll:
            webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
            return;
        case MenuRole::Minimize:
            gtk_window_iconify(window);
            return;
        case MenuRole::Maximize:
            gtk_window_maximize(window);
            return;
        // Quit only asks this window to close; whether the application then ends depends on the
        // close behaviour, as it does for CloseWindow.
        case MenuRole::Quit:
        case MenuRole::CloseWindow:
            // A close request like the title bar's, so the close guards still get their say.
            gtk_window_close(window);
            return;
        case MenuRole::About:
            show_about(host);
            return;
        }
        std::abort();
    }

    static void show_about(DesktopHost* host)
    {
        auto const& about = host->m_options.about;
        GtkWidget* dialog = gtk_about_dialog_new();
        auto* box = GTK_ABOUT_DIALOG(dialog);
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(host->m_window));
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        // Without details in the options the dialog shows just the window's title as the program
        // name.
        gtk_about_dialog_set_program_name(box, about ? about->name.c_str() : host->m_options.window.title.c_str());
        if (about) {
            gtk_about_dialog_set_version(box, about->version.c_str());
            if (about->copyright)
                gtk_about_dialog_set_copyright(box, about->copyright->c_str());
            if (about->license)
                gtk_about_dialog_set_license(box, about->license->c_str());
            if (about->website)
                gtk_about_dialog_set_website(box, about->website->c_str());
            if (about->icon) {
                // An icon that fails the check gives no pixbuf, and the dialog is shown without
                // setting a logo.
                if (GdkPixbuf* pixbuf = pixbuf_of(*about->icon)) {
                    gtk_about_dialog_set_logo(box, pixbuf);
                    g_object_unref(pixbuf);
                }
            }
        }
        // The dialog is not run in a loop of its own; it stays until the user answers it, and its
        // first signal argument, the dialog, is what gets destroyed.
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show_all(dialog);
    }

    // Every request to close passes here, from the title bar, the menu or request_close(). It
    // returns TRUE whether or not the window closes, because GTK's default after FALSE is to
    // destroy the window, which would bypass the close behaviour and leave m_state wrong.
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer user_data)
    {
        auto* host = static_cast<DesktopHost*>(user_data);
        // Reported before the close handler is asked, so listeners also hear of a request that is
        // then refused. The event is posted and arrives after this function has returned.
        host->notify(WindowEvent { WindowEvent::Kind::CloseRequested, false });
        // No handler counts as consent.
        if (host->m_close_handler && !host->m_close_handler())
            return TRUE;
        host->close_window();
        return TRUE;
    }

    // Carries out the close behaviour and keeps m_state in step with the window. Hidden can be
    // left again through show_window(); Closed is final, and a further call does nothing.
    static void close(DesktopHost* host)
    {
        if (host->m_state == WindowState::Closed)
            return;
        switch (host->m_options.close_behaviour) {
        case CloseBehaviour::LastWindowHides:
            gtk_widget_hide(host->m_window);
            host->m_state = WindowState::Hidden;
            return;
        case CloseBehaviour::CloseWindow:
            // The window is destroyed, but the host's own reference keeps the object valid until
            // the destructor releases it.
            gtk_widget_destroy(host->m_window);
            host->m_state = WindowState::Closed;
            return;
        case CloseBehaviour::ExitWhenLastClosed:
            gtk_widget_destroy(host->m_window);
            host->m_state = WindowState::Closed;
            // The exit handler runs from the loop, after the signal that closed the window has
            // returned, and not at all if the host is gone by then.
            host->m_loop.post([alive = std::weak_ptr<bool>(host->m_alive), host] {
                if (alive.lock() && host->m_exit_handler)
                    host->m_exit_handler();
            });
            return;
        }
    }

    static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer user_data)
    {
        static_cast<DesktopHost*>(user_data)->notify(WindowEvent { WindowEvent::Kind::FocusGained, false });
        // FALSE, here and in focus_out(), lets GTK go on with its own focus handling, without
        // which the view would not learn of the change.
        return FALSE;
    }

    static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer user_data)
    {
        static_cast<DesktopHost*>(user_data)->notify(WindowEvent { WindowEvent::Kind::FocusLost, false });
        return FALSE;
    }

    // Asks for the preference afresh instead of reading the property that changed, so one function
    // serves both GTK settings and the desktop's colour scheme. A change that leaves light or dark
    // as it was is reported as well.
    static void theme_changed(GObject*, GParamSpec*, gpointer user_data)
    {
        static_cast<DesktopHost*>(user_data)->notify(
            WindowEvent { WindowEvent::Kind::ThemeChanged, system_prefers_dark() });
    }

    static void color_scheme_changed(GSettings*, gchar*, gpointer user_data)
    {
        // Exists because the settings signal has another signature; the two arguments left null
        // are not used by theme_changed().
        theme_changed(nullptr, nullptr, user_data);
    }
};

// Window events reach the handler posted to the loop, never inside GTK's signal emission.
void DesktopHost::notify(WindowEvent event)
{
    // The event is captured by value. The handler is looked up when the task runs, so one that is
    // set between the event and the task still receives it.
    m_loop.post([alive = std::weak_ptr<bool>(m_alive), this, event] {
        if (alive.lock() && m_window_event_handler)
            m_window_event_handler(event);
    });
}

namespace {

    // The shortcuts of the standard items that the web view does not already give the focused text.
    std::string_view standard_accelerator(MenuRole role)
    {
        switch (role) {
        case MenuRole::Quit:
            return "<Control>q";
        case MenuRole::CloseWindow:
            return "<Control>w";
        case MenuRole::None:
        case MenuRole::Cut:
        case MenuRole::Copy:
        case MenuRole::Paste:
        case MenuRole::SelectAll:
        case MenuRole::Minimize:
        case MenuRole::Maximize:
        case MenuRole::About:
            // The empty text makes build_menu_item() give the item no shortcut.
            return "";
        }
        std::abort();
    }

    // Separates an empty menu of the menu bar from an ordinary item, as both have no children.
    enum class MenuLevel : std::uint8_t {
        TopLevel,
        Nested,
    };

    // Builds one entry and, through recursion, everything below it. The widget is returned without
    // an owner, so the caller must put it into a menu shell, which takes it over. An entry ends up
    // as a separator, a submenu or an item that can be activated, tested in that order.
    GtkWidget* build_menu_item(MenuItem const& entry, GtkAccelGroup* accel_group, DesktopHost* host, MenuLevel level)
    {
        // The separator flag wins over label, children and id.
        if (entry.separator)
            return gtk_separator_menu_item_new();
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(entry.label.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        // A top-level menu stays a menu when it is empty: activating it must not report an empty id.
        if (!entry.items.empty() || level == MenuLevel::TopLevel) {
            GtkWidget* submenu = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(submenu), accel_group);
            for (auto const& child : entry.items) {
                gtk_menu_shell_append(
                    GTK_MENU_SHELL(submenu), build_menu_item(child, accel_group, host, MenuLevel::Nested));
            }
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
            // Returns before id, role and signal are attached: opening a submenu is not reported
            // as a choice.
            return item;
        }
        // The item owns this copy of the id and frees it with itself, so the entry need not
        // outlive the menu.
        g_object_set_data_full(G_OBJECT(item), "menu-id", g_strdup(entry.id.c_str()), g_free);
        // The role is a small number stored in the pointer itself, so it has no memory to free.
        g_object_set_data(G_OBJECT(item), "menu-role", GINT_TO_POINTER(static_cast<int>(entry.role)));
        g_signal_connect(item, "activate", G_CALLBACK(DesktopHost::Callbacks::menu_item_activated), host);
        // A shortcut given by the entry replaces the one its role would bring.
        auto const accelerator
            = entry.accelerator.empty() ? std::string(standard_accelerator(entry.role)) : entry.accelerator;
        if (!accelerator.empty()) {
            guint key = 0;
            GdkModifierType modifiers {};
            // A text GTK cannot parse leaves `key` at 0, and the item then simply has no shortcut.
            gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
            // Window-scoped: the accelerator group belongs to this window only.
            if (key != 0)
                gtk_widget_add_accelerator(item, "activate", accel_group, key, modifiers, GTK_ACCEL_VISIBLE);
        }
        return item;
    }

} // namespace

// The page is drawn without the GPU (the hardware acceleration policy below), so the web view's buffers need no GL
// either: with DMA buffers the UI process opens a display of its own in the GL driver (a software rasteriser with a
// thread per core, here) before the first page: tens of milliseconds of the start.
void share_buffers_in_memory()
{
    // The static makes this happen once per process, however many hosts there are. The last
    // argument of 0 keeps a value that the environment already has. The constructor calls it
    // before it creates its web context.
    static bool const set = ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0) == 0;
    (void)set;
}

// The initialisers read m_options after moving the argument into it, so it has to stay declared
// ahead of m_stylesheets. The stylesheet folder loses its leading slash there because the base URL
// already ends in one. In the body, the context must exist before the view, the content manager
// with its scripts before the view too, and the view before build_window().
DesktopHost::DesktopHost(platform::reactive::UiLoop& loop, DesktopWindowOptions options)
    : m_loop(loop)
    , m_options(std::move(options))
    , m_stylesheets(m_options.stylesheets, page_base_url() + std::string(stylesheet_folder.substr(1)))
    , m_files(&mime_type_of)
    , m_token(random_token())
    , m_alive(std::make_shared<bool>(true))
{
    share_buffers_in_memory();
    // With a data folder, the site data and the cache, in a subfolder, stay inside it; without
    // one, WebKit's default places are used.
    if (m_options.data_dir) {
        auto base = m_options.data_dir->string();
        auto cache = (*m_options.data_dir / "cache").string();
        auto* manager = webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        m_context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    } else {
        m_context = webkit_web_context_new();
    }
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The context may outlive the host inside WebKit; requests that arrive after it is gone get 404.
    auto const& names = page_names();
    // Each scheme gets a SchemeData of its own, since WebKit runs the destroy function once per
    // registration.
    webkit_web_context_register_uri_scheme(m_context, names.scheme.c_str(), Callbacks::serve,
        std::make_unique<SchemeData>(SchemeData { this, m_alive }).release(),
        [](gpointer data) { std::unique_ptr<SchemeData> owned(static_cast<SchemeData*>(data)); });
    // Makes WebKit rank the custom scheme with https when it judges mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(m_context), names.scheme.c_str());
    webkit_web_context_register_uri_scheme(m_context, names.frame_scheme.c_str(), Callbacks::serve_frame,
        std::make_unique<SchemeData>(SchemeData { this, m_alive }).release(),
        [](gpointer data) { std::unique_ptr<SchemeData> owned(static_cast<SchemeData*>(data)); });
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(m_context), names.frame_scheme.c_str());

    m_content_manager = webkit_user_content_manager_new();
    // The settings object and the runtime form one script, settings first, so they are in place
    // when the runtime starts.
    std::string source = "globalThis.";
    source.append(platform::reactive::runtime_config_name);
    source.append(" = {bridge: \"webkit\", handler: \"");
    source.append(names.message_handler);
    source.append("\", eventUrl: ");
    // Gives "<scheme>://app/.page-runtime/event"; its path has to equal `event_path`, which
    // Callbacks::serve compares with.
    source.append(script_string(app_prefix() + std::string(event_path)));
    source.append(", token: \"");
    // Goes in between plain quotes without escaping, so the token must hold no quote, backslash or
    // line break. The root name is free text and therefore passes through script_string().
    source.append(m_token);
    source.append("\", root: ");
    source.append(script_string(m_options.root_name));
    source.append("};\n");
    source.append(platform::reactive::runtime_script());
    // Limits the scripts to pages below the application's base URL: a foreign page loaded by
    // load_url() gets neither the runtime nor the token. The list ends with a null pointer.
    std::string const allowed = page_base_url() + "*";
    char const* allow_list[] = { allowed.c_str(), nullptr };
    // The runtime, its token and the message handler live in a script world of their own in the app's top frame:
    // scripts of the page (should one ever run) and of frames see neither the token nor a handler to post to.
    auto* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, names.script_world.c_str(), allow_list, nullptr);
    webkit_user_content_manager_add_script(m_content_manager, script);
    webkit_user_script_unref(script);
    // These share the runtime's world and are added after it, under the same limits of frame and
    // address.
    for (auto const& world_script : m_options.world_scripts) {
        auto* own = webkit_user_script_new_for_world(world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, names.script_world.c_str(), allow_list, nullptr);
        webkit_user_content_manager_add_script(m_content_manager, own);
        webkit_user_script_unref(own);
    }
    auto const signal = "script-message-received::" + names.message_handler;
    // Connected before the handler is registered, so no message can arrive without a receiver. The
    // part after "::" has to be the registered name, or the signal does not fire for it.
    g_signal_connect(m_content_manager, signal.c_str(), G_CALLBACK(Callbacks::message_received), this);
    webkit_user_content_manager_register_script_message_handler_in_world(
        m_content_manager, names.message_handler.c_str(), names.script_world.c_str());

    // Context and content manager can be set only while the view is being constructed, hence
    // g_object_new() with properties.
    m_web_view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", m_content_manager, nullptr));
    // Gives the host a reference of its own, so m_web_view stays valid after the window that
    // contains it has been destroyed.
    g_object_ref_sink(m_web_view);
    auto* settings = webkit_web_view_get_settings(m_web_view);
    webkit_settings_set_enable_developer_extras(settings, m_options.developer_tools);
    // Start nothing the page does not use: it draws 2D content, so no GL compositor (about a third of the
    // processes' memory at start), and it is one page, so no back-forward cache and document-sized caches.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    g_signal_connect(m_web_view, "decide-policy", G_CALLBACK(Callbacks::decide_policy), this);
    if (m_options.suppress_context_menu)
        g_signal_connect(m_web_view, "context-menu", G_CALLBACK(Callbacks::context_menu), this);
    if (!m_options.file_drop)
        gtk_drag_dest_unset(GTK_WIDGET(m_web_view));

    // Needs the finished view. It also applies the configured theme, and since the theme signals
    // are connected only afterwards, that first setting is not reported as a change.
    build_window();
    // Both settings are watched because system_prefers_dark() falls back on both: the dark
    // preference and the ending of the theme's name.
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
        G_CALLBACK(Callbacks::theme_changed), this);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(Callbacks::theme_changed), this);
    // The desktop's colour scheme (light or dark), which the toolkit's own settings do not follow.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        // GSettings ends the program when asked for a schema or key that is not installed, so both
        // are looked up first; on other desktops m_interface_settings is left unset.
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            if (g_settings_schema_has_key(schema, "color-scheme")) {
                m_interface_settings = g_settings_new_full(schema, nullptr, nullptr);
                g_signal_connect(
                    m_interface_settings, "changed::color-scheme", G_CALLBACK(Callbacks::color_scheme_changed), this);
                // The signal is emitted only once the key has been read.
                g_free(g_settings_get_string(m_interface_settings, "color-scheme"));
            }
            g_settings_schema_unref(schema);
        }
    }
}

// Stacks the menu bar, if there is one, above the web view and connects the window's signals. Runs
// once, from the constructor, and does not show anything yet.
void DesktopHost::build_window()
{
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The host's reference keeps the pointer usable after gtk_widget_destroy(); window functions
    // test m_state to learn whether the window is still in use.
    g_object_ref_sink(m_window);
    m_accel_group = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(m_window), m_accel_group);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A window without decorations never carries a menu bar.
    if (m_options.menu && m_options.window.decorations) {
        m_menu_bar = gtk_menu_bar_new();
        for (auto const& menu : m_options.menu->menus)
            gtk_menu_shell_append(
                GTK_MENU_SHELL(m_menu_bar), build_menu_item(menu, m_accel_group, this, MenuLevel::TopLevel));
        gtk_box_pack_start(GTK_BOX(box), m_menu_bar, FALSE, FALSE, 0);
    }
    // The view expands and fills, so it takes all the height the menu bar leaves.
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(m_web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), box);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(Callbacks::delete_event), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(Callbacks::focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(Callbacks::focus_out), this);
    apply_window_attributes();
}

void DesktopHost::apply_window_attributes()
{
    auto const& attributes = m_options.window;
    auto* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, attributes.title.c_str());
    // Only the starting size; a resizable window can be changed by the user afterwards.
    gtk_window_set_default_size(window, attributes.width, attributes.height);
    gtk_window_set_resizable(window, attributes.resizable);
    gtk_window_set_deletable(window, attributes.closable);
    gtk_window_set_decorated(window, attributes.decorations);
    gtk_window_set_keep_above(window, attributes.always_on_top);
    gtk_window_set_keep_below(window, attributes.always_on_bottom);
    gtk_window_set_focus_on_map(window, attributes.focused);
    if (attributes.visible_on_all_workspaces)
        gtk_window_stick(window);
    if (attributes.maximized)
        gtk_window_maximize(window);
    if (attributes.fullscreen)
        gtk_window_fullscreen(window);
    // This is a setting of the whole process, not of one window. WindowTheme::System leaves it
    // untouched, so the desktop's own value stays in force.
    if (attributes.theme != WindowTheme::System)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
            attributes.theme == WindowTheme::Dark ? TRUE : FALSE, nullptr);

    std::optional<Rgba> background = attributes.background;
    // Transparency needs three things: a visual with an alpha channel, set before the window is
    // realised, a window whose background GTK does not paint, and a clear colour. That colour
    // replaces a configured background. On a screen without such a visual the window keeps its
    // default one.
    if (attributes.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
            gtk_widget_set_visual(m_window, visual);
        gtk_widget_set_app_paintable(m_window, TRUE);
        background = Rgba { 0, 0, 0, 0 };
    }
    // View and window both get the colour: the window's own background shows wherever the page's
    // does not cover it.
    if (background) {
        auto colour = gdk_colour(*background);
        webkit_web_view_set_background_color(m_web_view, &colour);
        auto css = "window { background-color: " + rgba_css(*background) + "; }";
        auto* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(provider),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The style context keeps its own reference to the provider.
        g_object_unref(provider);
    }
    if (attributes.icon) {
        // An icon that fails the check is left out and the window keeps the default one.
        if (GdkPixbuf* pixbuf = pixbuf_of(*attributes.icon)) {
            gtk_window_set_icon(window, pixbuf);
            g_object_unref(pixbuf);
        }
    }
}

DesktopHost::~DesktopHost()
{
    // Comes first, so that tasks, answers and evaluations still on their way find their weak
    // reference expired, including any that run because of the steps below.
    m_alive.reset();
    // The GTK settings belong to the process and outlive the host; a handler left on them would be
    // called with a dangling pointer.
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    if (m_interface_settings) {
        g_signal_handlers_disconnect_by_data(m_interface_settings, this);
        g_object_unref(m_interface_settings);
    }
    g_signal_handlers_disconnect_by_data(m_content_manager, this);
    g_signal_handlers_disconnect_by_data(m_web_view, this);
    // Disconnected before the window is destroyed, as destroying it can still emit signals such as
    // the loss of focus.
    g_signal_handlers_disconnect_by_data(m_window, this);
    // A closed window was already destroyed in Callbacks::close, and only the host's reference is
    // left to release.
    if (m_state != WindowState::Closed)
        gtk_widget_destroy(m_window);
    g_object_unref(m_accel_group);
    g_object_unref(m_window);
    g_object_unref(m_web_view);
    g_object_unref(m_content_manager);
    g_object_unref(m_context);
}

void DesktopHost::attach(platform::reactive::Runtime& runtime)
{
    // Only a pointer is kept, so the runtime has to outlive its use here. Until this is set,
    // script messages are dropped, events on the event path are refused and answers to evaluate()
    // go nowhere.
    m_runtime = &runtime;
}

void DesktopHost::show(std::string const& path)
{
    load_page(path);
    show_window();
}

void DesktopHost::load_page(std::string const& path)
{
    // Adds the leading slash when it is missing: "settings" loads "<scheme>://app/settings", and
    // an empty path loads the root.
    std::string uri = app_prefix() + (path.empty() || path.front() != '/' ? "/" + path : path);
    webkit_web_view_load_uri(m_web_view, uri.c_str());
}

void DesktopHost::show_window()
{
    if (m_state == WindowState::Closed)
        return;
    // A window configured as invisible has only its content shown, so it is ready inside a window
    // that stays off the screen; m_state does not change either.
    if (!m_options.window.visible) {
        gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(m_window)));
        return;
    }
    // Also brings back a window that closing has hidden.
    gtk_widget_show_all(m_window);
    m_state = WindowState::Visible;
}

// Takes one of two ways to the page. While receive_at_once() is answering an event, the batch is
// collected for that answer; otherwise it goes out as an asynchronous call with the next sequence
// number. Collected batches get no number and do not raise the counter.
void DesktopHost::send(std::string message)
{
    if (m_answer_batches) {
        m_answer_batches->push_back(std::move(message));
        return;
    }
    // The batch goes as an argument, a string the page reads as JSON, of a function whose text is the same for every
    // batch: the page compiles that text once. A script of its own per batch is compiled, and the engine keeps what
    // it compiled with the script's text and the batch's literal for later runs of the same text, which never come:
    // tens of megabytes over a session of large outputs.
    assert(g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr)
        && "batches are JSON texts, written in UTF-8");
    static std::string const body
        = "return " + std::string(platform::reactive::runtime_receive_name) + "(JSON.parse(batch), sequence);";
    // The keys of this dictionary become the parameters of the function, so "batch" and "sequence"
    // must match the names used in `body`.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "batch", g_variant_new_string(message.c_str()));
    // Raised before use, so the first batch is number 1 and m_sent_batches is the number of the
    // last one sent.
    g_variant_builder_add(&arguments, "{sv}", "sequence", g_variant_new_uint64(++m_sent_batches));
    // The web view takes no ownership of a floating value (it stayed, with its batch, in this process): sunk here,
    // released once the web view holds its own.
    GVariant* values = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(m_web_view, body.c_str(), static_cast<gssize>(body.size()), values,
        page_names().script_world.c_str(), nullptr, nullptr, Callbacks::sent, nullptr);
    g_variant_unref(values);
}

std::optional<std::string_view> DesktopHost::message_body(std::string_view message) const
{
    // The per-launch token comes first, on a line of its own.
    if (message.size() <= m_token.size() || message.compare(0, m_token.size(), m_token) != 0
        || message[m_token.size()] != '\n')
        return std::nullopt;
    // A view into the caller's text, which has to stay alive as long as the body is used.
    return message.substr(m_token.size() + 1);
}

// Handles one event while the page waits for the answer: the runtime receives it, is flushed at
// once, and whatever it sends in the meantime is returned as JSON. Nothing is returned without a
// runtime, with a wrong token, or when called again from within such an event, since the outer
// call's list is still in use.
std::optional<std::string> DesktopHost::receive_at_once(std::string_view message)
{
    auto const body = message_body(message);
    if (!m_runtime || m_answer_batches || !body)
        return std::nullopt;
    std::vector<std::string> batches;
    // From here on send() appends to the local list instead of calling into the page.
    m_answer_batches = &batches;
    // Resets the pointer even when the runtime throws; otherwise send() would later write into a
    // list that no longer exists. Being declared after `batches`, it is destroyed before it.
    struct Restore {
        std::vector<std::string>*& batches;
        ~Restore() { batches = nullptr; }
    } restore { m_answer_batches };
    m_runtime->receive(*body);
    // Makes the runtime hand over its pending updates now, so that they are part of this answer.
    m_runtime->flush();
    // The page applies the answer after the batches sent before it, which may still wait for the page's thread.
    std::string answer = "{\"after\":" + std::to_string(m_sent_batches) + ",\"batches\":[";
    // Batches are JSON texts already and are joined without quotes: after two sent batches, the
    // collected A and B give {"after":2,"batches":[A,B]}.
    for (std::size_t i = 0; i < batches.size(); ++i) {
        if (i != 0)
            answer.push_back(',');
        answer.append(batches[i]);
    }
    answer.append("]}");
    return answer;
}

void DesktopHost::evaluate(std::uint64_t request, std::string const& script)
{
    // The request number travels with the callback, so the runtime can match answers that arrive
    // later. Capturing `this` relies on evaluated(), which calls the function only while the host
    // lives.
    evaluate_javascript(script, [this, request](PageAnswer answer) {
        if (m_runtime)
            m_runtime->answer(request, std::move(answer));
    });
}

void DesktopHost::evaluate_javascript(std::string const& script, std::function<void(PageAnswer)> done)
{
    // The script reads the page as the batches sent before it left it, the views they moved back in place.
    std::string wrapped = "globalThis.";
    // The optional call skips this step on a page where the runtime has not defined the function.
    wrapped.append(platform::reactive::runtime_settle_name);
    // The script becomes the body of a function, so it has to use `return` to give a value:
    // "return 1 + 2" is answered with "3". Without one, JSON.stringify gives undefined and the
    // answer is "null". The line breaks around the script keep a closing line comment in it from
    // swallowing the brackets.
    wrapped.append("?.();\nJSON.stringify((function () {\n");
    wrapped.append(script);
    wrapped.append("\n})()) ?? \"null\";");
    // Owned by the callback, which runs once whatever happens to the evaluation.
    auto data = std::make_unique<EvaluationData>(EvaluationData { m_alive, std::move(done) });
    webkit_web_view_evaluate_javascript(m_web_view, wrapped.c_str(), static_cast<gssize>(wrapped.size()),
        page_names().script_world.c_str(), nullptr, nullptr, Callbacks::evaluated, data.release());
}

// Captures the visible part of the page only. The result reaches `done` later, as an image or an
// error, and is dropped if the host is gone by then.
void DesktopHost::snapshot(std::function<void(Result<RgbaImage>)> done)
{
    auto data = std::make_unique<SnapshotData>(SnapshotData { m_alive, std::move(done) });
    webkit_web_view_get_snapshot(m_web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        Callbacks::snapshot_taken, data.release());
}

Result<void> DesktopHost::set_zoom(double factor)
{
    // The test for a finite number is needed besides the comparison, since NaN is not <= 0 and
    // would pass it. A factor of 1 is the natural size.
    if (!std::isfinite(factor) || factor <= 0)
        return Error { "the zoom factor must be a finite number above zero" };
    webkit_web_view_set_zoom_level(m_web_view, factor);
    return {};
}

double DesktopHost::zoom() const
{
    return webkit_web_view_get_zoom_level(m_web_view);
}

Result<void> DesktopHost::load_url(std::string const& url)
{
    // Refused before any state changes, so an invalid URL leaves the page and the remembered
    // external address as they were.
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
        return Error { "invalid URL: " + url };
    // Remembered before loading because decide_policy() asks navigation_allowed() about this very
    // navigation. Links within the same origin then stay in the window too. A later external URL
    // replaces this one; loading a page of the app does not clear it.
    if (!is_app_uri(url)) {
        m_external_url = url;
        m_external_origin = origin_of(url);
    }
    webkit_web_view_load_uri(m_web_view, url.c_str());
    return {};
}

// The name is the first segment of the path: a handler called "pictures" gets "/pictures" and all
// paths below it. Registering a name again replaces its handler.
AssetRegistration DesktopHost::register_asset_handler(std::string name, AssetHandler handler)
{
    auto registration = m_next_registration++;
    m_handlers[name] = Handler { registration, std::move(handler) };
    return AssetRegistration([alive = std::weak_ptr<bool>(m_alive), this, name, registration] {
        if (!alive.lock())
            return;
        auto found = m_handlers.find(name);
        // Compares the number as well as the name: if registration 1 was replaced by registration
        // 2 under the same name, undoing 1 must leave 2 in place.
        if (found != m_handlers.end() && found->second.registration == registration)
            m_handlers.erase(found);
    });
}

void DesktopHost::allow_file(std::filesystem::path const& path)
{
    std::error_code error;
    // Resolves links and ".." so that local_file() can compare resolved paths with each other.
    // This needs an existing file; a path that cannot be resolved is not added.
    auto canonical = std::filesystem::canonical(path, error);
    if (!error)
        m_allowed_files.insert(canonical);
}

// Sends the window the same event as its title bar would, so the close handler is asked and the
// close behaviour followed. Unlike gtk_window_close(), this has all happened when the call
// returns.
void DesktopHost::request_close()
{
    if (m_state == WindowState::Closed)
        return;
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // Freeing the event releases the window in it, so the event needs a reference of its own. A
    // window that has not been realised has no GDK window yet, and null is passed.
    event->any.window
        = gtk_widget_get_window(m_window) ? GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_window))) : nullptr;
    event->any.send_event = TRUE;
    // Only receives the signal's result; delete_event() has already done the closing itself.
    gboolean handled = FALSE;
    g_signal_emit_by_name(m_window, "delete-event", event, &handled);
    gdk_event_free(event);
}

// Closes without asking the close handler, unlike request_close(); delete_event() calls it once
// consent is given.
void DesktopHost::close_window()
{
    Callbacks::close(this);
}

WindowState DesktopHost::window_state() const
{
    return m_state;
}

// Decides by address alone what may load in the view or its frames; what is refused here may still
// be opened outside by decide_policy(). Origins allowed for frames pass for the main frame too and
// are held back there by frame_only().
bool DesktopHost::navigation_allowed(std::string const& uri) const
{
    if (is_app_uri(uri) || starts_with(uri, "about:") || starts_with(uri, frame_base_url()))
        return true;
    if (m_frame_origins.contains(origin_of(uri)))
        return true;
    // The exact comparison admits an external URL without a host, for which there is no origin to
    // compare.
    if (!m_external_url.empty() && uri == m_external_url)
        return true;
    // Without the test for an empty origin, two addresses that both lack a host would count as the
    // same origin.
    return !m_external_origin.empty() && origin_of(uri) == m_external_origin;
}

bool DesktopHost::frame_only(std::string const& uri) const
{
    // True for an origin allowed in frames that is not also the one opened through load_url(); the
    // latter may fill the whole view.
    auto const origin = origin_of(uri);
    if (!m_frame_origins.contains(origin))
        return false;
    if (!m_external_url.empty() && uri == m_external_url)
        return false;
    return m_external_origin.empty() || origin != m_external_origin;
}

std::string DesktopHost::content_security_policy() const
{
    // Page scripts are forbidden unless the options name sources for them. The runtime does not
    // depend on this, as the view injects it as a user script.
    std::string scripts = "'none'";
    if (!m_options.script_sources.empty()) {
        scripts = "'self'";
        // Sources go into the policy as they are, so each has to be a valid source expression
        // without a semicolon, which would begin a new directive.
        for (auto const& source : m_options.script_sources)
            scripts += " " + source;
    }
    std::string styles = "'self' 'unsafe-inline'";
    for (auto const& source : m_options.style_sources)
        styles += " " + source;
    // Remote images are allowed; frames show web pages and local pages of the frame scheme, whose own policy
    // sandboxes them (the navigation policy decides which web origins load).
    return "default-src 'self'; script-src " + scripts + "; object-src 'none'; style-src " + styles
        + "; img-src 'self' data: http: https:; frame-src " + page_names().frame_scheme
        + ": http: https:; base-uri 'none'; form-action 'none'";
}

std::string DesktopHost::index_page()
{
    auto const& stylesheets = m_stylesheets.markup();
    std::string head;
    // The 2 makes room for the line breaks between at most three parts.
    head.reserve(m_options.head.size() + stylesheets.size() + m_options.head_scripts.size() + 2);
    // Joins the non-empty parts in this order, so the stylesheets' markup follows the configured
    // head and the head scripts come last.
    for (std::string_view part :
        { std::string_view(m_options.head), std::string_view(stylesheets), std::string_view(m_options.head_scripts) }) {
        if (part.empty())
            continue;
        if (!head.empty())
            head.push_back('\n');
        head.append(part);
    }
    if (m_options.index_page) {
        auto page = *m_options.index_page;
        // Puts the head parts in front of the first closing head tag, so they follow what the
        // page's own head holds. A page without that exact tag is returned unchanged.
        if (auto head_end = page.find("</head>"); head_end != std::string::npos)
            page.insert(head_end, head);
        return page;
    }
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv="
                       "\"Content-Security-Policy\" content=\"";
    // The same text that serve_request() sends as a header, here escaped for its place in an
    // attribute.
    page.append(escape_html(content_security_policy()));
    page.append("\"><title>");
    page.append(escape_html(m_options.window.title));
    page.append("</title>");
    page.append(head);
    page.append("</head><body><div id=\"");
    // The runtime gets the same root name in its settings, so both have to come from this option.
    page.append(escape_html(m_options.root_name));
    page.append("\"></div></body></html>\n");
    return page;
}

// Maps a path from a URI to a file that may be served: one below an allowed root or the resource
// folder, or one named through allow_file(). Anything else gives nothing, which the callers turn
// into an unanswered request.
std::optional<std::filesystem::path> DesktopHost::local_file(std::string_view absolute_path) const
{
    // Drops the leading slashes, so "//home/u/a.png" is checked as "home/u/a.png". A path of
    // slashes only finds no other character; std::min turns that into the end of the text, where
    // substr() gives an empty path instead of throwing.
    auto relative = checked_relative_path(
        absolute_path.substr(std::min(absolute_path.find_first_not_of('/'), absolute_path.size())));
    if (relative.is_error())
        return std::nullopt;
    auto absolute = std::filesystem::path("/") / relative.value();
    // A copy, because the resource folder is added to it for this call.
    auto roots = m_options.allowed_roots;
    if (m_options.resource_dir)
        roots.push_back(*m_options.resource_dir);
    auto contained = contained_in_any(absolute, roots);
    if (!contained.is_error())
        return contained.release_value();
    std::error_code error;
    // allow_file() stored resolved paths, so the file asked for is resolved the same way before it
    // is looked up.
    auto canonical = std::filesystem::canonical(absolute, error);
    if (!error && m_allowed_files.contains(canonical))
        return canonical;
    return std::nullopt;
}

void DesktopHost::serve_frame_request(std::string_view uri, AssetResponder responder)
{
    auto const base = frame_base_url();
    // Returning without an answer, here and below, leaves the request to the responder's 404.
    if (!starts_with(uri, base))
        return;
    // Keeps the last character of the base as the start of the path; local_file() removes leading
    // slashes itself.
    auto rest = uri.substr(base.size() - 1);
    auto path = rest.substr(0, rest.find_first_of("?#"));
    auto file = local_file(path);
    if (!file)
        return;
    // The callback holds a copy of the responder, which keeps the request open until the file has
    // been read.
    m_files.read(*file, false, [responder](std::optional<AssetFiles::Served> served) {
        if (!served)
            return;
        // A page of its own origin, sandboxed: its scripts run (a local report may need them) with an opaque
        // origin, without the app's page, storage, top navigation or plugins.
        responder.respond(AssetResponse { 200,
            { { "Content-Type", served->type },
                { "Content-Security-Policy",
                    "sandbox allow-scripts allow-popups; default-src " + page_names().frame_scheme
                        + ": data: 'unsafe-inline'; img-src * data:; object-src 'none'; base-uri 'none'; "
                          "form-action 'none'" } },
            std::vector<std::uint8_t>(*served->body) });
    });
}

void DesktopHost::allow_frame_origin(std::string const& url)
{
    auto origin = origin_of(url);
    auto scheme = scheme_of(url);
    if (!origin.empty() && (scheme == "http" || scheme == "https"))
        m_frame_origins.insert(origin);
}

// Tries the sources in a fixed order: the page's stylesheets, the handler named by the first
// segment, a local file for a path starting with "//", the resource folder, and last the page
// itself. A branch that returns without responding gives 404, so the order decides which source
// may hide another.
void DesktopHost::serve_request(AssetRequest const& request, AssetResponder responder)
{
    std::string_view path = request.path;
    if (starts_with(path, stylesheet_folder)) {
        if (auto text = m_stylesheets.take_bundle(path.substr(stylesheet_folder.size()))) {
            responder.respond(
                AssetResponse { 200, { { "Content-Type", "text/css; charset=utf-8" }, { "Cache-Control", "no-cache" } },
                    std::vector<std::uint8_t>(text->begin(), text->end()) });
        }
        // An unknown stylesheet name ends here and does not fall through to the page.
        return;
    }
    auto first = path.find_first_not_of('/');
    std::string_view trimmed = first == std::string_view::npos ? std::string_view {} : path.substr(first);
    // "/pictures/a.png" gives "pictures". The root path gives an empty segment, which is not
    // looked up among the handlers.
    auto segment = trimmed.substr(0, trimmed.find('/'));
    if (auto found = m_handlers.find(std::string(segment)); !segment.empty() && found != m_handlers.end()) {
        auto handler = found->second.handler; // the handler may unregister itself
        handler(request, responder);
        return;
    }

    // Read on a worker; the resource folder's files, which stay as they are while the window runs, once.
    auto serve_file = [&](std::filesystem::path const& file, bool keep) {
        // The read may end after this function has returned, so the callback captures the
        // responder by value and nothing else. A file that cannot be read is left unanswered.
        m_files.read(file, keep, [responder](std::optional<AssetFiles::Served> served) {
            if (served)
                responder.respond(AssetResponse {
                    200, { { "Content-Type", served->type } }, std::vector<std::uint8_t>(*served->body) });
        });
    };

    if (starts_with(path, "//")) {
        // The first slash is the root of the URI and the rest an absolute path: "//home/u/a.png"
        // stands for /home/u/a.png. Such files may change, so they are not kept in memory.
        if (auto file = local_file(trimmed))
            serve_file(*file, false);
        return;
    }

    if (m_options.resource_dir && !trimmed.empty()) {
        auto relative = checked_relative_path(trimmed);
        if (!relative.is_error()) {
            // The file has to lie inside the resource folder; a path that is refused or leads out
            // of it goes on to the checks below.
            auto contained = contained_path(*m_options.resource_dir / relative.value(), *m_options.resource_dir);
            if (!contained.is_error()) {
                serve_file(contained.value(), true);
                return;
            }
        }
    }

    // A path that looks like a file has matched nothing, so "/logo.png" gets 404 rather than HTML.
    // "/settings/users" gets the page, which lets the application use such paths as its own
    // routes.
    if (has_dot_in_last_segment(path))
        return;
    report_startup_stage("page served");
    auto page = index_page();
    // Sent as a header too, so it also covers a page supplied through the options, into which
    // index_page() writes no policy.
    auto policy = content_security_policy();
    responder.respond(AssetResponse { 200,
        { { "Content-Type", "text/html; charset=utf-8" }, { "Content-Security-Policy", policy },
            { "Cache-Control", "no-cache" } },
        std::vector<std::uint8_t>(page.begin(), page.end()) });
}

// Asks the desktop's colour scheme first and GTK's settings second. Only "prefer-dark" and
// "prefer-light" settle the matter; any other value, or a missing schema or key, leaves it to GTK.
bool system_prefers_dark()
{
    // The desktop's colour-scheme setting, when its schema is installed.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            // Read before the schema is released, and needed before g_settings_get_string(), which
            // ends the program for an unknown key.
            bool has_key = g_settings_schema_has_key(schema, "color-scheme");
            g_settings_schema_unref(schema);
            if (has_key) {
                GSettings* settings = g_settings_new("org.gnome.desktop.interface");
                char* scheme = g_settings_get_string(settings, "color-scheme");
                std::string value = scheme ? scheme : "";
                g_free(scheme);
                g_object_unref(settings);
                if (value == "prefer-dark")
                    return true;
                if (value == "prefer-light")
                    return false;
            }
        }
    }
    GtkSettings* settings = gtk_settings_get_default();
    // GTK has no default settings without a display; light is assumed then.
    if (!settings)
        return false;
    gboolean prefer_dark = FALSE;
    char* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    // Many dark themes are recognised by name only: of the 12 characters in "Adwaita-dark" the
    // last 5 are compared, ignoring case. The length test keeps the start of the comparison inside
    // shorter names.
    return prefer_dark || (name.size() >= 5 && g_ascii_strcasecmp(name.c_str() + name.size() - 5, "-dark") == 0);
}

} // namespace platform::webview
