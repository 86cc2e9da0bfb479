#include <vela_notebook/agent.hpp>

#include <gtest/gtest.h>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <mutex>
#include <string>

namespace vela_notebook::agent {
namespace {

    TEST(Agent, EachUseFollowsRedirectsAsItsCallerNeeds)
    {
        std::mutex mutex;
        std::string user_agent;
        test_support::LoopbackServer server;
        server.server().Get(
            "/hop", [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/end"); });
        server.server().Get("/end", [&](httplib::Request const& request, httplib::Response& response) {
            std::scoped_lock lock(mutex);
            user_agent = request.get_header_value("User-Agent");
            response.set_content("arrived", "text/plain");
        });
        ASSERT_TRUE(server.start());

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
            auto const* client = shared(c.use);
            ASSERT_NE(client, nullptr);
            EXPECT_EQ(shared(c.use), client); // built once, then shared
            tarn_core::http::Request request;
            request.url = server.url("/hop");
            auto const response = TARN_ASSERT_OK(client->send(request));
            EXPECT_EQ(response.status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(response.body, "arrived");
                std::scoped_lock lock(mutex);
                EXPECT_EQ(user_agent, "VelaAgent/1.0");
            }
        }
    }

} // namespace
} // namespace vela_notebook::agent
