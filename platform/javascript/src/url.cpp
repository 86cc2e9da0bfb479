/*
 * Splits URL text into eight parts with GLib's URI parser and hands them to JavaScript as an
 * array. An optional base is parsed first and the text is then resolved against it. Failure of
 * either parse gives JavaScript null, not an exception.
 */
#include "url.hpp"

#include "jsc.hpp"

#include <array>
#include <glib.h>
#include <memory>
#include <optional>
#include <string>

namespace platform::javascript {

namespace {

    struct UriDeleter {
        void operator()(GUri* uri) const { g_uri_unref(uri); }
    };
    using Uri = std::unique_ptr<GUri, UriDeleter>;

    constexpr auto parse_flags = static_cast<GUriFlags>(
        G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_PARSE_RELAXED);

    Uri parse(std::string const& text, GUri* base)
    {
        GError* error = nullptr;
        GUri* uri = base ? g_uri_parse_relative(base, text.c_str(), parse_flags, &error)
                         : g_uri_parse(text.c_str(), parse_flags, &error);
        // The error's details are dropped; the null GUri alone tells callers that parsing failed.
        if (error)
            g_error_free(error);
        return Uri(uri);
    }

    JSValueRef text_or_null(JSContextRef context, char const* text)
    {
        if (!text)
            return JSValueMakeNull(context);
        jsc::String const string(text);
        return JSValueMakeString(context, string.get());
    }

} // namespace

JSValueRef parse_url(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t argument_count,
    JSValueRef const arguments[], JSValueRef*)
{
    if (argument_count == 0)
        return JSValueMakeNull(context);
    auto const text = jsc::value_text(context, arguments[0]);
    Uri base;
    // An explicit undefined counts as no base, whereas any other value is converted to text and
    // must parse by itself.
    if (argument_count > 1 && !JSValueIsUndefined(context, arguments[1])) {
        base = parse(jsc::value_text(context, arguments[1]), nullptr);
        if (!base)
            return JSValueMakeNull(context);
    }
    auto const uri = parse(text, base.get());
    if (!uri)
        return JSValueMakeNull(context);
    auto* const raw = uri.get();
    // Holds the digits until the array below is built, because text_or_null receives only a
    // pointer into them. GLib reports a missing port as -1, which leaves this empty.
    std::optional<std::string> port;
    if (g_uri_get_port(raw) >= 0)
        port = std::to_string(g_uri_get_port(raw));
    std::array<JSValueRef, 8> const parts {
        text_or_null(context, g_uri_get_scheme(raw)),
        text_or_null(context, g_uri_get_user(raw)),
        text_or_null(context, g_uri_get_password(raw)),
        text_or_null(context, g_uri_get_host(raw)),
        text_or_null(context, port ? port->c_str() : nullptr),
        text_or_null(context, g_uri_get_path(raw)),
        text_or_null(context, g_uri_get_query(raw)),
        text_or_null(context, g_uri_get_fragment(raw)),
    };
    return JSObjectMakeArray(context, parts.size(), parts.data(), nullptr);
}

} // namespace platform::javascript
