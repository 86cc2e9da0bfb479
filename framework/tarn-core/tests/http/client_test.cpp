/*
 * Exercises the HTTP client against a real server on the loopback interface, started afresh for
 * each test by the fixture. Most tests request /echo, which answers with the request as the server
 * received it, so headers, body and connection can be checked from the response text. The /held
 * path blocks its handler until release() is called, which gives the time limit, stall and
 * cancellation tests an answer that cannot arrive early. Failures of transport or input are
 * expected as errors, while HTTP statuses such as 404 and 503 are ordinary responses.
 */
#include <tarn_core/http/client.hpp>

#include <gtest/gtest.h>
#include <test_support/library_loaded.hpp>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using tarn_core::http::Client;
using tarn_core::http::ClientSettings;
using tarn_core::http::Request;

namespace {

// The length is given explicitly because the data contains zero bytes: built from the pointer
// alone, the view would end after three bytes.
constexpr std::string_view gzip_body { "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48"
                                       "\xaf\xca\x2c\x50\x48\xca\x4f\xa9\x04\x00\x7a\x16\x48\xf9\x11\x00\x00\x00",
    37 };

// Owns the server and the state its handlers share with the test. The handler of /held runs on a
// server thread and uses the mutex, condition variable and flag. Those members are destroyed
// before m_server, so TearDown stops the server while they still exist.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The routes are registered before start(), so no request can arrive while the table of
        // handlers is still changing.
        auto& server = m_server.server();
        // Answers with the request as the server saw it: method, then one "name: value" line per header, then the
        // body.
        auto const echo = [](httplib::Request const& request, httplib::Response& response) {
            std::string text = request.method + "\n";
            for (auto const& [name, value] : request.headers)
                text += name + ": " + value + "\n";
            // The blank line separates headers from body, which lets a test find the body even
            // when it is empty.
            text += "\n" + request.body;
            response.set_content(text, "text/plain");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Put("/echo", echo);
        server.Delete("/echo", echo);
        server.Get("/gzip", [](httplib::Request const& request, httplib::Response& response) {
            // Refuses clients that did not offer gzip, so a 200 from this path also proves that
            // the request carried the offer.
            if (request.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
                response.status = 406;
                return;
            }
            response.set_header("Content-Encoding", "gzip");
            response.set_content(std::string(gzip_body), "text/plain");
        });
        server.Get(
            "/redirect", [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/echo"); });
        // Answers only once the test lets it, so a request to it runs into any time limit.
        server.Get("/held", [this](httplib::Request const&, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            // The flag is tested before sleeping and after each wake-up: a release that came first
            // lets the handler pass at once, and a spurious wake-up does not.
            m_condition.wait(lock, [this] { return m_released; });
            response.set_content("released", "text/plain");
        });
        server.Get("/unavailable", [](httplib::Request const&, httplib::Response& response) {
            response.status = 503;
            response.set_header("Retry-After", "1");
            response.set_content("later", "text/plain");
        });
        // A fatal failure in SetUp keeps the test body from running against a server that is not
        // there.
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override
    {
        // Comes before stop(), because a handler still waiting in /held could not finish and would
        // hold up the shutdown.
        release();
        m_server.stop();
    }

    // The flag changes under the mutex, so a handler cannot miss the notification between testing
    // the flag and going to sleep. A second call, as when a test releases and TearDown follows,
    // changes nothing.
    void release()
    {
        std::scoped_lock lock(m_mutex);
        m_released = true;
        m_condition.notify_all();
    }

    static Request get(std::string url)
    {
        Request request;
        request.url = std::move(url);
        return request;
    }

    // Needs a newline on both sides, so only a whole line counts and a longer header that contains
    // the text does not match. The method on the first line has no newline before it and is never
    // found this way.
    static bool has_line(std::string const& body, std::string_view line)
    {
        return body.find("\n" + std::string(line) + "\n") != std::string::npos;
    }

    // Keep-alive is on because the connection reuse test needs a server that leaves connections
    // open between requests.
    test_support::LoopbackServer m_server { test_support::KeepAlive::Yes };
    std::mutex m_mutex;
    std::condition_variable m_condition;
    // Read and written under m_mutex; it goes from false to true once and is not reset within a
    // test.
    bool m_released { false };
};

} // namespace

TEST_F(HttpClient, LoadsTheTransportAtTheFirstRequestOnly)
{
    // In a process of its own, started afresh (the other tests send in this one): the programs make their client at
    // start and most runs send nothing, so making one must not load libcurl and what it brings.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const loaded = [] { return test_support::library_loaded("libcurl.so.4"); };
    // Runs in the child process and leaves through _Exit on each path, so neither the rest of the
    // test nor TearDown runs there. The exit codes 1, 2 and 3 tell which step failed.
    auto const check = [&] {
        if (loaded()) {
            std::fputs("libcurl was loaded before any client\n", stderr);
            std::_Exit(1);
        }
        // The order of the checks matters: the library must be absent before the client exists,
        // still absent after it is made, and present once a request has been answered.
        auto client = Client::create({});
        if (client.is_error() || loaded()) {
            std::fputs("making a client loaded libcurl\n", stderr);
            std::_Exit(2);
        }
        auto const response = client.value().send(get(m_server.url("/echo")));
        if (response.is_error() || response.value().status != 200 || !loaded()) {
            std::fputs("the first request did not load libcurl and get its answer\n", stderr);
            std::_Exit(3);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpClient, SendsDefaultHeadersUnlessTheRequestSetsItsOwn)
{
    ClientSettings settings;
    settings.user_agent = "TarnBot/1.0 notebook/1.2.0";
    settings.default_headers.push_back({ "Accept", "*/*" });
    auto const client = TARN_ASSERT_OK(Client::create(settings));

    auto const plain = TARN_ASSERT_OK(client.send(get(m_server.url("/echo"))));
    EXPECT_EQ(plain.status, 200);
    EXPECT_TRUE(has_line(plain.body, "User-Agent: TarnBot/1.0 notebook/1.2.0")) << plain.body;
    EXPECT_TRUE(has_line(plain.body, "Accept: */*")) << plain.body;

    auto own = get(m_server.url("/echo"));
    // Headers of the request replace the client's defaults of the same name. The last check of
    // this test shows that the default Accept line is not sent beside the new one.
    own.headers = { { "Accept", "application/json" }, { "User-Agent", "mine" } };
    auto const overridden = TARN_ASSERT_OK(client.send(own));
    EXPECT_TRUE(has_line(overridden.body, "Accept: application/json")) << overridden.body;
    EXPECT_TRUE(has_line(overridden.body, "User-Agent: mine")) << overridden.body;
    EXPECT_FALSE(has_line(overridden.body, "Accept: */*")) << overridden.body;
}

TEST_F(HttpClient, SendsMethodsAndBodiesAsGiven)
{
    auto const client = TARN_ASSERT_OK(Client::create({}));
    struct Case {
        std::string_view method;
        std::string_view body;
    };
    // Includes empty bodies for PUT and POST and a body on DELETE, where a client might drop or
    // change something on its own.
    Case const cases[] = { { "POST", "{\"a\":1}" }, { "PUT", "" }, { "DELETE", "gone" }, { "POST", "" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::string(c.body));
        auto request = get(m_server.url("/echo"));
        request.method = c.method;
        request.body = c.body;
        request.headers = { { "Content-Type", "application/json" } };
        auto const response = TARN_ASSERT_OK(client.send(request));
        EXPECT_TRUE(response.body.starts_with(std::string(c.method) + "\n")) << response.body;
        // For an empty body this demands that the text end right after the blank line, so even a
        // single stray body byte would fail.
        EXPECT_TRUE(response.body.ends_with("\n\n" + std::string(c.body))) << response.body;
        EXPECT_TRUE(has_line(response.body, "Content-Type: application/json")) << response.body;
    }
}

TEST_F(HttpClient, DecodesGzipBodiesWhenItOffersGzip)
{
    ClientSettings settings;
    settings.gzip = tarn_core::http::Gzip::On;
    auto const client = TARN_ASSERT_OK(Client::create(settings));
    auto const response = TARN_ASSERT_OK(client.send(get(m_server.url("/gzip"))));
    EXPECT_EQ(response.status, 200);
    // The body arrives already decompressed; the caller does not have to look at Content-Encoding.
    EXPECT_EQ(response.body, "decoded gzip body");

    // Default settings make no gzip offer, which the server's 406 confirms.
    auto const without = TARN_ASSERT_OK(TARN_ASSERT_OK(Client::create({})).send(get(m_server.url("/gzip"))));
    EXPECT_EQ(without.status, 406);
}

TEST_F(HttpClient, ReturnsEveryStatusAsAResponseAndFollowsRedirects)
{
    auto const client = TARN_ASSERT_OK(Client::create({}));
    auto const unavailable = TARN_ASSERT_OK(client.send(get(m_server.url("/unavailable"))));
    EXPECT_EQ(unavailable.status, 503);
    // Looked up in lowercase although the server sends "Retry-After": header names compare without
    // regard to case.
    EXPECT_EQ(unavailable.header("retry-after"), "1");
    EXPECT_EQ(unavailable.body, "later");

    auto const missing = TARN_ASSERT_OK(client.send(get(m_server.url("/missing"))));
    EXPECT_EQ(missing.status, 404);

    auto const redirected = TARN_ASSERT_OK(client.send(get(m_server.url("/redirect"))));
    EXPECT_EQ(redirected.status, 200);
    // The echo answers with the method it saw, so this shows that the redirect was followed with a
    // GET.
    EXPECT_TRUE(redirected.body.starts_with("GET\n"));
    EXPECT_EQ(redirected.header("Content-Type"), "text/plain"); // the final response's headers only

    ClientSettings no_redirects;
    // Zero means that no redirect is followed: the 302 itself comes back as the response and is
    // not an error.
    no_redirects.max_redirects = 0;
    auto const kept = TARN_ASSERT_OK(TARN_ASSERT_OK(Client::create(no_redirects)).send(get(m_server.url("/redirect"))));
    EXPECT_EQ(kept.status, 302);
}

TEST_F(HttpClient, FailsOnTransportErrorsAndBadInput)
{
    // The inner block starts a server only to learn a port and destroys it at the closing brace.
    // The port was valid a moment ago and now has no listener, so connecting to it is refused.
    int refused_port = 0;
    {
        test_support::LoopbackServer closed;
        ASSERT_TRUE(closed.start());
        refused_port = closed.port();
    }
    auto const client = TARN_ASSERT_OK(Client::create({}));
    struct Case {
        Request request;
        std::string_view message_part;
    };
    Request refused = get("http://127.0.0.1:" + std::to_string(refused_port) + "/");
    Request bad_scheme = get("file:///etc/passwd");
    Request injected = get(m_server.url("/echo"));
    // The line break would end the header and start a second one in the request, so the value is
    // rejected by name.
    injected.headers = { { "X-Test", "a\r\nInjected: yes" } };
    Request bad_method = get(m_server.url("/echo"));
    // A space in the method would shift the parts of the request line, so it counts as invalid
    // input.
    bad_method.method = "GET /other";
    // The first two parts leave out their first letter, so they match whether the transport's
    // message writes the word with a capital or not.
    Case const cases[] = {
        { refused, "onnect" },
        { bad_scheme, "nsupported protocol" },
        { injected, "invalid header value for `X-Test`" },
        { bad_method, "invalid HTTP method" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request.url);
        auto const sent = client.send(c.request);
        ASSERT_TRUE(sent.is_error());
        EXPECT_NE(sent.error().message().find(c.message_part), std::string_view::npos) << sent.error().message();
    }

    // The client's own settings are checked when it is made: a bad user agent fails in create(),
    // before any request.
    ClientSettings bad_agent;
    bad_agent.user_agent = "name\nversion";
    auto const created = Client::create(bad_agent);
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "invalid header value for `User-Agent`");
}

namespace {

// Takes the client's port from an echo answer; two answers with the same port came over the same
// connection. The 14 is the length of the search text, its leading newline included, so
// "\nREMOTE_PORT: 40122\n" yields "40122". Without such a line the result is empty.
std::string remote_port(std::string const& echo)
{
    auto const start = echo.find("\nREMOTE_PORT: ");
    if (start == std::string::npos)
        return "";
    auto const value = start + 14;
    return echo.substr(value, echo.find('\n', value) - value);
}

} // namespace

TEST_F(HttpClient, ReusesIdleConnectionsUnlessNoneMayBeKept)
{
    struct Case {
        char const* label;
        std::optional<std::size_t> max_idle;
        std::size_t connections;
    };
    // Three requests are sent one after another in each row. With no limit they share one
    // connection and so one port; with zero idle connections kept, each opens its own, which gives
    // three.
    Case const cases[] = { { "no limit", std::nullopt, 1 }, { "none kept", 0, 3 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        ClientSettings settings;
        settings.pool_max_idle_per_host = c.max_idle;
        auto const client = TARN_ASSERT_OK(Client::create(settings));
        auto const copy = client; // copies share the pool
        std::set<std::string> ports;
        for (auto const* sender : { &client, &copy, &client }) {
            auto const response = TARN_ASSERT_OK(sender->send(get(m_server.url("/echo"))));
            ports.insert(remote_port(response.body));
        }
        // Without this check, three answers lacking the port line would also make a set of size
        // one and pass the first row.
        EXPECT_FALSE(ports.contains(""));
        EXPECT_EQ(ports.size(), c.connections);
    }
}

TEST_F(HttpClient, ServesManyThreadsAtOnce)
{
    // One client is shared by all the threads without a lock around it.
    auto const client = TARN_ASSERT_OK(Client::create({}));
    std::atomic<int> succeeded { 0 };
    {
        // The block ends before the count is read: the jthread destructors join there, so 4
        // threads with 10 requests each have finished and 40 is the full count.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < 4; ++thread) {
            threads.emplace_back([&] {
                for (int request = 0; request < 10; ++request) {
                    auto const response = client.send(get(m_server.url("/echo")));
                    if (!response.is_error() && response.value().status == 200)
                        ++succeeded;
                }
            });
        }
    }
    EXPECT_EQ(succeeded.load(), 40);
}

TEST_F(HttpClient, GivesUpAtTheTimeLimitAndBindsTheLocalAddress)
{
    ClientSettings settings;
    // Short on purpose: /held does not answer before release(), so the limit must strike however
    // fast or slow the machine is.
    settings.request_timeout = std::chrono::milliseconds(50);
    settings.local_address = "127.0.0.1";
    settings.tcp_keepalive = std::chrono::seconds(15);
    auto const client = TARN_ASSERT_OK(Client::create(settings));
    auto const held = client.send(get(m_server.url("/held")));
    // Called before the assertions, so the blocked handler is freed even when one of them ends the
    // test.
    release();
    ASSERT_TRUE(held.is_error());
    EXPECT_NE(held.error().message().find("Timeout was reached"), std::string_view::npos) << held.error().message();

    // The bound address is checked with a limit that a loaded machine meets.
    settings.request_timeout = std::chrono::seconds(10);
    auto const echoed = TARN_ASSERT_OK(TARN_ASSERT_OK(Client::create(settings)).send(get(m_server.url("/echo"))));
    EXPECT_TRUE(has_line(echoed.body, "REMOTE_ADDR: 127.0.0.1")) << echoed.body;

    settings.local_address = "192.0.2.1"; // not an address of this host
    // Making the client succeeds with an address the host does not have; the failure appears only
    // when a request tries to bind it.
    auto const unbound = TARN_ASSERT_OK(Client::create(settings)).send(get(m_server.url("/echo")));
    EXPECT_TRUE(unbound.is_error());
}

TEST_F(HttpClient, ConnectsToThePinnedAddressWithoutResolvingTheHost)
{
    auto const client = TARN_ASSERT_OK(Client::create({}));
    // The name does not resolve; only the pinned address reaches the server, and the host stays the name.
    auto const host = "pinned.invalid:" + std::to_string(m_server.port());
    auto request = get("http://" + host + "/echo");
    // Sent first without a pinned address, to prove that the later success comes from the pinning
    // alone.
    EXPECT_TRUE(client.send(request).is_error());
    request.connect_address = "127.0.0.1";
    auto const echoed = TARN_ASSERT_OK(client.send(request));
    EXPECT_EQ(echoed.status, 200);
    // The Host header keeps the name and port of the URL, so a server choosing a site by name
    // still sees the one that was asked for.
    EXPECT_TRUE(has_line(echoed.body, "Host: " + host)) << echoed.body;

    // A pinned address that is not the server's fails rather than falling back to what the name resolves to.
    request.url = m_server.url("/echo");
    request.connect_address = "::1";
    EXPECT_TRUE(client.send(request).is_error());
}

TEST_F(HttpClient, CapsTheBodyAndStopsWhenCancelled)
{
    auto const client = TARN_ASSERT_OK(Client::create({}));
    auto request = get(m_server.url("/echo"));
    // Fetched without a cap to learn the exact size, from which both caps below are derived.
    auto const whole = TARN_ASSERT_OK(client.send(request));

    request.max_body_bytes = whole.body.size();
    // The echoed text contains the client's port, so equality also relies on the pooled connection
    // being used again.
    EXPECT_EQ(TARN_ASSERT_OK(client.send(request)).body, whole.body); // exactly at the cap
    // One byte less than the body must fail as a whole, with the limit named in the message; the
    // caller does not get a shortened body.
    request.max_body_bytes = whole.body.size() - 1;
    auto const capped = client.send(request);
    ASSERT_TRUE(capped.is_error());
    EXPECT_EQ(
        capped.error().message(), "the response body exceeds " + std::to_string(whole.body.size() - 1) + " bytes");

    // The held answer never comes until released: only the cancellation check can end the request.
    auto held = get(m_server.url("/held"));
    std::atomic<int> checks { 0 };
    // False for the first two checks and true from the third on (3 > 2), so the request is
    // cancelled only after the client has asked repeatedly.
    held.cancelled = [&checks] { return ++checks > 2; };
    auto const cancelled = client.send(held);
    release();
    ASSERT_TRUE(cancelled.is_error());
    EXPECT_EQ(cancelled.error().message(), "the request was cancelled");
}

TEST_F(HttpClient, GivesUpATransferThatStalls)
{
    ClientSettings settings;
    // No request_timeout is set here, so the stall rule has to end the transfer: /held sends no
    // bytes, and after about a second without progress the client gives up.
    settings.low_speed_time = std::chrono::seconds(1);
    auto const client = TARN_ASSERT_OK(Client::create(settings));
    auto const stalled = client.send(get(m_server.url("/held")));
    release();
    ASSERT_TRUE(stalled.is_error());
    EXPECT_NE(stalled.error().message().find("too slow"), std::string_view::npos) << stalled.error().message();
}
