/*
 * Tests the usage section against a real test database: the dialog that deletes old history, and
 * the display of session time and token totals. `seed_rows` puts three dated rows into each table,
 * the tests act through the page, and `ids_of` reads the tables directly to see what is left.
 * Deletions and totals arrive from work that goes on after the page has settled, so the tests wait
 * with `settle_until` before they check. The purge tests also fix the clock, because the cut-off
 * is counted back from it.
 */
#include "vela_engine/view/system/usage.hpp"

#include "support/layout_host.hpp"
#include "support/service_context.hpp"

#include <vela_engine/service/purge.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_orm/executor/executor.hpp>

#include <tarn_core/trace/capture.hpp>

#include <platform/reactive/node.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace vela_engine::view::system::usage {
namespace {

    using namespace std::chrono_literals;
    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::ServiceFixture;
    namespace usage = vela_engine::view::system::usage;
    namespace purge = vela_engine::service::purge;

    // Runs the page until `done` holds, giving the worker pool time; fails the test when it never does.
    template<typename Done> void settle_until(LayoutHost& host, Done done)
    {
        // Gives up after 200 rounds of 10 ms, so a condition that never holds cannot hang the
        // test. `done` is called again after the final settling, so it must stay true and be
        // harmless to repeat.
        for (int round = 0; round < 200 && !done(); ++round)
            host.page().loop().wait_and_run(10ms);
        host.page().settle();
        EXPECT_TRUE(done());
    }

    // 2025-05-31 12:00 UTC: three months before is the last day of February.
    constexpr std::int64_t may_31 = 1748692800;

    // Purging with 1000 months of history kept is done for its side effect of making the tables.
    // An `ASSERT` that fails here leaves this function, not the test that called it.
    void seed_rows(ServiceFixture& database)
    {
        // The tables are made on first use.
        ASSERT_FALSE(purge::delete_outdated(purge::History::Activities, 1000, database.context).is_error());
        ASSERT_FALSE(purge::delete_outdated(purge::History::Records, 1000, database.context).is_error());
        for (auto const* table : { "activity", "record" }) {
            // The days lie around the cut-off of 28 February. Its row is from 10:00 while the
            // tests' clock says 12:00, so it survives only if the cut-off is taken by day and not
            // by time of day.
            for (auto const* day : { "2025-02-27", "2025-02-28", "2025-03-01" })
                database.database.execute(std::string("INSERT INTO `") + table + "` (`id`, `updated_at`) VALUES ('"
                    + table + day + "', '" + day + " 10:00:00.000000');");
        }
        database.database.execute(
            "UPDATE `record` SET `input_tokens` = 1200, `output_tokens` = 300, `total_tokens` = 1500 WHERE `id` = "
            "'record2025-03-01';");
    }

    // An error yields an empty list, which fails the callers' checks for two or three rows. The
    // ids end in the date, so sorting by id also sorts by day.
    std::vector<std::string> ids_of(ServiceFixture& database, std::string const& table)
    {
        auto pools = database.database.tables().activity().pools().get();
        std::vector<std::string> ids;
        if (pools.is_error())
            return ids;
        auto rows = tarn_orm::executor::fetch(
            *pools.value()->get_pool("main"), "SELECT `id` FROM `" + table + "` ORDER BY `id`;");
        if (rows.is_error())
            return ids;
        for (auto const& row : rows.value())
            ids.push_back(row.value(0).as_text());
        return ids;
    }

    // The test keeps its own copy of the signal and sees the dialog close through it, since copies
    // share one state.
    struct FormProps {
        Signal<bool> shown;
        bool operator==(FormProps const&) const = default;
    };

    Node PurgeForm(Scope&, FormProps const& props)
    {
        return component(usage::DeleteOutdatedRecords, usage::DeleteOutdatedRecordsProps { .shown = props.shown });
    }

    TEST(DeleteOutdatedRecords, DeletesRowsOlderThanTheCutOffInBothTablesAndClosesAtOnce)
    {
        ServiceFixture database;
        // Has to be fixed before the purge: counted back from the real date, three months would
        // put the cut-off after all the seeded rows and delete them.
        database.clock = vela_engine::testing::SteppingClock(may_31);
        database.context.clock = database.clock;
        seed_rows(database);
        Signal<bool> shown(true);
        LayoutHost host(component(PurgeForm, FormProps { .shown = shown }), {}, &database.context);
        auto& page = host.page();
        EXPECT_EQ(page.query("input[name=notebook_history_months]")->value(), "6");
        EXPECT_EQ(page.query("input[name=chat_history_months]")->value(), "6");

        page.page().change(*page.query("input[name=notebook_history_months]"), "3");
        page.page().change(*page.query("input[name=chat_history_months]"), "3");
        page.page().submit(*page.query("form"));
        page.settle();
        EXPECT_FALSE(shown.peek()) << "the dialog closes before the deletion ends";
        settle_until(host, [&] { return ids_of(database, "record").size() == 2; });
        EXPECT_EQ(
            ids_of(database, "activity"), (std::vector<std::string> { "activity2025-02-28", "activity2025-03-01" }));
        EXPECT_EQ(ids_of(database, "record"), (std::vector<std::string> { "record2025-02-28", "record2025-03-01" }));
    }

    TEST(DeleteOutdatedRecords, SkipsAnUnreadableCountRefusesTooFewMonthsAndCancelDeletesNothing)
    {
        ServiceFixture database;
        database.clock = vela_engine::testing::SteppingClock(may_31);
        database.context.clock = database.clock;
        seed_rows(database);
        tarn_core::trace::CaptureSink capture;
        Signal<bool> shown(true);
        LayoutHost host(component(PurgeForm, FormProps { .shown = shown }), {}, &database.context);
        auto& page = host.page();

        page.page().click(*page.page().find_by_text("Cancel"));
        page.settle();
        EXPECT_FALSE(shown.peek());

        // Cancel has closed the dialog, but its form is still in the page and can be filled in and
        // submitted.
        page.page().change(*page.query("input[name=notebook_history_months]"), "");
        page.page().change(*page.query("input[name=chat_history_months]"), "1");
        page.page().submit(*page.query("form"));
        page.settle();
        settle_until(host, [&] { return !capture.events_of("vela_engine::view::system::usage").empty(); });
        auto const events = capture.events_of("vela_engine::view::system::usage");
        // One event for two fields: the empty notebook count is skipped without a message, and the
        // chat count of 1 is refused for being below 3.
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to delete outdated records: keep at least 3 months of history");
        EXPECT_EQ(ids_of(database, "activity").size(), 3U);
        EXPECT_EQ(ids_of(database, "record").size(), 3U);

        // The service refuses a short purge whoever asks.
        EXPECT_TRUE(purge::delete_outdated(purge::History::Records, 2, database.context).is_error());
        // A count that reaches past the calendar has no cut-off day and deletes nothing.
        auto const past_calendar = purge::delete_outdated(purge::History::Records, 4294967295U, database.context);
        // Unlike the two months refused above, this huge count is a success that deletes zero
        // rows.
        ASSERT_FALSE(past_calendar.is_error());
        EXPECT_EQ(past_calendar.value(), 0U);
        EXPECT_EQ(ids_of(database, "record").size(), 3U);
    }

    TEST(LocalDataManager, ShowsTheFocusedTimeAndTheTokenTotalsAndOpensThePurge)
    {
        ServiceFixture database;
        seed_rows(database);
        int opened = 0;
        struct Props {
            std::function<void()> on_delete;
            // A `std::function` cannot be compared with another, so the props are declared equal
            // whatever they hold.
            static bool memoize(Props&, Props const&) { return true; }
        };
        LayoutHost host(component(
                            +[](Scope& scope, Props const& props) {
                                return usage::LocalDataManager(scope,
                                    usage::LocalDataManagerProps {
                                        .on_delete = reactive::Handler<std::monostate>(
                                            [on_delete = props.on_delete](std::monostate) { on_delete(); }) });
                            },
                            Props { [&] { ++opened; } }),
            {}, &database.context);
        // The tooltip is there once the totals are loaded, which makes it the sign to wait for.
        settle_until(host, [&] { return host.page().query("span[title]") != nullptr; });
        auto const html = host.page().render_to_html();
        EXPECT_NE(html.find("Session time: 0 s"), std::string::npos) << html;
        // The one row with tokens holds 1200 in and 300 out: 1500 and 1200 are both cut to "1K",
        // and 300 stays plain.
        EXPECT_NE(html.find("Tokens: 1K"), std::string::npos) << html;
        EXPECT_NE(html.find("Input: 1K · Output: 300"), std::string::npos) << html;

        host.contexts().timer.update([](auto& timer) { timer.duration = 601s; });
        host.page().settle();
        EXPECT_NE(host.page().render_to_html().find("Session time: 11 min"), std::string::npos);

        host.page().page().click(*host.page().page().find_by_text("Delete old history"));
        host.page().settle();
        EXPECT_EQ(opened, 1);
    }

    TEST(TotalTokensCount, AnEmptyHistoryShowsZeroWithoutATooltip)
    {
        ServiceFixture database;
        LayoutHost host(component(usage::TotalTokensCount), {}, &database.context);
        // An empty history never gets a tooltip to wait for, so the page is given a fixed 50
        // rounds instead.
        for (int round = 0; round < 50; ++round)
            host.page().loop().wait_and_run(10ms);
        host.page().settle();
        EXPECT_EQ(host.page().render_to_html(), "<span>Tokens: 0</span>");
    }

} // namespace
} // namespace vela_engine::view::system::usage
