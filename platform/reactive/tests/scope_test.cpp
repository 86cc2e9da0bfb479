/*
 * Drives components mounted in a TestPage through timers, signal writes and worker results, then
 * checks the rendered HTML and what was recorded on the side. A test hands its signals to a
 * component through props; copies of a signal share one state, so a write in the test reaches the
 * component and a log entry added by a task reaches the test. Signal writes take effect at a
 * flush, which render_to_html and settle both bring about, while advance moves the page's clock
 * for the timers. Removing a component is done by writing a signal that its parent reads, and the
 * tests then check that its tasks, timers and resource runs end with it.
 */
#include "platform/reactive/scope.hpp"

#include "platform/reactive/test_page.hpp"
#include "platform/reactive/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace platform::reactive {
namespace {

    using namespace std::chrono_literals;

    struct ShowProps {
        Signal<bool> shown;
        Signal<std::vector<std::string>> log;
        bool operator==(ShowProps const&) const = default;
    };

    struct LogProps {
        Signal<std::vector<std::string>> log;
        bool operator==(LogProps const&) const = default;
    };

    // Works through a const reference because copies captured by non-mutable lambdas are const.
    // The entry is moved into the list, so the update function may run only once per call. The
    // tests look at the log with peek.
    void append(Signal<std::vector<std::string>> const& log, std::string entry)
    {
        log.update_silently([&](auto& list) { list.push_back(std::move(entry)); });
    }

    // Starts a hide timer at every render, as a self-hiding notification does.
    Node TimedChild(Scope& scope, LogProps const& props)
    {
        auto log = props.log;
        auto hidden = scope.use_signal(false);
        // The task runs on long after this render has returned, so it holds its own copies of the
        // two signals instead of referring to props or locals. The scope is held by reference,
        // which is valid only because the task is cancelled with its component.
        scope.spawn([&scope, log, hidden]() -> Task<void> {
            co_await sleep_for(scope.loop(), 3000ms);
            append(log, "fired");
            // This write renders the component again, and that render spawns a further task. Its
            // "fired" would be due another 3000ms later, so a test that stops at 3000ms sees a
            // single entry.
            hidden.set(true);
        });
        return Node::text(hidden.read() ? "hidden" : "shown");
    }

    Node Toggle(Scope&, ShowProps const& props)
    {
        // Reading the signal here subscribes this parent, so writing false renders it again
        // without TimedChild and thereby unmounts the child.
        if (!props.shown.read())
            return Node::text("gone");
        return component(TimedChild, LogProps { .log = props.log });
    }

    // Steps to 2999ms and then by 1ms to pin the exact moment: still "shown" just before the
    // 3000ms delay ends, "hidden" as soon as it does.
    TEST(ScopeTasks, ATimerFiresWhileItsComponentIsMounted)
    {
        Signal<bool> shown(true);
        Signal<std::vector<std::string>> log({});
        TestPage page(component(Toggle, ShowProps { .shown = shown, .log = log }));
        page.advance(2999ms);
        EXPECT_EQ(page.render_to_html(), "shown");
        page.advance(1ms);
        EXPECT_EQ(page.render_to_html(), "hidden");
        EXPECT_EQ(log.peek(), std::vector<std::string> { "fired" });
    }

    TEST(ScopeTasks, ATimerWhoseComponentIsRemovedNeverFires)
    {
        Signal<bool> shown(true);
        Signal<std::vector<std::string>> log({});
        TestPage page(component(Toggle, ShowProps { .shown = shown, .log = log }));
        page.advance(1000ms);
        shown.set(false);
        // Rendering has to come before the timer count is checked, since the flush it causes is
        // what removes the child. A count of zero shows that the timer itself is gone, not merely
        // that its result is ignored.
        EXPECT_EQ(page.render_to_html(), "gone");
        EXPECT_EQ(page.loop().pending_timer_count(), 0U);
        // The timer had 2000ms left, so 10000ms is well past the point where it would have fired.
        page.advance(10000ms);
        EXPECT_TRUE(log.peek().empty());
    }

    // The log is taken by value because the coroutine uses it after suspending, when a reference
    // to a caller's object might no longer be valid. The loop is a reference and must outlive the
    // task.
    Task<int> wait_then_answer(UiLoop& loop, Signal<std::vector<std::string>> log)
    {
        co_await sleep_for(loop, 500ms);
        append(log, "inner finished");
        co_return 42;
    }

    // A task that awaits another task: removing the component cancels both, and the inner one's timer with them.
    Node Nested(Scope& scope, LogProps const& props)
    {
        // Copies the signal out of props, which is only a reference to the caller's object and
        // need not exist when the task resumes after 500ms.
        scope.spawn([&scope, log = props.log]() -> Task<void> {
            auto answer = co_await wait_then_answer(scope.loop(), log);
            append(log, "outer got " + std::to_string(answer));
        });
        return Node();
    }

    TEST(ScopeTasks, AwaitedTasksFinishInOrderAndAreCancelledTogether)
    {
        struct Props {
            Signal<bool> shown;
            Signal<std::vector<std::string>> log;
            bool operator==(Props const&) const = default;
        };
        // The unary plus turns the captureless lambda into a plain function pointer, the same kind
        // of argument a named component function gives.
        auto toggle = +[](Scope&, Props const& props) {
            return props.shown.read() ? component(Nested, LogProps { .log = props.log }) : Node();
        };
        // Runs the same setup twice, first left alone and then with the component removed before
        // the inner delay ends, so the two outcomes differ only through the removal.
        for (bool remove : { false, true }) {
            SCOPED_TRACE(remove);
            Signal<bool> shown(true);
            Signal<std::vector<std::string>> log({});
            TestPage page(component(toggle, Props { .shown = shown, .log = log }));
            if (remove) {
                shown.set(false);
                page.settle();
                EXPECT_EQ(page.loop().pending_timer_count(), 0U);
            }
            // 1000ms covers the 500ms delay in both rounds. Without removal the inner entry comes
            // first and the outer one follows with the returned 42; with removal neither appears,
            // so both coroutines were stopped.
            page.advance(1000ms);
            auto expected
                = remove ? std::vector<std::string> {} : std::vector<std::string> { "inner finished", "outer got 42" };
            EXPECT_EQ(log.peek(), expected);
        }
    }

    // The render counter is a pointer so that the component can count into the test's variable.
    // The defaulted comparison looks at the address, so a growing count does not make two sets of
    // props differ.
    struct CountingProps {
        Signal<int> value;
        int* renders = nullptr;
        bool operator==(CountingProps const&) const = default;
    };

    Node Reader(Scope&, CountingProps const& props)
    {
        ++*props.renders;
        return Node::text(std::to_string(props.value.read()));
    }

    // Uses peek where Reader uses read: it shows the value of the moment but does not subscribe,
    // so a later write does not render it again.
    Node NonReader(Scope&, CountingProps const& props)
    {
        ++*props.renders;
        return Node::text(std::to_string(props.value.peek()));
    }

    TEST(ScopeSignals, AWriteRerendersReadersOnlyAndOncePerFlush)
    {
        Signal<int> value(1);
        int reader_renders = 0;
        int other_renders = 0;
        TestPage page(Element("div")
                          .child(component(Reader, CountingProps { .value = value, .renders = &reader_renders }))
                          .child(component(NonReader, CountingProps { .value = value, .renders = &other_renders }))
                          .build());
        value.set(2);
        value.set(3);
        // Two writes before one flush give one further render of Reader, which goes straight from
        // 1 to 3. NonReader still shows the 1 of its first render, hence "31". The page is patched
        // with a single text change.
        EXPECT_EQ(page.render_to_html(), "<div>31</div>");
        EXPECT_EQ(reader_renders, 2);
        EXPECT_EQ(other_renders, 1);
        EXPECT_EQ(page.page().last_batch_operations(), std::vector<std::string> { "set_text" });
    }

    struct MemoProps {
        Signal<int> value;
        int* computations = nullptr;
        int* renders = nullptr;
        bool operator==(MemoProps const&) const = default;
    };

    // Only the memo's function reads the value; the component reads the memo. A write therefore
    // reaches the view only by way of the memo's result. The function runs again after this
    // render, so it captures copies and not props.
    Node Parity(Scope& scope, MemoProps const& props)
    {
        ++*props.renders;
        auto value = props.value;
        auto* computations = props.computations;
        auto even = scope.use_memo([value, computations] {
            ++*computations;
            return value.read() % 2 == 0;
        });
        return Node::text(even.read() ? "even" : "odd");
    }

    TEST(ScopeSignals, AMemoRerendersItsReadersOnlyWhenItsResultChanges)
    {
        Signal<int> value(1);
        int computations = 0;
        int renders = 0;
        TestPage page(
            component(Parity, MemoProps { .value = value, .computations = &computations, .renders = &renders }));
        // From 1 to 3 the memo computes a second time but gets false again, so nothing renders.
        // The later write of 4 turns the result to true and causes the second render.
        value.set(3);
        EXPECT_EQ(page.render_to_html(), "odd");
        EXPECT_EQ(computations, 2);
        EXPECT_EQ(renders, 1);
        value.set(4);
        EXPECT_EQ(page.render_to_html(), "even");
        EXPECT_EQ(renders, 2);
    }

    struct GatedMemoProps {
        Signal<int> value;
        Signal<bool> shown;
        int* computations = nullptr;
        bool operator==(GatedMemoProps const&) const = default;
    };

    // Reads its memo only while `shown`: a hidden view's memo has no reader.
    Node GatedSquare(Scope& scope, GatedMemoProps const& props)
    {
        auto value = props.value;
        auto* computations = props.computations;
        auto square = scope.use_memo([value, computations] {
            ++*computations;
            return value.read() * value.read();
        });
        // The return comes after use_memo, so hidden renders still reach that call but leave the
        // memo unread. Reading shown is what brings the component back when it turns true.
        if (!props.shown.read())
            return Node::text("hidden");
        return Node::text(std::to_string(square.read()));
    }

    TEST(ScopeMemos, AMemoComputesOncePerFlushAndNotWhileNobodyReadsIt)
    {
        Signal<int> value(2);
        Signal<bool> shown(true);
        int computations = 0;
        TestPage page(
            component(GatedSquare, GatedMemoProps { .value = value, .shown = shown, .computations = &computations }));
        EXPECT_EQ(page.render_to_html(), "4");
        EXPECT_EQ(computations, 1);

        // Three writes between two flushes: one computation, at the flush.
        value.set(3);
        value.set(4);
        value.set(5);
        // The writes alone compute nothing. The following render runs the function once with the
        // last value, 5, and gives 25; 3 and 4 are never squared.
        EXPECT_EQ(computations, 1);
        EXPECT_EQ(page.render_to_html(), "25");
        EXPECT_EQ(computations, 2);

        // Hidden, the memo has no reader: writes cost nothing until it is read again.
        shown.set(false);
        EXPECT_EQ(page.render_to_html(), "hidden");
        value.set(6);
        value.set(7);
        EXPECT_EQ(page.render_to_html(), "hidden");
        EXPECT_EQ(computations, 2);
        shown.set(true);
        // Reading resumes and the memo catches up in one computation with 7, giving 49. The write
        // of 6 was skipped altogether.
        EXPECT_EQ(page.render_to_html(), "49");
        EXPECT_EQ(computations, 3);
    }

    struct ChainProps {
        Signal<std::vector<int>> items;
        int* renders = nullptr;
        bool operator==(ChainProps const&) const = default;
    };

    // A memo that reads a memo: the second computes only when the first's value changed, and the view renders again
    // only when the second's did.
    Node FirstItem(Scope& scope, ChainProps const& props)
    {
        ++*props.renders;
        auto items = props.items;
        // An empty list becomes -1, which the label memo below turns into "none". A list of 1 and
        // 2 gives 1 and then "1".
        auto first = scope.use_memo([items] { return items.read().empty() ? -1 : items.read().front(); });
        auto label
            = scope.use_memo([first] { return first.read() < 0 ? std::string("none") : std::to_string(first.read()); });
        return Node::text(label.read());
    }

    TEST(ScopeMemos, AWriteThatLeavesAMemoEqualRendersNothing)
    {
        Signal<std::vector<int>> items({ 1, 2 });
        int renders = 0;
        TestPage page(component(FirstItem, ChainProps { .items = items, .renders = &renders }));
        EXPECT_EQ(page.render_to_html(), "1");
        // Only the difference from this starting count is used, so computations made earlier, such
        // as those of the first render, do not matter.
        auto const computations = detail::memo_computation_count();
        // Adding 3 at the end changes the list but not its first item, so the chain stops at the
        // first memo. Replacing the front with 9 further down changes both memos and renders the
        // view.
        items.update([](auto& list) { list.push_back(3); });
        EXPECT_EQ(page.render_to_html(), "1");
        EXPECT_EQ(renders, 1);
        // The first memo computed again; the second did not.
        EXPECT_EQ(detail::memo_computation_count() - computations, 1U);
        items.update([](auto& list) { list.front() = 9; });
        EXPECT_EQ(page.render_to_html(), "9");
        EXPECT_EQ(renders, 2);
    }

    struct SearchProps {
        Signal<std::string> query;
        Signal<std::vector<std::string>> log;
        bool operator==(SearchProps const&) const = default;
    };

    // The query is taken by value because it is needed again after the delay. A run cancelled
    // during the delay leaves a "start" entry without its "finish", which is how the tests
    // recognise it.
    Task<std::string> search(UiLoop& loop, std::string query, Signal<std::vector<std::string>> log)
    {
        append(log, "start " + query);
        co_await sleep_for(loop, 100ms);
        append(log, "finish " + query);
        co_return "results for " + query;
    }

    Node Search(Scope& scope, SearchProps const& props)
    {
        auto query = props.query;
        auto log = props.log;
        // The query is read inside this function, before search is entered, so the resource
        // depends on the signal and starts a new run when it changes. The component itself reads
        // only the resource.
        auto results = scope.use_resource([&scope, query, log] { return search(scope.loop(), query.read(), log); });
        auto const& value = results.read();
        // A resource that is pending again still holds its previous value, so a reload shows
        // "loading results for b". In the first run there is no value yet and the text is just
        // "loading ".
        return Node::text(results.pending() ? "loading " + value.value_or("") : value.value_or(""));
    }

    TEST(ScopeResources, ASignalChangeRestartsTheRunAndCancelsTheRunningOne)
    {
        Signal<std::string> query("a");
        Signal<std::vector<std::string>> log({});
        TestPage page(component(Search, SearchProps { .query = query, .log = log }));
        EXPECT_EQ(page.render_to_html(), "loading ");
        page.advance(50ms);
        query.set("b");
        // Starts the run for "b" at 50ms, before the clock moves on. The run for "a" was due at
        // 100ms and the one for "b" is due at 150ms, so at 110ms the page is still loading.
        page.settle();
        page.advance(60ms); // the first run would have finished here
        EXPECT_EQ(page.render_to_html(), "loading ");
        page.advance(40ms);
        EXPECT_EQ(page.render_to_html(), "results for b");
        EXPECT_EQ(log.peek(), (std::vector<std::string> { "start a", "start b", "finish b" }));

        query.set("c");
        page.settle();
        EXPECT_EQ(page.render_to_html(), "loading results for b");
        page.advance(100ms);
        EXPECT_EQ(page.render_to_html(), "results for c");
    }

    // A view whose memos and resources use a plain value of its props (`unit`) besides a signal.
    struct PricedProps {
        Signal<int> amount;
        std::string unit;
    };

    Task<std::string> label_later(UiLoop& loop, std::string text)
    {
        co_await sleep_for(loop, 10ms);
        co_return text;
    }

    // Builds the same text in three ways to show when each follows a change of unit, a plain
    // string copied into the functions and not a signal they could track.
    Node Priced(Scope& scope, PricedProps const& props)
    {
        auto amount = props.amount;
        auto unit = props.unit;
        auto plain = scope.use_memo([amount, unit] { return std::to_string(amount.read()) + " " + unit; });
        // Passing unit as the first argument makes it a dependency: a different unit computes
        // again even though no signal read by the function has changed. The memo above has no such
        // argument.
        auto tracked = scope.use_memo(unit, [amount, unit] { return std::to_string(amount.read()) + " " + unit; });
        auto later = scope.use_resource(unit,
            [&scope, amount, unit] { return label_later(scope.loop(), std::to_string(amount.read()) + " " + unit); });
        return Node::text(plain.read() + " | " + tracked.read() + " | " + later.read().value_or("..."));
    }

    struct PricedHostProps {
        Signal<int> amount;
        Signal<std::string> unit;
    };

    // Reads the unit signal here and passes on the string, so a change of unit reaches Priced as a
    // new prop in a new render.
    Node PricedHost(Scope&, PricedHostProps const& props)
    {
        return component(Priced, PricedProps { .amount = props.amount, .unit = props.unit.read() });
    }

    TEST(ScopeMemos, MemosAndResourcesSeeTheCurrentRendersValues)
    {
        Signal<int> amount(1);
        Signal<std::string> unit("kg");
        TestPage page(component(PricedHost, PricedHostProps { .amount = amount, .unit = unit }));
        page.advance(10ms);
        EXPECT_EQ(page.render_to_html(), "1 kg | 1 kg | 1 kg");

        // A new unit: the memo with dependencies and the resource follow it at once; the plain memo keeps its value
        // until a signal it read changes...
        unit.set("lb");
        // The clock has to move by the 10ms that label_later waits, or the resource would still be
        // pending when the HTML is compared.
        page.advance(10ms);
        EXPECT_EQ(page.render_to_html(), "1 kg | 1 lb | 1 lb");
        // ...and then computes with the unit of the latest render, not the first one's.
        amount.set(2);
        page.advance(10ms);
        EXPECT_EQ(page.render_to_html(), "2 lb | 2 lb | 2 lb");
    }

    TEST(ScopeResources, RemovingTheComponentCancelsTheRun)
    {
        Signal<std::string> query("a");
        Signal<std::vector<std::string>> log({});
        Signal<bool> shown(true);
        struct Props {
            Signal<bool> shown;
            SearchProps search;
            bool operator==(Props const&) const = default;
        };
        // The run starts at mount, so "start a" is logged before the removal. The 1000ms below
        // exceed the 100ms delay, and a missing "finish a" therefore means the run was cancelled.
        TestPage page(component(
            +[](Scope&, Props const& props) { return props.shown.read() ? component(Search, props.search) : Node(); },
            Props { .shown = shown, .search = SearchProps { .query = query, .log = log } }));
        shown.set(false);
        page.settle();
        page.advance(1000ms);
        EXPECT_EQ(log.peek(), std::vector<std::string> { "start a" });
    }

    struct WorkerProps {
        Signal<std::vector<std::string>> log;
    };

    Node Offloading(Scope& scope, WorkerProps const& props)
    {
        auto log = props.log;
        auto result = scope.use_signal(std::string());
        // Setting the result renders the component again; this check keeps that render from
        // offloading the work a second time.
        if (result.peek().empty()) {
            scope.spawn([&scope, log, result]() -> Task<void> {
                // Taken before the first suspension, while the task is still on the UI thread. The
                // worker gets only this copy and touches no signals.
                auto ui_thread = std::this_thread::get_id();
                auto value = co_await scope.run_on_worker([ui_thread] {
                    return std::string(std::this_thread::get_id() == ui_thread ? "same thread" : "worker");
                });
                // Nothing suspends between this entry and the write of the result, so once the
                // test finds the log filled, the result is set as well.
                append(log, std::this_thread::get_id() == ui_thread ? "back on the UI thread" : "wrong thread");
                result.set(value);
            });
        }
        return Node::text(result.read());
    }

    TEST(ScopeTasks, WorkerResultsComeBackToTheUiThread)
    {
        Signal<std::vector<std::string>> log({});
        TestPage page(component(Offloading, WorkerProps { .log = log }));
        // The worker runs in real time, which advance does not control, so the loop is pumped
        // until the entry arrives. The limit of 100 rounds makes a lost result fail the test
        // instead of hanging it.
        for (int i = 0; i < 100 && log.peek().empty(); ++i)
            page.loop().wait_and_run(100ms);
        EXPECT_EQ(page.render_to_html(), "worker");
        EXPECT_EQ(log.peek(), std::vector<std::string> { "back on the UI thread" });
    }

    // The flags are atomics because the test's thread and the worker both use them. The pool, the
    // flags and the log belong to the test.
    struct BlockedProps {
        Signal<bool> shown;
        WorkerPool* pool = nullptr;
        std::atomic<bool>* release = nullptr;
        std::atomic<bool>* finished = nullptr;
        Signal<std::vector<std::string>> log;
        bool operator==(BlockedProps const&) const = default;
    };

    // Offloads work that waits until the test releases it.
    Node BlockedWorker(Scope& scope, BlockedProps const& props)
    {
        scope.spawn([&scope, props]() -> Task<void> {
            // The function captures just the two flag pointers, by value. It may still be running
            // when the component and its task are gone, so it must not refer to either.
            co_await run_on_worker(scope.loop(), *props.pool, [release = props.release, finished = props.finished] {
                while (!release->load())
                    std::this_thread::yield();
                finished->store(true);
                return 1;
            });
            // Reached only if the task is resumed with the worker's result, which must not happen
            // once the component has been removed.
            append(props.log, "resumed");
        });
        return Node();
    }

    Node BlockedToggle(Scope&, BlockedProps const& props)
    {
        return props.shown.read() ? component(BlockedWorker, props) : Node();
    }

    TEST(ScopeTasks, AWorkerResultForARemovedComponentIsDropped)
    {
        WorkerPool pool(1);
        std::atomic<bool> release { false };
        std::atomic<bool> finished { false };
        Signal<std::vector<std::string>> log({});
        Signal<bool> shown(true);
        TestPage page(component(BlockedToggle,
            BlockedProps { .shown = shown, .pool = &pool, .release = &release, .finished = &finished, .log = log }));
        shown.set(false);
        page.settle();
        // The release comes after the removal on purpose: earlier, the result could arrive while
        // the component was still mounted. Without it the worker would loop without end.
        release.store(true);
        // Waits for the worker's completion to reach the loop. The checks below then show that the
        // work did finish and that its result was dropped, not merely late.
        EXPECT_TRUE(page.loop().wait_and_run(5000ms));
        EXPECT_TRUE(finished.load());
        EXPECT_TRUE(log.peek().empty());
    }

} // namespace
} // namespace platform::reactive
