/*
 * Exercises an account's pages: the texts made from rates and durations, the lookup of the
 * dashboard's user, and the views that show and edit the account. The plain tests call functions
 * directly, while the `AccountViews` tests mount a component, drive it through the fake DOM and
 * compare what shows with the signals and the database rows. Work started by an event may end
 * later, so a test settles the page or waits with `settle_until` before it checks.
 */
#include "vela_engine/view/user/account/account.hpp"

#include <vela_engine/service/user.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/dashboard.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/tracking_views.hpp>
#include <test_support/result.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vela_engine::view::user::account {
namespace {

    using namespace std::chrono_literals;
    using vela_engine::testing::TrackingViewTest;
    namespace account = vela_engine::view::user::account;

    TEST(AccountValues, RatesHoursAndDurationsTakeTheirDisplayForms)
    {
        // A total of 0 gives "0%" instead of a division by zero. The rest round to whole percents:
        // 1 of 8 is 12.5 and shows as 13%. Nothing caps the rate, so 3 of 2 is 150%.
        struct Rate {
            std::uint32_t qualified;
            std::uint32_t total;
            std::string_view text;
        };
        Rate const rates[]
            = { { 5, 0, "0%" }, { 1, 8, "13%" }, { 2, 3, "67%" }, { 1, 3, "33%" }, { 3, 2, "150%" }, { 4, 4, "100%" } };
        for (auto const& rate : rates)
            EXPECT_EQ(account::qualified_rate_text(rate.qualified, rate.total), rate.text)
                << rate.qualified << "/" << rate.total;

        // Up to and including 3600 seconds the text counts started minutes, so 61 seconds is "2
        // min". From 3601 it gives hours with two decimals. 4050 seconds is exactly 1.125 hours, a
        // tie that goes to the even digit, 1.12; rounding halves up would give 1.13.
        struct Duration {
            std::uint64_t seconds;
            std::string_view text;
        };
        Duration const durations[] = { { 0, "0 min" }, { 1, "1 min" }, { 59, "1 min" }, { 60, "1 min" },
            { 61, "2 min" }, { 3600, "60 min" }, { 3601, "1.00 h" }, { 5400, "1.50 h" }, { 4050, "1.12 h" } };
        for (auto const& duration : durations)
            EXPECT_EQ(account::usage_duration_text(duration.seconds), duration.text) << duration.seconds;
        EXPECT_EQ(account::hours_text(12), "12 h");
    }

    TEST(LoadDashboardUser, TheNilIdAsksNothingAndAnUnknownIdFindsNoOne)
    {
        vela_engine::testing::ServiceFixture fixture;
        TARN_ASSERT_OK(vela_engine::service::user::ensure_local_user("device-1", fixture.context));
        // Drops the statements that making the local user ran. Otherwise the check below would
        // find them and could not show that the nil id is answered without asking the database.
        fixture.database.take_statements();
        auto const none = TARN_ASSERT_OK(vela_engine::service::user::load_dashboard_user({}, fixture.context));
        EXPECT_FALSE(none.has_value());
        EXPECT_TRUE(fixture.database.take_statements().empty());
        auto const unknown = TARN_ASSERT_OK(
            vela_engine::service::user::load_dashboard_user(tarn_core::uuid::Uuid::now_v7(), fixture.context));
        EXPECT_FALSE(unknown.has_value());
    }

    class AccountViews : public TrackingViewTest {
    protected:
        // Lists the scenario tags in page order, with "*" after a tag whose class lacks
        // `is-light`, which marks the selected one. "Teaching*" thus checks label and selection in
        // one comparison.
        std::vector<std::string> tags()
        {
            std::vector<std::string> shown;
            for (auto* tag : dom().query_all(".tags .tag"))
                shown.push_back(
                    tag->text_content() + (tag->attribute("class")->find("is-light") == std::string::npos ? "*" : ""));
            return shown;
        }

        Signal<bool> update_shown { false };
    };

    TEST_F(AccountViews, ScenarioTagsFollowTheListOrderAndSelectOrClearTheFilter)
    {
        // The stored order starts with Research, yet the tags come out as Learning, Teaching,
        // Research. The lower-case "teaching" gets no tag of its own.
        user.update([](auto& value) {
            value.name = "ada";
            value.scenarios = { "Research", "Learning", "teaching", "Teaching" };
        });
        mount(component(account::AccountInfo, account::AccountInfoProps { .update_shown = update_shown }));
        EXPECT_EQ(tags(), (std::vector<std::string> { "Learning", "Teaching", "Research" }));
        EXPECT_EQ(dom().query(".is-pulled-right a")->attribute("class"), "has-text-current");
        EXPECT_EQ(dom().query(".has-text-weight-bold"), nullptr) << "no signature line without a signature";

        dom().click(*dom().find_by_text("Teaching"));
        page().settle();
        EXPECT_EQ(manager.peek().scenario, "Teaching");
        EXPECT_EQ(tags(), (std::vector<std::string> { "Learning", "Teaching*", "Research" }));
        EXPECT_EQ(dom().find_by_text("Teaching")->attribute("title"), "Show every scenario");

        // The tag is looked up again, since settling may have replaced the earlier node. A second
        // click on the selected scenario sets the filter back to an empty string.
        dom().click(*dom().find_by_text("Teaching"));
        page().settle();
        EXPECT_EQ(manager.peek().scenario, "");
        EXPECT_EQ(tags(), (std::vector<std::string> { "Learning", "Teaching", "Research" }));

        dom().click(*dom().query(".is-pulled-right a"));
        page().settle();
        EXPECT_TRUE(update_shown.peek());
        EXPECT_EQ(dom().query(".is-pulled-right a")->attribute("class"), std::nullopt);
    }

    TEST_F(AccountViews, TheCardShowsTheAccountsNameOrSaysItHasNone)
    {
        for (auto const& [name, shown] : { std::pair { "ada", "ada" }, std::pair { "", "Unnamed account" } }) {
            SCOPED_TRACE(shown);
            user.update([name = name](auto& value) { value.name = name; });
            mount(component(account::AccountInfo, account::AccountInfoProps { .update_shown = update_shown }));
            auto* text = dom().query(".is-uppercase");
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text_content(), shown);
            EXPECT_EQ(text->attribute("title"), shown) << "a name cut to fit shows whole in its tooltip";
        }
    }

    TEST_F(AccountViews, TheUpdateFormStoresScenariosAsAListAndIgnoresASubmissionWithoutOne)
    {
        int done = 0;
        mount(component(account::UpdateUserForm,
            account::UpdateUserFormProps { .on_done = account::ReloadHandler([&](std::monostate) { ++done; }) }));
        auto const row = [&](std::string const& column) {
            return value_of("SELECT `" + column + "` FROM `user` WHERE `id` = '" + user_id.to_string() + "';", column);
        };
        // The version is the sign of a write: it stays the same when a submission is dropped and
        // goes up by one when the row is saved.
        auto const version = row("version");
        EXPECT_EQ(dom().query_all("input[name=scenarios]").size(), 6U);
        EXPECT_TRUE(dom().query("input[name=scenarios][value=Research]")->flag("checked"));

        // Research starts out ticked, so the boxes have to be cleared to get a submission without
        // a scenario. It is dropped silently, with no write and no message.
        for (auto* box : dom().query_all("input[name=scenarios]"))
            dom().change(*box, "false");
        dom().submit(*dom().query("form"));
        page().settle();
        EXPECT_EQ(row("version"), version) << "nothing is written without a scenario";
        EXPECT_EQ(dom().query(".message"), nullptr);

        dom().change(*dom().query("input[name=name]"), "Ada");
        // The word null is a hard case for fields that are turned into JSON: read as a JSON null,
        // it would lose the signature instead of storing four letters.
        dom().change(*dom().query("input[name=signature]"), "null");
        dom().change(*dom().query("input[name=scenarios][value=Teaching]"), "true");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until([&] { return row("version") != version; }));
        EXPECT_EQ(row("name"), "Ada");
        EXPECT_EQ(row("signature"), "null") << "the typed text is kept";
        EXPECT_EQ(row("scenarios"), R"(["Teaching"])") << "one scenario is a list of one";
        EXPECT_EQ(std::stoi(row("version")), std::stoi(version) + 1);
        // The outcome shows once the result is back on the UI thread, then stays for its display time.
        ASSERT_TRUE(settle_until([&] { return dom().find_by_text("The account is saved.") != nullptr; }));
        // The handler waits for the message's display time: the count is still 0 while the message
        // shows and becomes 1 after the page's clock moves on by 1500 ms.
        EXPECT_EQ(done, 0);
        page().advance(1500ms);
        EXPECT_EQ(done, 1);
    }

    TEST_F(AccountViews, AFailedUpdateIsLoggedWithTheUsersId)
    {
        tarn_core::trace::CaptureSink capture;
        auto const stranger = tarn_core::uuid::Uuid::now_v7();
        // The form saves the user whose id the manager signal holds. No row has this id, so the
        // update fails, and the log has to name it. The handler is not called for a failure, even
        // after the display time.
        manager.set({ "", stranger });
        int done = 0;
        mount(component(account::UpdateUserForm,
            account::UpdateUserFormProps { .on_done = account::ReloadHandler([&](std::monostate) { ++done; }) }));
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until([&] { return dom().find_by_text("The account could not be saved.") != nullptr; }));
        page().advance(1500ms);
        auto const events = capture.events_of("vela_engine::view::user::account");
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to update the user `" + stranger.to_string() + "`: user not found");
        EXPECT_EQ(done, 0);
    }

    // The dashboard on this machine as `device-2`.
    struct DeviceProps {
        bool operator==(DeviceProps const&) const = default;
    };

    // Provides the device identity before the dashboard is built, so that the dashboard beneath
    // this scope works with "device-2".
    Node OnDevice(Scope& scope, DeviceProps const&)
    {
        scope.provide_context(vela_engine::view::layout::DeviceIdentity { "device-2" });
        return component(vela_engine::view::user::AccountDashboard);
    }

    TEST_F(AccountViews, TheDashboardMakesTheDevicesUserOnceAndShowsItsListsOnceItIsKnown)
    {
        auto const users
            = [&] { return database.fetch("SELECT `id` FROM `user` WHERE `device_id` = 'device-2';").size(); };
        // The first visit finds no user for the device and makes one. The second builds a new host
        // on the same context and has to find that row again; another insert would raise the count
        // to 2.
        for (int visit = 0; visit < 2; ++visit) {
            SCOPED_TRACE(visit);
            host = std::make_unique<vela_engine::testing::LayoutHost>(
                component(OnDevice, DeviceProps {}), nullptr, &context);
            // The lists show beside the account panel once the account is known: a row of columns of the dashboard
            // itself (the panel's stats and its hidden form have rows of their own from the start).
            ASSERT_TRUE(settle_until([&] {
                auto const* dashboard = dom().query(".account-dashboard");
                auto const rows = dom().query_all(".account-dashboard div.columns");
                return std::any_of(rows.begin(), rows.end(), [&](auto const* row) { return row->parent == dashboard; });
            }));
            EXPECT_EQ(users(), 1U) << "the device's user is made once";
            auto const html = page().render_to_html();
            EXPECT_NE(html.find("account-dashboard"), std::string::npos);
            std::vector<std::string> titles;
            for (auto* table : dom().query_all(".compact-table th"))
                titles.push_back(table->text_content());
            EXPECT_EQ(titles.size(), 12U);
            EXPECT_NE(html.find("0 min"), std::string::npos) << "the new account's usage";
            EXPECT_NE(html.find("Learning"), std::string::npos) << "the new account's scenario";
        }
    }

} // namespace
} // namespace vela_engine::view::user::account
