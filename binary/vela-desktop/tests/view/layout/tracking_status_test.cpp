/*
 * Clicks four links on a small page that suspend or resume a project or a task, and checks that
 * the new status reaches the database before the page's callback runs. The setup inserts a user, a
 * project and a task, then mounts the page with their ids and a pointer to a list. Each callback
 * appends its link's id to that list, so a test waits for the list to grow before it reads the
 * status column. A second test lets database triggers refuse the updates and expects logged
 * errors, an empty list and unchanged rows.
 */
#include "vela_engine/view/layout/tracking_status.hpp"

#include "layout_view_fixture.hpp"

#include <vela_engine/model/project.hpp>
#include <vela_engine/model/task.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <platform/reactive/node.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vela_engine::view::layout {
namespace {

    using tarn_core::uuid::Uuid;
    using vela_engine::testing::LayoutViewTest;
    namespace layout = vela_engine::view::layout;

    // The callbacks use the list pointer without a check, so whoever mounts the page has to
    // replace the null default before a link is clicked.
    struct StatusBarProps {
        Uuid project_id;
        Uuid task_id;
        std::vector<std::string>* changes = nullptr;

        // The list is compared by address and not by content, so props stay equal while callbacks
        // append to it.
        bool operator==(StatusBarProps const&) const = default;
    };

    // The four entries as the status bars of the cards attach them.
    Node StatusBar(Scope& scope, StatusBarProps const& props)
    {
        // The pointer and the id are copied into the handlers because the props and this helper's
        // arguments are gone by the time a click runs; the scope alone is held by reference.
        auto entry = [&](std::string id, void (*handler)(Scope&, Uuid, layout::StatusChanged), Uuid record) {
            auto* changes = props.changes;
            return Element("a")
                .attribute("id", id)
                .on(EventType::Click,
                    [&scope, handler, record, changes, id](
                        auto&) { handler(scope, record, [changes, id] { changes->push_back(id); }); })
                .build();
        };
        return Element("div")
            .child(entry("suspend-project", layout::suspend_project, props.project_id))
            .child(entry("resume-project", layout::resume_project, props.project_id))
            .child(entry("suspend-task", layout::suspend_task, props.task_id))
            .child(entry("resume-task", layout::resume_task, props.task_id))
            .build();
    }

    class TrackingStatus : public LayoutViewTest {
    protected:
        // The rows go in from user to task because the later ones carry the ids of the earlier
        // ones, and the page is mounted last since its props take both ids.
        void SetUp() override
        {
            auto const& tables = m_services.database.tables();
            auto user = vela_engine::model::user::User::create();
            user.device_id = "device-1";
            ASSERT_FALSE(tarn_orm::schema::insert(tables.user(), user.serialize()).is_error());
            auto project = vela_engine::model::project::Project::create();
            project.manager_id = user.id;
            project_id = project.id;
            ASSERT_FALSE(tarn_orm::schema::insert(tables.project(), project.serialize()).is_error());
            auto task = vela_engine::model::task::Task::create();
            task.manager_id = user.id;
            task.project_id = project.id;
            task_id = task.id;
            ASSERT_FALSE(tarn_orm::schema::insert(tables.task(), task.serialize()).is_error());
            mount(component(
                StatusBar, StatusBarProps { .project_id = project_id, .task_id = task_id, .changes = &changes }));
        }

        // Gives "(none)" when no row matches, so a missing record shows up as a readable mismatch
        // and front() is not called on an empty result.
        std::string status_of(std::string_view table, Uuid const& id)
        {
            auto const rows = m_services.database.fetch(
                "SELECT status FROM " + std::string(table) + " WHERE id = '" + id.to_string() + "'");
            return rows.empty() ? "(none)" : rows.front().value(0).as_text();
        }

        // The query result is dereferenced unchecked, so the entry must be one of the four ids the
        // page renders. The tests still wait with run_until afterwards for the outcome of the
        // change.
        void click(std::string_view entry)
        {
            page().page().click(*page().query("#" + std::string(entry)));
            page().settle();
        }

        Uuid project_id;
        Uuid task_id;
        std::vector<std::string> changes;
    };

    // Suspending comes before resuming for each record, so every step has to change the stored
    // value: a record is Active at first, then Suspended, then Active again.
    TEST_F(TrackingStatus, SuspendAndResumeStoreTheStatusThenTellTheCard)
    {
        struct Case {
            std::string_view entry;
            std::string_view table;
            std::string_view status;
        };
        Case const cases[] = {
            { "suspend-project", "project", "Suspended" },
            { "resume-project", "project", "Active" },
            { "suspend-task", "task", "Suspended" },
            { "resume-task", "task", "Active" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.entry);
            // One more entry than now: the first click waits for a length of 1, the fourth for 4.
            auto const done = changes.size() + 1;
            click(c.entry);
            ASSERT_TRUE(run_until([&] { return changes.size() == done; }));
            EXPECT_EQ(changes.back(), c.entry);
            // Read after the callback has been seen, so a callback that ran before the status was
            // stored could be caught here.
            EXPECT_EQ(status_of(c.table, c.table == "project" ? project_id : task_id), c.status);
        }
        EXPECT_TRUE(errors_of("vela_engine::view::layout").empty());
    }

    TEST_F(TrackingStatus, AFailedChangeIsLoggedAndTheCardIsNotTold)
    {
        // A BEFORE UPDATE trigger fires even when the new value equals the old one, so resuming a
        // record that is already Active is refused as well.
        m_services.database.execute("CREATE TRIGGER refuse_project BEFORE UPDATE ON project BEGIN SELECT "
                                    "RAISE(ABORT, 'project locked'); END;");
        m_services.database.execute(
            "CREATE TRIGGER refuse_task BEFORE UPDATE ON task BEGIN SELECT RAISE(ABORT, 'task locked'); END;");
        struct Case {
            std::string_view entry;
            std::string_view message;
        };
        Case const cases[] = {
            { "suspend-project", "fail to suspend the project: " },
            { "resume-project", "fail to resume the project: " },
            { "suspend-task", "fail to suspend the task: " },
            { "resume-task", "fail to resume the task: " },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.entry);
            // The log keeps the errors of the earlier cases, so each case waits for exactly one
            // more than were there before its click.
            auto const logged = errors_of("vela_engine::view::layout").size() + 1;
            click(c.entry);
            ASSERT_TRUE(run_until([&] { return errors_of("vela_engine::view::layout").size() == logged; }));
            auto const message = errors_of("vela_engine::view::layout").back();
            EXPECT_TRUE(message.starts_with(c.message)) << message;
            // Both triggers raise a text with "locked" in it; finding it shows that the database's
            // own reason is passed on behind the prefix.
            EXPECT_NE(message.find("locked"), std::string::npos) << message;
        }
        EXPECT_TRUE(changes.empty());
        EXPECT_EQ(status_of("project", project_id), "Active");
        EXPECT_EQ(status_of("task", task_id), "Active");
    }

} // namespace
} // namespace vela_engine::view::layout
