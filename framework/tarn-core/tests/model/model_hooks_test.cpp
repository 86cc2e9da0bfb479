/*
 * Checks what the model hooks log around a query and what the query context keeps. `before_query`
 * logs the statement and returns a context; the caller then records the text, arguments and result
 * in it, and passes it to `after_query` and to the after hook of the operation. Outcomes and
 * failures go to separate log targets, which the tests read through a `CaptureSink`. Secrets are
 * masked in the events alone, while the context holds the statement and values unmasked.
 */
#include <tarn_core/model/model_hooks.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarn_core::model::ModelHooks;
using tarn_core::model::QueryContext;
using tarn_core::trace::CapturedEvent;
using tarn_core::trace::CaptureSink;
using tarn_core::trace::Level;

// `before_query` and `after_query` log under this target.
constexpr std::string_view hook_target = "tarn_core::model::hook";
// Failure reports go here, whether an after hook or `emit_query_log` on the context raises them.
// Filtering by target lets a test count them apart from the outcomes.
constexpr std::string_view context_target = "tarn_core::model::context";

// Keeps the order of the fields, so comparing the result pins the order in which they are logged
// as well as their names.
std::vector<std::string> field_names(CapturedEvent const& event)
{
    std::vector<std::string> names;
    for (auto const& [name, value] : event.fields)
        names.push_back(name);
    return names;
}

// Builds a finished context for model "task". The call to `before_query` logs an event of its own,
// so tests create their `CaptureSink` after this helper to keep that event out of their counts.
QueryContext context_with(std::optional<std::uint64_t> rows, bool success)
{
    ModelHooks const hooks("task");
    auto context = hooks.before_query("SELECT 1").release_value();
    // Needed because `before_query` does not store its text; without this the later events would
    // not carry this query.
    context.set_query("SELECT * FROM \"task\"");
    context.set_query_result(rows, success);
    return context;
}

TEST(ModelHooks, BeforeQueryLogsTheTextItReceivesAndStoresNothing)
{
    CaptureSink capture;
    ModelHooks const hooks("user");
    auto context = TARN_ASSERT_OK(hooks.before_query("SELECT * FROM \"user\" WHERE \"id\" = 'x'"));

    EXPECT_EQ(context.model_name(), "user");
    EXPECT_EQ(context.query_id().version(), 7U);
    // The statement was logged but not stored: the query stays empty until `set_query`, and the
    // result fields stay unset until a result is recorded.
    EXPECT_TRUE(context.query().empty());
    EXPECT_TRUE(context.arguments().empty());
    EXPECT_FALSE(context.rows_affected().has_value());
    EXPECT_FALSE(context.last_insert_id().has_value());
    EXPECT_FALSE(context.success());
    EXPECT_FALSE(context.cancelled());

    auto const events = capture.events_of(hook_target);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, Level::Debug);
    EXPECT_EQ(field_names(events[0]), (std::vector<std::string> { "model_name", "query_id", "query" }));
    EXPECT_EQ(events[0].field("model_name"), "user");
    EXPECT_EQ(events[0].field("query_id"), context.query_id().to_string());
    // The usual text form of a UUID: 32 hex digits and four hyphens.
    EXPECT_EQ(events[0].field("query_id")->size(), 36U);
    EXPECT_EQ(events[0].field("query"), "SELECT * FROM \"user\" WHERE \"id\" = 'x'");
}

TEST(ModelHooks, AfterQueryNamesTheOutcomeByRowCount)
{
    struct Case {
        std::optional<std::uint64_t> rows;
        std::string_view message;
    };
    // An unset row count differs from zero: the first means that no result was recorded, the
    // second that the statement touched nothing. One row has its own wording, and larger counts
    // are put into the message.
    Case const cases[] = {
        { std::nullopt, "query result has not been recorded" },
        { 0, "no rows affected or fetched" },
        { 1, "only one row affected or fetched" },
        { 25, "25 rows affected or fetched" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto context = context_with(c.rows, false); // success is not consulted
        // A fresh sink for each case, created once the context exists, so exactly one event is
        // expected.
        CaptureSink capture;
        ModelHooks const hooks("task");
        TARN_ASSERT_OK(hooks.after_query(context));
        auto const events = capture.events_of(hook_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].level, Level::Info);
        EXPECT_EQ(events[0].field("message"), c.message);
        EXPECT_EQ(events[0].field("query"), "SELECT * FROM \"task\"");
    }
}

TEST(ModelHooks, AfterQueryLeavesOutAnEmptyArgumentList)
{
    ModelHooks const hooks("record");
    // Serves as both start and end time, so the elapsed time is zero and does not depend on the
    // clock.
    auto const start = QueryContext::Clock::now();
    QueryContext without_arguments("record", tarn_core::uuid::Uuid::now_v7(), start);
    // The copy has the same id and start time, and arguments added to it must not show up in the
    // original, whose event is expected to have no `arguments` field.
    QueryContext with_arguments = without_arguments;
    with_arguments.add_argument(tarn_core::uuid::Uuid::parse("0190a5b2-0000-7000-8000-000000000001").value());
    with_arguments.add_argument(42);

    CaptureSink capture;
    TARN_ASSERT_OK(hooks.after_query_at(without_arguments, start));
    TARN_ASSERT_OK(hooks.after_query_at(with_arguments, start));
    auto const events = capture.events_of(hook_target);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(field_names(events[0]),
        (std::vector<std::string> { "message", "model_name", "query_id", "query", "execution_time_millis" }));
    EXPECT_FALSE(events[0].field("arguments").has_value());
    EXPECT_EQ(field_names(events[1]),
        (std::vector<std::string> {
            "message", "model_name", "query_id", "query", "arguments", "execution_time_millis" }));
    // Arguments are logged as text, joined with a comma and a space; the UUID and the number 42
    // are both rendered without quotes.
    EXPECT_EQ(events[1].field("arguments"), "0190a5b2-0000-7000-8000-000000000001, 42");
}

TEST(ModelHooks, LogsNoValueOfTheModelsSecretColumns)
{
    // These names are secret for this model alone; the built-in names such as `password` apply on
    // top of them.
    std::vector<std::string> const secret_columns { "access_key_id", "device_id" };
    ModelHooks const hooks("user", secret_columns);
    std::string const statement
        = R"(INSERT INTO "user" ("id", "access_key_id", "device_id") VALUES ('u1', 'AK1', 'D1');)";
    std::string const logged
        = R"(INSERT INTO "user" ("id", "access_key_id", "device_id") VALUES ('u1', '******', '******');)";

    CaptureSink capture;
    auto context = hooks.before_query(statement).release_value();
    context.set_query(statement);
    // Each value is recorded with its column, and the column name decides what the log shows.
    // `access_key_id` and `device_id` are on the model's list and `password` is built in, so those
    // three are masked; `device_ids` is not a whole-name match, so 7 stays visible.
    context.add_column_argument("id", "u1");
    context.add_column_argument("access_key_id", "AK1");
    context.add_column_argument("device_id", "D1");
    context.add_column_argument("password", "p");
    context.add_column_argument("device_ids", 7);
    context.add_argument("D1"); // no column: shown as given
    // Marked unsuccessful so that `after_insert` has a failure to report.
    context.set_query_result(0, false);
    TARN_ASSERT_OK(hooks.after_query(context));
    TARN_ASSERT_OK(hooks.after_insert(context));

    // The context keeps the statement and the values as they run.
    EXPECT_EQ(context.query(), statement);
    EXPECT_EQ(context.arguments(), (std::vector<std::string> { "u1", "AK1", "D1", "p", "7", "D1" }));

    auto const before = capture.events_of(hook_target);
    // One event from `before_query` and one from `after_query`; the report of `after_insert` is
    // under the other target.
    ASSERT_EQ(before.size(), 2U);
    EXPECT_EQ(before[0].level, Level::Debug);
    EXPECT_EQ(before[0].field("query"), logged);
    EXPECT_EQ(before[1].field("query"), logged);
    EXPECT_EQ(before[1].field("arguments"), "u1, ******, ******, ******, 7, D1");
    // The failure report must mask the same columns as the hooks do, even though it is logged
    // under the context's target.
    auto const failure = capture.events_of(context_target);
    ASSERT_EQ(failure.size(), 1U);
    EXPECT_EQ(failure[0].field("query"), logged);
    EXPECT_EQ(failure[0].field("arguments"), "u1, ******, ******, ******, 7, D1");

    // Another model's hooks do not know these columns.
    ModelHooks const other("task");
    auto plain = other.before_query(statement).release_value();
    plain.set_query(statement);
    plain.add_column_argument("device_id", "D1");
    // Drops the event that `other.before_query` has just logged; otherwise two events would be
    // counted below.
    capture.clear();
    TARN_ASSERT_OK(other.after_query(plain));
    auto const events = capture.events_of(hook_target);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].field("query"), statement);
    EXPECT_EQ(events[0].field("arguments"), "D1");
}

TEST(ModelHooks, ExecutionTimeDropsTheFractionOfAMillisecond)
{
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::nanoseconds elapsed;
        std::string_view millis;
    };
    // The time is cut, not rounded: 1999600 µs is 1999.6 ms and gives 1999, where rounding would
    // give 2000. Likewise 999999 ns is one nanosecond short of a millisecond and gives 0.
    Case const cases[] = {
        { 1999600us, "1999" }, // 1.9996 s
        { 999999ns, "0" },
        { 0ns, "0" },
        { 86400s, "86400000" },
    };
    ModelHooks const hooks("rating");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.millis);
        auto const start = QueryContext::Clock::now();
        QueryContext context("rating", tarn_core::uuid::Uuid::now_v7(), start);
        CaptureSink capture;
        // Passing the end time makes the elapsed time exact without any sleep.
        TARN_ASSERT_OK(hooks.after_query_at(context, start + c.elapsed));
        auto const events = capture.events_of(hook_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("execution_time_millis"), c.millis);
    }
}

TEST(ModelHooks, AfterHooksReportOnlyUnsuccessfulStatements)
{
    using AfterHook = tarn_core::Result<void> (ModelHooks::*)(QueryContext const&) const;
    struct Case {
        std::string_view name;
        // A pointer to member, so that one loop can drive all four hooks, which share this
        // signature.
        AfterHook hook;
        std::string_view message;
    };
    Case const cases[] = {
        { "after_insert", &ModelHooks::after_insert, "fail to save a model into the table" },
        { "after_save", &ModelHooks::after_save, "fail to save a model into the table" },
        { "after_select", &ModelHooks::after_select, "fail to select the models from the table" },
        { "after_update", &ModelHooks::after_update, "fail to update the models in the table" },
    };
    ModelHooks const hooks("project");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Three rows but no success: the after hooks go by the success flag, not by the row count.
        auto failed = context_with(3, false);
        failed.add_argument("a");
        failed.add_argument("b");
        auto const succeeded = context_with(1, true);

        CaptureSink capture;
        TARN_ASSERT_OK((hooks.*c.hook)(succeeded));
        // Looks at all targets, so a successful statement must log nothing at all. It runs before
        // the failing one, while the sink is still empty.
        EXPECT_TRUE(capture.events().empty());
        TARN_ASSERT_OK((hooks.*c.hook)(failed));
        auto const events = capture.events_of(context_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].level, Level::Error);
        EXPECT_EQ(field_names(events[0]),
            (std::vector<std::string> { "model_name", "query_id", "query", "arguments", "message" }));
        EXPECT_EQ(events[0].field("message"), c.message);
        // The name comes from the context, which was made for "task", and not from the "project"
        // hooks that report it.
        EXPECT_EQ(events[0].field("model_name"), "task");
        EXPECT_EQ(events[0].field("query_id"), failed.query_id().to_string());
        EXPECT_EQ(events[0].field("arguments"), "a, b");
    }
}

TEST(ModelHooks, InsertThatChangedNoRowLogsTheOutcomeThenTheFailure)
{
    ModelHooks const hooks("session");
    // Created before `before_query` this time, so that event is counted too: start, outcome and
    // failure make three, in that order.
    CaptureSink capture;
    auto context = TARN_ASSERT_OK(hooks.before_query("INSERT INTO \"session\" DEFAULT VALUES"));
    context.set_query("INSERT INTO \"session\" DEFAULT VALUES");
    context.set_last_insert_id(0);
    context.set_query_result(0, false);
    TARN_ASSERT_OK(hooks.after_query(context));
    TARN_ASSERT_OK(hooks.after_insert(context));

    auto const events = capture.events();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[1].target, hook_target);
    EXPECT_EQ(events[1].field("message"), "no rows affected or fetched");
    EXPECT_FALSE(events[1].field("arguments").has_value());
    EXPECT_EQ(events[2].target, context_target);
    EXPECT_EQ(events[2].field("message"), "fail to save a model into the table");
    EXPECT_FALSE(events[2].field("arguments").has_value());
}

// Calls the context directly, without hooks. Cancelling lowers the level from error to warning and
// puts a `cancelled` field in front; there are no arguments, so that field is left out.
TEST(QueryContext, CancelledStatementIsReportedAsAWarning)
{
    auto context = context_with(0, false);
    context.set_cancelled(true);
    CaptureSink capture;
    context.emit_query_log("fail to select the models from the table");
    auto const events = capture.events_of(context_target);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, Level::Warn);
    EXPECT_EQ(field_names(events[0]),
        (std::vector<std::string> { "cancelled", "model_name", "query_id", "query", "message" }));
    EXPECT_EQ(events[0].field("cancelled"), "true");
}

TEST(ModelHooks, LoggedStatementsHideSecretsWhileTheContextKeepsThem)
{
    std::string const statement = "UPDATE \"user\" SET \"extra\" = '{\"token\":\"abc\"}' WHERE password = 'p'";
    ModelHooks const hooks("user");
    CaptureSink capture;
    auto context = TARN_ASSERT_OK(hooks.before_query(statement));
    context.set_query(statement);
    // A row was changed, but success is false so that `after_update` logs as well and all three
    // events can be checked.
    context.set_query_result(1, false);
    TARN_ASSERT_OK(hooks.after_query(context));
    TARN_ASSERT_OK(hooks.after_update(context));

    // Both forms are hidden in one statement: the JSON member inside the SQL text and the plain
    // column comparison.
    std::string const masked = "UPDATE \"user\" SET \"extra\" = '{\"token\":\"******\"}' WHERE password = '******'";
    auto const events = capture.events();
    ASSERT_EQ(events.size(), 3U);
    for (auto const& event : events)
        EXPECT_EQ(event.field("query"), masked);
    EXPECT_EQ(context.query(), statement);
}

} // namespace
