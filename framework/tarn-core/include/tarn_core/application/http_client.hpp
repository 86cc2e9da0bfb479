#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <tarn_core/http/client.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/state/config.hpp>
#include <tarn_core/trace/tracing.hpp>

namespace tarn_core::application {

/// What the tracing layer carries along with one request, from its start to its end.
struct RequestExtensions {
    std::optional<std::chrono::steady_clock::time_point> started_at;
};

/// The settings of the application's client: the user agent "TarnBot/1.0 <name>/<version>", `Accept: */*`, gzip,
/// and from the `http-client` table `request-timeout`, `pool-idle-timeout`, `pool-max-idle-per-host`,
/// `local-address` and `tcp-keepalive`; a key that is absent or unusable keeps the client's default. A zero
/// `request-timeout` or `tcp-keepalive` (which would mean "no limit" and "probe constantly") is ignored with a
/// warning.
[[nodiscard]] http::ClientSettings http_client_settings(
    state::ConfigTable const& config, std::string_view name, std::string_view version);

/// Starts the "HTTP request" span of a request (INFO for GET, HEAD, OPTIONS and TRACE, WARN otherwise) with its URL,
/// method, trace and session fields, and stores the start instant in `extensions`. Reads the request only.
[[nodiscard]] trace::Span on_request_start(http::Request const& request, RequestExtensions& extensions);

/// Records the end of a request on its span (duration, span id, response headers and status, `otel.status_code`)
/// and emits "finished HTTP request" at INFO for a response (any status) or the failure's text at ERROR.
void on_request_end(
    trace::Span const& span, Result<http::Response> const& outcome, RequestExtensions const& extensions);

/// A client whose every request runs inside its own "HTTP request" span.
class TracedClient {
public:
    /// Wraps a client; the copy shares the client's connection pool.
    explicit TracedClient(http::Client client)
        : m_client(std::move(client))
    {
    }

    /// Sends the request through the plain client between `on_request_start` and `on_request_end`, the span entered
    /// meanwhile; the outcome is the plain client's, unchanged.
    [[nodiscard]] Result<http::Response> send(http::Request const& request) const;

private:
    http::Client m_client;
};

/// Builds the application's two clients from the application state and stores them. Ends the start with "fail to
/// create an HTTP client: <error>" when the client cannot be built, and with "fail to set an HTTP client for the
/// application" (or "... with middleware ...") when the clients are already stored.
void init_http_client();

/// The application's plain client; null before `init_http_client`.
[[nodiscard]] http::Client const* shared_http_client();

/// The application's traced client; null before `init_http_client`.
[[nodiscard]] TracedClient const* shared_traced_client();

} // namespace tarn_core::application
