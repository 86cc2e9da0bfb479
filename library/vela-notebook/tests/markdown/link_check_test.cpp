/*
 * Checks when a link counts as broken, how the checked render marks it, and which addresses are
 * public. The fixture runs a real HTTP server on loopback whose handlers count requests, so a test
 * can tell a link judged by its answer from one that was never asked. SetUp binds the port before
 * the server thread starts, and TearDown frees a waiting handler before it stops and joins. Tests
 * that need no server stand outside the fixture and use tables of cases.
 */
#include <vela_notebook/markdown/link_check.hpp>
#include <vela_notebook/markdown/render.hpp>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

using namespace vela_notebook::markdown;

namespace {

// The test server listens on loopback, which the default filter refuses; without this filter no
// request would reach it.
LinkCheckSettings any_address()
{
    LinkCheckSettings settings;
    settings.address_filter = [](std::string_view) { return true; };
    return settings;
}

// A loopback server on a port the system picks; `/slow` answers only once the test releases it.
class LinkServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each handler holds its own copy of the status, because the server calls it after SetUp
        // has returned.
        auto const answer = [this](int status) {
            return [this, status](httplib::Request const&, httplib::Response& response) {
                ++m_requests;
                response.status = status;
            };
        };
        m_server.Get("/ok", answer(200));
        m_server.Get("/missing", answer(404));
        m_server.Get("/busy", answer(503));
        m_server.Get("/forbidden", answer(403));
        // The target is a path on this same server, so following the redirect adds a second
        // request, to the 404 page.
        m_server.Get("/moved", [this](httplib::Request const&, httplib::Response& response) {
            ++m_requests;
            response.status = 302;
            response.set_header("Location", "/missing");
        });
        // The request is counted before the wait, so a test can see that it arrived although no
        // answer was sent.
        m_server.Get("/slow", [this](httplib::Request const&, httplib::Response& response) {
            ++m_requests;
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return m_release; });
            response.status = 404;
        });
        // One request per connection: the check's pooled connections would otherwise hold up the server's stop.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::jthread([this] { m_server.listen_after_bind(); });
        // Waits for the accept loop, so that a short test cannot call stop() before the server is
        // running.
        while (!m_server.is_running())
            std::this_thread::yield();
    }

    // The order matters: a handler still waiting in `/slow` keeps its server worker busy, and the
    // join would then not return.
    void TearDown() override
    {
        release_slow_handler();
        m_server.stop();
        m_thread.join();
    }

    void release_slow_handler()
    {
        {
            // The flag changes under the mutex, so a handler between testing it and going to sleep
            // cannot miss the notification. It stays set, and later `/slow` requests pass straight
            // through.
            std::scoped_lock lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

    [[nodiscard]] std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    httplib::Server m_server;
    int m_port { 0 };
    std::jthread m_thread;
    // Atomic because handlers add to it on server threads while the test reads it.
    std::atomic<int> m_requests { 0 };
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release { false };
};

} // namespace

TEST_F(LinkServer, MarksMissingAndFailingPagesOnly)
{
    struct Case {
        std::string_view path;
        bool broken;
    };
    // A 403 shows that the server answered but not that the page is gone, so it stays unmarked,
    // unlike 404 and 503.
    Case const cases[] = {
        { "/ok", false }, { "/missing", true }, { "/busy", true }, { "/forbidden", false },
        { "/moved", true }, // the redirect is followed to the 404
    };
    auto const settings = any_address();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(link_is_broken(url(c.path), settings), c.broken);
    }
}

TEST_F(LinkServer, SlowAnswerPastTheLimitIsNotMarked)
{
    auto settings = any_address();
    settings.time_limit = std::chrono::milliseconds(100);
    EXPECT_FALSE(link_is_broken(url("/slow"), settings)); // the handler would answer 404, but too late
    EXPECT_EQ(m_requests, 1);
}

TEST_F(LinkServer, RefusedConnectionIsNotMarked)
{
    auto const address = url("/missing");
    release_slow_handler();
    m_server.stop();
    m_thread.join();
    // TearDown joins m_thread again, and joining a thread that is no longer joinable throws; an
    // empty thread gives it something to join.
    m_thread = std::jthread([] {});
    EXPECT_FALSE(link_is_broken(address, any_address()));
}

TEST_F(LinkServer, AsksTheAddressThatWasCheckedAndNeverResolvesTheNameAgain)
{
    auto settings = any_address();
    std::vector<std::string> looked_up;
    settings.resolve_host = [&looked_up](std::string_view host) -> std::optional<std::vector<std::string>> {
        looked_up.emplace_back(host);
        return std::vector<std::string> { "127.0.0.1" };
    };
    // The name resolves nowhere for anyone but the check: only the checked address reaches the server.
    auto const link = "http://rebinding.invalid:" + std::to_string(m_port) + "/missing";
    // A true result needs the 404 from the test server, so the request must have used the address
    // returned by resolve_host.
    EXPECT_TRUE(link_is_broken(link, settings));
    EXPECT_EQ(m_requests, 1);
    EXPECT_EQ(looked_up, std::vector<std::string> { "rebinding.invalid" });

    // The filter judges the addresses the check connects to.
    settings.address_filter = [](std::string_view address) { return address != "127.0.0.1"; };
    // The only address found is now refused, so the link stays unmarked and the request count
    // stays at 1.
    EXPECT_FALSE(link_is_broken(link, settings));
    EXPECT_EQ(m_requests, 1);
}

TEST_F(LinkServer, DefaultFilterSendsNothingToLoopback)
{
    // The page would answer 404, so false together with a count of 0 shows that the address was
    // refused before any request.
    EXPECT_FALSE(link_is_broken(url("/missing")));
    EXPECT_EQ(m_requests, 0);
}

TEST_F(LinkServer, CheckedRenderMarksDeadLinksInOrder)
{
    auto const markdown = "[a](" + url("/missing") + ") [b](" + url("/ok") + ") " + url("/busy")
        + " [r](/relative) ![i](" + url("/missing") + ")\n";
    auto const html = markdown_to_html_checked(markdown, any_address());
    ASSERT_FALSE(html.is_error()) << html.error().to_string();
    std::string const mark = "<sup>\u26A0\uFE0F</sup>";
    // The mark has 5 bytes of opening tag, two characters of 3 bytes each in UTF-8, and 6 bytes of
    // closing tag: 5 + 6 + 6 = 17.
    EXPECT_EQ(mark.size(), 17U);
    auto const expected = "<p><a href=\"" + url("/missing") + "\">a</a>" + mark + " <a href=\"" + url("/ok")
        + "\">b</a> <a href=\"" + url("/busy") + "\">" + url("/busy") + "</a>" + mark + " r <img src=\""
        + url("/missing") + "\" alt=\"i\" /></p>\n";
    EXPECT_EQ(html.value(), expected);
    // One request each for a, b and the bare address. The relative link is rendered as plain text,
    // so it gets neither a request nor a mark.
    EXPECT_EQ(m_requests, 3); // the image is not asked

    // The plain render of the same text checks nothing.
    m_requests = 0;
    auto const plain = markdown_to_html(markdown);
    ASSERT_FALSE(plain.is_error());
    EXPECT_EQ(plain.value().find(mark), std::string::npos);
    EXPECT_EQ(m_requests, 0);
}

TEST(LinkIsBroken, DecidesWithoutRequestForLinksThatCannotBeAsked)
{
    int filter_calls = 0;
    LinkCheckSettings settings;
    // Counts its calls to show that the cases below are settled before any address is judged.
    settings.address_filter = [&](std::string_view) {
        ++filter_calls;
        return false;
    };
    struct Case {
        std::string_view url;
        bool broken;
    };
    Case const cases[] = {
        { "/relative", true },
        { "#fragment", true },
        { "mailto:a@b.c", true },
        { "not a url", true },
        { "ftp://files.example/x", true },
        { "https://arxiv.org/abs/1234.5678", false },
        { "https://pypi.org/project/x/", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(link_is_broken(c.url, settings), c.broken);
    }
    EXPECT_EQ(filter_calls, 0);
}

TEST(IsPublicAddress, RefusesLoopbackLinkLocalAndPrivateRanges)
{
    struct Case {
        std::string_view address;
        bool is_public;
    };
    Case const cases[] = {
        { "93.184.216.34", true },
        { "127.0.0.1", false },
        { "127.255.0.9", false },
        { "0.0.0.0", false },
        { "10.1.2.3", false },
        { "172.16.0.1", false },
        { "172.31.255.255", false },
        { "172.32.0.1", true },
        { "192.168.1.1", false },
        { "169.254.169.254", false },
        { "2606:4700::1111", true },
        { "::1", false },
        { "[::1]", false },
        { "::", false },
        { "fe80::1", false },
        { "fd00::1", false },
        { "::ffff:127.0.0.1", false },
        { "::ffff:8.8.8.8", true },
        { "example.com", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_public_address(c.address), c.is_public);
    }
}
