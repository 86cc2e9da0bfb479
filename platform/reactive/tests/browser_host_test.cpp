/*
 * Tests BrowserHost over real HTTP on the loopback port, checking the token, the page's policy,
 * the message and poll exchange and the encoding of answers. The fixture starts a host, builds a
 * runtime on it that shows one paragraph, attaches the two and takes the token out of the host's
 * URL. A posted message reaches the runtime only once the test runs the shared loop, so tests
 * post, run the loop, and only then look at the runtime or poll.
 */
#include "platform/reactive/browser_host.hpp"

#include "platform/reactive/manual_loop.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

namespace platform::reactive {
namespace {

    using namespace std::chrono_literals;

    class BrowserHostTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            std::string error;
            m_host = BrowserHost::start(m_loop, BrowserHostOptions {}, error);
            // A fatal failure here also keeps the test body from running, so tests use the host
            // without checking it again.
            ASSERT_NE(m_host, nullptr) << error;
            m_runtime = std::make_unique<Runtime>(m_loop, *m_host, Element("p").child(Node::text("hello")).build());
            m_host->attach(*m_runtime);
            auto url = m_host->url();
            // Skips the six characters of "token=" and takes the rest of the URL, so the token
            // must be its last parameter.
            m_token = url.substr(url.find("token=") + 6);
        }
        void TearDown() override
        {
            // The runtime was built on a reference to the host, so it goes first.
            m_runtime.reset();
            m_host.reset();
        }

        httplib::Client client() { return httplib::Client("127.0.0.1", m_host->port()); }

        // Declared first and so destroyed last: the host and the runtime are both built on this
        // loop.
        ManualLoop m_loop;
        std::unique_ptr<BrowserHost> m_host;
        std::unique_ptr<Runtime> m_runtime;
        std::string m_token;
    };

    TEST_F(BrowserHostTest, RefusesRequestsWithoutTheToken)
    {
        auto http = client();
        struct Case {
            std::string path;
            int status;
        };
        // The token with an "x" appended must fail, so a matching prefix is not enough.
        Case const cases[] = {
            { "/", 403 }, { "/?token=" + m_token + "x", 403 }, { "/poll?after=0", 403 },
            { "/runtime.js", 200 }, // public code, no state
            { "/?token=" + m_token, 200 },
            { "/some/route?token=" + m_token, 200 }, // routes of the application get the page too
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.path);
            auto response = http.Get(c.path);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, c.status);
        }
        auto posted = http.Post("/message?token=wrong", R"({"type":"ready","path":"/"})", "application/json");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 403);
        // The refused message must leave the loop nothing to run; this check waits before the
        // runtime's state is read.
        EXPECT_FALSE(m_loop.wait_and_run(50ms));
        EXPECT_FALSE(m_runtime->page_ready());
    }

    TEST_F(BrowserHostTest, ThePageIsServedUnderAStrictContentSecurityPolicy)
    {
        auto response = client().Get("/?token=" + m_token);
        ASSERT_TRUE(response);
        auto policy = response->get_header_value("Content-Security-Policy");
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
        auto script_start = policy.find("script-src ");
        ASSERT_NE(script_start, std::string::npos);
        // Cuts out the one directive up to its semicolon. If it came last, find would give npos
        // and substr would clamp the count to the end of the policy.
        auto scripts = policy.substr(script_start, policy.find(';', script_start) - script_start);
        EXPECT_EQ(scripts, "script-src 'self' 'unsafe-eval'"); // no inline and no remote script
        EXPECT_NE(response->body.find("<script src=\"/runtime.js\"></script>"), std::string::npos);
        // A tag with a src attribute has a space after "script", so this matches only a bare
        // inline one.
        EXPECT_EQ(response->body.find("<script>"), std::string::npos);
    }

    TEST_F(BrowserHostTest, ReadyMessagesReachTheRuntimeAndBatchesComeBackByPolling)
    {
        auto http = client();
        auto posted = http.Post("/message?token=" + m_token, R"({"type":"ready","path":"/"})", "application/json");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 200);
        ASSERT_TRUE(m_loop.wait_and_run(5s));
        EXPECT_TRUE(m_runtime->page_ready());

        auto polled = http.Get("/poll?after=0&token=" + m_token);
        ASSERT_TRUE(polled);
        EXPECT_EQ(polled->status, 200);
        // rfind from position 0 tests for a prefix: the first batch moves "next" from 0 to 1.
        EXPECT_EQ(polled->body.rfind("{\"next\":1,\"messages\":[{\"type\":\"batch\"", 0), 0U) << polled->body;
        EXPECT_NE(polled->body.find("\"text\":\"hello\""), std::string::npos);

        // A reload starts over: the batches of the old page are not served to the new one.
        posted = http.Post("/message?token=" + m_token, R"({"type":"ready","path":"/"})", "application/json");
        ASSERT_TRUE(posted);
        ASSERT_TRUE(m_loop.wait_and_run(5s));
        polled = http.Get("/poll?after=0&token=" + m_token);
        ASSERT_TRUE(polled);
        // The poll asks from 0 again, yet "next" is 2: the numbering goes on across the reload,
        // and the one batch served opens with a reset.
        EXPECT_EQ(
            polled->body.rfind("{\"next\":2,\"messages\":[{\"type\":\"batch\",\"ops\":[{\"op\":\"reset\"}", 0), 0U)
            << polled->body;
    }

    TEST_F(BrowserHostTest, AnswersAreSentUncompressedWhateverTheBrowserAccepts)
    {
        // On the loopback port compressing costs more than it saves: a large first build took seconds to compress.
        auto http = client();
        // Otherwise the client would unpack a compressed body itself, and its size could not be
        // compared with Content-Length.
        http.set_decompress(false);
        httplib::Headers const accepts { { "Accept-Encoding", "gzip, deflate, br" } };
        auto posted
            = http.Post("/message?token=" + m_token, accepts, R"({"type":"ready","path":"/"})", "application/json");
        ASSERT_TRUE(posted);
        // Running the loop gives the poll below a batch to answer with.
        ASSERT_TRUE(m_loop.wait_and_run(5s));

        for (std::string const& path :
            { "/?token=" + m_token, std::string("/runtime.js"), "/poll?after=0&token=" + m_token }) {
            SCOPED_TRACE(path);
            auto response = http.Get(path, accepts);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 200);
            EXPECT_FALSE(response->has_header("Content-Encoding")) << response->get_header_value("Content-Encoding");
            EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(response->body.size()));
            EXPECT_GT(response->body.size(), 20U);
        }
    }

} // namespace
} // namespace platform::reactive
