#pragma once

#include <tarn_core/result.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::http {

/// One header line of a request or a response; names keep the case they were given in.
struct Header {
    std::string name;
    std::string value;

    friend bool operator==(Header const&, Header const&) = default;
};

using Headers = std::vector<Header>;

/// The value of the first header named `name` (ASCII case-insensitive), when there is one.
[[nodiscard]] std::optional<std::string_view> find_header(Headers const& headers, std::string_view name);

/// Whether every byte of `value` is a visible ASCII character (0x20 to 0x7E) or a horizontal tab.
[[nodiscard]] bool is_visible_ascii(std::string_view value);

/// A request to send: the method by its own text ("GET", "POST", any extension method), the URL, the headers as
/// given (a header the caller sets wins over the client's defaults), the body, an optional time limit that
/// replaces the client's request timeout, an optional cap on the response body and an optional cancellation check.
struct Request {
    std::string method { "GET" };
    std::string url;
    Headers headers;
    std::string body;
    std::optional<std::chrono::milliseconds> timeout;
    /// Most bytes of (decoded) response body accepted; a longer body fails the request with "the response body
    /// exceeds <n> bytes".
    std::optional<std::size_t> max_body_bytes;
    /// Asked while the transfer runs (at least once a second); true stops it with "the request was cancelled".
    std::function<bool()> cancelled;
    /// The IP address (IPv4 dotted or IPv6) that every connection of the request goes to, instead of what the
    /// URL's host resolves to at connection time; the host still names the server (Host header, TLS name and
    /// certificate check). Lets a caller connect to exactly the address it has checked.
    std::optional<std::string> connect_address;
};

/// The final response of a request (after redirects): status, headers and the decoded body.
struct Response {
    std::uint16_t status { 0 };
    Headers headers;
    std::string body;

    /// The value of the first header named `name` (ASCII case-insensitive).
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const
    {
        return find_header(headers, name);
    }
};

/// Whether the client offers gzip and decodes gzip-encoded bodies.
enum class Gzip : std::uint8_t {
    Off,
    On,
};

/// The settings a client is built with; the defaults are the client's defaults.
struct ClientSettings {
    /// Sent as `User-Agent` on requests that set none.
    std::optional<std::string> user_agent;
    /// Sent on requests that set no header of the same name.
    Headers default_headers;
    Gzip gzip { Gzip::Off };
    /// Total time allowed for one request, body included; none means no limit.
    std::optional<std::chrono::milliseconds> request_timeout;
    /// Time allowed for setting up a connection (name resolution, TCP and TLS); none keeps the transport's own limit.
    std::optional<std::chrono::milliseconds> connect_timeout;
    /// How long an idle pooled connection is kept.
    std::chrono::seconds pool_idle_timeout { 90 };
    /// Most idle connections each thread keeps open for reuse; 0 keeps none; none means no limit.
    std::optional<std::size_t> pool_max_idle_per_host;
    /// The IP address literal outgoing connections are bound to.
    std::optional<std::string> local_address;
    /// Interval of TCP keep-alive probes; none means keep-alive off.
    std::optional<std::chrono::seconds> tcp_keepalive;
    /// Redirects followed before a request fails; 0 returns the redirect response itself.
    std::size_t max_redirects { 10 };
    /// A transfer slower than `low_speed_bytes_per_second` for `low_speed_time` is given up; none means no limit.
    std::optional<std::chrono::seconds> low_speed_time;
    std::size_t low_speed_bytes_per_second { 1 };

    friend bool operator==(ClientSettings const&, ClientSettings const&) = default;
};

/// A blocking HTTP/HTTPS client. Copies share one connection pool (idle connections are kept per thread, DNS answers
/// and TLS sessions for all); one client may be used by many threads at once.
class Client {
public:
    /// Builds a client; fails with "invalid header value for `<name>`" when the user agent or a default header holds
    /// a control byte other than the tab, or with the transport's text when it cannot be set up.
    static Result<Client> create(ClientSettings settings);

    /// Sends the request and waits for the whole response. Fails with the transport's error text (a bad URL, a
    /// refused connection, the time limit, a scheme other than http and https); any status, 4xx and 5xx included, is
    /// a response.
    [[nodiscard]] Result<Response> send(Request const& request) const;

    [[nodiscard]] ClientSettings const& settings() const { return m_settings; }

private:
    struct Pool;
    Client(ClientSettings settings, std::shared_ptr<Pool> pool);

    ClientSettings m_settings;
    std::shared_ptr<Pool> m_pool;
};

} // namespace tarn_core::http
