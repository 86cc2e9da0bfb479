#include "support/channel.hpp"
#include "support/print_value.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <test_support/result.hpp>
#include <thread>
#include <vector>
#include <vela_notebook/schema/evaluate.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/workspace.hpp>

using namespace vela_notebook;
using namespace std::chrono_literals;
using value::Dict;
using value::Value;

namespace {

// What the evaluation threads of one test sent and how many of them ended. Shared with the threads, which may
// outlive a failed test.
struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<cell::CellMessageItem> items;
    int ended { 0 };

    template<typename Predicate> bool wait(Predicate predicate, std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return predicate(*this); });
    }
};

schema::SchemaRunServices services_for(std::shared_ptr<Runs> const& runs, schema::SchemaKinds kinds = {})
{
    schema::SchemaRunServices services;
    services.kinds = std::move(kinds);
    services.send = [runs](cell::CellMessageItem item) -> Result<void> {
        std::scoped_lock lock(runs->mutex);
        runs->items.push_back(std::move(item));
        runs->changed.notify_all();
        return {};
    };
    services.start_thread = [runs](std::function<void()> body) {
        std::thread([runs, body = std::move(body)] {
            body();
            std::scoped_lock lock(runs->mutex);
            ++runs->ended;
            runs->changed.notify_all();
        }).detach();
        return true;
    };
    return services;
}

// An http kind that answers with the `url` of its table.
schema::KindEntry echo_url()
{
    return [](Dict table) -> Result<Value> {
        auto const* url = table.find("url");
        return url ? *url : Value();
    };
}

std::string toml_error_text(std::string_view source)
{
    auto parsed = toml::parse(source);
    return parsed.is_error() ? parsed.error().to_string() : std::string();
}

TEST(ExecuteSchema, BuildsTheWorkingTableAndRunsTheInputsKind)
{
    struct Case {
        std::string_view name;
        std::string source;
        std::optional<std::string> resolved;
        bool add_context;
        Result<Value> expected;
    };
    Dict const context({ { "input", Value(7) } });
    Case const cases[] = {
        { "empty source is an empty config table", "", std::nullopt, false, Value(Dict()) },
        { "config returns every key", "schema = \"config\"\nexecution_interval = 5\nname = \"n\"", std::nullopt, false,
            Value(
                Dict({ { "execution_interval", Value(5) }, { "name", Value("n") }, { "schema", Value("config") } })) },
        { "the notebook's context is returned with the table", "name = 1", std::nullopt, true,
            Value(Dict({ { "context", Value(context) }, { "name", Value(1) } })) },
        { "resolved source parsed, context carried into it", "name = \"{{ input }}\"", "name = \"7\"", true,
            Value(Dict({ { "context", Value(context) }, { "name", Value("7") } })) },
        { "resolved source that is not TOML", "name = 1", "name = ", false,
            error::notebook_error(toml_error_text("name = ")) },
        { "source that is not TOML", "name = [", std::nullopt, false,
            error::notebook_error(toml_error_text("name = [")) },
        { "kind read when the source was set, not from the resolved text", "schema = \"http\"\nurl = \"a\"",
            "schema = \"config\"\nurl = \"b\"", false, Value("b") },
    };
    schema::SchemaKinds kinds;
    kinds.http = echo_url();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = schema::schema_kind_of_source(c.source);
        if (c.add_context && input.table)
            input.table->insert("context", Value(context));
        auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
        message.resolved_source = c.resolved;
        auto const result = schema::execute_schema(input, message, kinds);
        ASSERT_EQ(result.is_error(), c.expected.is_error());
        EXPECT_EQ(message.success, !c.expected.is_error());
        if (result.is_error()) {
            EXPECT_EQ(result.error().message(), c.expected.error().message());
            EXPECT_FALSE(result.error().message().empty());
        } else {
            EXPECT_EQ(result.value(), c.expected.value());
        }
    }
}

TEST(ExecuteSchema, KindsWithoutAnEntryFailWithTheirName)
{
    auto const input = schema::schema_kind_of_source("schema = \"arxiv\"");
    auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    auto const result = schema::execute_schema(input, message, schema::SchemaKinds {});
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "no evaluator for `arxiv` schema cells");
}

TEST(ExecutionInterval, IsANonNegativeInteger)
{
    struct Case {
        std::string source;
        std::optional<std::chrono::milliseconds> interval;
    };
    Case const cases[] = {
        { "execution_interval = 1500", 1500ms },
        { "execution_interval = 0", 0ms },
        { "execution_interval = -1", std::nullopt },
        { "execution_interval = 1.5", std::nullopt },
        { "execution_interval = \"1000\"", std::nullopt },
        { "execution_interval = 0\nschema = ", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(schema::execution_interval(schema::schema_kind_of_source(c.source)), c.interval);
    }
}

TEST(SpawnSchemaEvaluation, ReturnsThePendingOutputBeforeTheKindEnds)
{
    auto runs = std::make_shared<Runs>();
    auto gate = std::make_shared<std::atomic<bool>>(false);
    schema::SchemaKinds kinds;
    kinds.http = [runs, gate](Dict) -> Result<Value> {
        std::unique_lock lock(runs->mutex);
        runs->changed.wait(lock, [&] { return gate->load(); });
        return Value("done");
    };
    auto const message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    auto const pending = schema::spawn_schema_evaluation(
        schema::schema_kind_of_source("schema = \"http\""), message, services_for(runs, kinds));
    EXPECT_FALSE(pending.completed);
    EXPECT_EQ(pending.data, (std::variant<Value, cell::ErrorText>(Value())));
    EXPECT_EQ(pending.media_type, media::MediaType::Value);
    {
        std::scoped_lock lock(runs->mutex);
        EXPECT_TRUE(runs->items.empty());
        gate->store(true);
        runs->changed.notify_all();
    }
    ASSERT_TRUE(runs->wait([](Runs& r) { return r.ended == 1; }));
    ASSERT_EQ(runs->items.size(), 1U);
    EXPECT_EQ(runs->items[0].message.cell_id, message.cell_id);
    EXPECT_TRUE(runs->items[0].message.success);
    EXPECT_TRUE(runs->items[0].output.completed);
    EXPECT_FALSE(runs->items[0].output.continue_with_next);
    EXPECT_EQ(runs->items[0].output.data, (std::variant<Value, cell::ErrorText>(Value("done"))));
}

TEST(SpawnSchemaEvaluation, RunsOnceWithoutAValidInterval)
{
    struct Case {
        std::string source;
        bool error;
    };
    Case const cases[] = {
        { "execution_interval = -1", false }, { "execution_interval = 1.5", false },
        { "execution_interval = \"1000\"", false },
        { "execution_interval = 0\nschema = ", true }, // not TOML: one error output, no repetition
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto runs = std::make_shared<Runs>();
        auto const pending = schema::spawn_schema_evaluation(schema::schema_kind_of_source(c.source),
            cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7()), services_for(runs));
        EXPECT_FALSE(pending.completed);
        ASSERT_TRUE(runs->wait([](Runs& r) { return r.ended == 1; }));
        ASSERT_EQ(runs->items.size(), 1U);
        EXPECT_EQ(runs->items[0].output.is_error(), c.error);
        EXPECT_FALSE(runs->items[0].output.continue_with_next);
    }
}

TEST(SpawnSchemaEvaluation, RepeatsWithTheContinueFlagUntilCancelled)
{
    auto runs = std::make_shared<Runs>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    schema::SchemaKinds kinds;
    // Every other run fails: a failure is an error output and the repetition goes on.
    kinds.http = [calls](Dict) -> Result<Value> {
        auto const call = ++*calls;
        if (call % 2 == 0)
            return error::notebook_error("run " + std::to_string(call) + " failed");
        return Value(call);
    };
    auto const message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    std::ignore = schema::spawn_schema_evaluation(
        schema::schema_kind_of_source("schema = \"http\"\nexecution_interval = 0"), message, services_for(runs, kinds));
    ASSERT_TRUE(runs->wait([](Runs& r) { return r.items.size() >= 4; }));
    schema::cancel_schema_evaluation(message.cell_id);
    ASSERT_TRUE(runs->wait([](Runs& r) { return r.ended == 1; }));
    std::scoped_lock lock(runs->mutex);
    for (std::size_t index = 0; index < runs->items.size(); ++index) {
        SCOPED_TRACE(index);
        auto const& output = runs->items[index].output;
        EXPECT_TRUE(output.continue_with_next);
        EXPECT_TRUE(output.completed);
        auto const call = static_cast<int>(index) + 1;
        if (call % 2 == 0) {
            ASSERT_TRUE(output.is_error());
            EXPECT_EQ(*output.error_text(), "run " + std::to_string(call) + " failed");
        } else {
            EXPECT_EQ(output.data, (std::variant<Value, cell::ErrorText>(Value(call))));
        }
    }
}

TEST(SpawnSchemaEvaluation, CancellingStopsTheWaitAtOnce)
{
    auto runs = std::make_shared<Runs>();
    schema::SchemaKinds kinds;
    kinds.http = echo_url();
    auto const input = schema::schema_kind_of_source("schema = \"http\"\nexecution_interval = 3600000");
    auto const first = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    std::ignore = schema::spawn_schema_evaluation(input, first, services_for(runs, kinds));
    ASSERT_TRUE(runs->wait([](Runs& r) { return r.items.size() == 1; }));

    // Running the cell again cancels the hour-long wait of the run before; only the new run keeps going.
    std::ignore = schema::spawn_schema_evaluation(input, first, services_for(runs, kinds));
    EXPECT_TRUE(runs->wait([](Runs& r) { return r.ended == 1 && r.items.size() == 2; }, 1s));

    schema::cancel_schema_evaluation(first.cell_id);
    EXPECT_TRUE(runs->wait([](Runs& r) { return r.ended == 2; }, 1s));
    std::scoped_lock lock(runs->mutex);
    EXPECT_EQ(runs->items.size(), 2U);
}

TEST(SpawnSchemaEvaluation, ReportsEveryFailureAsAnOutput)
{
    auto const input = schema::schema_kind_of_source("schema = \"http\"");
    auto const message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());

    auto runs = std::make_shared<Runs>();
    auto refusing = services_for(runs);
    refusing.start_thread = [](std::function<void()>) { return false; };
    auto const refused = schema::spawn_schema_evaluation(input, message, refusing);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(*refused.error_text(), "failed to spawn thread");

    schema::SchemaKinds kinds;
    kinds.http = [](Dict) -> Result<Value> { throw std::runtime_error("broken kind"); };
    std::ignore = schema::spawn_schema_evaluation(input, message, services_for(runs, kinds));
    ASSERT_TRUE(runs->wait([](Runs& r) { return r.ended == 1; }));
    ASSERT_EQ(runs->items.size(), 1U);
    ASSERT_TRUE(runs->items[0].output.is_error());
    EXPECT_EQ(*runs->items[0].output.error_text(), cell::panic_message);
    EXPECT_FALSE(runs->items[0].message.success);
}

TEST(SchemaEvaluator, RunsThroughTheCellRegistryAndChannel)
{
    schema::register_schema_evaluator();
    cell::CellInput input(schema::schema_kind_of_source("schema = \"config\"\nname = \"n\""));
    auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    auto const pending = cell::dispatch_cell_input(input, message);
    EXPECT_FALSE(pending.completed);
    auto const items = vela_notebook::testing::collect_cell_messages({ message.cell_id }, 1);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].output.data,
        (std::variant<Value, cell::ErrorText>(Value(Dict({ { "name", Value("n") }, { "schema", Value("config") } })))));
}

} // namespace

TEST(SpawnSchemaEvaluation, StopsWhenTheCellIsDeletedOrItsNotebookClosed)
{
    auto const input = schema::schema_kind_of_source("execution_interval = 3600000");
    auto runs = std::make_shared<Runs>();

    workspace::Workspace workspace;
    auto& open = workspace.active_notebook();
    auto const deleted = open.insert_cell(0, cell::CellType::Schema);
    auto const kept = open.insert_cell(1, cell::CellType::Schema);
    std::ignore = schema::spawn_schema_evaluation(input, cell::CellMessage::prepare(deleted), services_for(runs));
    std::ignore = schema::spawn_schema_evaluation(input, cell::CellMessage::prepare(kept), services_for(runs));
    ASSERT_TRUE(runs->wait([](Runs& r) { return r.items.size() == 2; }));

    workspace.active_notebook().delete_cell(deleted);
    EXPECT_TRUE(runs->wait([](Runs& r) { return r.ended == 1; }, 1s));
    workspace.close_notebook(0);
    EXPECT_TRUE(runs->wait([](Runs& r) { return r.ended == 2; }, 1s));
}
