/*
 * Drives web cell evaluation against a fake service that answers searches and serves pages, then
 * checks how search results become HTML. The fixture wires one client into a shared environment,
 * `web_input` turns text into a query or an address, and `run` evaluates it and copies the
 * message's success flag into `m_success`. That flag belongs to the latest `run`, so it has to be
 * checked before the next one. The environment is passed anew on each `run`, which lets a test
 * change a limit between two of them. The rendering test at the end needs neither fixture nor
 * service.
 */
#include "web/evaluator.hpp"

#include "support/fake_chat_service.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/value/link_card.hpp>

#include <tarn_core/http/url.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using namespace vela_notebook::web;
using value::Dict;
using value::List;
using value::Value;

namespace {

// The `<nav>` link stands outside the article, so the exact content match in the fetch test also
// shows that text around the article is left out.
constexpr std::string_view article_html = R"(<html><head><title>Notes</title></head><body>
<nav><a href="/">Home</a></nav>
<article><p>The only paragraph of this article is long enough, with commas, to be read as its content.</p></article>
</body></html>)";

// Member order matters here: `m_environment` holds pointers to the client inside `m_client`, and
// members are destroyed in reverse, so the environment goes first, then the client, then the
// service it talks to.
class WebCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        chat::ChatServices search;
        search.service(chat::ChatService::Glm) = { m_service.base_url(), "glm-test-key" };
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
        // Both the search services and the environment borrow the same client. Its address is
        // taken only after `emplace`, because dereferencing an empty optional is undefined.
        search.client = &*m_client;
        m_environment.search = std::move(search);
        m_environment.client = &*m_client;
        m_service.serve_page("/article", std::string(article_html), "text/html");
        m_service.serve_page("/table", "a,b\n1,x\n", "text/csv");
        // The body is exactly 4096 bytes so that the size test can put one limit below it and one
        // right at it.
        m_service.serve_page("/large", std::string(4096, 'x'), "text/plain");
    }

    [[nodiscard]] std::string url(std::string_view path) const { return m_service.base_url() + std::string(path); }

    // Goes through `from_kind`, so `is_query` is decided by the library and not by the test.
    // `EXPECT_NE` is used because a fatal assertion returns without a value, which this function
    // can't do; the empty input then avoids a null dereference after the failure is recorded.
    static cell::WebInput web_input(std::string text)
    {
        auto cell = cell::CellInput::from_kind(cell::CellType::Web, std::move(text));
        auto const* web = cell.input.get_if<cell::WebInput>();
        EXPECT_NE(web, nullptr);
        return web ? *web : cell::WebInput {};
    }

    // `resolved_source` stands for the text after templates were rendered; left out, the input's
    // own text is used.
    Result<Value> run(cell::WebInput const& input, std::optional<std::string> resolved_source = std::nullopt)
    {
        auto message = cell::CellMessage::prepare({});
        message.resolved_source = std::move(resolved_source);
        auto result = evaluate_web_input(input, message, m_environment);
        // The message is local to this call, so its flag is copied out for the tests to read
        // afterwards.
        m_success = message.success;
        return result;
    }

    fakes::FakeChatService m_service;
    std::optional<tarn_core::http::Client> m_client;
    WebEnvironment m_environment;
    bool m_success { false };
};

TEST_F(WebCell, SearchesQueriesAndPrefixedTexts)
{
    // The first tool call is empty and the second carries the results, so the entries are found
    // only if a call without `search_result` is passed over.
    m_service.answer_json(
        R"({"choices":[{"message":{"tool_calls":[{},{"search_result":[{"title":"T","link":"https://l"}]}]}}]})");
    for (auto const* text : { "web:"
                              "http://127.0.0.1:1/looks-like-a-url",
             "tomato varieties" }) {
        SCOPED_TRACE(text);
        auto const input = web_input(text);
        ASSERT_TRUE(input.is_query);
        auto const found = TARN_ASSERT_OK(run(input));
        ASSERT_TRUE(found.is_dict());
        EXPECT_EQ(
            *found.as_dict().find("entries"), Value(List { Dict({ { "link", "https://l" }, { "title", "T" } }) }));
        EXPECT_TRUE(m_success);
    }
    auto const requests = m_service.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].path, "/api/paas/v4/tools");
    // The prefix only selects the search and is not sent: the query is what follows `web:`.
    EXPECT_EQ(requests[0].json().as_map().find("messages")->as_array()[0].as_map().find("content")->as_string(),
        "http://127.0.0.1:1/looks-like-a-url");

    // The service's own message becomes the error text, without the status code. `m_success` is
    // still true from the loop, so reading false below shows that the failed run wrote it.
    m_service.answer_json(R"({"error":{"message":"quota exhausted"}})", 429);
    auto const failed = run(web_input("another query"));
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().to_string(), "quota exhausted");
    EXPECT_FALSE(m_success);
}

TEST_F(WebCell, FetchesAddressesByContentType)
{
    auto const page = TARN_ASSERT_OK(run(web_input(url("/article"))));
    ASSERT_TRUE(page.is_dict());
    EXPECT_EQ(*page.as_dict().find("content"),
        Value("The only paragraph of this article is long enough, with commas, to be read as its content."));
    EXPECT_EQ(*page.as_dict().find("title"), Value("Notes"));
    // The page names no canonical address, so the fetched one is kept.
    EXPECT_EQ(*page.as_dict().find("url"), Value(url("/article")));
    EXPECT_TRUE(m_success);

    // The CSV header gives the keys, and each further row becomes one dict: `1` is read as a
    // number while `x` stays text.
    EXPECT_EQ(TARN_ASSERT_OK(run(web_input(url("/table")))), Value(List { Dict({ { "a", 1 }, { "b", "x" } }) }));

    // The rendered text is fetched, not the text as written.
    auto const rendered = TARN_ASSERT_OK(run(web_input("https://{{ host }}/table"), url("/table")));
    EXPECT_EQ(rendered, Value(List { Dict({ { "a", 1 }, { "b", "x" } }) }));
}

TEST_F(WebCell, FailsOnTextsThatAreNoAddressAndOnOversizedBodies)
{
    // A space in the host, no host at all and an unclosed bracket: the scheme alone makes each of
    // these an address, so a malformed one is reported and not searched for.
    for (auto const* text : { "https://exa mple.org/", "https://", "http://[::1" }) {
        SCOPED_TRACE(text);
        auto const input = web_input(text);
        ASSERT_FALSE(input.is_query);
        // The expected text comes from the parser itself, so the test requires its message to be
        // passed on unchanged without fixing the wording.
        auto const parsed = tarn_core::http::parse_url(text);
        ASSERT_TRUE(parsed.is_error());
        auto const result = run(input);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().to_string(), parsed.error().message());
        EXPECT_FALSE(m_success);
    }
    // A fallback to searching would show up here as a request to the service.
    EXPECT_TRUE(m_service.requests().empty());

    m_environment.max_body_bytes = 1024;
    auto const large = run(web_input(url("/large")));
    ASSERT_TRUE(large.is_error());
    EXPECT_NE(large.error().to_string().find("exceeds 1024 bytes"), std::string::npos) << large.error().to_string();
    // The limit is inclusive: 4096 bytes fail against 1024 but pass against 4096.
    m_environment.max_body_bytes = 4096;
    EXPECT_TRUE(TARN_ASSERT_OK(run(web_input(url("/large")))).is_dict());
}

TEST_F(WebCell, RegistersAThreadedEvaluator)
{
    cell::EvaluatorRegistry registry;
    register_web_evaluator(registry, m_environment);
    auto const entry = registry.entry(cell::InputKind::Web);
    EXPECT_EQ(entry.evaluation, cell::Evaluation::Thread);
    cell::CellInput input(web_input(url("/table")));
    auto message = cell::CellMessage::prepare({});
    // Through the registry a failure arrives as an error output, not as a failed `Result`.
    auto const output = entry.evaluate(input, message);
    ASSERT_FALSE(output.is_error()) << *output.error_text();
    EXPECT_EQ(*output.value(), Value(List { Dict({ { "a", 1 }, { "b", "x" } }) }));

    cell::CellInput bad(web_input("https://exa mple.org/"));
    // The same message serves both calls, so the failing one must leave `success` false whatever
    // the first one left there.
    auto const failed = entry.evaluate(bad, message);
    EXPECT_TRUE(failed.is_error());
    EXPECT_FALSE(message.success);
}

TEST(RenderEntriesCode, ShowsSearchEntriesAsLinkCards)
{
    Dict const hit({ { "title", "A <b>" }, { "link", "https://a.example/" } });
    auto const output_of = [](Value value) { return cell::Output::from_value(std::move(value)); };
    // Only dicts count as entries: of the three items here, `"noise"` and `3` are dropped and one
    // card remains.
    auto const search = output_of(Dict({ { "entries", List { hit, "noise", 3 } }, { "total_tokens", 5 } }));
    struct Case {
        std::string_view name;
        EntryCards cards;
        cell::Output output;
        std::string html;
    };
    // Except in the error row, the expected HTML comes from the library's own renderers, so the
    // table fixes which form is chosen, not its markup. Entries that are not a list fall back to
    // the plain form of the whole value, whereas a list without dicts still gives the card form,
    // with no cards in it.
    Case const cases[] = {
        { "error", EntryCards::Yes, cell::error_output("bad <url> & more"), "<code>bad &lt;url&gt; &amp; more</code>" },
        { "search", EntryCards::Yes, search, value::render_link_cards(List { hit }) },
        { "search without cards", EntryCards::No, search, search.value()->to_html() },
        { "entries not a list", EntryCards::Yes, output_of(Dict({ { "entries", Value("x") } })),
            Value(Dict({ { "entries", Value("x") } })).to_html() },
        { "no dict entries", EntryCards::Yes, output_of(Dict({ { "entries", List { 1 } } })),
            value::render_link_cards(List {}) },
        { "not a dict", EntryCards::Yes, output_of(Value("text")), Value("text").to_html() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_entries_code(c.cards, c.output), c.html);
    }

    // The cards follow the input's flag: a search, a file path to resolve.
    EXPECT_EQ(render_entries_code(cell::CellInput(cell::WebInput { "q", {}, true }), search),
        render_entries_code(EntryCards::Yes, search));
    EXPECT_EQ(render_entries_code(cell::CellInput(cell::WebInput { "https://a/", {}, false }), search),
        render_entries_code(EntryCards::No, search));
    EXPECT_EQ(render_entries_code(cell::CellInput(cell::FileInput { "a.json", {}, true }), search),
        render_entries_code(EntryCards::Yes, search));
}

} // namespace
