/*
 * Drives the HTTP clients that the notebook's uses share against a loopback server, checking
 * redirect handling per use, reuse of clients by settings, and the error of a client that cannot
 * be built. The fixture serves a single redirect, and `hop` turns one request through it into two
 * observations: the final answer and the user agent that reached the target. The server's handler
 * and the test thread both touch the recorded user agent, so a mutex guards it and `hop` clears it
 * before sending. The last test needs no server, as it stops at creation.
 */
#include "agent.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vela_notebook::agent {
namespace {

    // A server where "/hop" redirects to "/end", which answers "arrived" and notes the user agent it was sent.
    class AgentOverLoopback : public testing::Test {
    protected:
        void SetUp() override
        {
            m_server.server().Get(
                "/hop", [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/end"); });
            m_server.server().Get("/end", [this](httplib::Request const& request, httplib::Response& response) {
                std::scoped_lock lock(m_mutex);
                m_user_agent = request.get_header_value("User-Agent");
                response.set_content("arrived", "text/plain");
            });
            // A fatal failure in `SetUp` makes gtest skip the test body, so no case runs against a
            // server that did not start.
            ASSERT_TRUE(m_server.start());
        }

        // Sends a request to "/hop" and gives the answer and the user agent "/end" saw (empty when not reached).
        std::pair<tarn_core::Result<tarn_core::http::Response>, std::string> hop(tarn_core::http::Client const& client)
        {
            {
                // The lock ends with this block, before the request goes out: the handler of
                // "/end" takes the same mutex while `send` waits for its answer, so holding it any
                // longer would deadlock.
                std::scoped_lock lock(m_mutex);
                m_user_agent.clear();
            }
            tarn_core::http::Request request;
            request.url = m_server.url("/hop");
            auto response = client.send(request);
            std::scoped_lock lock(m_mutex);
            return { std::move(response), m_user_agent };
        }

    private:
        // Members are destroyed in reverse order, so the server goes first and the mutex and
        // string its handler uses outlive it.
        std::mutex m_mutex;
        std::string m_user_agent;
        test_support::LoopbackServer m_server;
    };

    TEST_F(AgentOverLoopback, EachUseFollowsRedirectsAsItsCallerNeeds)
    {

        struct Case {
            Use use;
            char const* name;
            std::uint16_t status; // of the answer to a request that is redirected once
        };
        Case const cases[] = {
            { Use::Fetch, "fetch", 200 },
            { Use::Schema, "schema", 200 },
            { Use::Web, "web", 200 },
            { Use::Chat, "chat", 200 },
            // The link checker follows redirects itself, so that each hop passes its address filter.
            { Use::LinkCheck, "link check", 302 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const* client = TARN_ASSERT_OK(shared(c.use));
            EXPECT_EQ(shared(c.use).value(), client); // built once for the settings, then shared
            auto [sent, user_agent] = hop(*client);
            auto const response = TARN_ASSERT_OK(std::move(sent));
            EXPECT_EQ(response.status, c.status);
            // A 302 is the answer of "/hop" itself, so "/end" has not been reached and there is
            // neither its body nor a user agent to compare.
            if (c.status == 200) {
                EXPECT_EQ(response.body, "arrived");
                EXPECT_EQ(user_agent, "VelaAgent/1.0");
            }
        }
    }

    TEST_F(AgentOverLoopback, CacheBuildsAnotherClientOnceTheSettingsChange)
    {
        using namespace std::chrono_literals;

        // A cache of the test's own starts without clients, so what the shared clients already
        // hold cannot affect which one is `first`.
        ClientCache cache;
        auto const base = settings(Use::Fetch);
        auto const* first = TARN_ASSERT_OK(cache.client(base));

        struct Case {
            char const* name;
            std::function<void(tarn_core::http::ClientSettings&)> change;
            bool reused; // the first client comes back
            char const* failure; // the build's error; empty when a client is built
            std::uint16_t status; // of the answer to a request that is redirected once
            char const* user_agent; // that the server saw
        };
        // Each row edits at most one field of a fresh copy of `base`. With `max_redirects` at 0
        // the 302 of "/hop" comes back and the recorded user agent stays empty. The timeout and
        // header rows give the same answer as the unchanged one, so only the client's address
        // shows that these fields count when the cache compares settings.
        Case const cases[] = {
            { "unchanged", [](auto&) {}, true, "", 200, "VelaAgent/1.0" },
            { "user agent", [](auto& changed) { changed.user_agent = "VelaAgent/2.0"; }, false, "", 200,
                "VelaAgent/2.0" },
            { "redirects", [](auto& changed) { changed.max_redirects = 0; }, false, "", 302, "" },
            { "request timeout", [](auto& changed) { changed.request_timeout = 5s; }, false, "", 200, "VelaAgent/1.0" },
            { "default header",
                [](auto& changed) {
                    changed.default_headers.push_back({ "X-Trace", "on" });
                },
                false, "", 200, "VelaAgent/1.0" },
            { "unusable user agent", [](auto& changed) { changed.user_agent = "Vela\nAgent"; }, false,
                "fail to create the HTTP agent: invalid header value for `User-Agent`", 0, "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto changed = base;
            c.change(changed);
            auto const built = cache.client(changed);
            if (!std::string_view(c.failure).empty()) {
                ASSERT_TRUE(built.is_error());
                EXPECT_EQ(built.error().message(), c.failure);
                continue;
            }
            auto const* client = TARN_ASSERT_OK(built);
            // `first` is the client of `base`, so only the unchanged row may match it; an equal
            // address elsewhere would mean the edited field was ignored.
            EXPECT_EQ(client == first, c.reused);
            EXPECT_TRUE(client->settings() == changed);
            EXPECT_EQ(TARN_ASSERT_OK(cache.client(changed)), client); // kept for the same settings
            auto [sent, user_agent] = hop(*client);
            EXPECT_EQ(TARN_ASSERT_OK(std::move(sent)).status, c.status);
            EXPECT_EQ(user_agent, c.user_agent);
        }
        // Clients built earlier stay valid and are found again.
        EXPECT_EQ(TARN_ASSERT_OK(cache.client(base)), first);
    }

    TEST(Agent, CreationFailureKeepsTheClientsReason)
    {
        struct Case {
            char const* name;
            tarn_core::http::ClientSettings settings;
            char const* reason; // the client's own error; empty when the client is built
        };
        auto with_user_agent = [](std::string user_agent) {
            auto built = settings(Use::Fetch);
            built.user_agent = std::move(user_agent);
            return built;
        };
        auto with_header = [](std::string name, std::string value) {
            auto built = settings(Use::Schema);
            built.default_headers.push_back({ std::move(name), std::move(value) });
            return built;
        };
        Case const cases[] = {
            { "line break in the user agent", with_user_agent("Vela\nAgent"), "invalid header value for `User-Agent`" },
            { "control byte in a default header", with_header("X-Trace", std::string("a\x01b")),
                "invalid header value for `X-Trace`" },
            { "tab in a default header", with_header("X-Trace", "a\tb"), "" },
            { "the settings of a use", settings(Use::Web), "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const created = create(c.settings);
            // An empty reason marks a row where creation must succeed; the tab row shows that not
            // every control character is refused in a header value.
            if (std::string_view(c.reason).empty()) {
                EXPECT_TRUE(created.has_value()) << created.error().message();
                continue;
            }
            ASSERT_TRUE(created.is_error());
            EXPECT_EQ(created.error().message(), std::string("fail to create the HTTP agent: ") + c.reason);
            // The message repeats the cause after a prefix, while `source` must still hold the
            // cause alone. The null check is fatal because the next line dereferences the pointer.
            ASSERT_NE(created.error().source(), nullptr);
            EXPECT_EQ(created.error().source()->message(), c.reason);
        }
    }

} // namespace
} // namespace vela_notebook::agent
