#pragma once

// Test support for the work-tracking services: a test database with a settable clock, a stored user and project, a
// recording stand-in for the statistics update, and readers of stored rows.

#include <vela_engine/model/project.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/service/user_stats_update.hpp>

#include <tarn_orm/decode/decode_row.hpp>
#include <tarn_orm/schema/insert.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/uuid.hpp>

#include <support/database.hpp>
#include <test_support/result.hpp>
#include <test_support/time_zone.hpp>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_engine::testing {

using ::test_support::ScopedTimeZone;

/// The figures handed to the statistics update, in order.
struct StatsCall {
    tarn_core::uuid::Uuid user_id;
    tarn_core::json::Map counters;
};

class TrackingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto user = model::user::User::create();
        user.device_id = "device-1";
        user_id = user.id;
        TARN_ASSERT_OK(tarn_orm::schema::insert(database.tables().user(), user.serialize()));
        auto project = model::project::Project::create();
        project.manager_id = user_id;
        project.working_dir = "/work";
        project.scenario = "Learning";
        project_id = project.id;
        TARN_ASSERT_OK(tarn_orm::schema::insert(database.tables().project(), project.serialize()));
        TARN_ASSERT_OK(database.tables().task().acquire_writer());
        TARN_ASSERT_OK(database.tables().task().acquire_reader());
        TARN_ASSERT_OK(database.tables().rating().acquire_writer());
        TARN_ASSERT_OK(database.tables().rating().acquire_reader());
        database.take_statements();
    }

    /// Sets the clock to `unix_seconds` (with the local offset of the time zone in force when it is read).
    void set_time(std::int64_t unix_seconds) { *m_now = unix_seconds; }

    /// The stand-in: records every call and gives `stats_error` when one is set.
    [[nodiscard]] service::UserStatsUpdate recorder()
    {
        return [this](service::Context const&, tarn_core::uuid::Uuid const& id,
                   tarn_core::json::Map counters) -> tarn_core::Result<void> {
            stats_calls.push_back({ id, std::move(counters) });
            if (stats_error)
                return tarn_core::error::Error("statistics unavailable");
            return {};
        };
    }

    /// The statements since the last call that start with `prefix`.
    std::vector<std::string> statements(std::string_view prefix)
    {
        std::vector<std::string> found;
        for (auto& statement : database.take_statements())
            if (statement.starts_with(prefix))
                found.push_back(std::move(statement));
        return found;
    }

    /// The rows of `sql` as maps.
    std::vector<tarn_core::json::Map> rows(std::string_view sql)
    {
        std::vector<tarn_core::json::Map> maps;
        for (auto const& row : database.fetch(sql)) {
            auto map = tarn_orm::decode::decode_row(row);
            EXPECT_FALSE(map.is_error());
            if (!map.is_error())
                maps.push_back(map.release_value());
        }
        return maps;
    }

    /// The text of the number or the text under `key` of `map`, "null" for null, "absent" without it.
    static std::string text_of(tarn_core::json::Map const& map, std::string_view key)
    {
        auto const* value = map.find(key);
        if (value == nullptr)
            return "absent";
        if (value->is_null())
            return "null";
        if (value->is_number())
            return std::string(value->as_number().text());
        if (value->is_string())
            return value->as_string();
        return "other";
    }

    DatabaseFixture database;
    std::shared_ptr<std::int64_t> m_now = std::make_shared<std::int64_t>(1767225600 + 15 * 86400); // 2026-01-16
    service::Context context { &database.tables(),
        [now = m_now] { return tarn_core::datetime::DateTime::from_unix(*now, 0); } };
    tarn_core::uuid::Uuid user_id;
    tarn_core::uuid::Uuid project_id;
    std::vector<StatsCall> stats_calls;
    bool stats_error { false };
};

} // namespace vela_engine::testing
