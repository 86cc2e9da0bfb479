/*
 * Runs small scripts through HelperPool, which executes them in a helper process, and checks the
 * value, error, console output and `ran` flag that come back. script_run packs a script and its
 * limits into an IsolatedRun, pool.run carries it out, and the answer is compared with fixed
 * expectations or with the same script evaluated in this process. Several tests follow a stopped
 * or disturbed run with a plain one on the same pool, since a pool has to stay usable afterwards.
 * One test puts shell scripts in the helper's place to produce chosen exit codes and signals, and
 * the last checks the byte form of a request without any process.
 */
#include "project_paths.hpp"
#include "wire.hpp"

#include <platform/javascript/helper_pool.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <test_support/temporary_folder.hpp>

#include <chrono>
#include <cmath>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::javascript {
namespace {

    using namespace std::chrono_literals;

    // The defaults are meant to stay out of a test's way: 30 s, 1 << 30 bytes (1024 MiB) and a
    // stop token without a source, which can never ask for a stop. The 1024 MiB also shows up in
    // an expected message of TellsHowAHelperEndedWithoutAnAnswer, so changing the default means
    // changing that text.
    IsolatedRun script_run(std::string code, std::vector<Entry> globals = {},
        std::chrono::milliseconds time_limit = 30s, std::size_t memory_limit = std::size_t { 1 } << 30,
        std::stop_token stop = {})
    {
        IsolatedRun run;
        run.code = std::move(code);
        run.globals = std::move(globals);
        run.time_limit = time_limit;
        run.memory_limit = memory_limit;
        run.stop = std::move(stop);
        return run;
    }

    // The wire form of a value; NaN is unequal to itself, so values are compared through it.
    std::string wire_form(ScriptValue const& value)
    {
        // Only the value is filled in; the other fields keep their defaults on both sides of a
        // comparison, so two encoded strings can differ only through the value.
        wire::Answer answer;
        answer.evaluation.value = value;
        return wire::encode_answer(answer);
    }

    // What the same script gives in a context of this process.
    Result<ScriptValue> in_process(std::string const& code, std::vector<Entry> const& globals)
    {
        // A fresh context for each call keeps one script's globals and changes away from the next
        // script's expected result.
        auto context = Context::create();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // can't be used in a function that returns one.
        EXPECT_FALSE(context.is_error());
        for (auto const& global : globals)
            EXPECT_FALSE(context.value().define_global(global.key, global.value).is_error());
        return context.value().evaluate(code).value;
    }

    TEST(ScriptHelperPool, GivesWhatTheScriptGivesInThisProcess)
    {
        HelperPool pool(JAVASCRIPT_HELPER_PATH);
        // The globals cover values that are easy to lose on the way: an integer beside a fraction,
        // negative zero, a negative BigInt, bytes that include 0 and 255, and null beside
        // undefined as map values.
        std::vector<Entry> const globals = {
            { "numbers", Array { { std::int32_t { 1 }, 2.5, -0.0, BigInt { -7 } } } },
            { "record", Object { { { "name", std::string("Ada") }, { "raw", Bytes { { 0, 255, 7 } } } } } },
            { "table", Map { { { "k", nullptr }, { "u", Undefined {} } } } },
        };
        char const* const scripts[] = {
            "[numbers, record.name, record.raw, table]",
            "({ nan: NaN, inf: -Infinity, zero: -0, big: 2n ** 63n, symbol: Symbol('s'), none: undefined })",
            "'x\\ud800y' + '\\u00e9'",
            "new Map([['a', [1, [2, [3]]]], ['b', new Uint8Array([9])]])",
            "throw new RangeError('too far')",
            "({}).missing.property",
            "(() => { const cycle = {}; cycle.self = cycle; return cycle; })()",
            "syntax error here",
        };
        for (auto const* script : scripts) {
            SCOPED_TRACE(script);
            auto const isolated = pool.run(script_run(script, globals));
            EXPECT_TRUE(isolated.ran);
            auto const expected = in_process(script, globals);
            // This has to stop the test on a mismatch, since the lines below read error() or
            // value() from both results according to the expected one alone.
            ASSERT_EQ(isolated.evaluation.value.is_error(), expected.is_error());
            if (expected.is_error()) {
                EXPECT_EQ(isolated.evaluation.value.error().display(), expected.error().display());
                EXPECT_EQ(isolated.evaluation.value.error().kind, expected.error().kind);
                continue;
            }
            EXPECT_EQ(wire_form(isolated.evaluation.value.value()), wire_form(expected.value()));
        }
    }

    TEST(ScriptHelperPool, ReportsAGlobalTheEngineRefusesWithoutRunning)
    {
        HelperPool pool(JAVASCRIPT_HELPER_PATH);
        // `undefined` is a property of the global object that can be neither written nor
        // reconfigured, so defining it raises a TypeError. The script itself is just "1" and would
        // succeed, which leaves the global as the only source of the error.
        auto const refused = pool.run(script_run("1", { { "undefined", std::int32_t { 1 } } }));
        EXPECT_FALSE(refused.ran);
        ASSERT_TRUE(refused.evaluation.value.is_error());
        EXPECT_EQ(refused.evaluation.value.error().name, "TypeError");
    }

    TEST(ScriptHelperPool, StopsAScriptPastItsLimitsWithoutHarmToThisProcess)
    {
        HelperPool pool(JAVASCRIPT_HELPER_PATH);
        std::stop_source cancel;
        // The 300 ms count from here, before the table is built, so the case that uses this token
        // has to stay first to be cancelled while it runs. The thread is declared after `cancel`
        // and a jthread joins when destroyed, so the reference it captured stays valid until it
        // has finished.
        std::jthread const canceller([&cancel] {
            std::this_thread::sleep_for(300ms);
            cancel.request_stop();
        });
        // Stopped before any run is made from it, so the pool meets a token that already asks for
        // a stop.
        std::stop_source cancelled_before;
        cancelled_before.request_stop();

        struct Case {
            char const* name;
            IsolatedRun run;
            ErrorKind kind;
            char const* message;
        };
        // The cancellation cases get a time limit of 1 h so that only the token can end them. In
        // the memory cases std::size_t { 256 } << 20 is 256 MiB: the single array asks for 2 ** 31
        // bytes, eight times as much, while the kept arrays take 48 MiB each, so five come to 240
        // MiB and the sixth, at 288 MiB, passes the limit.
        Case const cases[] = {
            { "cancelled while running",
                script_run("while (true) {}", {}, 1h, std::size_t { 1 } << 30, cancel.get_token()),
                ErrorKind::Cancelled, "the script was cancelled" },
            { "cancelled before", script_run("1", {}, 1h, std::size_t { 1 } << 30, cancelled_before.get_token()),
                ErrorKind::Cancelled, "the script was cancelled" },
            { "time limit", script_run("while (true) {}", {}, 200ms), ErrorKind::TimeLimit,
                "the script ran longer than 200 ms and was stopped" },
            // One native call that touches 2 GiB at once: the limit holds for the allocation itself.
            { "one huge typed array",
                script_run("new Uint8Array(2 ** 31).fill(1).length", {}, 30s, std::size_t { 256 } << 20),
                ErrorKind::MemoryLimit, "the script used more than 256 MiB of memory and was stopped" },
            // Growth in steps that each stay below the limit.
            { "typed arrays kept one after another",
                script_run("const all = []; for (;;) all.push(new Uint8Array(48 << 20).fill(1))", {}, 30s,
                    std::size_t { 256 } << 20),
                ErrorKind::MemoryLimit, "the script used more than 256 MiB of memory and was stopped" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const stopped = pool.run(c.run);
            ASSERT_TRUE(stopped.evaluation.value.is_error());
            EXPECT_EQ(stopped.evaluation.value.error().kind, c.kind);
            EXPECT_EQ(stopped.evaluation.value.error().message, c.message);
            // A stopped script never counts as completed, whichever of the limits or tokens ended
            // it.
            EXPECT_FALSE(stopped.evaluation.completed);
            // The pool serves the next run as usual.
            auto const next = pool.run(script_run("6 * 7"));
            // The streamed text is evaluated only when the assertion fails, so error() isn't
            // called on a result that holds a value.
            ASSERT_FALSE(next.evaluation.value.is_error()) << next.evaluation.value.error().display();
            EXPECT_EQ(next.evaluation.value.value(), ScriptValue(std::int32_t { 42 }));
        }
    }

    TEST(ScriptHelperPool, HandsConsoleMessagesToTheSinkInOrder)
    {
        HelperPool pool(JAVASCRIPT_HELPER_PATH);
        std::vector<std::pair<ConsoleLevel, std::string>> messages;
        auto run = script_run("console.log('one', 2); console.error({ a: 1 }); console.warn('three'); 4");
        // The sink gets a view of the text, and emplace_back builds a string of its own from it,
        // so nothing refers to the view once the call returns. `messages` is captured by reference
        // and has to outlive the run.
        run.console = [&messages](ConsoleLevel level, std::string_view text) { messages.emplace_back(level, text); };
        auto const result = pool.run(run);
        ASSERT_FALSE(result.evaluation.value.is_error()) << result.evaluation.value.error().display();
        // Arguments of one console call are joined by a space and an object appears as JSON, hence
        // "one 2" and {"a":1}. The extra parentheses keep the macro from splitting the braced list
        // at its commas.
        EXPECT_EQ(messages,
            (std::vector<std::pair<ConsoleLevel, std::string>> { { ConsoleLevel::Log, "one 2" },
                { ConsoleLevel::Error, "{\"a\":1}" }, { ConsoleLevel::Warn, "three" } }));
    }

    // The answer leaves once the script has ended; jobs it queued that never end do not hold it back, and the run
    // right after goes through although the helper ends itself while that run waits for it.
    TEST(ScriptHelperPool, AnswersBeforeTheQueuedJobsAndServesTheNextRun)
    {
        HelperPool pool(JAVASCRIPT_HELPER_PATH);
        struct Case {
            char const* code;
            ScriptValue expected;
        };
        // The first two scripts queue a new job from each job, so the queue never runs empty; the
        // third queues a single job that never returns. The last one's job does end, but x is read
        // before it runs, so the answer is 0 and not 1.
        Case const cases[] = {
            { "(async function f() { for (;;) await null })(); 4", std::int32_t { 4 } },
            { "(function f() { Promise.resolve().then(f) })(); 'chain'", std::string("chain") },
            { "Promise.resolve().then(() => { for (;;) {} }); 5", std::int32_t { 5 } },
            { "let x = 0; Promise.resolve().then(() => { x = 1 }); x", std::int32_t { 0 } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            // A long time limit: only the helper's allowance for queued jobs stops them.
            auto const first = pool.run(script_run(c.code, {}, 1h));
            ASSERT_FALSE(first.evaluation.value.is_error()) << first.evaluation.value.error().display();
            EXPECT_EQ(first.evaluation.value.value(), c.expected);
            // Three runs in a row, so that the pool is tried beyond the one run that directly
            // follows the endless jobs.
            for (int run = 0; run < 3; ++run) {
                auto const next = pool.run(script_run("6 * 7", {}, 1h));
                ASSERT_FALSE(next.evaluation.value.is_error()) << next.evaluation.value.error().display();
                EXPECT_EQ(next.evaluation.value.value(), ScriptValue(std::int32_t { 42 }));
            }
        }
    }

    // One run's changes to its globals and built-in objects are gone in the helper's next run.
    TEST(ScriptHelperPool, NextRunSeesNoneOfTheLastRunsChanges)
    {
        HelperPool pool(JAVASCRIPT_HELPER_PATH);
        // `change` and `probe` go out as two separate runs on one pool; `expected` is what the
        // probe gives when nothing of the change is left.
        struct Case {
            char const* change;
            char const* probe;
            ScriptValue expected;
        };
        // typeof gives "undefined" for a name that was never declared instead of throwing, so the
        // first probe can return a value. The closing 0 makes each change script end in a plain
        // number; without it the last one would end in the function it assigned.
        Case const cases[] = {
            { "globalThis.kept = 1; var declared = 2; 0", "typeof kept + ' ' + typeof declared",
                std::string("undefined undefined") },
            { "Object.prototype.tainted = 1; 0", "({}).tainted === undefined", true },
            { "JSON.stringify = () => 'x'; 0", "JSON.stringify([1])", std::string("[1]") },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.change);
            auto const changed = pool.run(script_run(c.change));
            ASSERT_FALSE(changed.evaluation.value.is_error()) << changed.evaluation.value.error().display();
            auto const probed = pool.run(script_run(c.probe));
            ASSERT_FALSE(probed.evaluation.value.is_error()) << probed.evaluation.value.error().display();
            EXPECT_EQ(probed.evaluation.value.value(), c.expected);
        }
        // A script stopped at its time limit leaves the helper able to serve the next run.
        auto const stopped = pool.run(script_run("while (true) {}", {}, 100ms));
        ASSERT_TRUE(stopped.evaluation.value.is_error());
        EXPECT_EQ(stopped.evaluation.value.error().kind, ErrorKind::TimeLimit);
        auto const next = pool.run(script_run("6 * 7"));
        ASSERT_FALSE(next.evaluation.value.is_error()) << next.evaluation.value.error().display();
        EXPECT_EQ(next.evaluation.value.value(), ScriptValue(std::int32_t { 42 }));
    }

    // How a helper ended is told as it was: only the helper's own exit code makes a run's end its memory limit; a
    // helper that ended by a signal is named as such.
    TEST(ScriptHelperPool, TellsHowAHelperEndedWithoutAnAnswer)
    {
        // Holds the shell scripts that act as helpers, and is declared outside the loop so that
        // they exist as long as the pools that start them.
        test_support::TemporaryFolder const folder;
        // `body` is the single shell command the helper consists of, and `ran` tells whether the
        // script counts as started.
        struct Case {
            char const* name;
            char const* body;
            bool ran;
            ErrorKind kind;
            char const* message;
        };
        // In these commands $$ is the shell's own process id, so the signal hits the helper
        // itself. Exit codes 5, 3 and 6 each have their own meaning to the pool, while 9 has none
        // and is reported by number. `ran` is false just for 3 and 6, where the script was never
        // begun.
        Case const cases[] = {
            { "aborted", "kill -ABRT $$", true, ErrorKind::Engine,
                "the script helper ended by signal SIGABRT before it answered" },
            { "segmentation fault", "kill -SEGV $$", true, ErrorKind::Engine,
                "the script helper ended by signal SIGSEGV before it answered" },
            { "killed", "kill -KILL $$", true, ErrorKind::Engine,
                "the script helper ended by signal SIGKILL before it answered" },
            { "memory limit", "exit 5", true, ErrorKind::MemoryLimit,
                "the script used more than 1024 MiB of memory and was stopped" },
            { "no engine", "exit 3", false, ErrorKind::Engine, "the script helper could not start its engine" },
            { "unknown exit code", "exit 9", true, ErrorKind::Engine,
                "the script helper ended with exit code 9 before it answered" },
            // Ended between runs, every time: the run is tried on a second helper once, and never started.
            { "ended between runs", "exit 6", false, ErrorKind::Engine,
                "the script helper ended before it read the run" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // The case name becomes part of the file name, spaces included, as in
            // "helper-segmentation fault", so the pool also has to start a path that contains a
            // space.
            auto const helper
                = folder.write(std::string("helper-") + c.name, std::string("#!/bin/sh\n") + c.body + "\n");
            // Without the owner's execute bit the script couldn't be started, and the case would
            // test a failed start instead of the ending it describes.
            ASSERT_EQ(chmod(helper.c_str(), 0700), 0);
            HelperPool pool(helper);
            auto const ended = pool.run(script_run("1 + 1"));
            ASSERT_TRUE(ended.evaluation.value.is_error());
            EXPECT_EQ(ended.ran, c.ran);
            EXPECT_EQ(ended.evaluation.value.error().kind, c.kind);
            EXPECT_EQ(ended.evaluation.value.error().message, c.message);
        }
    }

    TEST(ScriptHelperWire, RefusesEveryTruncatedOrExtendedForm)
    {
        // Strings, a map, bytes and a symbol are nested in one array, so that the cuts below fall
        // inside many kinds of value and not just between the request's fields.
        wire::Request const request { "globalThis.x",
            { { "x", Array { { std::string("a"), Map { { { "k", Bytes { { 1, 2 } } } } }, Symbol { "s" } } } } }, 5s,
            1024 };
        auto const bytes = wire::encode_request(request);
        auto const decoded = wire::decode_request(bytes);
        // Stops the test here on failure, because the following lines dereference the optional.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->code, request.code);
        EXPECT_EQ(decoded->globals, request.globals);
        EXPECT_EQ(decoded->time_limit, request.time_limit);
        EXPECT_EQ(decoded->memory_limit, request.memory_limit);
        // Tries each proper prefix, from no bytes up to all but the last; the full length is left
        // out because it is the valid form.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(size);
            EXPECT_FALSE(wire::decode_request(std::string_view(bytes).substr(0, size)).has_value());
        }
        // '\0' is a single char, so this appends one zero byte; the string literal "\0" would
        // append nothing. Bytes left over after a complete request make it invalid.
        EXPECT_FALSE(wire::decode_request(bytes + '\0').has_value());

        // A count far beyond the bytes that follow is refused before anything is reserved for it.
        std::string huge_count = bytes.substr(0, 8 + request.code.size());
        huge_count.append(8, '\xff');
        EXPECT_FALSE(wire::decode_request(huge_count).has_value());
    }

} // namespace
} // namespace platform::javascript
