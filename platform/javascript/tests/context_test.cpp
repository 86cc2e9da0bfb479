/*
 * Exercises the script context from outside: scripts go in as text, and the tests compare the
 * exported value, the error's display text, the error kind or the console messages. Small helpers
 * run a script in a context of its own, while tests that define globals, pass a hand-over callback
 * or evaluate twice create the context themselves. Many tests walk a table of cases and trace the
 * script text, so that a failure names its case. Several depend on wall time, so their limits and
 * waits are part of what they check.
 */
#include <platform/javascript/context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::javascript {
namespace {

    using namespace std::chrono_literals;

    // Creates a context for this one script and destroys it on return, so the evaluation must
    // stand on its own afterwards. The options are taken by value, which lets a caller use the
    // same set again.
    Evaluation evaluate(std::string_view code, ContextOptions options = {})
    {
        auto context = Context::create(std::move(options));
        EXPECT_FALSE(context.is_error()) << context.error().display();
        return context.value().evaluate(code);
    }

    // Records a failure when the script gives an error, then returns a default value so that the
    // calling test can go on to its next case.
    ScriptValue value_of(std::string_view code)
    {
        auto evaluation = evaluate(code);
        EXPECT_FALSE(evaluation.value.is_error()) << evaluation.value.error().display();
        return evaluation.value.is_error() ? ScriptValue() : evaluation.value.release_value();
    }

    // The reverse of value_of: a script that succeeds is the failure here, and "no error" then
    // shows up in the caller's comparison.
    std::string error_of(std::string_view code, ContextOptions options = {})
    {
        auto evaluation = evaluate(code, std::move(options));
        EXPECT_TRUE(evaluation.value.is_error());
        return evaluation.value.is_error() ? evaluation.value.error().display() : std::string("no error");
    }

    // Pins down which exported form each kind of script value takes, with the limits of the
    // integer forms, the order of keys and what is left out.
    TEST(ScriptContext, ExportsValuesInTheEnginesForms)
    {
        struct Case {
            char const* code;
            ScriptValue expected;
        };
        // Numbers stay Integer within 32 bits: 2147483648 is one past the largest and becomes a
        // double. BigInts keep their low 64 bits, so 2n ** 64n gives 0 and 2n ** 63n gives the
        // smallest signed value. Lone surrogates turn into escape text, array holes into
        // Undefined, and a subarray exports its whole buffer. Integer keys come first in rising
        // order, then strings as inserted, then symbols. The Map loses the entry whose key is a
        // number. The smallest integers are written as a subtraction because their positive digits
        // do not fit the type before the minus applies.
        Case const cases[] = {
            { "", Undefined {} },
            { "null", nullptr },
            { "1 + 2", std::int32_t { 3 } },
            { "-2147483648", std::int32_t { -2147483647 - 1 } },
            { "2147483648", 2147483648.0 },
            { "2.5", 2.5 },
            { "-0", -0.0 },
            { "2n ** 64n", BigInt { 0 } },
            { "-1n", BigInt { -1 } },
            { "2n ** 63n", BigInt { -9223372036854775807 - 1 } },
            { "'a' + 'b'", std::string("ab") },
            { "'\\u00e9\\ud83d\\ude00'", std::string("\xC3\xA9\xF0\x9F\x98\x80") },
            { "'x\\ud800y\\udfffz'", std::string("x\\ud800y\\udfffz") },
            { "Symbol('k')", Symbol { "k" } },
            { "Symbol()", Symbol {} },
            { "[1, , 'a']", Array { { std::int32_t { 1 }, Undefined {}, std::string("a") } } },
            { "new Uint8Array([1, 2, 3]).subarray(1)", Bytes { { 1, 2, 3 } } },
            { "({ b: 1, a: 2, 10: 'x', 9: 'y', [Symbol('s')]: true })",
                Object { { { "9", std::string("y") }, { "10", std::string("x") }, { "b", std::int32_t { 1 } },
                    { "a", std::int32_t { 2 } }, { "Symbol(s)", true } } } },
            { "new Map([[1, 'x'], ['k', 2]])", Map { { { "k", std::int32_t { 2 } } } } },
            { "const o = {}; Object.defineProperty(o, 'hidden', { value: 1, enumerable: false }); o",
                Object { { { "hidden", std::int32_t { 1 } } } } },
            { "class Point { constructor() { this.x = 1 } }; new Point()", Object { { { "x", std::int32_t { 1 } } } } },
            { "const a = []; a.push(a); a", Array { { Array {} } } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            EXPECT_EQ(value_of(c.code), c.expected);
        }
    }

    // Objects outside the supported forms must give an error rather than an empty or partial
    // value.
    TEST(ScriptContext, RejectsObjectsWithoutAConversion)
    {
        struct Case {
            char const* code;
            char const* error;
        };
        // The first seven share one message, whatever the object is. In the eighth, `a` and `b`
        // are the same array, and converting `a` detaches the buffer that `b` still needs. A cycle
        // through an object or a Map is an error, even with an array in between, unlike the array
        // that holds only itself in the test above. The loop nests 100000 objects to pass the
        // depth bound. An exception from a getter comes through as itself, with its line.
        Case const cases[] = {
            { "new Set([1])", "TypeError: object is not a Map" },
            { "new Date(0)", "TypeError: object is not a Map" },
            { "(() => 1)", "TypeError: object is not a Map" },
            { "new Float64Array(2)", "TypeError: object is not a Map" },
            { "new Error('x')", "TypeError: object is not a Map" },
            { "Promise.resolve(1)", "TypeError: object is not a Map" },
            { "/x/", "TypeError: object is not a Map" },
            { "const u = new Uint8Array(2); ({ a: u, b: u })", "TypeError: ArrayBuffer was already detached" },
            { "const o = { n: 1 }; o.self = o; o", "TypeError: cyclic object cannot be converted" },
            { "const m = new Map(); m.set('m', m); m", "TypeError: cyclic object cannot be converted" },
            { "const o = { list: [] }; o.list.push(o); o", "TypeError: cyclic object cannot be converted" },
            { "let o = {}; for (let i = 0; i < 100000; i++) o = { o }; o",
                "TypeError: object is nested too deeply to be converted" },
            { "({ get bad() { throw new RangeError('no') } })", "RangeError: no (line 1)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            EXPECT_EQ(error_of(c.code), c.error);
        }
    }

    TEST(ScriptContext, ExportEmptiesArraysAndDetachesBuffers)
    {
        // The second reference sees what the first conversion left behind.
        EXPECT_EQ(value_of("const a = [1, 2]; [a, a]"),
            (Array { { Array { { std::int32_t { 1 }, std::int32_t { 2 } } }, Array {} } }));
        // The script still refers to the buffer through `keep`, and the exported bytes are
        // complete all the same.
        EXPECT_EQ(value_of("const b = new Uint8Array([7]); const keep = [b]; b"), (Bytes { { 7 } }));
    }

    TEST(ScriptContext, ReportsScriptErrorsWithTheirLine)
    {
        struct Case {
            char const* code;
            char const* error;
        };
        Case const cases[] = {
            { "let x = 5;\noutput", "ReferenceError: Can't find variable: output (line 2)" },
            { "1 +", "SyntaxError: Unexpected end of script (line 1)" },
            { "throw 42", "42" },
            { "\n\nnull.x", "TypeError: null is not an object (evaluating 'null.x') (line 3)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            auto evaluation = evaluate(c.code);
            EXPECT_FALSE(evaluation.completed);
            // Must stop the test, since the next line reads an error that would not exist.
            ASSERT_TRUE(evaluation.value.is_error());
            EXPECT_EQ(evaluation.value.error().display(), c.error);
        }
    }

    // Sends values the other way, from C++ trees into the script, and lets the script itself
    // report what it sees.
    TEST(ScriptContext, DefinesGlobalsFromTrees)
    {
        auto context = Context::create();
        ASSERT_FALSE(context.is_error());
        struct Definition {
            char const* name;
            ScriptValue value;
        };
        // 3000000000 does not fit 32 bits, and the script adds 1n to it, which throws unless the
        // global is a BigInt. The text is two UTF-8 bytes but one character to the script.
        Definition const definitions[] = {
            { "small", std::int32_t { 5 } },
            { "big", BigInt { 3000000000 } },
            { "dict", Map { { { "a", std::int32_t { 2 } }, { "b", std::int32_t { 1 } } } } },
            { "bytes", Bytes { { 1, 2, 3 } } },
            { "list", Array { { std::string("s"), nullptr, 1.5 } } },
            { "text", std::string("\xC3\xA9") },
        };
        for (auto const& definition : definitions) {
            SCOPED_TRACE(definition.name);
            // All definitions go into the same context before its single evaluation.
            auto defined = context.value().define_global(definition.name, definition.value);
            EXPECT_FALSE(defined.is_error()) << defined.error().display();
        }
        // Each && chain gives its last operand only when the checks before it hold. `dict`
        // therefore yields "a,b" if it is a Map with the right entries and no plain property `a`,
        // and false otherwise. `list` yields 3 for its three elements, and `text.length` is 1.
        auto evaluation = context.value().evaluate(R"([
            small + 1,
            big + 1n,
            dict instanceof Map && dict.get('a') === 2 && dict.a === undefined && [...dict.keys()].join(),
            bytes instanceof Uint8Array && bytes.length,
            Array.isArray(list) && list.length,
            text.length,
            Object.getOwnPropertyDescriptor(globalThis, 'small').enumerable,
        ])");
        ASSERT_FALSE(evaluation.value.is_error()) << evaluation.value.error().display();
        EXPECT_EQ(evaluation.value.value(),
            (Array { { std::int32_t { 6 }, BigInt { 3000000001 }, std::string("a,b"), std::int32_t { 3 },
                std::int32_t { 3 }, std::int32_t { 1 }, true } }));
    }

    // These three are read-only properties of the global object, so defining them has to come back
    // as a TypeError and not pass silently.
    TEST(ScriptContext, RefusesGlobalsTheEngineKeepsFixed)
    {
        for (auto const* name : { "undefined", "NaN", "Infinity" }) {
            SCOPED_TRACE(name);
            auto context = Context::create();
            ASSERT_FALSE(context.is_error());
            auto defined = context.value().define_global(name, std::int32_t { 1 });
            ASSERT_TRUE(defined.is_error());
            EXPECT_EQ(defined.error().name, "TypeError");
        }
    }

    // Without a hand-over callback, nothing a queued job does may show in the result or on the
    // console.
    TEST(ScriptContext, NeverRunsQueuedJobs)
    {
        std::vector<std::string> messages;
        ContextOptions options;
        // Far beyond what these scripts take even on a busy machine (the limit is wall time); the jobs have a bound
        // of their own.
        options.time_limit = 10s;
        // Captures the vector by reference. The options are copied for each evaluation, and all
        // copies of this sink still write to the one list.
        options.console = [&](ConsoleLevel, std::string_view message) { messages.emplace_back(message); };
        struct Case {
            char const* code;
            ScriptValue expected;
        };
        // In the first two cases the job would turn 0 into 1, so the expected 0 shows that the
        // value was taken before it. The last two queue a new job from every job and would never
        // return if the queue had to drain.
        Case const cases[] = {
            { "let x = 0; Promise.resolve().then(() => { x = 1 }); x", std::int32_t { 0 } },
            { "const o = { v: 0 }; Promise.resolve().then(() => { o.v = 1; console.log('ran') }); o",
                Object { { { "v", std::int32_t { 0 } } } } },
            // Endless chains of jobs are cut off rather than run after the script.
            { "(function f() { Promise.resolve().then(f) })(); 3", std::int32_t { 3 } },
            { "(async function f() { for (;;) await null })(); 4", std::int32_t { 4 } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            auto evaluation = evaluate(c.code, options);
            ASSERT_FALSE(evaluation.value.is_error()) << evaluation.value.error().display();
            EXPECT_EQ(evaluation.value.value(), c.expected);
        }
        // The second script's job logs 'ran', so a single message here would mean that its output
        // reached the sink.
        EXPECT_TRUE(messages.empty());
    }

    // With a sink for the script's end, the evaluation is handed over before any queued job runs, once, for scripts
    // that end, throw or fail to parse alike; the jobs then run to their end, unseen.
    TEST(ScriptContext, HandsTheEvaluationOverBeforeTheQueuedJobs)
    {
        using Clock = std::chrono::steady_clock;
        // Collects what the jobs log; every script that parses queues one that writes 'job'.
        std::vector<std::string> messages;
        ContextOptions options;
        options.console = [&](ConsoleLevel, std::string_view message) { messages.emplace_back(message); };
        struct Case {
            char const* code;
            char const* expected; // the number the script gives, or its error's display
            bool completed;
            bool queues_the_job;
        };
        // Each script queues a job that holds the thread for 300 ms of wall time.
        std::string const job = "Promise.resolve().then(() => { console.log('job'); const end = Date.now() + 300; "
                                "while (Date.now() < end) {} }); ";
        Case const cases[] = {
            { "6 * 7", "42", true, true },
            { "throw new TypeError('no')", "TypeError: no (line 1)", false, true },
            { "(", "SyntaxError: Unexpected end of script (line 1)", false, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            auto context = Context::create(options);
            ASSERT_FALSE(context.is_error());
            int handed = 0;
            std::string seen;
            bool completed = false;
            Clock::time_point handed_at;
            // Called while evaluate is still running. It notes the time and copies what it needs
            // out of the evaluation, and the counter would expose a second call.
            auto const evaluation = context.value().evaluate(job + c.code, [&](Evaluation& ended) {
                ++handed;
                handed_at = Clock::now();
                completed = ended.completed;
                // get_if gives null for anything but a 32-bit integer, and such a value would show
                // as "?" instead of matching by chance.
                auto const* number = ended.value.is_error() ? nullptr : ended.value.value().get_if<std::int32_t>();
                seen = number ? std::to_string(*number) : ended.value.is_error() ? ended.value.error().display() : "?";
            });
            auto const returned_at = Clock::now();
            EXPECT_EQ(handed, 1);
            EXPECT_EQ(seen, c.expected);
            EXPECT_EQ(completed, c.completed);
            // The job ran after the hand-over, not before it, and was not cut short.
            if (c.queues_the_job) {
                // The job spins until 300 ms have passed on Date.now, while this difference comes
                // from the steady clock. The bound of 290 ms leaves 10 ms for the two to disagree.
                // A job run before the hand-over, or cut short, would leave a gap far below it.
                EXPECT_GE(returned_at - handed_at, 290ms);
            }
            EXPECT_EQ(evaluation.completed, c.completed);
        }
        // The jobs ran and logged, yet their messages must not arrive at the sink.
        EXPECT_TRUE(messages.empty());
    }

    // Runs scripts that never end by themselves, or that ask for too much memory, and checks which
    // limit stopped each one.
    TEST(ScriptContext, StopsRunawayScriptsAndLivesOn)
    {
        // A short time limit for the endless loop; a long one for the allocations, which the memory limit stops.
        ContextOptions timed;
        timed.time_limit = 200ms;
        ContextOptions bounded;
        // 128 shifted by 20 bits is 134217728 bytes, the 128 MiB that the expected message names.
        bounded.memory_limit = std::size_t { 128 } << 20;
        // The engine collects as the heap nears the limit, and on a busy machine the default 30 s ran out first.
        bounded.time_limit = std::chrono::minutes(2);
        struct Case {
            char const* code;
            // A reference, so `timed` and `bounded` have to stay alive and unchanged while the
            // table is in use.
            ContextOptions const& options;
            ErrorKind kind;
            char const* error;
        };
        Case const cases[] = {
            { "while (true) {}", timed, ErrorKind::TimeLimit, "the script ran longer than 200 ms and was stopped" },
            { "const a = []; for (;;) a.push({})", bounded, ErrorKind::MemoryLimit,
                "the script used more than 128 MiB of memory and was stopped" },
            { "new Array(1e9).fill(0)", bounded, ErrorKind::MemoryLimit,
                "the script used more than 128 MiB of memory and was stopped" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            auto evaluation = evaluate(c.code, c.options);
            EXPECT_FALSE(evaluation.completed);
            ASSERT_TRUE(evaluation.value.is_error());
            // The kind is checked besides the text, since it is what tells a time stop from a
            // memory stop without reading the message.
            EXPECT_EQ(evaluation.value.error().kind, c.kind);
            EXPECT_EQ(evaluation.value.error().display(), c.error);
            // The engine is usable after the stop.
            EXPECT_EQ(value_of("6 * 7"), ScriptValue(std::int32_t { 42 }));
        }
    }

    // Runs whose queued jobs start one after another, and loops stopped by short limits, on several threads at once:
    // each run's time-limit alarms come one at a time, since two landing together end the process.
    TEST(ScriptContext, ManyShortRunsOnSeveralThreadsEachStopTheirJobsAndLoops)
    {
        // The ample limit never matters to the scripts that end at once, so only the bound on jobs
        // can stop what they queue. With 2 ms, the last case is stopped in its own loop while a
        // job is still waiting.
        ContextOptions ample;
        ample.time_limit = 10s;
        ContextOptions short_limit;
        short_limit.time_limit = 2ms;
        struct Case {
            char const* code;
            ContextOptions const& options;
            char const* error; // empty: the run gives 1
        };
        Case const cases[] = {
            { "(function f() { Promise.resolve().then(f) })(); 1", ample, "" },
            { "(async function f() { for (;;) await null })(); 1", ample, "" },
            { "Promise.resolve().then(() => { for (;;) {} }); 1", ample, "" },
            { "(function f() { Promise.resolve().then(f) })(); for (;;) {}", short_limit,
                "the script ran longer than 2 ms and was stopped" },
        };
        // 8 threads with 12 rounds of 4 cases make 384 runs, enough for alarms of different runs
        // to fall close together.
        constexpr int threads = 8;
        constexpr int rounds = 12;
        // Sized before any thread starts, and each worker appends only to its own element, so no
        // lock is needed.
        std::vector<std::vector<std::string>> faults(threads);
        std::vector<std::thread> workers;
        for (int thread = 0; thread < threads; ++thread) {
            // The index is captured by value because the loop goes on changing its variable while
            // the worker runs. The rest is shared by reference and outlives the threads, which are
            // joined below.
            workers.emplace_back([&, thread] {
                for (int round = 0; round < rounds; ++round) {
                    for (auto const& c : cases) {
                        auto const evaluation = evaluate(c.code, c.options);
                        // Reduces a run to one string: empty for the value 1, the display text for
                        // an error, and a fixed phrase for any other value. It can then be
                        // compared with the table's `error` directly.
                        std::string const seen = evaluation.value.is_error() ? evaluation.value.error().display()
                            : evaluation.value.value() == ScriptValue(std::int32_t { 1 }) ? ""
                                                                                          : "another value";
                        if (seen != c.error)
                            faults[thread].push_back(std::string(c.code) + ": " + seen);
                    }
                }
            });
        }
        // All workers must be done before their fault lists are read.
        for (auto& worker : workers)
            worker.join();
        for (int thread = 0; thread < threads; ++thread)
            EXPECT_EQ(faults[thread], std::vector<std::string> {}) << "thread " << thread;
    }

    // Contexts made one after another in the thread's shared engine, their scripts run as the helper runs them: what
    // one script changes (its globals, the built-in objects and their prototypes, the console) is never seen by the
    // next; a stopped script or job leaves the next context unharmed, and the alarm a run leaves in flight for its
    // queued jobs never reaches a context gone since.
    TEST(ScriptContext, SharedEngineKeepsEachContextsGlobalsApart)
    {
        std::vector<std::string> messages;
        ContextOptions options;
        options.shared_engine = true;
        options.console = [&](ConsoleLevel, std::string_view message) { messages.emplace_back(message); };
        // Makes a new context for each call but reads `options` by reference, so the shorter time
        // limit set further down applies to later calls as well.
        auto const run = [&](std::string_view code) {
            auto context = Context::create(options);
            EXPECT_FALSE(context.is_error()) << context.error().display();
            // The callback does nothing, but passing one selects the path on which the evaluation
            // is handed over before the queued jobs run.
            auto evaluation = context.value().evaluate(code, [](Evaluation&) {});
            EXPECT_FALSE(evaluation.value.is_error()) << evaluation.value.error().display();
            return evaluation.value.is_error() ? ScriptValue() : evaluation.value.release_value();
        };
        struct Case {
            char const* change; // run in one context
            char const* probe; // run in the next context
            ScriptValue expected;
        };
        // Each probe would give something else if the change leaked. In the third case `a.push(5)`
        // stores 5 and Math.max gives 2, which makes 7; with the replaced functions nothing is
        // stored and the sum is NaN. The changes end in 0, so the first check also shows that they
        // ran through.
        Case const cases[] = {
            { "globalThis.kept = 1; var declared = 2; 0", "typeof kept + ' ' + typeof declared",
                std::string("undefined undefined") },
            { "Object.prototype.tainted = 1; 0", "({}).tainted === undefined", true },
            { "Array.prototype.push = () => 0; Math.max = () => -1; 0",
                "const a = []; a.push(5); a[0] + Math.max(1, 2)", std::int32_t { 7 } },
            { "console.log = () => {}; 0", "console.log('seen'); 1", std::int32_t { 1 } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.change);
            EXPECT_EQ(run(c.change), ScriptValue(std::int32_t { 0 }));
            EXPECT_EQ(run(c.probe), c.expected);
        }
        // Only the probe logged, and it did so after the script before it had replaced
        // console.log, so its message proves that the console is new for each context.
        EXPECT_EQ(messages, std::vector<std::string> { "seen" });
        // A loop stopped at its limit, and a queued job stopped by the alarm after its script: the next context is
        // made and runs as ever.
        options.time_limit = 100ms;
        {
            // The inner scope destroys the stopped context before the next one is created in the
            // same engine.
            auto context = Context::create(options);
            ASSERT_FALSE(context.is_error());
            auto const stopped = context.value().evaluate("while (true) {}");
            ASSERT_TRUE(stopped.value.is_error());
            EXPECT_EQ(stopped.value.error().kind, ErrorKind::TimeLimit);
        }
        EXPECT_EQ(run("6 * 7"), ScriptValue(std::int32_t { 42 }));
        {
            auto context = Context::create(options);
            ASSERT_FALSE(context.is_error());
            // The script ends at once with 0 and leaves an endless job behind. The evaluation must
            // still be a value, because the stop concerns the job and not the script.
            auto const evaluation = context.value().evaluate("Promise.resolve().then(() => { for (;;) {} }); 0");
            ASSERT_FALSE(evaluation.value.is_error()) << evaluation.value.error().display();
        }
        // Stays busy for 50 ms, so that an alarm left over from the context before would have time
        // to strike this one. That is still below its own limit of 100 ms.
        EXPECT_EQ(
            run("const end = Date.now() + 50; while (Date.now() < end) {} 6 * 7"), ScriptValue(std::int32_t { 42 }));
    }

    // Checks the level, the text and the order of messages, and that logging does not change the
    // script's value.
    TEST(ScriptContext, WritesConsoleMessagesToTheSink)
    {
        std::vector<std::pair<ConsoleLevel, std::string>> messages;
        ContextOptions options;
        options.console = [&](ConsoleLevel level, std::string_view message) { messages.emplace_back(level, message); };
        // The arguments are joined with spaces and the object is written as JSON. Reading
        // console.log.name writes nothing, so two messages are expected, and the final 7 is the
        // result.
        auto evaluation
            = evaluate("console.log('a', 1, { k: [2] }); console.error('bad'); console.log.name; 7", options);
        ASSERT_FALSE(evaluation.value.is_error()) << evaluation.value.error().display();
        EXPECT_EQ(evaluation.value.value(), ScriptValue(std::int32_t { 7 }));
        std::vector<std::pair<ConsoleLevel, std::string>> const expected {
            { ConsoleLevel::Log, R"(a 1 {"k":[2]})" },
            { ConsoleLevel::Error, "bad" },
        };
        EXPECT_EQ(messages, expected);
    }

    // Checks the script's URL class through its properties, from a full URL down to text that is
    // none.
    TEST(ScriptContext, ParsesUrls)
    {
        struct Case {
            char const* code;
            ScriptValue expected;
        };
        // In the first case scheme and host become lower case, port 443 disappears as the default
        // of https, and `a/../b` shrinks to `/b`. In the second, `c/d` replaces the last segment
        // of `/a/b`, giving `/a/c/d`, and port 8080 stays because it is no default. A host without
        // a path gets "/". Text that is no URL makes canParse false and the constructor throw a
        // TypeError.
        Case const cases[] = {
            { "const u = new URL('HTTPS://user:pw@Example.com:443/a/../b?q=1#top');"
              "[u.href, u.protocol, u.host, u.pathname, u.search, u.hash, u.origin, u.username].join(' ')",
                std::string("https://user:pw@example.com/b?q=1#top https: example.com /b ?q=1 #top "
                            "https://example.com user") },
            { "new URL('c/d?x', 'http://h:8080/a/b').href", std::string("http://h:8080/a/c/d?x") },
            { "String(new URL('http://h'))", std::string("http://h/") },
            { "URL.canParse('no url')", false },
            { "try { new URL('no url') } catch (e) { e instanceof TypeError }", true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.code);
            EXPECT_EQ(value_of(c.code), c.expected);
        }
    }

    // A limit of zero means no time at all, not an unlimited run; otherwise this endless loop
    // would hang the test.
    TEST(ScriptContext, StopsAtOnceWithoutATimeLimit)
    {
        ContextOptions options;
        options.time_limit = 0ms;
        auto evaluation = evaluate("for (;;) {}", options);
        ASSERT_TRUE(evaluation.value.is_error());
        EXPECT_EQ(evaluation.value.error().kind, ErrorKind::TimeLimit);
    }

    // A context serves one script. The second call must come back as an Engine error, even though
    // the first succeeded and the code is the same.
    TEST(ScriptContext, EvaluatesOnce)
    {
        auto context = Context::create();
        ASSERT_FALSE(context.is_error());
        EXPECT_FALSE(context.value().evaluate("1").value.is_error());
        auto second = context.value().evaluate("1");
        ASSERT_TRUE(second.value.is_error());
        EXPECT_EQ(second.value.error().kind, ErrorKind::Engine);
    }

} // namespace
} // namespace platform::javascript
