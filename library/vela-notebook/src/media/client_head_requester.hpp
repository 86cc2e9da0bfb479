#pragma once

#include "media/url_media_types.hpp"

#include <tarn_core/http/client.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace vela_notebook::media {

/// The time a HEAD request for a URL's content type may take before the URL is taken for a plain link.
constexpr std::chrono::milliseconds head_request_timeout { 3000 };

/// HEAD requests sent through an HTTP client, each limited to a short time.
class ClientHeadRequester final : public HeadRequester {
public:
    explicit ClientHeadRequester(
        tarn_core::http::Client client, std::chrono::milliseconds timeout = head_request_timeout)
        : m_client(std::move(client))
        , m_timeout(timeout)
    {
    }

    /// The Content-Type of the answer (any status); none when the request fails, times out or the answer has none.
    [[nodiscard]] std::optional<std::string> content_type(std::string const& url) override;

private:
    tarn_core::http::Client m_client;
    std::chrono::milliseconds m_timeout;
};

} // namespace vela_notebook::media
