/*
 * Runs web_search against a fake chat service on the local machine and checks both the request
 * that goes out and what is made of the reply. A test first sets the fake's answer, then calls
 * web_search with m_services, and then looks at the returned dictionary or at the error.
 * search_result_entries is checked as a second step, which takes the dictionaries out of the
 * "entries" value that a search returned.
 */
#include "vela_notebook/chat/web_search.hpp"

#include "support/fake_chat_service.hpp"
#include "support/print_value.hpp"

#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using namespace vela_notebook::chat;
using value::Dict;
using value::List;
using value::Value;

namespace {

// This key is compared in full with the authorization header and is also searched for in an error
// text.
constexpr std::string_view glm_key = "0123456789abcdef0123456789abcdef.AbCdEf0123456789";

class WebSearch : public ::testing::Test {
protected:
    // m_services keeps a plain pointer to the client inside m_client, so the client has to exist
    // before its address is taken and must not be replaced afterwards.
    void SetUp() override
    {
        m_services.service(ChatService::Glm) = { m_service.base_url(), std::string(glm_key) };
        // Port 1 is not where the fake listens, so a search that picked this service would not get
        // the prepared answer.
        m_services.service(ChatService::Qwen) = { "http://127.0.0.1:1", "qwen-key-never-sent" };
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
        m_services.client = &*m_client;
    }

    // The argument is pasted in as raw JSON, so it must be valid JSON by itself. It lands in the
    // second tool call; the first one holds only an id, so the result has to be found past it.
    static std::string answer_with(std::string_view search_result)
    {
        return R"({"choices":[{"message":{"tool_calls":[{"id":"intent"},{"search_result":)" + std::string(search_result)
            + R"(}]}}],"usage":{"prompt_tokens":2,"completion_tokens":3,"total_tokens":5}})";
    }

    fakes::FakeChatService m_service;
    std::optional<tarn_core::http::Client> m_client;
    ChatServices m_services;
};

TEST_F(WebSearch, SendsTheQueryUnchangedToTheSearchTool)
{
    m_service.answer_json(answer_with(R"([{"title":"T","link":"https://l","content":"c"},"noise"])"));
    auto const search = TARN_ASSERT_OK(web_search("  rust \"borrow\" checker ", m_services));

    auto const request = m_service.only_request();
    EXPECT_EQ(request.path, "/api/paas/v4/tools");
    EXPECT_EQ(request.authorization, "Bearer " + std::string(glm_key));
    // The comparison is on the written text, so it fixes the key order as well as the spaces and
    // quotes of the query.
    EXPECT_EQ(tarn_core::json::write(request.json()),
        R"({"messages":[{"content":"  rust \"borrow\" checker ","role":"user"}],)"
        R"("stream":false,"tool":"web-search-pro"})");

    EXPECT_EQ(*search.find("total_tokens"), Value(5));
    auto const entries = TARN_ASSERT_OK(search_result_entries(search));
    // The answer lists two elements, but the string "noise" is no dictionary and is left out.
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(*entries[0].as_dict().find("title"), Value("T"));
}

TEST_F(WebSearch, KeepsWhateverTheSearchResultHolds)
{
    struct Case {
        std::string_view result;
        Value entries;
        // The number of entries search_result_entries has to return, or none where it has to fail
        // because the value is not a list.
        std::optional<std::size_t> dicts;
    };
    Case const cases[] = {
        { "[]", Value(List {}), 0 },
        { R"({"title":"one"})", Value(Dict({ { "title", Value("one") } })), std::nullopt },
        { "null", Value(), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.result);
        m_service.answer_json(answer_with(c.result));
        auto const search = TARN_ASSERT_OK(web_search("q", m_services));
        ASSERT_TRUE(search.contains("entries"));
        EXPECT_EQ(*search.find("entries"), c.entries);
        auto const entries = search_result_entries(search);
        if (c.dicts) {
            EXPECT_EQ(TARN_ASSERT_OK(entries).size(), *c.dicts);
        } else {
            ASSERT_TRUE(entries.is_error());
            EXPECT_EQ(entries.error().message(), "invalid entries for search results");
        }
    }
    auto const missing = search_result_entries(Dict());
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "invalid entries for search results");
}

TEST_F(WebSearch, FailuresCarryTheServiceMessage)
{
    struct Case {
        int status;
        std::string body;
        std::string_view message;
    };
    // The first body has status 200 but a single tool call and no usage, and still has to fail.
    // The others take the message from "error" or from the top level; a null message gives the
    // general text instead.
    Case const cases[] = {
        { 200, R"({"choices":[{"message":{"tool_calls":[{"search_result":[]}]}}]})",
            "invalid response data for web search" },
        { 401, R"({"error":{"code":"1000","message":"token expired"}})", "token expired" },
        { 400, R"({"message":"bad tool"})", "bad tool" },
        { 500, R"({"message":null})", "invalid response data for web search" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        m_service.answer_json(c.body, c.status);
        auto const search = web_search("q", m_services);
        ASSERT_TRUE(search.is_error());
        EXPECT_EQ(search.error().message(), c.message);
    }
    m_service.answer({ 503, "<html>Service Unavailable</html>", "text/html" });
    auto const page = web_search("q", m_services);
    ASSERT_TRUE(page.is_error());
    // Only the start is compared, since the rest describes the decoding failure in detail.
    EXPECT_TRUE(std::string(page.error().message()).starts_with("error decoding response body: "));
    EXPECT_EQ(std::string(page.error().message()).find(glm_key), std::string::npos);
}

} // namespace
