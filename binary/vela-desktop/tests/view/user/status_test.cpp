/*
 * Mounts the project and task status bars, clicks their links and checks the message shown, the
 * stored status, the change callback and the log. A bar takes its status from its props, so a test
 * can give it text that the stored record does not have. A confirmed action passes through an open
 * message: the answer Ok leads to the write, and a successful write ends in the callback, which
 * raises a counter the tests read. Results can arrive later than the click, so the page is settled
 * or the workers are drained before an outcome is checked.
 */
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/status.hpp>

#include <tarn_core/trace/capture.hpp>

#include <support/tracking_views.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vela_engine::view::user {
namespace {

    using platform::webview::MessageAnswer;
    using platform::webview::MessageKind;
    using vela_engine::model::project::Project;
    using vela_engine::model::task::Task;
    using vela_engine::testing::TrackingViewTest;

    // Both bars have the signature Bar, so one helper mounts either of them. The counter is not
    // reset between mounts: an expected count includes what bars mounted earlier in the same test
    // reported.
    class StatusBars : public TrackingViewTest {
    protected:
        using Bar = Node (*)(Scope&, StatusBarProps const&);

        void mount_bar(
            Bar bar, std::string name, std::string status, tarn_core::uuid::Uuid id, std::uint32_t points = 0)
        {
            mount(component(bar,
                StatusBarProps { .name = std::move(name),
                    .status = std::move(status),
                    .id = id,
                    .points = points,
                    .on_change = reactive::Handler<std::monostate>([this](std::monostate) { ++changes; }) }));
        }

        // Each link of the bar as "title|class".
        std::vector<std::string> links()
        {
            // Links are collected in document order, so comparing the list checks their order too.
            // A link needs both a title and a class to be listed here.
            std::vector<std::string> found;
            for (auto* link : dom().query_all("a"))
                found.push_back(*link->attribute("title") + "|" + *link->attribute("class"));
            return found;
        }

        int changes = 0;
    };

    // The status text is matched exactly: "active" and "Active " with a trailing blank give no
    // links, just as Deleted and the empty text do. Where several links stand in a row, those
    // after the first carry the margin class ml-1.
    TEST_F(StatusBars, ShowTheActionsOfTheStatus)
    {
        struct Case {
            std::string status;
            std::vector<std::string> project_links;
        };
        Case const cases[] = {
            { "Active",
                { "Suspend the project|has-text-current", "Complete the project|has-text-current ml-1",
                    "Terminate the project|has-text-current ml-1" } },
            { "Suspended", { "Resume the project|has-text-current", "Terminate the project|has-text-current ml-1" } },
            { "Completed", { "Archive the project|has-text-current" } },
            { "Terminated", { "Delete the project|has-text-current" } },
            { "Deleted", {} },
            { "active", {} },
            { "Active ", {} },
            { "", {} },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE("\"" + c.status + "\"");
            mount_bar(&ProjectStatus, "Thesis", c.status, tarn_core::uuid::Uuid::now_v7());
            EXPECT_EQ(links(), c.project_links);
            mount_bar(&TaskStatus, "Chapter", c.status, tarn_core::uuid::Uuid::now_v7());
            // The task bar offers the same actions with another noun: "Suspend the
            // project|has-text-current" becomes "Suspend the task|has-text-current". The 7 is the
            // length of "project", which occurs in every expected text, so find has a position to
            // return.
            auto expected = c.project_links;
            for (auto& text : expected)
                text.replace(text.find("project"), 7, "task");
            EXPECT_EQ(links(), expected);
        }
        // An archived task shows its points in place of links. The values are the ends of the
        // unsigned 32-bit range: 0 must still be printed, and 4294967295 must not turn into -1.
        for (std::uint32_t const points : { 0U, 4294967295U }) {
            mount_bar(&TaskStatus, "Chapter", "Archived", tarn_core::uuid::Uuid::now_v7(), points);
            EXPECT_TRUE(links().empty());
            EXPECT_NE(dom().query("span.icon-text span.icon"), nullptr);
            EXPECT_EQ(dom().query("span.icon-text")->text_content(), std::to_string(points));
        }
    }

    // The name used here looks like a placeholder and like markup. It has to come back unchanged
    // in the description, which would fail if it were pasted into the message pattern before
    // formatting or escaped on the way.
    TEST_F(StatusBars, ConfirmationsNameTheRecordAsAnArgument)
    {
        struct Case {
            TrackedRecord record;
            StatusAction action;
            vela_engine::extension::message::MessageLevel level;
            char const* title;
            char const* description;
        };
        using Level = vela_engine::extension::message::MessageLevel;
        Case const cases[] = {
            { TrackedRecord::Project, StatusAction::Complete, Level::Info, "Complete the project",
                "Mark the project {$x} \"<b>\" as completed?" },
            { TrackedRecord::Project, StatusAction::Delete, Level::Warning, "Delete the project",
                "Delete the project {$x} \"<b>\" and its tasks?" },
            { TrackedRecord::Task, StatusAction::Archive, Level::Info, "Archive the task",
                "Archive the task {$x} \"<b>\"? Its points are then counted." },
            { TrackedRecord::Task, StatusAction::Terminate, Level::Warning, "Terminate the task",
                "Terminate the task {$x} \"<b>\"? It can then only be deleted." },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.title);
            auto const dialog = status_confirmation(c.record, c.action, "{$x} \"<b>\"");
            ASSERT_TRUE(dialog.has_value());
            EXPECT_EQ(dialog->level, c.level);
            EXPECT_EQ(dialog->buttons, platform::webview::MessageButtons::OkCancel);
            EXPECT_EQ(dialog->title, c.title);
            // The localisation layer wraps arguments in isolation marks only when told to; the shipped bundles are not.
            EXPECT_EQ(dialog->description, c.description);
        }
        // An empty result means that there is no question to ask; the bar then acts on Suspend at
        // once, without a message.
        EXPECT_FALSE(status_confirmation(TrackedRecord::Task, StatusAction::Suspend, "x").has_value());
        EXPECT_FALSE(status_confirmation(TrackedRecord::Project, StatusAction::Resume, "x").has_value());
    }

    TEST_F(StatusBars, ConfirmedActionsChangeTheStatusOnlyAfterOk)
    {
        auto const project = add_project();
        auto const task = add_task(project, [](Task& t) {
            t.estimated_manhours = 8;
            t.actual_manhours = 8;
            t.difficulty_level = "Moderate";
        });
        tarn_core::trace::CaptureSink capture;
        mount_bar(&TaskStatus, task.name, "Active", task.id);

        dom().click(*titled("Complete the task"));
        page().settle();
        ASSERT_EQ(host->services().open_messages().size(), 1U);
        auto const request = host->services().open_messages()[0];
        EXPECT_EQ(request.kind, MessageKind::Info);
        EXPECT_EQ(request.title, "Complete the task");
        EXPECT_EQ(request.text, "Mark the task " + task.name + " as completed? Its points are computed now.");
        // While the action waits, the bar's links are disabled and a second click starts nothing.
        EXPECT_TRUE(titled("Complete the task")->flag("disabled"));
        dom().click(*titled("Complete the task"));
        dom().click(*titled("Suspend the task"));
        page().settle();
        EXPECT_EQ(host->services().open_messages().size(), 1U);

        ASSERT_TRUE(host->services().answer_message(MessageAnswer::Cancel));
        // Draining first gives a write started by mistake the time to land; without it the
        // unchanged status would prove little.
        drain_workers();
        EXPECT_EQ(value_of("SELECT status FROM task", "status"), "Active");
        EXPECT_EQ(changes, 0);
        EXPECT_FALSE(titled("Complete the task")->flag("disabled"));

        dom().click(*titled("Complete the task"));
        page().settle();
        ASSERT_TRUE(host->services().answer_message(MessageAnswer::Ok));
        // The status is read as soon as the callback has run, so the write has to be finished
        // before the bar reports the change.
        ASSERT_TRUE(settle_until([&] { return changes == 1; }));
        EXPECT_EQ(value_of("SELECT status FROM task", "status"), "Completed");
        EXPECT_NE(value_of("SELECT final_points FROM task", "final_points"), "0");
        drain_workers();
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(capture.events_of("vela_engine::view::user::task").empty());
    }

    TEST_F(StatusBars, SuspendActsAtOnceAndAFailedChangeIsOnlyLogged)
    {
        auto const project = add_project();
        mount_bar(&ProjectStatus, project.name, "Active", project.id);
        dom().click(*titled("Suspend the project"));
        ASSERT_TRUE(settle_until([&] { return changes == 1; }));
        EXPECT_EQ(host->services().open_dialog_count(), 0U);
        EXPECT_EQ(value_of("SELECT status FROM project", "status"), "Suspended");

        // Deleting recounts the owner's figures; when they cannot be stored nothing is changed.
        database.execute("ALTER TABLE user RENAME TO user_away");
        tarn_core::trace::CaptureSink capture;
        // The bar is told "Terminated" while the row says "Suspended", because Delete is offered
        // for a terminated record. The row still saying "Suspended" at the end shows that the
        // failed deletion stored no new status.
        mount_bar(&ProjectStatus, project.name, "Terminated", project.id);
        dom().click(*titled("Delete the project"));
        page().settle();
        ASSERT_EQ(host->services().open_messages()[0].kind, MessageKind::Warning);
        ASSERT_TRUE(host->services().answer_message(MessageAnswer::Ok));
        // A failed change does not call the callback, so the log event is the sign to wait for.
        ASSERT_TRUE(settle_until([&] { return !capture.events_of("vela_engine::view::user::project").empty(); }));
        auto const events = capture.events_of("vela_engine::view::user::project");
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_TRUE(events[0].field("message")->starts_with("fail to delete the project: "))
            << *events[0].field("message");
        EXPECT_EQ(value_of("SELECT status FROM project", "status"), "Suspended");
        // This is still the 1 from the suspension above.
        EXPECT_EQ(changes, 1);
    }

} // namespace
} // namespace vela_engine::view::user
