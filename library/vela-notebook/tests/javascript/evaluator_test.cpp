#include "vela_notebook/javascript/evaluator.hpp"

#include "support/print_value.hpp"

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/workspace.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace vela_notebook::javascript {
namespace {

    using namespace std::chrono_literals;
    using value::Value;

    cell::CellMessage fresh_message()
    {
        return cell::CellMessage::prepare(tarn_core::uuid::Uuid());
    }

    Result<Value> run(std::string source, value::Dict context = {}, RunLimits const& limits = {})
    {
        cell::JavaScriptInput input { std::move(source), std::move(context) };
        auto message = fresh_message();
        return run_javascript(input, message, limits);
    }

    std::string error_text(Result<Value> const& result)
    {
        return result.is_error() ? result.error().to_string() : "value " + result.value().to_string();
    }

    TEST(JavaScriptEvaluator, YieldsTheCompletionValueOrOutput)
    {
        struct Case {
            char const* source;
            Value expected;
        };
        Case const cases[] = {
            { "1 + 2", Value(3) },
            { "'a' + 'b'", Value("ab") },
            { "const output = 40 + 2;", Value(42) },
            { "let x = 5; x", Value(5) },
            { "y = 1; // the comment keeps the text from ending with a semicolon", Value(1) },
            { "  42  \n\n", Value(42) },
            { "", Value() },
            { "let x = 0; Promise.resolve().then(() => { x = 1 }); x", Value(0) },
            { "[1, 2.5, 's', null, undefined, true]",
                Value(value::List { Value(1), Value(2.5), Value("s"), Value(), Value(), Value(true) }) },
            { "({ b: 1, a: 2 })", Value(value::Dict({ { "a", Value(2) }, { "b", Value(1) } })) },
            { "({ 10: 'x', 9: 'y' })", Value(value::Dict({ { "10", Value("x") }, { "9", Value("y") } })) },
            { "2n ** 64n", Value(0) },
            { "-1n", Value(-1) },
            { "new Map([[1, 'x'], ['k', 2]])", Value(value::Dict({ { "k", Value(2) } })) },
            { "new Uint8Array([1, 2, 3]).subarray(1)", Value(value::Bytes(std::string_view("\x01\x02\x03", 3))) },
            { "({ s: Symbol('k') })", Value(value::Dict({ { "s", Value("Symbol(k)") } })) },
            { "new URL('/b?c', 'https://example.com/a').href", Value("https://example.com/b?c") },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            auto result = run(c.source);
            ASSERT_FALSE(result.is_error()) << result.error().to_string();
            EXPECT_EQ(result.value(), c.expected);
        }
        auto nan = run("NaN");
        ASSERT_FALSE(nan.is_error());
        ASSERT_TRUE(nan.value().is_float());
        EXPECT_TRUE(std::isnan(nan.value().as_float()));
    }

    TEST(JavaScriptEvaluator, ReportsScriptAndConversionErrors)
    {
        struct Case {
            char const* source;
            char const* error;
        };
        Case const cases[] = {
            { "let x = 5;", "ReferenceError: Can't find variable: output (line 2)" },
            { "throw new Error('broken')", "Error: broken (line 1)" },
            { "new Set([1])", "TypeError: object is not a Map" },
            { "new Date(0)", "TypeError: object is not a Map" },
            { "(function () {})", "TypeError: object is not a Map" },
            { "new Float64Array(1)", "TypeError: object is not a Map" },
            { "const u = new Uint8Array(1); ({ a: u, b: u })", "TypeError: ArrayBuffer was already detached" },
            { "const o = {}; o.self = o; o", "TypeError: cyclic object cannot be converted" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            EXPECT_EQ(error_text(run(c.source)), c.error);
        }
    }

    TEST(JavaScriptEvaluator, HandsContextValuesToTheScript)
    {
        struct Case {
            char const* source;
            value::Dict context;
            char const* expected; // the value's text form, or the error's text
        };
        Case const cases[] = {
            { "n * 2", value::Dict({ { "n", Value(4) } }), "8" },
            { "big + 1n", value::Dict({ { "big", Value(std::int64_t { 3000000000 }) } }), "3000000001" },
            { "big + 1", value::Dict({ { "big", Value(std::int64_t { 3000000000 }) } }),
                "TypeError: Invalid mix of BigInt and other type in addition. (line 1)" },
            { "[d.get('a'), d.a, [...d.keys()].join()]",
                value::Dict({ { "d", Value(value::Dict({ { "b", Value(1) }, { "a", Value(2) } })) } }),
                "[2, null, \"a,b\"]" },
            { "d", value::Dict({ { "d", Value(value::Dict({ { "b", Value(1) }, { "a", Value(2) } })) } }),
                "{\"a\": 2, \"b\": 1}" },
            { "[bytes instanceof Uint8Array, bytes.length, bytes[1]]",
                value::Dict({ { "bytes", Value(value::Bytes(std::string_view("\x05\x06", 2))) } }), "[true, 2, 6]" },
            { "typeof console", value::Dict({ { "console", Value(1) } }), "\"number\"" },
            { "let x = 5;", value::Dict({ { "output", Value("given") } }), "\"given\"" },
            { "1", value::Dict({ { "undefined", Value(1) } }), "TypeError" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            auto result = run(c.source, c.context);
            auto const text = result.is_error() ? result.error().to_string() : result.value().to_string();
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
        }
    }

    TEST(JavaScriptEvaluator, ConsumesTheContextAndKeepsNothingBetweenRuns)
    {
        Value const bytes(value::Bytes(std::string_view("\x01", 1)));
        cell::JavaScriptInput input { "bytes[0] = 9; n * 2", value::Dict({ { "n", Value(4) }, { "bytes", bytes } }) };
        auto message = fresh_message();
        auto first = run_javascript(input, message);
        ASSERT_FALSE(first.is_error()) << first.error().to_string();
        EXPECT_EQ(first.value(), Value(8));
        EXPECT_TRUE(input.context.empty());
        EXPECT_EQ(bytes, Value(value::Bytes(std::string_view("\x01", 1)))); // the script changed its own copy

        auto second = run_javascript(input, message);
        EXPECT_EQ(error_text(second), "ReferenceError: Can't find variable: bytes (line 1)");

        EXPECT_FALSE(run("globalThis.kept = 1; 1").is_error());
        EXPECT_EQ(run("typeof kept").value(), Value("undefined"));
    }

    TEST(JavaScriptEvaluator, RecordsTheRunInTheMessage)
    {
        cell::JavaScriptInput input { "1", {} };
        auto message = fresh_message();
        message.resolved_source = "throw 1";
        message.started_at -= 1h; // the elapsed time counts from the message's start
        EXPECT_EQ(error_text(run_javascript(input, message)), "1");
        EXPECT_GE(message.elapsed, 1h);
        EXPECT_FALSE(message.success);

        message = fresh_message();
        message.resolved_source = "6 * 7";
        EXPECT_EQ(run_javascript(input, message).value(), Value(42));
        EXPECT_TRUE(message.success);

        // A conversion failure comes after a successful script.
        input.source = "new Set()";
        message = fresh_message();
        EXPECT_TRUE(run_javascript(input, message).is_error());
        EXPECT_TRUE(message.success);

        // A refused context name ends the run before the script: the message is left as it was.
        input = cell::JavaScriptInput { "1", value::Dict({ { "NaN", Value(1) } }) };
        message = fresh_message();
        message.success = false;
        EXPECT_TRUE(run_javascript(input, message).is_error());
        EXPECT_EQ(message.elapsed, 0ns);
        EXPECT_FALSE(message.success);
    }

    TEST(JavaScriptEvaluator, WritesConsoleMessagesToStandardOutputOnly)
    {
        testing::internal::CaptureStdout();
        auto result = run("console.log('word'); 7");
        auto const printed = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(result.is_error()) << result.error().to_string();
        EXPECT_EQ(result.value(), Value(7));
        EXPECT_EQ(printed, "word\n");
    }

    TEST(JavaScriptEvaluator, StopsRunawayScriptsAndTheProcessLivesOn)
    {
        RunLimits short_time;
        short_time.time_limit = 200ms;
        RunLimits small_memory;
        small_memory.memory_limit = std::size_t { 128 } << 20;
        struct Case {
            char const* source;
            RunLimits const& limits;
            char const* error;
        };
        Case const cases[] = {
            { "while (true) {}", short_time, "the script ran longer than 200 ms and was stopped" },
            // Growth in steps that reach the limit at once: small steps let the engine keep collecting near the
            // limit, and on a busy machine it ran into the time limit first.
            { "const all = []; for (;;) all.push(new Uint8Array(32 << 20).fill(1))", small_memory,
                "the script used more than 128 MiB of memory and was stopped" },
            { "const o = { a: 1 }; o.o = o; o", short_time, "TypeError: cyclic object cannot be converted" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            EXPECT_EQ(error_text(run(c.source, {}, c.limits)), c.error);
            // The next run answers (its error is told if it fails, rather than ending the test program).
            EXPECT_EQ(error_text(run("1 + 1")), error_text(Value(2)));
        }
    }

    // The children of this process that are running on a processor at the moment (state R in /proc): a helper
    // caught in a loop is one, an idle helper waits for its next request and is not.
    std::size_t busy_children()
    {
        std::size_t busy = 0;
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            // pid (name) state ppid ...: the name may hold blanks, so read from its closing parenthesis.
            auto const close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            long parent = 0;
            rest >> state >> parent;
            if (parent == static_cast<long>(::getpid()) && state == 'R')
                ++busy;
        }
        return busy;
    }

    // A script that never ends is stopped when its cell is deleted, run again or its notebook closed: the worker
    // ends, its helper is killed rather than left looping, and the next script runs.
    TEST(JavaScriptEvaluator, ALoopingCellStopsWithItsCellAndLeavesNoHelperBusy)
    {
        enum class Stop : std::uint8_t { DeleteCell, RunAgain, CloseNotebook };
        for (auto const stop : { Stop::DeleteCell, Stop::RunAgain, Stop::CloseNotebook }) {
            SCOPED_TRACE(static_cast<int>(stop));
            cell::EvaluatorRegistry registry;
            cell::register_builtin_evaluators(registry);
            cell::EvaluationService service(std::move(registry));
            workspace::Workspace open;
            auto& notebook = open.active_notebook();
            auto const cell_id
                = notebook.append_cell(cell::Cell { cell::JavaScriptInput { "while (true) {}", {} }, 0 });
            notebook.execute_cell(cell_id, service);
            // The worker has handed the script to a helper once a child runs it and stays busy; a helper that answered
            // an earlier run is busy for a while too as it makes its next run's context, so only a child seen busy
            // throughout counts.
            int steady = 0;
            for (int wait = 0; wait < 500 && steady < 20; ++wait) {
                steady = busy_children() == 1 ? steady + 1 : 0;
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_EQ(steady, 20) << "no helper runs the looping script";

            switch (stop) {
            case Stop::DeleteCell:
                notebook.delete_cell(cell_id, service);
                break;
            case Stop::RunAgain:
                notebook.set_cell_source(cell_id, "20 + 1", service);
                notebook.execute_cell(cell_id, service);
                break;
            case Stop::CloseNotebook:
                open.close_notebook(0, service);
                break;
            }
            ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(10)));
            EXPECT_EQ(service.running_count(), 0U);
            // A helper that answered may still be making its next run's context for a moment; one left looping
            // stays busy however long the wait.
            for (int wait = 0; wait < 1000 && busy_children() != 0; ++wait)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(busy_children(), 0U) << "a helper goes on looping";
            auto const results = service.take_results();
            if (stop == Stop::RunAgain) {
                ASSERT_EQ(results.size(), 1U) << "only the second run answers";
                EXPECT_EQ(*results.front().output.value(), Value(21));
            } else {
                EXPECT_TRUE(results.empty());
            }
            // The next run answers (its error is told if it fails, rather than ending the test program).
            EXPECT_EQ(error_text(run("1 + 1")), error_text(Value(2)));
        }
    }

    TEST(JavaScriptEvaluator, GivesTheDispatcherAnOutput)
    {
        cell::CellInput input = cell::JavaScriptInput { "[1, 2]", {} };
        auto message = fresh_message();
        auto const output = evaluate_javascript_cell(input, message);
        ASSERT_FALSE(output.is_error());
        EXPECT_EQ(*output.value(), Value(value::List { Value(1), Value(2) }));

        input = cell::JavaScriptInput { "nope", {} };
        auto const failed = evaluate_javascript_cell(input, message);
        ASSERT_TRUE(failed.is_error());
        EXPECT_EQ(*failed.error_text(), "ReferenceError: Can't find variable: nope (line 1)");
        EXPECT_EQ(failed.media_type, media::MediaType::Error);
    }

} // namespace
} // namespace vela_notebook::javascript
