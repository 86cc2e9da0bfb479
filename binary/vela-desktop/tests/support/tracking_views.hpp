#pragma once

// Test support for the project and task views: a view mounted below the layout's shared state and the dashboard's
// signals, with the work-tracking services over a test database whose clock starts on 31 May 2025, and the shipped
// texts.

#include "project_paths.hpp"

#include <vela_engine/extension/manager.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/task.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <gtest/gtest.h>
#include <support/layout_host.hpp>
#include <support/service_context.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vela_engine::testing {

/// 2025-05-31 00:00:00 UTC.
inline constexpr std::int64_t may_31_2025 = 1748649600;

class TrackingViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The views translate with the process's texts: the shipped files, in English.
        setenv("TARN_APP_CONFIG_DIR", PROJECT_SOURCE_ROOT "/config", 0);
        setenv("TARN_APP_LOCALE", "en-US", 0);
        auto stored = model::user::User::create();
        stored.device_id = "device-1";
        stored.scenarios = { "Research", "Learning" };
        TARN_ASSERT_OK(tarn_orm::schema::insert(database.tables().user(), stored.serialize()));
        user_id = stored.id;
        TARN_ASSERT_OK(database.tables().project().acquire_writer());
        TARN_ASSERT_OK(database.tables().task().acquire_writer());
        TARN_ASSERT_OK(database.tables().activity().acquire_writer());
        manager.set({ "", user_id });
        user.set(stored);
    }

    /// Mounts `view` below the dashboard's signals; `adjust` may change the layout's seed (its workspace).
    void mount(platform::reactive::Node view, std::function<void(view::layout::LayoutSeed&)> adjust = {})
    {
        host = std::make_unique<LayoutHost>(
            platform::reactive::component(&Dashboard, DashboardProps { .child = std::move(view), .test = this }),
            std::move(adjust), &context);
    }

    platform::reactive::TestPage& page() { return host->page(); }
    platform::reactive::FakePage& dom() { return host->page().page(); }

    /// Settles the page until `done` holds, giving the worker threads time; false after ten seconds.
    bool settle_until(std::function<bool()> const& done)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            page().settle();
            if (done())
                return true;
            std::this_thread::yield();
        }
        return false;
    }

    void drain_workers() { vela_engine::testing::drain_workers(page()); }

    /// Settles until `selector` matches (or no longer matches, with `present` false).
    bool settle_until_present(std::string const& selector, bool present = true)
    {
        return settle_until([&] { return (dom().query(selector) != nullptr) == present; });
    }

    /// The names on the cards, in order.
    std::vector<std::string> card_names()
    {
        std::vector<std::string> names;
        for (auto* name : dom().query_all("div.simple-card-content div.has-text-weight-bold span"))
            names.push_back(name->text_content());
        return names;
    }

    /// The first element whose title is `title`, or null.
    platform::reactive::FakeNode* titled(std::string_view title)
    {
        for (auto* node : dom().query_all("[title]")) {
            if (node->attribute("title") == title)
                return node;
        }
        return nullptr;
    }

    /// A stored project of the user; `change` adjusts it before it is stored.
    model::project::Project add_project(std::function<void(model::project::Project&)> const& change = {})
    {
        auto project = model::project::Project::create();
        project.manager_id = user_id;
        project.name = "Project " + std::to_string(++m_records);
        project.scenario = "Research";
        project.working_dir = folder.path().string();
        project.created_at = clock();
        project.updated_at = project.created_at;
        if (change)
            change(project);
        auto const inserted = tarn_orm::schema::insert(database.tables().project(), project.serialize());
        EXPECT_FALSE(inserted.is_error());
        return project;
    }

    /// A stored task of `project`; `change` adjusts it before it is stored.
    model::task::Task add_task(
        model::project::Project const& project, std::function<void(model::task::Task&)> const& change = {})
    {
        auto task = model::task::Task::create();
        task.manager_id = user_id;
        task.project_id = project.id;
        task.name = "Task " + std::to_string(++m_records);
        task.file_path = (folder.path() / ("task" + std::to_string(m_records) + ".vela")).string();
        task.created_at = clock();
        task.updated_at = task.created_at;
        if (change)
            change(task);
        auto const inserted = tarn_orm::schema::insert(database.tables().task(), task.serialize());
        EXPECT_FALSE(inserted.is_error());
        return task;
    }

    /// Writes an empty file at `path`.
    static void touch(std::filesystem::path const& path) { std::ofstream(path) << ""; }

    /// The single value of `column` in the rows of `sql`.
    std::string value_of(std::string const& sql, std::string const& column)
    {
        auto rows = database.fetch(sql);
        if (rows.size() != 1) {
            ADD_FAILURE() << sql << " gave " << rows.size() << " rows";
            return {};
        }
        auto const* value = rows[0].value_of(column);
        if (value == nullptr || value->is_null())
            return "NULL";
        return value->as_text();
    }

    DatabaseFixture database;
    SteppingClock clock { may_31_2025 };
    test_support::TemporaryFolder folder;
    service::Context context { &database.tables(), clock };
    platform::reactive::Signal<extension::manager::Manager> manager { {} };
    platform::reactive::Signal<model::project::Project> selected { model::project::Project() };
    platform::reactive::Signal<model::user::User> user { model::user::User() };
    tarn_core::uuid::Uuid user_id;
    std::unique_ptr<LayoutHost> host;

private:
    struct DashboardProps {
        platform::reactive::Node child;
        TrackingViewTest* test = nullptr;
    };

    static platform::reactive::Node Dashboard(platform::reactive::Scope& scope, DashboardProps const& props)
    {
        auto& test = *props.test;
        scope.provide_context(test.manager);
        scope.provide_context(test.selected);
        scope.provide_context(test.user);
        return props.child;
    }

    int m_records = 0;
};

} // namespace vela_engine::testing
