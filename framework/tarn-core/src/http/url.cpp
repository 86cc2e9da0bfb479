/*
 * Takes URLs apart and renders them without their secrets, using libcurl's URL parser, and answers
 * two questions about host texts. The functions that need a parsed URL each parse their text
 * afresh: parse_handle makes a handle, url_part and set_url_part read and change it, and libcurl
 * writes the result back as text. redact_query works on a bare query string instead, with the same
 * pair splitter that url_for_log uses. The host checks rely on inet_pton and do not touch libcurl.
 */
#include "tarn_core/http/url.hpp"

#include <platform/curl/library.hpp>

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <memory>
#include <string>

namespace tarn_core::http {

using error::Error;

namespace {

    // URLs are parsed by the transport's library, loaded by the first parse; only a handle it made calls for it.
    platform::curl::Library const& loaded_curl()
    {
        auto const library = platform::curl::library();
        // Builds with NDEBUG drop this check, so the rule rests on the callers: go through
        // parse_handle first, which returns no handle when loading failed.
        assert(!library.is_error() && "a URL handle exists only once libcurl is loaded");
        return *library.value();
    }

    struct UrlHandleDeleter {
        void operator()(CURLU* handle) const { loaded_curl().url_cleanup(handle); }
    };
    using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

    // libcurl allocates the texts it hands out, so they go back to its own free function rather
    // than to delete.
    struct CurlTextDeleter {
        void operator()(char* text) const { loaded_curl().free(text); }
    };

    constexpr unsigned parse_flags = CURLU_NON_SUPPORT_SCHEME;

    // The parsed URL, or null with the reason in `message`.
    UrlHandle parse_handle(std::string_view url, std::string& message)
    {
        auto const library = platform::curl::library();
        if (library.is_error()) {
            message = library.error().message;
            return nullptr;
        }
        auto const& curl = *library.value();
        UrlHandle handle(curl.url());
        if (!handle) {
            message = curl.url_strerror(CURLUE_OUT_OF_MEMORY);
            return nullptr;
        }
        // libcurl reads up to a terminating null, which a string_view does not promise, hence the
        // copy.
        std::string const text(url);
        if (auto const code = curl.url_set(handle.get(), CURLUPART_URL, text.c_str(), parse_flags); code != CURLUE_OK) {
            message = curl.url_strerror(code);
            return nullptr;
        }
        return handle;
    }

    // Sets or, with null, clears a part of a parsed URL.
    void set_url_part(CURLU* handle, CURLUPart part, char const* value)
    {
        loaded_curl().url_set(handle, part, value, 0);
    }

    // Gives nullopt for a part that libcurl reports as missing. With flags 0 the text is not
    // percent-decoded, so the user `a%40b` stays `a%40b`. CURLUPART_URL gives the whole URL,
    // rebuilt from its current parts.
    std::optional<std::string> url_part(CURLU* handle, CURLUPart part)
    {
        char* raw = nullptr;
        if (loaded_curl().url_get(handle, part, &raw, 0) != CURLUE_OK || !raw)
            return std::nullopt;
        // Takes ownership before the string is built, so the libcurl text is freed even if that
        // allocation throws.
        std::unique_ptr<char, CurlTextDeleter> owned(raw);
        return std::string(raw);
    }

    // Folds only A to Z, whatever the locale. The four-iterator form of equal also compares
    // lengths, so a prefix is no match.
    bool equals_ignoring_case(std::string_view left, std::string_view right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            auto const lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(a) == lower(b);
        });
    }

    bool is_credential_name(std::string_view name)
    {
        static constexpr std::array<std::string_view, 4> names { "signature", "token", "key", "password" };
        if (std::any_of(
                names.begin(), names.end(), [&](auto candidate) { return equals_ignoring_case(name, candidate); }))
            return true;
        // A prefix match, so `X-Amz-Signature` counts, while the four names above must match
        // whole: `key` does, `monkey` does not.
        return name.size() >= 6 && equals_ignoring_case(name.substr(0, 6), "x-amz-");
    }

    // Rewrites each "name=value" pair of a query through `rewrite_value`; pairs are split at "&".
    template<typename Rewrite> std::string rewrite_query(std::string_view query, Rewrite rewrite_value)
    {
        std::string result;
        result.reserve(query.size());
        std::size_t start = 0;
        while (true) {
            // Without a further `&`, find gives npos and min turns it into the end of the query,
            // which ends the loop after this pair.
            auto const end = std::min(query.find('&', start), query.size());
            auto const pair = query.substr(start, end - start);
            // Only the first `=` splits, so `a=b=c` has the value `b=c`. A pair without `=` is
            // copied as it is: `a=1&flag&` keeps both `flag` and the trailing `&`.
            auto const equals = pair.find('=');
            if (equals == std::string_view::npos) {
                result.append(pair);
            } else {
                auto const name = pair.substr(0, equals);
                result.append(name);
                result.push_back('=');
                result.append(rewrite_value(name, pair.substr(equals + 1)));
            }
            if (end == query.size())
                break;
            result.push_back('&');
            start = end + 1;
        }
        return result;
    }

} // namespace

Result<UrlParts> parse_url(std::string_view url)
{
    std::string message;
    auto handle = parse_handle(url, message);
    // The message shows the text through url_for_log, which answers "(invalid URL)" for what
    // libcurl rejects, so the raw input stays out of the error.
    if (!handle)
        return Error(std::string("invalid URL `") + url_for_log(url) + "`: " + message);
    UrlParts parts;
    parts.scheme = url_part(handle.get(), CURLUPART_SCHEME).value_or("");
    parts.user = url_part(handle.get(), CURLUPART_USER).value_or("");
    parts.password = url_part(handle.get(), CURLUPART_PASSWORD).value_or("");
    parts.host = url_part(handle.get(), CURLUPART_HOST).value_or("");
    parts.path = url_part(handle.get(), CURLUPART_PATH).value_or("/");
    parts.query = url_part(handle.get(), CURLUPART_QUERY);
    parts.fragment = url_part(handle.get(), CURLUPART_FRAGMENT);
    if (auto port_text = url_part(handle.get(), CURLUPART_PORT)) {
        std::uint16_t port = 0;
        auto const [end, error] = std::from_chars(port_text->data(), port_text->data() + port_text->size(), port);
        if (error == std::errc() && end == port_text->data() + port_text->size())
            parts.port = port;
    }
    return parts;
}

std::string url_without_credentials(std::string_view url)
{
    std::string message;
    auto handle = parse_handle(url, message);
    if (!handle)
        return std::string(url);
    auto const user = url_part(handle.get(), CURLUPART_USER);
    auto const password = url_part(handle.get(), CURLUPART_PASSWORD);
    // An empty user name alone is not a credential, but a password is, even next to an empty user.
    // With neither, the input comes back verbatim, since a rebuilt URL may be spelled differently.
    if ((!user || user->empty()) && !password)
        return std::string(url);
    set_url_part(handle.get(), CURLUPART_USER, nullptr);
    set_url_part(handle.get(), CURLUPART_PASSWORD, nullptr);
    return url_part(handle.get(), CURLUPART_URL).value_or(std::string(url));
}

// `token=abc&page=2` becomes `token=REDACTED&page=2`. The lambda returns views, into the query or
// to a literal, which rewrite_query copies at once.
std::string redact_query(std::string_view query)
{
    return rewrite_query(query, [](std::string_view name, std::string_view value) {
        return is_credential_name(name) ? std::string_view("REDACTED") : value;
    });
}

std::string redacted_url(std::string_view url)
{
    std::string message;
    auto handle = parse_handle(url, message);
    if (!handle)
        return "(invalid URL)";
    // Tracks whether anything was replaced; an untouched URL is returned in its original spelling
    // instead of libcurl's rebuilt one.
    bool changed = false;
    auto const user = url_part(handle.get(), CURLUPART_USER);
    if ((user && !user->empty()) || url_part(handle.get(), CURLUPART_PASSWORD)) {
        set_url_part(handle.get(), CURLUPART_USER, nullptr);
        set_url_part(handle.get(), CURLUPART_PASSWORD, nullptr);
        changed = true;
    }
    if (auto query = url_part(handle.get(), CURLUPART_QUERY)) {
        auto const redacted = redact_query(*query);
        // A query whose credential values already read REDACTED compares equal, so a second pass
        // does not change it.
        if (redacted != *query) {
            set_url_part(handle.get(), CURLUPART_QUERY, redacted.c_str());
            changed = true;
        }
    }
    if (!changed)
        return std::string(url);
    return url_part(handle.get(), CURLUPART_URL).value_or("(invalid URL)");
}

// Stricter than redacted_url: values are elided whatever their names, so `?id=7&flag` becomes
// `?id=...&flag`. The original spelling is not kept, as the result is rebuilt even when nothing
// was removed.
std::string url_for_log(std::string_view url)
{
    std::string message;
    auto handle = parse_handle(url, message);
    if (!handle)
        return "(invalid URL)";
    set_url_part(handle.get(), CURLUPART_USER, nullptr);
    set_url_part(handle.get(), CURLUPART_PASSWORD, nullptr);
    if (auto query = url_part(handle.get(), CURLUPART_QUERY)) {
        auto const elided = rewrite_query(*query, [](std::string_view, std::string_view) { return "..."; });
        set_url_part(handle.get(), CURLUPART_QUERY, elided.c_str());
    }
    return url_part(handle.get(), CURLUPART_URL).value_or("(invalid URL)");
}

bool is_ip_literal(std::string_view text)
{
    std::string const terminated(text);
    in_addr v4 {};
    in6_addr v6 {};
    return inet_pton(AF_INET, terminated.c_str(), &v4) == 1 || inet_pton(AF_INET6, terminated.c_str(), &v6) == 1;
}

bool is_loopback_host(std::string_view host)
{
    if (equals_ignoring_case(host, "localhost"))
        return true;
    std::string text(host);
    // An IPv6 host is expected in brackets, as URLs write it; they are stripped because inet_pton
    // rejects them. Only `::1` counts as loopback here.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
        in6_addr address {};
        return inet_pton(AF_INET6, text.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
    }
    in_addr address {};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

} // namespace tarn_core::http
