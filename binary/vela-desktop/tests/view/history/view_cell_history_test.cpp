/*
 * Runs the cell history view against a test database and reads the page it renders. A test inserts
 * records, opens the view for one cell and waits until either the card or a notice is there, then
 * checks the listed sources or clicks a close button. The cell id in the shared state drives the
 * view: setting another id loads that cell's records, and closing the card or the notice sets the
 * id back to nil.
 */
#include "vela_engine/view/history/view_cell_history.hpp"

#include <vela_engine/extension/history/cell_history.hpp>
#include <vela_engine/model/record.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <gtest/gtest.h>
#include <support/layout_host.hpp>
#include <support/service_context.hpp>
#include <view/view_support.hpp>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vela_engine::view::history {
namespace {

    using tarn_core::uuid::Uuid;
    using vela_engine::extension::history::CellHistory;
    using vela_engine::model::record::Record;
    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::Mounted;
    using vela_engine::testing::MountedProps;
    using vela_engine::testing::run_until;
    using vela_engine::testing::ServiceFixture;

    // The history view as the layout shows it: mounted while the cell-history id is not nil.
    class CellHistoryView : public ::testing::Test {
    protected:
        // Records go in one by one, each stamped from the fixture's clock at its turn, so a higher
        // number means a later run. A failed ASSERT leaves this helper but not the calling test.
        void insert_records(Uuid cell, int count, std::string const& prefix)
        {
            for (int index = 0; index < count; ++index) {
                auto record = Record::create();
                record.cell_id = cell;
                record.cell_type = "chat";
                record.source = prefix + " " + std::to_string(index);
                record.raw_text = "answer " + std::to_string(index);
                record.created_at = m_fixture.clock();
                ASSERT_FALSE(
                    tarn_orm::schema::insert(m_fixture.database.tables().record(), record.serialize()).is_error());
            }
        }

        // The host has to exist before its shared state can be written, so it is mounted with the
        // child still hidden. The cell is set before the child is shown, so the view's first
        // render already finds an id that is not nil.
        void open(Uuid cell)
        {
            m_host.emplace(
                component(Mounted,
                    MountedProps { .shown = m_shown, .child = component(vela_engine::view::history::ViewCellHistory) }),
                nullptr, &m_fixture.context);
            m_host->contexts().cell_history.set(CellHistory { cell });
            m_shown.set(true);
            m_host->page().settle();
        }

        reactive::TestPage& page() { return m_host->page(); }
        Uuid shown_cell() const { return m_host->contexts().cell_history.peek().cell_id; }

        // The sources of the listed entries (each record's source is "<prefix> <number>"), in page order.
        std::vector<std::string> listed_sources()
        {
            // The search runs over the block's HTML and picks out the source text. A block without
            // a match contributes its whole HTML, so a failed comparison prints what was really
            // there. A test that uses a new prefix has to add it to this pattern.
            static std::regex const source(R"((run|first|second|other) \d+)");
            std::vector<std::string> sources;
            for (auto* block : page().page().query_all(".modal-card .cell-record .input-block")) {
                std::smatch found;
                auto const html = block->inner_html.value_or("");
                sources.push_back(std::regex_search(html, found, source) ? found.str() : html);
            }
            return sources;
        }

        static std::string input_block(std::string const& source) { return source; }

        // Success and failure both end the wait, so a true result says that the load is over, not
        // that it went well; the tests check which of the two elements appeared.
        bool loaded()
        {
            return run_until(page(), [&] { return page().query(".modal-card") || page().query(".notification"); });
        }

        // Declared before m_host, which holds a pointer to this fixture's context: members are
        // destroyed in reverse order, so the host goes first.
        ServiceFixture m_fixture;
        Signal<bool> m_shown { false };
        std::optional<LayoutHost> m_host;
    };

    // Of the records 0 to 24 the newest twenty are 24 down to 5, which fixes both ends of the
    // list. The three records of the other cell are inserted last and would lead the list if the
    // view did not filter by cell.
    TEST_F(CellHistoryView, ListsTheTwentyNewestRunsOfTheCellNewestFirst)
    {
        auto const cell = Uuid::now_v7();
        insert_records(cell, 25, "run");
        insert_records(Uuid::now_v7(), 3, "other");
        open(cell);
        ASSERT_TRUE(loaded());

        auto const sources = listed_sources();
        ASSERT_EQ(sources.size(), 20U);
        EXPECT_EQ(sources.front(), input_block("run 24"));
        EXPECT_EQ(sources.back(), input_block("run 5"));
        EXPECT_NE(page().render_to_html().find("Cell history"), std::string::npos);
        EXPECT_NE(page().query(".modal.is-active"), nullptr);
    }

    TEST_F(CellHistoryView, ACellWithoutRunsShowsAnEmptyCard)
    {
        insert_records(Uuid::now_v7(), 2, "other");
        open(Uuid::now_v7());
        ASSERT_TRUE(loaded());
        EXPECT_NE(page().query(".modal.is-active"), nullptr);
        EXPECT_TRUE(listed_sources().empty());
    }

    // The load may already be over when open() returns, so the checks for an empty page run only
    // if no card is there yet.
    TEST_F(CellHistoryView, NothingShowsWhileTheRecordsLoad)
    {
        auto const cell = Uuid::now_v7();
        insert_records(cell, 1, "run");
        open(cell);
        // The load waits for a worker thread, which the page's own settling does not run to its end.
        if (!page().query(".modal-card")) {
            EXPECT_EQ(page().query(".notification"), nullptr);
            EXPECT_EQ(page().page().query_all(".cell-record").size(), 0U);
        }
        ASSERT_TRUE(loaded());
        EXPECT_EQ(listed_sources().size(), 1U);
    }

    // The view stays mounted while the id changes, so the second list proves that the write to the
    // id alone starts a new load.
    TEST_F(CellHistoryView, TheCloseButtonClearsTheCellAndAnotherCellReloads)
    {
        auto const first = Uuid::now_v7();
        auto const second = Uuid::now_v7();
        insert_records(first, 2, "first");
        insert_records(second, 1, "second");
        open(first);
        ASSERT_TRUE(loaded());
        EXPECT_EQ(listed_sources(), (std::vector<std::string> { input_block("first 1"), input_block("first 0") }));

        m_host->contexts().cell_history.set(CellHistory { second });
        // loaded() would not do here, since the first cell's card can still be on the page; the
        // wait is for the second cell's list itself.
        ASSERT_TRUE(run_until(
            page(), [&] { return listed_sources() == std::vector<std::string> { input_block("second 0") }; }));

        auto* close = page().query(".modal-card .delete");
        ASSERT_NE(close, nullptr);
        page().page().click(*close);
        page().settle();
        EXPECT_TRUE(shown_cell().is_nil());
    }

    TEST_F(CellHistoryView, AFailedLoadShowsADangerNoticeThatCanBeClosed)
    {
        auto const cell = Uuid::now_v7();
        insert_records(cell, 1, "run");
        // A stored time that does not read fails the whole list.
        m_fixture.database.execute("UPDATE `record` SET `created_at` = 'not a time'");
        open(cell);
        ASSERT_TRUE(loaded());

        EXPECT_EQ(page().query(".modal-card"), nullptr);
        auto* notice = page().query(".notification.is-danger");
        ASSERT_NE(notice, nullptr);
        EXPECT_NE(notice->text_content().find("Fail to load the cell history: "), std::string::npos);

        // The notice does not go by itself: it stays until it is closed, and closing it clears the cell.
        page().advance(std::chrono::seconds(10));
        // Checked first because the next line dereferences the same query.
        ASSERT_NE(page().query(".notification .delete"), nullptr);
        page().page().click(*page().query(".notification .delete"));
        page().settle();
        EXPECT_TRUE(shown_cell().is_nil());
    }

} // namespace
} // namespace vela_engine::view::history
