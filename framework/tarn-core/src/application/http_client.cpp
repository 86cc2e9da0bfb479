/*
 * Builds the application's HTTP client from the configuration and offers it in two forms, plain
 * and traced. `init_http_client` fills one set-once cell for each form; the shared getters return
 * null until then and a stable pointer afterwards. A traced send opens a span from the request,
 * sends, and completes the same span from the outcome. The start time travels between these two
 * steps in a `RequestExtensions` that belongs to the one call, so parallel sends do not mix.
 */
#include "tarn_core/application/http_client.hpp"

#include <tarn_core/application/application.hpp>
#include <tarn_core/extension/toml_table.hpp>
#include <tarn_core/http/url.hpp>
#include <tarn_core/trace/trace_context.hpp>

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace tarn_core::application {

using error::Error;

namespace {

    constexpr std::string_view http_client_target = "tarn_core::application::http_client";

    // A missing header and one with characters outside visible ASCII both give nothing, so such a
    // value does not reach a span.
    std::optional<std::string> visible_header(http::Headers const& headers, std::string_view name)
    {
        auto const value = http::find_header(headers, name);
        if (!value || !http::is_visible_ascii(*value))
            return std::nullopt;
        return std::string(*value);
    }

    // The comparison is case-sensitive: "get" is not quiet.
    bool is_quiet_method(std::string_view method)
    {
        return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE";
    }

    std::optional<std::uint16_t> default_port(std::string_view scheme)
    {
        if (scheme == "http")
            return 80;
        if (scheme == "https")
            return 443;
        return std::nullopt;
    }

    // The trace id as a UUID text: 32 lower-case hexadecimal digits in groups of 8-4-4-4-12.
    std::string trace_id_text(trace::TraceId const& id)
    {
        // Both halves are padded to 16 digits because the cuts below rely on fixed positions. For
        // high 1 and low 2 the result is `00000000-0000-0001-0000-000000000002`.
        auto const digits = fmt::format("{:016x}{:016x}", id.high, id.low);
        return fmt::format("{}-{}-{}-{}-{}", digits.substr(0, 8), digits.substr(8, 4), digits.substr(12, 4),
            digits.substr(16, 4), digits.substr(20));
    }

    // A zero duration would tell the transport "no limit" or "probe constantly"; neither is what a zero means.
    std::optional<std::chrono::milliseconds> nonzero_duration(toml::table const& table, std::string_view key)
    {
        auto const duration = extension::TomlTableExt::parse_duration(table, key);
        if (!duration)
            return std::nullopt;
        auto const milliseconds = duration->as_milliseconds();
        if (milliseconds.count() == 0) {
            TARN_WARN(http_client_target,
                { "message", fmt::format("ignore the zero `{}` of `http-client`; the default is kept", key) });
            return std::nullopt;
        }
        return milliseconds;
    }

    // Holds a value that can be set once and then read without a lock. The value is not replaced
    // or removed afterwards, so a pointer from `get` stays valid as long as the cell.
    template<typename Value> class SetOnceCell {
    public:
        Result<void> set(Value value, error::StaticText failure)
        {
            // The lock settles a race between two setters: the second one finds the value present
            // and gets `failure`, and the first value stays.
            std::scoped_lock lock(m_mutex);
            if (m_value)
                return Error(failure);
            m_value.emplace(std::move(value));
            // The pointer is published after the value is complete. The release store pairs with
            // the acquire load in `get`, so a reader that sees the pointer also sees the whole
            // value.
            m_published.store(&*m_value, std::memory_order_release);
            return {};
        }

        [[nodiscard]] Value const* get() const { return m_published.load(std::memory_order_acquire); }

    private:
        // Guards setting only; readers go through `m_published`.
        std::mutex m_mutex;
        std::optional<Value> m_value;
        std::atomic<Value const*> m_published { nullptr };
    };

    SetOnceCell<http::Client>& plain_client_cell()
    {
        // The cell is made at its first use, whichever of setter and getter comes first, so it
        // does not depend on the order in which globals are initialised.
        static SetOnceCell<http::Client> cell;
        return cell;
    }

    SetOnceCell<TracedClient>& traced_client_cell()
    {
        static SetOnceCell<TracedClient> cell;
        return cell;
    }

} // namespace

http::ClientSettings http_client_settings(
    state::ConfigTable const& config, std::string_view name, std::string_view version)
{
    http::ClientSettings settings;
    // Name "demo" and version "2.1" give `TarnBot/1.0 demo/2.1`.
    settings.user_agent = fmt::format("TarnBot/1.0 {}/{}", name, version);
    settings.default_headers.push_back({ "Accept", "*/*" });
    settings.gzip = http::Gzip::On;
    auto const* table = config.get_as<toml::table>("http-client");
    // Without the table the settings keep their defaults; below, each key that is absent or not
    // accepted leaves its own default in place.
    if (!table)
        return settings;
    if (auto timeout = nonzero_duration(*table, "request-timeout"))
        settings.request_timeout = *timeout;
    // A zero is passed on here, unlike for the two durations read through `nonzero_duration`. The
    // value is cut to whole seconds, so 1500 ms becomes 1 s.
    if (auto idle = extension::TomlTableExt::parse_duration(*table, "pool-idle-timeout"))
        settings.pool_idle_timeout = std::chrono::duration_cast<std::chrono::seconds>(idle->as_milliseconds());
    // The sign is checked before the cast, since -1 would turn into a huge unsigned limit. Zero is
    // accepted.
    if (auto const* most_idle = table->get_as<std::int64_t>("pool-max-idle-per-host");
        most_idle && most_idle->get() >= 0)
        settings.pool_max_idle_per_host = static_cast<std::size_t>(most_idle->get());
    // Anything but an IP literal, such as a host name, is ignored without a message.
    if (auto const* address = table->get_as<std::string>("local-address");
        address && http::is_ip_literal(address->get()))
        settings.local_address = address->get();
    if (auto keepalive = nonzero_duration(*table, "tcp-keepalive")) {
        // Keep-alive probes go out in whole seconds.
        settings.tcp_keepalive
            = std::max(std::chrono::seconds(1), std::chrono::duration_cast<std::chrono::seconds>(*keepalive));
    }
    return settings;
}

trace::Span on_request_start(http::Request const& request, RequestExtensions& extensions)
{
    auto const parts = http::parse_url(request.url);
    std::optional<std::string> scheme;
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    // A URL that cannot be parsed leaves the URL and server fields empty. The request is not
    // refused here, and `url.full` is still filled.
    if (!parts.is_error()) {
        auto const& url = parts.value();
        scheme = url.scheme;
        path = url.path;
        if (url.query)
            query = http::redact_query(*url.query);
        if (!url.host.empty())
            host = url.host;
        // The port is kept only when it differs from the scheme's default: 443 with https is left
        // out, 8443 is kept. A scheme without a known default keeps each port that is given.
        if (url.port && url.port != default_port(url.scheme))
            port = url.port;
    }
    auto const traceparent = visible_header(request.headers, "traceparent");
    std::optional<std::string> trace_id;
    std::optional<std::string> parent_id;
    if (traceparent) {
        // A `traceparent` that does not parse leaves both ids empty, though its text is still put
        // in the span.
        if (auto context = trace::TraceContext::from_traceparent(*traceparent)) {
            trace_id = trace_id_text(context->trace_id);
            if (context->parent_id)
                parent_id = fmt::format("{:x}", *context->parent_id);
        }
    }
    // Taken after the parsing above, so that this work does not count towards the duration. The
    // steady clock is not moved by changes of the system time.
    extensions.started_at = std::chrono::steady_clock::now();

    std::optional<std::string> const empty;
    // Requests with other methods, which may change data on the server, get the higher level.
    auto const level = is_quiet_method(request.method) ? trace::Level::Info : trace::Level::Warn;
    return trace::Span::create(level, http_client_target, "HTTP request",
        {
            { "otel.kind", "client" },
            { "otel.name", "tarn-bot" },
            { "otel.status_code", empty },
            { "url.scheme", scheme },
            { "url.path", path },
            { "url.query", query },
            { "url.full", http::redacted_url(request.url) },
            { "http.request.method", request.method },
            { "http.request.header.traceparent", traceparent },
            { "http.request.header.tracestate", visible_header(request.headers, "tracestate") },
            { "http.response.header.traceparent", empty },
            { "http.response.header.tracestate", empty },
            { "http.response.header.server_timing", empty },
            { "http.response.status_code", empty },
            { "http.client.duration", empty },
            { "server.address", host },
            { "server.port", port },
            { "context.session_id", visible_header(request.headers, "session-id") },
            { "context.trace_id", trace_id },
            { "context.request_id", empty },
            { "context.span_id", empty },
            { "context.parent_id", parent_id },
        });
}

void on_request_end(trace::Span const& span, Result<http::Response> const& outcome, RequestExtensions const& extensions)
{
    if (extensions.started_at) {
        auto const elapsed = std::chrono::steady_clock::now() - *extensions.started_at;
        auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        if (milliseconds >= 0)
            span.record({ "http.client.duration", static_cast<std::uint64_t>(milliseconds) });
    }
    // An id of zero is not recorded.
    if (span.id() != 0)
        span.record({ "context.span_id", fmt::format("{:x}", span.id()) });

    // Without a response there is nothing to read headers or a status from, so those fields stay
    // empty and the error is logged instead.
    if (outcome.is_error()) {
        span.record({ "otel.status_code", "ERROR" });
        TARN_ERROR(http_client_target, { "message", outcome.error().to_string() });
        return;
    }
    auto const& response = outcome.value();
    auto const record_header = [&](std::string_view field, std::string_view header) {
        if (auto value = visible_header(response.headers, header))
            span.record({ field, std::move(*value) });
    };
    record_header("http.response.header.traceparent", "traceparent");
    record_header("http.response.header.tracestate", "tracestate");
    record_header("http.response.header.server_timing", "server-timing");
    record_header("context.request_id", "x-request-id");
    span.record({ "http.response.status_code", response.status });
    // The HTTP status plays no part in this: a response that arrives with status 404 is marked OK
    // as well.
    span.record({ "otel.status_code", "OK" });
    TARN_INFO(http_client_target, { "message", "finished HTTP request" });
}

Result<http::Response> TracedClient::send(http::Request const& request) const
{
    RequestExtensions extensions;
    auto const span = on_request_start(request, extensions);
    // The guard lives until the return, so the send and the closing log line both happen inside
    // the span. It is destroyed before the span it came from.
    auto const entered = span.enter();
    auto outcome = m_client.send(request);
    on_request_end(span, outcome, extensions);
    return outcome;
}

void init_http_client()
{
    auto const& state = Application::shared_state();
    // Reads the name and version from the shared state, which is set up at this point if nothing
    // has asked for it yet.
    auto client
        = http::Client::create(http_client_settings(state.config(), Application::name(), Application::version()));
    if (client.is_error())
        fail_start(fmt::format("fail to create an HTTP client: {}", client.error().message()));
    // The traced form is built from the client before `release_value` gives the client away below.
    auto const traced = TracedClient(client.value());
    // A second call of this function finds the cell filled and ends the process.
    if (auto stored = plain_client_cell().set(client.release_value(), "fail to set an HTTP client for the application");
        stored.is_error())
        fail_start(stored.error().message());
    if (auto stored
        = traced_client_cell().set(traced, "fail to set an HTTP client with middleware for the application");
        stored.is_error())
        fail_start(stored.error().message());
}

http::Client const* shared_http_client()
{
    return plain_client_cell().get();
}

TracedClient const* shared_traced_client()
{
    return traced_client_cell().get();
}

} // namespace tarn_core::application
