#include "remote/http.hpp"

#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace platform::storage::remote {

namespace {

    struct CurlDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct HeaderListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        static_cast<HttpResponse*>(user)->body.append(data, size * count);
        return size * count;
    }

    // Each header line comes with its CRLF; a status line (of an interim or redirected answer) starts a new set.
    std::size_t record_header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* response = static_cast<HttpResponse*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            response->headers.clear();
            return size * count;
        }
        auto const colon = line.find(':');
        if (colon == std::string_view::npos)
            return size * count;
        std::string name(line.substr(0, colon));
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        response->headers[name] = std::string(value);
        return size * count;
    }

    bool has_header(HttpRequest const& request, std::string_view name)
    {
        for (auto const& [key, value] : request.headers) {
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
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Error { ErrorKind::Unexpected, std::string(service) + ": cannot start an HTTP transfer" };
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto add_header = [&headers](std::string const& line) {
        auto* list = curl_slist_append(headers.get(), line.c_str());
        if (!headers)
            headers.reset(list);
    };
    for (auto const& [name, value] : request.headers)
        add_header(value.empty() ? name + ";" : name + ": " + value);
    // libcurl would otherwise add these on its own, outside what was signed.
    add_header("Expect:");
    add_header("Accept:");
    if (!has_header(request, "content-type"))
        add_header("Content-Type:");

    HttpResponse response;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "PUT" || request.method == "POST" || request.method == "PATCH") {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, record_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 120L);
    auto const code = curl_easy_perform(handle);
    if (code != CURLE_OK)
        return Error { ErrorKind::Unexpected,
            std::string(service) + ": the request to " + split_url(request.url).host
                + " failed: " + curl_easy_strerror(code) };
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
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
