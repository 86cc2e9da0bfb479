/*
 * Sends one blocking HTTP request through a libcurl that is loaded at run time, and splits URLs
 * into their parts. A request gets its own transfer handle and header list, both freed on return.
 * While the transfer runs, two callbacks fill the response with the body and the headers, and the
 * status is read once it has succeeded. Redirects are not followed, so a 3xx answer reaches the
 * caller like any other.
 */
#include "remote/http.hpp"

#include <platform/curl/library.hpp>

#include <curl/curl.h>

#include <cassert>
#include <cctype>
#include <memory>

namespace platform::storage::remote {

namespace {

    // The transport's library, loaded by the first request; only a handle it made calls for it.
    curl::Library const& loaded_curl()
    {
        auto const library = curl::library();
        assert(!library.is_error() && "a transfer handle exists only once libcurl is loaded");
        return *library.value();
    }

    // Frees a handle through the loaded library, as libcurl's functions are reached through that
    // table and not called directly.
    struct CurlDeleter {
        void operator()(CURL* handle) const { loaded_curl().easy_cleanup(handle); }
    };
    struct HeaderListDeleter {
        void operator()(curl_slist* list) const { loaded_curl().slist_free_all(list); }
    };

    std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        static_cast<HttpResponse*>(user)->body.append(data, size * count);
        // libcurl aborts the transfer when a callback returns anything but the number of bytes it
        // was given.
        return size * count;
    }

    // Each header line comes with its CRLF; a status line (of an interim or redirected answer) starts a new set.
    std::size_t record_header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* response = static_cast<HttpResponse*>(user);
        // The data has no terminating NUL, so its length must come from size and count.
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            response->headers.clear();
            return size * count;
        }
        // The blank line that ends the headers has no colon and is passed over, but still counted
        // as handled.
        auto const colon = line.find(':');
        if (colon == std::string_view::npos)
            return size * count;
        std::string name(line.substr(0, colon));
        // Lower case is what HttpResponse::header looks up. The cast matters because tolower is
        // undefined for negative values.
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        // A header that comes twice keeps its last value.
        response->headers[name] = std::string(value);
        return size * count;
    }

    bool has_header(HttpRequest const& request, std::string_view name)
    {
        for (auto const& [key, value] : request.headers) {
            // Sizes are compared first, because this form of std::equal reads as many characters
            // of name as key has.
            if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return true;
        }
        return false;
    }

} // namespace

Result<HttpResponse> send(HttpRequest const& request, std::string_view service)
{
    auto const loaded = curl::library();
    if (loaded.is_error())
        return Error { ErrorKind::Unexpected, std::string(service) + ": " + loaded.error().message };
    auto const& library = *loaded.value();
    std::unique_ptr<CURL, CurlDeleter> transfer(library.easy_init());
    if (!transfer)
        return Error { ErrorKind::Unexpected, std::string(service) + ": cannot start an HTTP transfer" };
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto add_header = [&headers, &library](std::string const& line) {
        auto* list = library.slist_append(headers.get(), line.c_str());
        // Appending returns the head of the list, which stays the same after the first line.
        // Resetting to that same pointer again would free the list in use.
        if (!headers)
            headers.reset(list);
    };
    for (auto const& [name, value] : request.headers)
        add_header(value.empty() ? name + ";" : name + ": " + value);
    // libcurl would otherwise add these on its own, outside what was signed.
    add_header("Expect:");
    add_header("Accept:");
    // With a body set, libcurl would add a form content type of its own unless the caller gave
    // one.
    if (!has_header(request, "content-type"))
        add_header("Content-Type:");

    HttpResponse response;
    CURL* handle = transfer.get();
    library.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    if (request.method == "HEAD") {
        // Without this, libcurl would wait for a body that a HEAD answer never has.
        library.easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        library.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "PUT" || request.method == "POST" || request.method == "PATCH") {
            // libcurl keeps only the pointer, so the request must live until the transfer ends.
            // The explicit size lets a body hold NUL bytes or be empty.
            library.easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
            library.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }
    library.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    library.easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    library.easy_setopt(handle, CURLOPT_WRITEDATA, &response);
    library.easy_setopt(handle, CURLOPT_HEADERFUNCTION, record_header);
    library.easy_setopt(handle, CURLOPT_HEADERDATA, &response);
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    library.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    library.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    library.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    library.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // Gives up after 120 seconds below one byte per second. There is no limit on the total time,
    // so a large but moving transfer can finish.
    library.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    library.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 120L);
    auto const code = library.easy_perform(handle);
    // Names the host alone, so the path and the query, which can carry a signature, stay out of
    // the error text.
    if (code != CURLE_OK)
        return Error { ErrorKind::Unexpected,
            std::string(service) + ": the request to " + split_url(request.url).host
                + " failed: " + library.easy_strerror(code) };
    library.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

SplitUrl split_url(std::string_view url)
{
    auto const scheme_end = url.find("://");
    auto const host_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    auto host_end = url.find_first_of("/?", host_start);
    if (host_end == std::string_view::npos)
        host_end = url.size();
    return SplitUrl { std::string(url.substr(0, host_end)), std::string(url.substr(host_start, host_end - host_start)),
        std::string(url.substr(host_end)) };
}

} // namespace platform::storage::remote
