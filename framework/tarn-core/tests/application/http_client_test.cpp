#include <tarn_core/application/http_client.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <algorithm>
#include <string>

using tarn_core::application::http_client_settings;
using tarn_core::application::RequestExtensions;
using tarn_core::application::TracedClient;
using tarn_core::trace::CapturedSpan;
using tarn_core::trace::CaptureSink;
using tarn_core::trace::Level;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view target = "tarn_core::application::http_client";

std::string hex(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    return text;
}

} // namespace

TEST(HttpClientSettings, ReadsTheHttpClientTableKeyByKey)
{
    struct Case {
        char const* label;
        std::string_view document;
        std::optional<std::chrono::milliseconds> request_timeout;
        std::chrono::seconds pool_idle_timeout;
        std::optional<std::size_t> pool_max_idle_per_host;
        std::optional<std::string> local_address;
        std::optional<std::chrono::seconds> tcp_keepalive;
        std::size_t warnings;
    };
    Case const cases[] = {
        { "no table", "", std::nullopt, 90s, std::nullopt, std::nullopt, std::nullopt, 0 },
        { "not a table", "http-client = 5", std::nullopt, 90s, std::nullopt, std::nullopt, std::nullopt, 0 },
        { "every key",
            "[http-client]\nrequest-timeout = \"1m30s\"\npool-idle-timeout = \"10m\"\npool-max-idle-per-host = 0\n"
            "local-address = \"::1\"\ntcp-keepalive = \"15s\"",
            90'000ms, 600s, 0, "::1", 15s, 0 },
        { "wrong kinds",
            "[http-client]\nrequest-timeout = 30\npool-idle-timeout = \"abc\"\npool-max-idle-per-host = 1.5\n"
            "local-address = 127\ntcp-keepalive = true",
            std::nullopt, 90s, std::nullopt, std::nullopt, std::nullopt, 0 },
        { "unusable values", "[http-client]\npool-max-idle-per-host = -1\nlocal-address = \"localhost\"", std::nullopt,
            90s, std::nullopt, std::nullopt, std::nullopt, 0 },
        { "IPv4 loopback", "[http-client]\nlocal-address = \"127.0.0.1\"\npool-max-idle-per-host = 4", std::nullopt,
            90s, 4, "127.0.0.1", std::nullopt, 0 },
        { "zero durations are ignored", "[http-client]\nrequest-timeout = \"30\"\ntcp-keepalive = \"0s\"", std::nullopt,
            90s, std::nullopt, std::nullopt, std::nullopt, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureSink capture;
        auto const settings = http_client_settings(toml::parse(c.document), "notebook", "1.2.0");
        EXPECT_EQ(settings.user_agent, "TarnBot/1.0 notebook/1.2.0");
        EXPECT_EQ(settings.gzip, tarn_core::http::Gzip::On);
        EXPECT_EQ(settings.request_timeout, c.request_timeout);
        EXPECT_EQ(settings.pool_idle_timeout, c.pool_idle_timeout);
        EXPECT_EQ(settings.pool_max_idle_per_host, c.pool_max_idle_per_host);
        EXPECT_EQ(settings.local_address, c.local_address);
        EXPECT_EQ(settings.tcp_keepalive, c.tcp_keepalive);
        EXPECT_EQ(capture.events_of(target).size(), c.warnings);
    }
}

TEST(HttpRequestSpan, DeclaresUrlTraceAndSessionFieldsAtStart)
{
    CaptureSink capture;
    tarn_core::http::Request request;
    request.url = "https://user:secret@example.com:8443/a/b?x=1&token=t#frag";
    request.headers = {
        { "traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01" },
        { "tracestate", "vendor=value" },
        { "session-id", "session-1" },
    };
    {
        RequestExtensions extensions;
        auto const span = tarn_core::application::on_request_start(request, extensions);
        EXPECT_TRUE(extensions.started_at.has_value());
    }
    auto const spans = capture.spans();
    ASSERT_EQ(spans.size(), 1U);
    auto const& span = spans[0];
    EXPECT_EQ(span.name, "HTTP request");
    EXPECT_EQ(span.target, target);
    EXPECT_EQ(span.level, Level::Info);
    EXPECT_TRUE(span.closed);
    std::vector<std::pair<std::string, std::string>> const expected {
        { "otel.kind", "client" },
        { "otel.name", "tarn-bot" },
        { "url.scheme", "https" },
        { "url.path", "/a/b" },
        { "url.query", "x=1&token=REDACTED" },
        { "url.full", "https://example.com:8443/a/b?x=1&token=REDACTED#frag" },
        { "http.request.method", "GET" },
        { "http.request.header.traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01" },
        { "http.request.header.tracestate", "vendor=value" },
        { "server.address", "example.com" },
        { "server.port", "8443" },
        { "context.session_id", "session-1" },
        { "context.trace_id", "4bf92f35-77b3-4da6-a3ce-929d0e0e4736" },
        { "context.parent_id", "f067aa0ba902b7" },
    };
    EXPECT_EQ(span.fields, expected);
}

TEST(HttpRequestSpan, LeavesOutWhatTheRequestDoesNotGive)
{
    struct Case {
        char const* label;
        std::string method;
        std::string url;
        tarn_core::http::Headers headers;
        Level level;
        std::vector<std::pair<std::string, std::string>> absent_or_value; // value "" means absent
    };
    Case const cases[] = {
        { "default https port", "GET", "https://example.com:443/", {}, Level::Info,
            { { "server.port", "" }, { "url.query", "" } } },
        { "no port", "HEAD", "http://example.com/x?", {}, Level::Info, { { "server.port", "" } } },
        { "IPv6 host", "OPTIONS", "http://[::1]:8080/", {}, Level::Info,
            { { "server.address", "[::1]" }, { "server.port", "8080" } } },
        { "POST is loud", "POST", "https://example.com/", {}, Level::Warn, { { "http.request.method", "POST" } } },
        { "extension method", "PURGE", "https://example.com/", {}, Level::Warn,
            { { "http.request.method", "PURGE" } } },
        { "five-part traceparent", "GET", "https://example.com/",
            { { "traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-ff" } }, Level::Info,
            { { "http.request.header.traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-ff" },
                { "context.trace_id", "" }, { "context.parent_id", "" } } },
        { "non-ASCII header", "TRACE", "https://example.com/", { { "session-id", "caf\xc3\xa9" } }, Level::Info,
            { { "context.session_id", "" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureSink capture;
        tarn_core::http::Request request;
        request.method = c.method;
        request.url = c.url;
        request.headers = c.headers;
        RequestExtensions extensions;
        {
            auto const span = tarn_core::application::on_request_start(request, extensions);
        }
        auto const spans = capture.spans();
        ASSERT_EQ(spans.size(), 1U);
        EXPECT_EQ(spans[0].level, c.level);
        for (auto const& [name, value] : c.absent_or_value) {
            SCOPED_TRACE(name);
            if (value.empty()) {
                EXPECT_EQ(spans[0].field(name), std::nullopt);
            } else {
                EXPECT_EQ(spans[0].field(name), value);
            }
        }
    }
}

TEST(HttpRequestSpan, IsDisabledWhenItsLevelIsOff)
{
    CaptureSink capture;
    tarn_core::trace::set_max_level(Level::Error);
    tarn_core::http::Request request;
    request.url = "https://example.com/";
    RequestExtensions extensions;
    auto const span = tarn_core::application::on_request_start(request, extensions);
    EXPECT_EQ(span.id(), 0U);
    tarn_core::application::on_request_end(span, tarn_core::http::Response { 200, {}, "" }, extensions);
    EXPECT_TRUE(capture.spans().empty());
    EXPECT_TRUE(capture.events().empty());
}

namespace {

class TracedRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& server = m_server.server();
        server.Get("/traced", [](httplib::Request const& request, httplib::Response& response) {
            response.set_header("traceparent", "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01");
            response.set_header("tracestate", "server=1");
            response.set_header("Server-Timing", "db;dur=53");
            response.set_header("X-Request-Id", "request-7");
            std::string seen = "user-agent=" + request.get_header_value("User-Agent") + "\naccept="
                + request.get_header_value("Accept") + "\ntraceparent=" + request.get_header_value("traceparent");
            response.set_content(seen, "text/plain");
        });
        server.Post(
            "/unavailable", [](httplib::Request const&, httplib::Response& response) { response.status = 503; });
        server.Get("/gzip", [](httplib::Request const& request, httplib::Response& response) {
            if (request.get_header_value("Accept-Encoding").find("gzip") == std::string::npos)
                return;
            response.set_header("Content-Encoding", "gzip");
            response.set_content(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51"
                                             "\x48\xaf\xca\x2c\x50\x48\xca\x4f\xa9\x04\x00\x7a\x16\x48\xf9\x11\x00\x00"
                                             "\x00",
                                     37),
                "text/plain");
        });
        ASSERT_TRUE(m_server.start());
        auto client = tarn_core::http::Client::create(http_client_settings({}, "notebook", "1.2.0"));
        ASSERT_FALSE(client.is_error());
        m_client.emplace(client.release_value());
    }
    void TearDown() override
    {
        // Dropping the client closes its pooled connection, which the server would otherwise keep open until its
        // keep-alive time runs out.
        m_client.reset();
        m_server.stop();
    }

    tarn_core::http::Request get(std::string_view path)
    {
        tarn_core::http::Request request;
        request.url = m_server.url(path);
        return request;
    }

    test_support::LoopbackServer m_server { test_support::KeepAlive::Yes };
    std::optional<TracedClient> m_client;
};

} // namespace

TEST_F(TracedRequests, RecordsTheResponseOnTheSpanAndLogsSuccess)
{
    CaptureSink capture;
    auto const response = TARN_ASSERT_OK(m_client->send(get("/traced")));
    // The layer adds no trace header; the client's defaults are sent.
    EXPECT_EQ(response.body, "user-agent=TarnBot/1.0 notebook/1.2.0\naccept=*/*\ntraceparent=");

    auto const spans = capture.spans();
    ASSERT_EQ(spans.size(), 1U);
    auto const& span = spans[0];
    EXPECT_TRUE(span.closed);
    EXPECT_EQ(span.field("otel.status_code"), "OK");
    EXPECT_EQ(span.field("http.response.status_code"), "200");
    EXPECT_EQ(
        span.field("http.response.header.traceparent"), "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01");
    EXPECT_EQ(span.field("http.response.header.tracestate"), "server=1");
    EXPECT_EQ(span.field("http.response.header.server_timing"), "db;dur=53");
    EXPECT_EQ(span.field("context.request_id"), "request-7");
    EXPECT_EQ(span.field("context.span_id"), hex(span.id));
    auto const duration = span.field("http.client.duration");
    ASSERT_TRUE(duration.has_value());
    EXPECT_TRUE(std::all_of(duration->begin(), duration->end(), [](char c) { return c >= '0' && c <= '9'; }));

    auto const events = capture.events_of(target);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, Level::Info);
    EXPECT_EQ(events[0].field("message"), "finished HTTP request");
    EXPECT_EQ(events[0].span_id, span.id); // emitted inside the span
}

TEST_F(TracedRequests, DecodesGzip)
{
    auto const response = TARN_ASSERT_OK(m_client->send(get("/gzip")));
    EXPECT_EQ(response.body, "decoded gzip body");
}

TEST_F(TracedRequests, CountsErrorStatusesAsSuccessAndTransportFailuresAsErrors)
{
    CaptureSink capture;
    auto post = get("/unavailable");
    post.method = "POST";
    auto const unavailable = TARN_ASSERT_OK(m_client->send(post));
    EXPECT_EQ(unavailable.status, 503);

    int refused_port = 0;
    {
        test_support::LoopbackServer closed;
        ASSERT_TRUE(closed.start());
        refused_port = closed.port();
    }
    tarn_core::http::Request refused;
    refused.url = "http://127.0.0.1:" + std::to_string(refused_port) + "/";
    auto const failed = m_client->send(refused);
    ASSERT_TRUE(failed.is_error());

    auto const spans = capture.spans();
    ASSERT_EQ(spans.size(), 2U);
    EXPECT_EQ(spans[0].level, Level::Warn);
    EXPECT_EQ(spans[0].field("http.response.status_code"), "503");
    EXPECT_EQ(spans[0].field("otel.status_code"), "OK");
    EXPECT_EQ(spans[1].level, Level::Info);
    EXPECT_EQ(spans[1].field("http.response.status_code"), std::nullopt);
    EXPECT_EQ(spans[1].field("otel.status_code"), "ERROR");
    EXPECT_TRUE(spans[1].field("http.client.duration").has_value());

    auto const events = capture.events_of(target);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].level, Level::Info);
    EXPECT_EQ(events[0].field("message"), "finished HTTP request");
    EXPECT_EQ(events[1].level, Level::Error);
    EXPECT_EQ(events[1].field("message"), std::string(failed.error().message()));
    EXPECT_EQ(events[1].span_id, spans[1].id);
}
