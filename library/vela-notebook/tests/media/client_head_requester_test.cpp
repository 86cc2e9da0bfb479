/*
 * Checks against a real HTTP server on the loopback address that ClientHeadRequester reads the
 * content type of a URL, and that MediaType::detect chooses the medium by it. The fixture starts
 * the server on a thread for each test and stops it afterwards. One test stops it early to see
 * what a refused connection gives.
 */
#include "media/client_head_requester.hpp"

#include <vela_notebook/media/media_type.hpp>

#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/result.hpp>

#include <thread>

using namespace vela_notebook::media;

namespace {

// A loopback server on a port the system picks, answering HEAD requests by path.
class HeadServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // httplib answers HEAD requests from the Get handlers too and leaves out the body, so the
        // content type set here reaches the requester.
        m_server.Get("/clip",
            [](httplib::Request const&, httplib::Response& response) { response.set_content("data", "video/webm"); });
        m_server.Get("/missing", [](httplib::Request const&, httplib::Response& response) {
            response.status = 404;
            response.set_content("gone", "image/png");
        });
        // One request per connection, so stopping never waits for an idle keep-alive connection.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::jthread([this] { m_server.listen_after_bind(); });
        // Waits until the listening thread is up, so that requests and stop() meet a running
        // server.
        while (!m_server.is_running())
            std::this_thread::yield();
    }

    void TearDown() override { stop(); }

    // May be called twice: a test can stop the server itself, and TearDown then finds the thread
    // already joined and returns.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        // Must come before the join, because the thread ends only when listening does.
        m_server.stop();
        m_thread.join();
    }

    [[nodiscard]] std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    httplib::Server m_server;
    int m_port { 0 };
    std::jthread m_thread;
};

} // namespace

TEST_F(HeadServer, AsksTheContentTypeWithAHeadRequest)
{
    auto client = TARN_ASSERT_OK(tarn_core::http::Client::create({}));
    ClientHeadRequester requester(client);
    EXPECT_EQ(requester.content_type(url("/clip")), "video/webm");
    EXPECT_EQ(requester.content_type(url("/missing")), "image/png"); // the status is not looked at

    UrlMediaTypes urls(std::make_unique<ClientHeadRequester>(client));
    EXPECT_EQ(MediaType::detect(url("/clip"), &urls, Wait::Yes), MediaType::Video);
    EXPECT_EQ(MediaType::detect(url("/missing"), &urls, Wait::Yes), MediaType::Image);
}

TEST_F(HeadServer, RefusedRequestGivesNoContentType)
{
    auto client = TARN_ASSERT_OK(tarn_core::http::Client::create({}));
    // The address is kept from the running server, so the request goes to a port where nobody
    // listens any more. Without a content type, detect falls back to a hyperlink.
    auto const address = url("/clip");
    stop();
    ClientHeadRequester requester(client);
    EXPECT_EQ(requester.content_type(address), std::nullopt);
    UrlMediaTypes urls(std::make_unique<ClientHeadRequester>(client));
    EXPECT_EQ(MediaType::detect(address, &urls, Wait::Yes), MediaType::Hyperlink);
}
