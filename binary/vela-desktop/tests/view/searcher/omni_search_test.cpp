/*
 * Drives the search page in a mounted test layout and checks what it lists, what it stores and
 * what it renders. The fixture seeds a database, then open_page builds a fresh host, puts a chosen
 * searcher state into its context and shows the page, so the page mounts with that state in place.
 * Tests type, press keys or click, wait with run_until for the state to change, and compare the
 * stored hits with the HTML. Web searches go through a context value whose factory points at a
 * loopback server. The row-count test at the end needs no page, since it calls a plain function on
 * text.
 */
#include "vela_engine/view/searcher/omni_search.hpp"

#include <vela_engine/model/record.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/searcher/search.hpp>
#include <vela_engine/view/searcher/web_search_services.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <platform/reactive/test_page.hpp>

#include <gtest/gtest.h>
#include <support/layout_host.hpp>
#include <support/service_context.hpp>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>
#include <view/view_support.hpp>

#include <string>
#include <variant>
#include <vector>

namespace vela_engine::view::searcher {
namespace {

    using tarn_core::uuid::Uuid;
    using vela_engine::extension::search::Searcher;
    using vela_engine::extension::search::SourceType;
    using vela_engine::model::record::Record;
    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::Mounted;
    using vela_engine::testing::MountedProps;
    using vela_engine::testing::run_until;
    using vela_engine::testing::ServiceFixture;
    namespace searcher = vela_engine::view::searcher;

    // Stores one record stamped with the fixture's clock, so insertion order decides which record
    // counts as newer. The insert is checked with EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    Record insert_record(ServiceFixture& fixture, Uuid cell, std::string cell_type, std::string source)
    {
        auto record = Record::create();
        record.cell_id = cell;
        record.cell_type = std::move(cell_type);
        record.source = std::move(source);
        // Reads record.source because the parameter was moved from on the line before. The "answer
        // to " prefix lets a test tell the rendered answer from the question.
        record.raw_text = "answer to " + record.source;
        record.created_at = fixture.clock();
        EXPECT_FALSE(tarn_orm::schema::insert(fixture.database.tables().record(), record.serialize()).is_error());
        return record;
    }

    // The defaults describe a closed searcher on chat history. With an empty query that is the
    // state that loads records on opening, so tests that want no such load pass a query or another
    // type.
    Searcher searcher_state(std::string query, std::vector<vela_engine::service::search::SearchHit> results,
        SourceType type = SourceType::HistoryRecords, bool shown = false)
    {
        Searcher state;
        state.query = std::move(query);
        state.results = std::move(results);
        state.source_type = type;
        state.shown = shown;
        return state;
    }

    // Reduces hits to comparable strings in their stored order. A hit that is not a Record still
    // yields an entry, so the size matches the number of hits.
    std::vector<std::string> hit_sources(Searcher const& state)
    {
        std::vector<std::string> sources;
        for (auto const& hit : state.results) {
            auto const* record = std::get_if<Record>(&hit);
            sources.push_back(record ? record->source : "(resource)");
        }
        return sources;
    }

    struct WebSearchProps {
        std::function<vela_notebook::chat::ChatServices()> chat_services;
        Node child;
    };

    // Gives `child` the chat services of its web searches.
    Node WithWebSearch(Scope& scope, WebSearchProps const& props)
    {
        // The context is set on the wrapper's scope, above the search page, so the page can find
        // it there. In tests that never set a factory the std::function is empty, and calling it
        // would throw.
        scope.provide_context(searcher::WebSearchServices { props.chat_services });
        return props.child;
    }

    // The search page over a database of 25 chat records ("chat 0" oldest ... "chat 24" newest) of one cell, and a
    // newer schema record that no search may show.
    class OmniSearchPage : public ::testing::Test {
    protected:
        OmniSearchPage()
        {
            for (int index = 0; index < 25; ++index)
                insert_record(m_fixture, m_cell, "chat", "chat " + std::to_string(index));
            // This record is the newest and its text contains "chat", so its cell type is what has
            // to keep it out of both the opening list and text searches.
            insert_record(m_fixture, m_cell, "schema", "chat feed");
        }

        // Mounts the page with the searcher state `initial` (a window that searched before, or a fresh one).
        reactive::TestPage& open_page(
            Searcher initial = {}, std::function<void(vela_notebook::workspace::Workspace&)> arrange = {})
        {
            // The order matters. The old host goes first, then the flag is lowered so the new host
            // starts with the page hidden. The page decides on opening whether to load records, so
            // the searcher state must be set before the flag is raised. The returned page belongs
            // to m_host, and a reference from an earlier call dangles after this reset.
            m_host.reset();
            m_shown.set(false);
            m_host.emplace(
                component(Mounted,
                    MountedProps { .shown = m_shown,
                        .child = component(WithWebSearch,
                            WebSearchProps {
                                .chat_services = m_chat_services, .child = component(searcher::OmniSearch) }) }),
                [arrange](vela_engine::view::layout::LayoutSeed& seed) {
                    // Tests without tabs or cells pass no arrange function, and calling an empty
                    // std::function throws.
                    if (arrange)
                        arrange(seed.workspace);
                },
                &m_fixture.context);
            m_host->contexts().searcher.set(std::move(initial));
            m_shown.set(true);
            m_host->page().settle();
            return m_host->page();
        }

        // Returns a copy, so a test can inspect one snapshot while the page moves on. It needs an
        // earlier open_page, as m_host is empty until then.
        Searcher searcher_now() const { return m_host->contexts().searcher.peek(); }

        // The database lives as long as the test, not the page: records inserted once stay
        // available across several open_page calls.
        ServiceFixture m_fixture;
        Uuid m_cell { Uuid::now_v7() };
        Signal<bool> m_shown { false };
        std::function<vela_notebook::chat::ChatServices()> m_chat_services;
        // Declared after the fixture and the signal so that it is destroyed before them; the host
        // holds a pointer to the fixture's context.
        std::optional<LayoutHost> m_host;
    };

    TEST_F(OmniSearchPage, OpeningListsTheTwentyNewestChatRecordsNewestFirst)
    {
        auto& page = open_page();
        ASSERT_TRUE(run_until(page, [&] { return !searcher_now().results.empty(); }));

        auto const sources = hit_sources(searcher_now());
        ASSERT_EQ(sources.size(), 20U);
        EXPECT_EQ(sources.front(), "chat 24");
        // Indexes run from 0 to 24, so the twenty newest end at 24 - 20 + 1 = 5.
        EXPECT_EQ(sources.back(), "chat 5");
        EXPECT_EQ(page.page().query_all(".search-entries .cell-record").size(), 20U);
        EXPECT_NE(page.render_to_html().find("answer to chat 24"), std::string::npos);
    }

    TEST_F(OmniSearchPage, OpeningWithAStoredQueryOrAnotherTypeLoadsNothing)
    {
        struct Case {
            std::string query;
            SourceType type;
        };
        // Each case breaks one of the two conditions for the opening load: the first has the right
        // type but a stored query, the others an empty query but another type.
        Case const cases[] = {
            { "tea", SourceType::HistoryRecords },
            { "", SourceType::CurrentNotebook },
            { "", SourceType::WebResources },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.query + std::to_string(static_cast<int>(c.type)));
            auto& page = open_page(searcher_state(c.query, {}, c.type));
            // Nothing should happen here, so the wait is expected to run out; the limit of 25
            // keeps that short.
            EXPECT_FALSE(run_until(
                page, [&] { return !searcher_now().results.empty(); }, 25));
            // The stored query still has to appear in the text box, even though it starts no
            // search.
            EXPECT_EQ(page.query("textarea[name=query]")->attribute("value"), c.query);
        }
    }

    TEST_F(OmniSearchPage, OnlyShiftEnterSearchesAndItAddsNoLineBreak)
    {
        struct Case {
            std::string key;
            reactive::Modifiers modifiers;
            bool searches;
        };
        Case const cases[] = {
            { "Enter", {}, false },
            { "Enter", { .shift = true }, true },
            { "Enter", { .ctrl = true, .shift = true }, false },
            { "Enter", { .alt = true, .shift = true }, false },
            { "a", { .shift = true }, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.key + (c.modifiers.shift ? " shift" : "") + (c.modifiers.ctrl ? " ctrl" : ""));
            // A non-empty stored query stops the opening load, so hits can come from the key press
            // alone.
            auto& page = open_page(searcher_state("previous", {}));
            auto* query = page.query("textarea[name=query]");
            ASSERT_NE(query, nullptr);
            // The box starts with "previous" and the search must store exactly "chat 1", so typing
            // replaces the text. Typing by itself must leave the stored query alone, which the
            // cases without a search rely on.
            page.page().type_text(*query, "chat 1");
            page.settle();
            // The result tells whether the page suppressed the key's default action. For Enter in
            // a textarea that action is the line break, so it must be suppressed exactly when a
            // search starts.
            bool const prevented = page.page().key_down(*query, c.key, c.modifiers);
            EXPECT_EQ(prevented, c.searches);
            EXPECT_EQ(run_until(
                          page, [&] { return searcher_now().query == "chat 1"; }, c.searches ? 500 : 25),
                c.searches);
            if (c.searches) {
                // "chat 1", "chat 10" ... "chat 19", newest first.
                auto const sources = hit_sources(searcher_now());
                ASSERT_EQ(sources.size(), 11U);
                EXPECT_EQ(sources.front(), "chat 19");
                EXPECT_EQ(sources.back(), "chat 1");
            }
        }
    }

    TEST_F(OmniSearchPage, EachSourceTypeSearchesItsRecords)
    {
        // The active notebook holds the seeded cell; a second tab holds a cell with a record of its own.
        auto const other_cell = Uuid::now_v7();
        insert_record(m_fixture, other_cell, "chat", "chat in another tab");
        auto const cell = m_cell;
        // Runs for each case, because each open_page builds a new workspace. A new notebook
        // becomes the active one, which is why other_cell lands in the second tab and
        // set_active(0) is needed to return to the first.
        auto arrange = [cell, other_cell](vela_notebook::workspace::Workspace& workspace) {
            workspace.active_notebook().add_cell(cell, {});
            workspace.new_notebook();
            workspace.active_notebook().add_cell(other_cell, {});
            workspace.set_active(0);
        };

        struct Case {
            SourceType type;
            std::string query;
            std::vector<std::string> sources;
        };
        // The query "tab" separates the scopes: history and opened tabs reach the other cell, the
        // current notebook does not. "chat 2" matches six records, but "chat_2_" needs one more
        // character after the 2, so "chat 2" itself drops out and five remain.
        Case const cases[] = {
            { SourceType::HistoryRecords, "tab", { "chat in another tab" } },
            { SourceType::CurrentNotebook, "chat 2",
                { "chat 24", "chat 23", "chat 22", "chat 21", "chat 20", "chat 2" } },
            { SourceType::CurrentNotebook, "tab", {} }, { SourceType::OpenedTabs, "tab", { "chat in another tab" } },
            { SourceType::OpenedTabs, "chat_2_",
                { "chat 24", "chat 23", "chat 22", "chat 21", "chat 20" } }, // "_" matches any one character
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.query);
            // The blank starting record makes stale hits visible: the case that expects no sources
            // passes only if the search clears it.
            auto& page = open_page(searcher_state("not empty", { Record::create() }), arrange);
            auto* option
                = page.query("input[value=" + std::string(vela_engine::extension::search::form_value(c.type)) + "]");
            ASSERT_NE(option, nullptr);
            page.page().change(*option, std::string(vela_engine::extension::search::form_value(c.type)));
            page.settle();
            EXPECT_EQ(searcher_now().source_type, c.type);
            // Looks the option up again so that the check reads the page as it stands after the
            // change.
            EXPECT_TRUE(
                page.query("input[value=" + std::string(vela_engine::extension::search::form_value(c.type)) + "]")
                    ->flag("checked"));

            page.page().type_text(*page.query("textarea[name=query]"), c.query);
            page.page().click(*page.query("button[type=submit]"));
            // The hits are read as soon as the query matches, so the page must not store a new
            // query before its results.
            ASSERT_TRUE(run_until(page, [&] { return searcher_now().query == c.query; }));
            EXPECT_EQ(hit_sources(searcher_now()), c.sources);
            EXPECT_EQ(page.page().query_all(".search-entries .cell-record").size(), c.sources.size());
        }
    }

    // "chat" matches the 25 seeded records, so an empty set of cells must mean no hits and not a
    // search without a cell filter.
    TEST_F(OmniSearchPage, NotebooksWithoutCellsFindNoRecords)
    {
        for (auto const type : { SourceType::CurrentNotebook, SourceType::OpenedTabs }) {
            SCOPED_TRACE(static_cast<int>(type));
            auto& page = open_page(searcher_state("x", { Record::create() }, type));
            page.page().type_text(*page.query("textarea[name=query]"), "chat");
            page.page().click(*page.query("button[type=submit]"));
            ASSERT_TRUE(run_until(page, [&] { return searcher_now().query == "chat"; }));
            EXPECT_TRUE(searcher_now().results.empty());
        }
    }

    TEST_F(OmniSearchPage, FolderSearchesWithoutAFolderKeepTheHitsAndStoreTheQuery)
    {
        struct Case {
            SourceType type;
            std::string query;
            bool keeps_hits;
        };
        // A search that cannot run leaves the one starting hit in place but still stores the
        // query. With "docs\nreport" the search does run, and its empty result replaces that hit.
        Case const cases[] = {
            { SourceType::WorkingDir, "report", true }, // the active notebook has no working folder
            { SourceType::LocalDir, "report", true }, // no line names a folder
            { SourceType::LocalDir, "docs\nreport", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.query);
            auto& page = open_page(searcher_state("", { Record::create() }, c.type));
            page.page().type_text(*page.query("textarea[name=query]"), c.query);
            page.page().click(*page.query("button[type=submit]"));
            ASSERT_TRUE(run_until(page, [&] { return searcher_now().query == c.query; }));
            EXPECT_EQ(searcher_now().results.size(), c.keeps_hits ? 1U : 0U);
        }
    }

    // A web search service on the loopback interface that answers with `status` and `body`.
    class WebSearchPage : public OmniSearchPage {
    protected:
        // Call this before open_page, which copies the factory into the page's props when it
        // mounts.
        void serve(int status, std::string body)
        {
            // The handler runs after serve has returned, so it holds its own copies of status and
            // body. It answers this path alone, so the search has to append the path to the bare
            // base URL.
            m_server.server().Post(
                "/api/paas/v4/tools", [status, body](httplib::Request const&, httplib::Response& response) {
                    response.status = status;
                    response.set_content(body, "application/json");
                });
            ASSERT_TRUE(m_server.start());
            m_chat_services = [url = m_server.url("")] {
                vela_notebook::chat::ChatServices services;
                services.service(vela_notebook::chat::ChatService::Glm) = { url, "key" };
                return services;
            };
        }

        test_support::LoopbackServer m_server;
    };

    TEST_F(WebSearchPage, HitsBecomeLinkCardsWithWebLinksOnly)
    {
        // The first tool call has no search_result and must be skipped; the string "noise" is not
        // an object and must be dropped, leaving two hits. The "json" delimiter is needed because
        // alert(1)" contains the characters that would end a plain raw string.
        serve(200,
            R"json({"choices":[{"message":{"tool_calls":[{"id":"intent"},{"search_result":[)json"
            R"json({"title":"Tea <b>guide</b>","link":"https://tea.example/guide","content":"steep"},)json"
            R"json({"title":"Bad","link":"javascript:alert(1)","content":"x"},"noise"]}]}}]})json");
        auto& page = open_page(searcher_state("", {}, SourceType::WebResources));
        page.page().type_text(*page.query("textarea[name=query]"), "tea");
        page.page().click(*page.query("button[type=submit]"));
        ASSERT_TRUE(run_until(page, [&] { return searcher_now().query == "tea"; }));

        EXPECT_EQ(searcher_now().results.size(), 2U);
        EXPECT_EQ(page.page().query_all(".search-entries.content section").size(), 2U);
        auto const html = page.render_to_html();
        EXPECT_NE(html.find("https://tea.example/guide"), std::string::npos);
        EXPECT_NE(html.find("Tea &lt;b&gt;guide&lt;/b&gt;"), std::string::npos);
        // The entry with the script link still counts as a hit and gets a card, but its address
        // must not reach the HTML.
        EXPECT_EQ(html.find("javascript:"), std::string::npos);

        // The record list shows no dictionaries.
        page.page().change(*page.query("input[value=history_records]"), "history_records");
        page.settle();
        // Both selectors are checked because a web hit must appear neither as a link card nor as a
        // record row once the history type is chosen.
        EXPECT_TRUE(page.page().query_all(".search-entries section").empty());
        EXPECT_TRUE(page.page().query_all(".search-entries .cell-record").empty());
    }

    // Unlike a folder search that has no folder, a failed request does replace the old hits, here
    // one blank record, with an empty list.
    TEST_F(WebSearchPage, AFailingServiceEmptiesTheHitsAndStoresTheQuery)
    {
        serve(500, R"({"error":{"message":"overloaded"}})");
        auto& page = open_page(searcher_state("old", { Record::create() }, SourceType::WebResources));
        page.page().type_text(*page.query("textarea[name=query]"), "tea");
        page.page().click(*page.query("button[type=submit]"));
        ASSERT_TRUE(run_until(page, [&] { return searcher_now().query == "tea"; }));
        EXPECT_TRUE(searcher_now().results.empty());
    }

    TEST(OmniSearchRows, GrowWithLinesAndLength)
    {
        struct Case {
            std::string text;
            std::int64_t rows;
        };
        // The line cases fit newlines plus 2 with a floor of 3: two newlines give 4, one gives 3,
        // and empty text gives 3 instead of 2. Length alone stops at 20 rows, as 3000 and 5000
        // characters show, but that cap does not hold for line breaks, since 30 of them give 32.
        Case const cases[] = {
            { "", 3 },
            { std::string(450, 'a'), 5 },
            { std::string(3000, 'a'), 20 },
            { std::string(5000, 'a'), 20 },
            { std::string(30, '\n'), 32 },
            { "a\nb", 3 },
            { "a\nb\nc", 4 },
        };
        for (auto const& c : cases) {
            // Traces the length, as the text itself can be 5000 characters or a run of line
            // breaks.
            SCOPED_TRACE(c.text.size());
            EXPECT_EQ(searcher::query_rows(c.text), c.rows);
        }
    }

    TEST_F(OmniSearchPage, GoBackInvertsTheOpenFlagEvenWithoutHistory)
    {
        // Starts with the flag set, so two clicks show a true toggle: true to false, then back to
        // true. A button that merely closed the page would fail the second check.
        auto& page = open_page(searcher_state("kept", {}, SourceType::WebResources, true));
        auto buttons = page.page().query_all(".omni-search button");
        // Guards the index below. The same button pointer serves both clicks, so the element has
        // to survive the update after the first one.
        ASSERT_EQ(buttons.size(), 2U);
        page.page().click(*buttons[1]);
        page.settle();
        EXPECT_FALSE(searcher_now().shown);
        page.page().click(*buttons[1]);
        page.settle();
        EXPECT_TRUE(searcher_now().shown);
    }

} // namespace
} // namespace vela_engine::view::searcher
