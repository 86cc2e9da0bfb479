/*
 * Sends one HEAD request per call, bounded by the timeout set at construction, and copies the
 * Content-Type header into a string that does not depend on the response.
 */
#include "media/client_head_requester.hpp"

namespace vela_notebook::media {

std::optional<std::string> ClientHeadRequester::content_type(std::string const& url)
{
    tarn_core::http::Request request;
    request.method = "HEAD";
    request.url = url;
    request.timeout = m_timeout;
    auto const response = m_client.send(request);
    if (response.is_error())
        return std::nullopt;
    auto const header = response.value().header("Content-Type");
    if (!header)
        return std::nullopt;
    return std::string(*header);
}

} // namespace vela_notebook::media
