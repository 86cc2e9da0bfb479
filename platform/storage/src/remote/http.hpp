#pragma once

#include <map>
#include <platform/storage/result.hpp>
#include <string>
#include <utility>
#include <vector>

namespace platform::storage::remote {

// One HTTP request as the remote services send it: every header it carries is in `headers` (nothing is added but
// Host and Content-Length), so that what a signer covered is what goes out.
struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpResponse {
    long status { 0 };
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;

    [[nodiscard]] std::string header(std::string const& name) const
    {
        auto const found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Sends one request and waits for the whole answer; TLS peers are always verified. Fails only when no answer came
// (the text names the service and the transfer error); an answer of any status is a response.
[[nodiscard]] Result<HttpResponse> send(HttpRequest const& request, std::string_view service);

// The scheme and host part of a URL ("https://host:port") and the rest (path and query), as given.
struct SplitUrl {
    std::string origin;
    std::string host;
    std::string rest;
};
[[nodiscard]] SplitUrl split_url(std::string_view url);

} // namespace platform::storage::remote
