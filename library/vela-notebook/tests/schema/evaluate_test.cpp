/*
 * Checks how schema cells run, from source text to delivered output. The source is parsed into an
 * input that holds the kind and a table; execute_schema runs it directly, while spawning hands it
 * to an evaluation service, returns a pending output at once and queues the real one for
 * take_results. An execution_interval makes the run repeat until its cell is cancelled, run again
 * or deleted, or its notebook is closed. The tests wait at most a minute for the service to become
 * idle, far less than the hour some cells pause, so an idle service means that the pause was
 * broken off.
 */
#include "schema/evaluate.hpp"

#include "support/evaluation.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/workspace.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vela_notebook;
using namespace std::chrono_literals;
using value::Dict;
using value::Value;

namespace {

// A service that runs schema cells with `kinds`.
std::unique_ptr<cell::EvaluationService> schema_service(schema::SchemaKinds kinds = {})
{
    // The evaluator must be registered before the registry moves into the service.
    cell::EvaluatorRegistry registry;
    schema::register_schema_evaluator(registry, schema::SchemaRunServices { std::move(kinds), {} });
    return std::make_unique<cell::EvaluationService>(std::move(registry));
}

// Starts the schema cell `input` as the cell of `message` in a notebook of its own.
cell::Output spawn(cell::EvaluationService& service, schema::SchemaInput const& input, cell::CellMessage const& message,
    schema::SchemaKinds kinds = {})
{
    // The kinds given here are the ones this run uses; the service may have been built with none.
    // The notebook id is a default one, which is enough where no notebook gets closed.
    return schema::spawn_schema_evaluation(
        service, tarn_core::uuid::Uuid(), input, message, schema::SchemaRunServices { std::move(kinds), {} });
}

// An http kind that answers with the `url` of its table.
schema::KindEntry echo_url()
{
    // The answer shows which table reached the kind; without a url it is an empty Value.
    return [](Dict table) -> Result<Value> {
        auto const* url = table.find("url");
        return url ? *url : Value();
    };
}

std::string toml_error_text(std::string_view source)
{
    // The expected message is taken from the parser itself, so its wording is not repeated in the
    // tests. Valid TOML would give an empty text.
    auto parsed = toml::parse(source);
    return parsed.is_error() ? parsed.error().to_string() : std::string();
}

TEST(ExecuteSchema, BuildsTheWorkingTableAndRunsTheInputsKind)
{
    struct Case {
        std::string_view name;
        std::string source;
        // When set, this text is parsed in place of the source; empty leaves the table of the
        // source in use.
        std::optional<std::string> resolved;
        bool add_context;
        Result<Value> expected;
    };
    Dict const context({ { "input", Value(7) } });
    // The kind and the table may come from different texts: in the last case http was fixed by the
    // source, but the table is parsed from the resolved text, so the answer is b, not a. A context
    // inserted into the first table is carried into the new one, next to the name "7". Without a
    // schema key the kind is config, which returns its table.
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
        // There is no table to add to when the source is not TOML.
        if (c.add_context && input.table)
            input.table->insert("context", Value(context));
        auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
        message.resolved_source = c.resolved;
        auto const result = schema::execute_schema(input, message, kinds);
        ASSERT_EQ(result.is_error(), c.expected.is_error());
        EXPECT_EQ(message.success, !c.expected.is_error());
        if (result.is_error()) {
            EXPECT_EQ(result.error().message(), c.expected.error().message());
            // Guards against two empty texts comparing equal, as toml_error_text gives one when
            // parsing succeeds.
            EXPECT_FALSE(result.error().message().empty());
        } else {
            EXPECT_EQ(result.value(), c.expected.value());
        }
    }
}

// The name arxiv is recognised when the source is parsed; the error comes from the missing entry
// in SchemaKinds.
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
    // 0 is valid and differs from having no interval: it means repeating without a pause. The last
    // source has a good first line but is not TOML as a whole, so it has no interval.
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
    // The kind blocks on this gate, so it cannot finish before the checks on the pending output.
    // The future is shared because the lambda that holds it is copied along with the kinds.
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    schema::SchemaKinds kinds;
    kinds.http = [opened](Dict) -> Result<Value> {
        opened.wait();
        return Value("done");
    };
    auto service = schema_service();
    auto const message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    auto const pending = spawn(*service, schema::schema_kind_of_source("schema = \"http\""), message, kinds);
    EXPECT_FALSE(pending.completed);
    EXPECT_EQ(pending.data, (std::variant<Value, cell::ErrorText>(Value())));
    EXPECT_EQ(pending.media_type, media::MediaType::Value);
    EXPECT_TRUE(service->take_results().empty());
    gate.set_value();

    auto const items = vela_notebook::testing::collect_results(*service, 1);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_TRUE(service->wait_until_idle(std::chrono::minutes(1)));
    EXPECT_EQ(items[0].message.cell_id, message.cell_id);
    EXPECT_TRUE(items[0].message.success);
    EXPECT_TRUE(items[0].output.completed);
    EXPECT_FALSE(items[0].output.continue_with_next);
    EXPECT_EQ(items[0].output.data, (std::variant<Value, cell::ErrorText>(Value("done"))));
}

TEST(SpawnSchemaEvaluation, RunsOnceWithoutAValidInterval)
{
    struct Case {
        std::string source;
        bool error;
    };
    // The first three sources are valid TOML with an unusable interval, so they run once as config
    // cells.
    Case const cases[] = {
        { "execution_interval = -1", false }, { "execution_interval = 1.5", false },
        { "execution_interval = \"1000\"", false },
        { "execution_interval = 0\nschema = ", true }, // not TOML: one error output, no repetition
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto service = schema_service();
        auto const pending = spawn(*service, schema::schema_kind_of_source(c.source),
            cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7()));
        EXPECT_FALSE(pending.completed);
        // The run ends by itself after its one result.
        ASSERT_TRUE(service->wait_until_idle(std::chrono::minutes(1)));
        // Taken after the service is idle, so a second result could not slip in later.
        auto const items = service->take_results();
        ASSERT_EQ(items.size(), 1U);
        EXPECT_EQ(items[0].output.is_error(), c.error);
        EXPECT_FALSE(items[0].output.continue_with_next);
    }
}

TEST(SpawnSchemaEvaluation, RepeatsWithTheContinueFlagUntilCancelled)
{
    // Shared, because the lambda is copied on its way to the service and the copies have to count
    // together.
    auto calls = std::make_shared<std::atomic<int>>(0);
    schema::SchemaKinds kinds;
    // Every other run fails: a failure is an error output and the repetition goes on.
    kinds.http = [calls](Dict) -> Result<Value> {
        // The number of this run, starting at 1; even runs fail.
        auto const call = ++*calls;
        if (call % 2 == 0)
            return error::notebook_error("run " + std::to_string(call) + " failed");
        return Value(call);
    };
    auto service = schema_service();
    auto const message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    std::ignore
        = spawn(*service, schema::schema_kind_of_source("schema = \"http\"\nexecution_interval = 0"), message, kinds);
    // At least four runs; more may have finished by the time they are taken.
    auto items = vela_notebook::testing::collect_results(*service, 4);
    ASSERT_GE(items.size(), 4U);
    // Cancel, wait for idle, then collect the rest: in this order no result can arrive after the
    // last take.
    service->cancel_cell(message.cell_id);
    ASSERT_TRUE(service->wait_until_idle(std::chrono::minutes(1)));
    for (auto& item : service->take_results())
        items.push_back(std::move(item));
    // Results come in the order of the runs, so index 1 is run 2 and holds "run 2 failed". The
    // continue flag is set on errors too.
    for (std::size_t index = 0; index < items.size(); ++index) {
        SCOPED_TRACE(index);
        auto const& output = items[index].output;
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
    schema::SchemaKinds kinds;
    kinds.http = echo_url();
    auto service = schema_service();
    // 3600000 milliseconds are one hour, so no repeated output is due while the test runs.
    auto const input = schema::schema_kind_of_source("schema = \"http\"\nexecution_interval = 3600000");
    auto const first = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    std::ignore = spawn(*service, input, first, kinds);
    // Having this result means that the first run is done with its kind and has only the wait
    // ahead of it.
    ASSERT_EQ(vela_notebook::testing::collect_results(*service, 1).size(), 1U);

    // Running the cell again stops the hour-long wait of the run before; only the new run keeps going.
    std::ignore = spawn(*service, input, first, kinds);
    ASSERT_EQ(vela_notebook::testing::collect_results(*service, 1).size(), 1U);

    service->cancel_cell(first.cell_id);
    // Both runs wait an hour between repetitions; the service is idle at once only when both waits stopped.
    EXPECT_TRUE(service->wait_until_idle(std::chrono::minutes(1)));
    EXPECT_TRUE(service->take_results().empty());
}

TEST(SpawnSchemaEvaluation, ReportsEveryFailureAsAnOutput)
{
    auto const input = schema::schema_kind_of_source("schema = \"http\"");
    auto const message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());

    // A service that is shut down takes no work, so the error comes back in place of the pending
    // output.
    auto refusing = schema_service();
    refusing->shutdown();
    auto const refused = spawn(*refusing, input, message);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(*refused.error_text(), "failed to spawn thread");

    schema::SchemaKinds kinds;
    // An exception from a kind is caught and arrives as an output with a fixed text, so the cell
    // is not left pending.
    kinds.http = [](Dict) -> Result<Value> { throw std::runtime_error("broken kind"); };
    auto service = schema_service();
    std::ignore = spawn(*service, input, message, kinds);
    auto const items = vela_notebook::testing::collect_results(*service, 1);
    ASSERT_EQ(items.size(), 1U);
    ASSERT_TRUE(items[0].output.is_error());
    EXPECT_EQ(*items[0].output.error_text(), cell::panic_message);
    EXPECT_FALSE(items[0].message.success);
}

TEST(SchemaEvaluator, RunsThroughTheServiceRegistry)
{
    auto service = schema_service();
    cell::CellInput input(schema::schema_kind_of_source("schema = \"config\"\nname = \"n\""));
    auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    // dispatch finds the evaluator through the registry, so the cell runs without a direct call to
    // the spawn function.
    auto const pending = service->dispatch(tarn_core::uuid::Uuid(), input, message);
    EXPECT_FALSE(pending.completed);
    auto const items = vela_notebook::testing::collect_results(*service, 1);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].output.data,
        (std::variant<Value, cell::ErrorText>(Value(Dict({ { "name", Value("n") }, { "schema", Value("config") } })))));

    // The schema entry is fetched by hand and given a raw cell, a mismatch that it answers with an
    // error output at once.
    cell::CellInput raw(cell::RawInput { "x" });
    auto const refused = service->registry().entry(cell::InputKind::Schema).start(*service, {}, raw, message);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(*refused.error_text(), "no schema source in the cell");
}

} // namespace

TEST(SpawnSchemaEvaluation, StopsWhenTheCellIsDeletedOrItsNotebookClosed)
{
    // Without a schema key this is a config cell; it answers at once and then waits an hour.
    auto const input = schema::schema_kind_of_source("execution_interval = 3600000");
    auto service = schema_service();

    workspace::Workspace workspace;
    auto& open = workspace.active_notebook();
    auto const deleted = open.insert_cell(0, cell::CellType::Schema);
    auto const kept = open.insert_cell(1, cell::CellType::Schema);
    // The notebook's real id is passed, so that closing the notebook can reach its runs.
    std::ignore
        = schema::spawn_schema_evaluation(*service, open.notebook_id, input, cell::CellMessage::prepare(deleted));
    std::ignore = schema::spawn_schema_evaluation(*service, open.notebook_id, input, cell::CellMessage::prepare(kept));
    ASSERT_EQ(vela_notebook::testing::collect_results(*service, 2).size(), 2U);

    // Deleting receives the service so that it can stop the run of that cell; the run of the
    // remaining cell ends when the notebook is closed.
    workspace.active_notebook().delete_cell(deleted, *service);
    EXPECT_EQ(workspace.active_notebook().cell_order(), (std::vector<tarn_core::uuid::Uuid> { kept }));
    workspace.close_notebook(0, *service);
    // Both runs wait an hour between repetitions: the service is idle at once only when both were stopped.
    EXPECT_TRUE(service->wait_until_idle(std::chrono::minutes(1)));
    EXPECT_TRUE(service->take_results().empty());
}
