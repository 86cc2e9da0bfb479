/*
 * Runs notebook cells through a real evaluation service and checks outputs, flags and order. Each
 * test fills a Notebook and starts cells; in-place kinds store their output during the call, while
 * worker kinds send a message that the test collects from the service and applies to the notebook.
 * Applying a result stores it and lets the pending cells below go on. The Running flag marks a
 * pending cell, and an output with `completed` false is a placeholder for a result still on its
 * way. Tests that check the state in between block the worker with a promise and must release it
 * before they collect.
 */
#include "support/evaluation.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace vela_notebook::notebook {
namespace {

    using cell::CellFlag;
    using cell::CellType;
    using value::Value;

    // Adds the cell without running it and returns its fresh id, by which the tests look up flags
    // and outputs. The order of the calls is the order from top to bottom, and so the order in
    // which a run visits the cells.
    CellId append(Notebook& notebook, CellType type, std::string text)
    {
        auto const cell_id = CellId::now_v7();
        notebook.add_cell(cell_id, cell::CellInput::from_kind(type, std::move(text)));
        return cell_id;
    }

    // Waits for `count` results of `service`, all for `ids`, and applies them to `notebook`.
    void apply_results(
        Notebook& notebook, cell::EvaluationService& service, std::set<CellId> const& ids, std::size_t count)
    {
        auto items = testing::collect_results(service, count);
        // A failed ASSERT returns from this helper only; the calling test goes on with no results
        // applied, so its later checks may fail as a consequence.
        ASSERT_EQ(items.size(), count);
        for (auto const& item : items)
            EXPECT_TRUE(ids.contains(item.message.cell_id));
        // The service is passed along because applying a result can start the cells that were
        // waiting for it. The call takes the items out of the vector, which is why it is empty
        // afterwards.
        notebook.apply_cell_messages(items, service);
        EXPECT_TRUE(items.empty());
    }

    // Gives null when the notebook holds no output for the cell, so a test may dereference the
    // result only where an output is known to exist. The pointer leads into the notebook's own
    // outputs and should be fetched again after a call that changes them.
    Value const* output_value(Notebook const& notebook, CellId cell_id)
    {
        auto const found = notebook.outputs().find(cell_id);
        return found == notebook.outputs().end() ? nullptr : found->second.value();
    }

    TEST(NotebookRunToEnd, RunsNewCellsFromTopToBottomAndStoresEveryOutputWithItsFlags)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const raw = append(notebook, CellType::Raw, "plain text");
        auto const list = append(notebook, CellType::Value, "[1, 2]");
        auto const dict = append(notebook, CellType::Value, R"({"a": 1})");
        auto const null = append(notebook, CellType::Value, "null");
        // `a` is a key of the dict two cells up. It can be read by name here although the null
        // cell stands in between, so the text becomes "a is 1".
        auto const uses = append(notebook, CellType::Raw, "a is {{ a }}");
        // All five kinds run in place, so their outputs are stored when this call returns and
        // there is no worker message to collect.
        notebook.execute_cells_from(raw, service);

        ASSERT_EQ(notebook.outputs().size(), 5U);
        EXPECT_EQ(*output_value(notebook, raw), Value("plain text"));
        EXPECT_EQ(notebook.outputs().at(raw).media_type, media::MediaType::CodeBlock);
        EXPECT_EQ(*output_value(notebook, list), Value(value::List { 1, 2 }));
        EXPECT_EQ(*output_value(notebook, null), Value());
        EXPECT_EQ(*output_value(notebook, uses), Value("a is 1"));
        for (auto const& [cell_id, cell] : notebook.cells()) {
            SCOPED_TRACE(cell_id.to_string());
            EXPECT_TRUE(cell.has(CellFlag::Completed));
            EXPECT_FALSE(cell.has(CellFlag::Running));
            EXPECT_TRUE(notebook.outputs().at(cell_id).completed);
            // Null data renders as HTML of its own; texts, lists and dicts do not.
            EXPECT_EQ(cell.has(CellFlag::OutputKind), cell_id == null);
        }
        EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
        // The run is over, yet the mark stays until messages are applied. The empty batch below is
        // enough to clear it, since no cell is left to wait for.
        EXPECT_TRUE(notebook.has(NotebookFlag::Evaluating));
        std::vector<cell::CellMessageItem> none;
        EXPECT_TRUE(notebook.apply_cell_messages(none, service).empty());
        EXPECT_FALSE(notebook.has(NotebookFlag::Evaluating));
        (void)dict;
    }

    TEST(NotebookExecuteCell, LeavesALockedCellAlone)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const cell_id = append(notebook, CellType::Raw, "text");
        notebook.set_cell_flag(cell_id, CellFlag::Locked, true);
        notebook.set_cell_flag(cell_id, CellFlag::Editing, true);
        // Taken after both flags are set. Running an unlocked cell clears Editing, so the
        // comparison would fail if the locked cell were started even partly.
        auto const before = notebook;
        notebook.execute_cell(cell_id, service);
        EXPECT_EQ(notebook, before);
    }

    TEST(NotebookExecuteCell, AThreadedCellShowsItsPreviousOutputUntilItsResultArrives)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        // Vela cells run on a thread, so execute_cell returns before the result is stored. The
        // factorial 5! is 5 * 4 * 3 * 2 * 1 = 120, and the output holds it as the text "120", not
        // as a number.
        auto const cell_id = append(notebook, CellType::Vela, "5!");
        notebook.set_cell_flag(cell_id, CellFlag::Editing, true);
        cell::Output previous;
        previous.data = Value("old");
        previous.extra.insert("raw_text", "kept");
        previous.extra.insert("other", "dropped");
        notebook.set_output(cell_id, previous);

        notebook.execute_cell(cell_id, service);
        // A reference into the stored outputs, read only before the result is applied, because
        // applying it puts the finished output in this place.
        auto const& placeholder = notebook.outputs().at(cell_id);
        EXPECT_FALSE(placeholder.completed);
        EXPECT_EQ(*placeholder.value(), Value("old"));
        // The placeholder takes over the old data, but of the extra entries only `raw_text`; the
        // entry `other` is gone as soon as the cell starts.
        EXPECT_EQ(placeholder.extra, value::Dict(value::Dict::Entries { { "raw_text", "kept" } }));
        EXPECT_FALSE(notebook.cells().at(cell_id).has(CellFlag::Completed));
        // Starting the cell ends its editing state at once, without waiting for the result.
        EXPECT_FALSE(notebook.cells().at(cell_id).has(CellFlag::Editing));

        apply_results(notebook, service, { cell_id }, 1);
        EXPECT_EQ(*output_value(notebook, cell_id), Value("120"));
        EXPECT_TRUE(notebook.cells().at(cell_id).has(CellFlag::Completed));
        EXPECT_FALSE(notebook.has(NotebookFlag::Evaluating));
    }

    TEST(NotebookRunToEnd, PendingCellsWaitForTheRunningCellBeforeThem)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        // 7!! is the double factorial, 7 * 5 * 3 * 1 = 105. The cell below reads it through `{{
        // input }}`, the output of the cell above, and so ends as "105 done".
        auto const vela = append(notebook, CellType::Vela, "7!!");
        auto const after = append(notebook, CellType::Raw, "{{ input }} done");
        notebook.execute_cell(vela, service);
        // The run begins at a cell that is already on its way. It marks that cell as pending
        // instead of starting it a second time, which is why a single result is enough to finish
        // the whole chain.
        notebook.execute_cells_from(vela, service);

        // The running cell is pending; the cell after it waits for its result rather than reading the placeholder.
        EXPECT_TRUE(notebook.cells().at(vela).has(CellFlag::Running));
        EXPECT_TRUE(notebook.cells().at(after).has(CellFlag::Running));
        EXPECT_FALSE(notebook.outputs().contains(after));

        // The thread's result arrives and the chain goes on with the pending cell after it.
        apply_results(notebook, service, { vela }, 1);
        EXPECT_FALSE(notebook.cells().at(vela).has(CellFlag::Running));
        EXPECT_FALSE(notebook.cells().at(after).has(CellFlag::Running));
        EXPECT_EQ(*output_value(notebook, after), Value("105 done"));
        // The cell after ran in place while the message was applied, so the same call that stored
        // 105 also found nothing left to wait for and cleared the mark.
        EXPECT_FALSE(notebook.has(NotebookFlag::Evaluating));
    }

    // A cell that gets the running mark while nothing else is marked, by its flag or by coming with it, still runs
    // when the output of the running cell above it arrives.
    TEST(NotebookRunToEnd, ACellMarkedWhileNoneWasRunsWhenTheOutputAboveItArrives)
    {
        enum class Mark : std::uint8_t { Flag, AddedMarked };
        for (auto const mark : { Mark::Flag, Mark::AddedMarked }) {
            SCOPED_TRACE(mark == Mark::Flag ? "flag set" : "added marked");
            cell::EvaluationService service { cell::EvaluatorRegistry() };
            Notebook notebook;
            auto const vela = append(notebook, CellType::Vela, "7!!");
            notebook.execute_cell(vela, service);
            auto after = CellId::now_v7();
            if (mark == Mark::Flag) {
                after = append(notebook, CellType::Raw, "{{ input }} done");
                ASSERT_TRUE(notebook.set_cell_flag(after, CellFlag::Running, true));
            } else {
                auto cell = cell::CellInput::from_kind(CellType::Raw, "{{ input }} done");
                // The mark is set before the cell moves into the notebook, so here add_cell has to
                // take note of a pending cell, without set_cell_flag being called.
                cell.set(CellFlag::Running);
                ASSERT_TRUE(notebook.add_cell(after, std::move(cell)));
            }
            // Both ways lead to the same state: a marked cell without output below a Vela cell
            // whose result, 105, has not been applied yet. From here on the expectations are
            // shared.
            EXPECT_FALSE(notebook.outputs().contains(after));

            apply_results(notebook, service, { vela }, 1);
            ASSERT_NE(output_value(notebook, after), nullptr) << "the marked cell was passed by";
            EXPECT_EQ(*output_value(notebook, after), Value("105 done"));
            EXPECT_FALSE(notebook.cells().at(after).has(CellFlag::Running));
        }
    }

    // An awaited kind runs on a worker, yet a run of several cells waits for its output as after an in-place run:
    // the cells after it see what it gave. The cell before it ran at once.
    TEST(NotebookRunAll, AnAwaitedCellHoldsTheCellsAfterItUntilItsOutputArrives)
    {
        struct Case {
            char const* name;
            // The lambdas in the table capture nothing, so they convert to this plain function
            // pointer. Both ways of starting the run have to meet the same expectations.
            void (*run)(Notebook&, CellId first, cell::EvaluationService&);
        };
        Case const cases[] = {
            { "run all",
                [](Notebook& notebook, CellId, cell::EvaluationService& service) {
                    notebook.execute_all_cells(service);
                } },
            { "run from a cell",
                [](Notebook& notebook, CellId first, cell::EvaluationService& service) {
                    notebook.execute_cells_from(first, service);
                } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // Blocks the worker until the test sets it. Without this the script's result could be
            // ready at any moment, and the checks on the state in between would depend on timing.
            std::promise<void> release;
            // A shared_future can be copied, so the evaluator keeps its own handle by value
            // instead of a reference to a local of this test.
            auto released = release.get_future().share();
            cell::EvaluatorRegistry registry;
            // JavaScript cells get this evaluator, which ignores the source "work()" and returns a
            // fixed text. `Awaited` is what makes the cells below hold until that text arrives.
            registry.set(cell::InputKind::JavaScript, cell::Evaluation::Awaited,
                [released](cell::CellInput&, cell::CellMessage& message) {
                    released.wait();
                    message.finish(true);
                    return cell::Output::from_value(Value("from the worker"));
                });
            // The registry is moved into the service, so its evaluators have to be set before this
            // line.
            cell::EvaluationService service { std::move(registry) };
            Notebook notebook;
            auto const before = append(notebook, CellType::Raw, "first");
            auto const script = append(notebook, CellType::JavaScript, "work()");
            auto const after = append(notebook, CellType::Raw, "{{ input }} seen");
            auto const last = append(notebook, CellType::Raw, "last");
            // Completed once, so that a range run runs the cells rather than marking them pending.
            for (auto const cell_id : { before, script, after, last })
                notebook.set_output(cell_id, cell::Output::from_value(Value("old")));

            // When this returns, `before` has run in place, `script` is blocked on the worker
            // behind an unfinished placeholder, and the two cells below are only marked, still
            // with their old outputs.
            c.run(notebook, before, service);
            EXPECT_EQ(*output_value(notebook, before), Value("first"));
            EXPECT_FALSE(notebook.outputs().at(script).completed);
            EXPECT_EQ(*output_value(notebook, after), Value("old")) << "ran before the awaited cell's output came";
            EXPECT_TRUE(notebook.cells().at(after).has(CellFlag::Running));
            EXPECT_TRUE(notebook.cells().at(last).has(CellFlag::Running));

            // Has to come after the checks on the waiting state and before apply_results, which
            // would otherwise wait for a worker that cannot finish.
            release.set_value();
            // One message ends the whole run: storing the script's output lets `after` run in
            // place and read it as its input, and `last` follows within the same call.
            apply_results(notebook, service, { script }, 1);
            EXPECT_EQ(*output_value(notebook, script), Value("from the worker"));
            EXPECT_EQ(*output_value(notebook, after), Value("from the worker seen"));
            EXPECT_EQ(*output_value(notebook, last), Value("last"));
            EXPECT_TRUE(notebook.runs_settled());
            EXPECT_FALSE(notebook.has(NotebookFlag::Evaluating));
        }
    }

    // Markdown cells with formulas render on a worker, yet a run of all cells keeps its order: each cell runs once the
    // cell above gave its output, and sees it; a cell on its way shows its previous output meanwhile.
    TEST(NotebookRunAll, MarkdownCellsRenderedOnAWorkerRunInOrderAndSeeTheOutputsAbove)
    {
        // The formulas in `first` and `second` send these cells to a worker. `plain` has none and
        // runs in place, but only when its turn comes.
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const first = append(notebook, CellType::Markdown, "$a$ first");
        auto const second = append(notebook, CellType::Markdown, "{{ input }}\n\nthen $b$");
        auto const plain = append(notebook, CellType::Markdown, "after *both*");
        auto const last = append(notebook, CellType::Raw, "{{ input }}");
        for (auto const cell_id : { first, second, plain, last })
            notebook.set_output(cell_id, cell::Output::from_value(Value("old")));
        // A missing or non-string output becomes an empty string, so a search for markup fails as
        // an ordinary check instead of dereferencing null.
        auto const html_of = [&notebook](CellId cell_id) {
            auto const* value = output_value(notebook, cell_id);
            return value && value->is_string() ? value->as_string() : std::string();
        };

        // Only `first` is sent off. The three cells below are marked and keep the output "old", so
        // none of them can read the placeholder of a cell above as its input.
        notebook.execute_all_cells(service);
        EXPECT_FALSE(notebook.outputs().at(first).completed);
        EXPECT_EQ(*output_value(notebook, first), Value("old"));
        for (auto const cell_id : { second, plain, last }) {
            EXPECT_TRUE(notebook.cells().at(cell_id).has(CellFlag::Running));
            EXPECT_EQ(*output_value(notebook, cell_id), Value("old"));
        }

        // Applying this result starts `second`, whose own formula goes to the worker, so the chain
        // stops again one cell further down and `plain` stays pending.
        apply_results(notebook, service, { first }, 1);
        EXPECT_TRUE(notebook.outputs().at(first).completed);
        EXPECT_NE(html_of(first).find("<math"), std::string::npos) << html_of(first);
        EXPECT_FALSE(notebook.outputs().at(second).completed) << "the formula of the second cell renders on a worker";
        EXPECT_EQ(*output_value(notebook, second), Value("old"));
        EXPECT_TRUE(notebook.cells().at(plain).has(CellFlag::Running));

        // With the second result stored, nothing below needs a worker: `plain` renders in place
        // and `last` then reads its HTML, so this one message finishes three cells.
        apply_results(notebook, service, { second }, 1);
        // `{{ input }}` put the HTML of the first cell into the Markdown of the second. A search
        // for an empty string would succeed anywhere, so this relies on the check above that the
        // first cell's HTML contains `<math`.
        EXPECT_NE(html_of(second).find(html_of(first)), std::string::npos) << html_of(second);
        EXPECT_NE(html_of(second).find("then <math"), std::string::npos) << html_of(second);
        EXPECT_EQ(html_of(plain), "<p>after <em>both</em></p>\n");
        EXPECT_EQ(html_of(last), html_of(plain));
        EXPECT_TRUE(notebook.runs_settled());
        EXPECT_FALSE(notebook.has(NotebookFlag::Evaluating));
    }

    // A Markdown cell rendering on a worker that is run again or deleted meanwhile ends with what its last change
    // asks for: the newer text's output, or nothing for a cell that is gone.
    TEST(NotebookRunAll, AMarkdownCellOnAWorkerRunAgainOrDeletedKeepsNoStaleOutput)
    {
        struct Case {
            char const* name;
            // Called right after the first render was started, while its result has not been
            // applied to the notebook.
            void (*change)(Notebook&, CellId, cell::EvaluationService&);
            char const* html; // a part of the output left, none for no output
        };
        Case const cases[] = {
            { "run again with a new text",
                [](Notebook& notebook, CellId cell_id, cell::EvaluationService& service) {
                    // A new Markdown source asks for a render by itself and execute_cell asks for
                    // another, so several results for the same cell can be under way; the one for
                    // the newest text has to win.
                    notebook.set_cell_source(cell_id, "second $y$", service);
                    notebook.execute_cell(cell_id, service);
                },
                "second" },
            { "deleted",
                [](Notebook& notebook, CellId cell_id, cell::EvaluationService& service) {
                    notebook.delete_cell(cell_id, service);
                },
                nullptr },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            cell::EvaluationService service { cell::EvaluatorRegistry() };
            Notebook notebook;
            auto const markdown = append(notebook, CellType::Markdown, "first $x$");
            // Nothing holds the worker here, so the first render may be running or already done
            // when the change is made. The expectations have to hold either way.
            notebook.execute_cell(markdown, service);
            c.change(notebook, markdown, service);
            // Waits for idleness instead of a number of results, because how many messages the
            // replaced or deleted cell still yields is not fixed. The overload below then takes
            // whatever the service has.
            ASSERT_TRUE(service.wait_until_idle(std::chrono::minutes(1)));
            notebook.apply_cell_messages(service);
            if (!c.html) {
                EXPECT_FALSE(notebook.outputs().contains(markdown));
                EXPECT_FALSE(notebook.position_of(markdown));
            } else {
                ASSERT_NE(output_value(notebook, markdown), nullptr);
                auto const& html = output_value(notebook, markdown)->as_string();
                EXPECT_NE(html.find(c.html), std::string::npos) << html;
                // The word "first" stands only in the old source, so finding it would mean that
                // the earlier render had overwritten the newer one.
                EXPECT_EQ(html.find("first"), std::string::npos) << html;
                EXPECT_TRUE(notebook.outputs().at(markdown).completed);
            }
            EXPECT_TRUE(notebook.runs_settled());
        }
    }

    // Typing into a Markdown cell shows a short plain text at once; a text with a formula renders on a worker and
    // replaces the output shown once its result arrives.
    TEST(NotebookSetCellSource, MarkdownWithAFormulaShowsItsOutputOnceTheWorkerGivesIt)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const markdown = append(notebook, CellType::Markdown, "old");
        // Without a formula the text renders inside this call, so the HTML can be compared at once
        // and no message has to be collected.
        notebook.set_cell_source(markdown, "*plain*", service);
        EXPECT_EQ(*output_value(notebook, markdown), Value("<p><em>plain</em></p>\n"));

        notebook.set_cell_source(markdown, "*plain* $x$", service);
        // The formula went to the worker, so the HTML of the previous source is still shown. It
        // differs from the new text, which makes it visible that nothing was replaced too early.
        EXPECT_EQ(*output_value(notebook, markdown), Value("<p><em>plain</em></p>\n"));
        apply_results(notebook, service, { markdown }, 1);
        ASSERT_TRUE(output_value(notebook, markdown)->is_string());
        EXPECT_NE(output_value(notebook, markdown)->as_string().find("<math"), std::string::npos);
        EXPECT_TRUE(notebook.outputs().at(markdown).completed);
        EXPECT_TRUE(notebook.runs_settled());
    }

    // Stepping cell by cell, the caller learns which cell it must wait for.
    TEST(NotebookRunAll, SteppingCellByCellTellsWhichOutputToWaitFor)
    {
        std::promise<void> release;
        auto released = release.get_future().share();
        cell::EvaluatorRegistry registry;
        registry.set(cell::InputKind::JavaScript, cell::Evaluation::Awaited,
            [released](cell::CellInput&, cell::CellMessage& message) {
                released.wait();
                message.finish(true);
                // The 2 is fixed here and not computed from the source "1 + 1".
                return cell::Output::from_value(Value(2));
            });
        cell::EvaluationService service { std::move(registry) };
        Notebook notebook;
        auto const raw = append(notebook, CellType::Raw, "text");
        auto const vela = append(notebook, CellType::Vela, "3!");
        auto const script = append(notebook, CellType::JavaScript, "1 + 1");
        auto const locked = append(notebook, CellType::JavaScript, "1 + 1");
        notebook.set_cell_flag(locked, CellFlag::Locked, true);

        // The returned value tells whether the caller has to wait before it steps on. It is true
        // only for the awaited script: the raw cell has finished in place and the locked one is
        // not started.
        EXPECT_FALSE(notebook.execute_cell_in_order(raw, service));
        EXPECT_FALSE(notebook.execute_cell_in_order(vela, service)) << "a threaded kind is not waited for";
        EXPECT_TRUE(notebook.execute_cell_in_order(script, service));
        EXPECT_FALSE(notebook.execute_cell_in_order(locked, service));
        release.set_value();
        // Two messages are due, one from the Vela cell and one from the released script, and the
        // helper accepts them in either order. The locked cell sends none.
        apply_results(notebook, service, { vela, script }, 2);
        EXPECT_EQ(*output_value(notebook, script), Value(2));
        EXPECT_FALSE(notebook.outputs().contains(locked));
    }

    TEST(NotebookExecuteCellsUntil, RunsOnlyThroughTheGivenCell)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const first = append(notebook, CellType::Raw, "one");
        auto const second = append(notebook, CellType::Raw, "two");
        // The given cell is included in the run, so `first` has an output and the run stops before
        // `second`.
        notebook.execute_cells_until(first, service);
        EXPECT_TRUE(notebook.outputs().contains(first));
        EXPECT_FALSE(notebook.outputs().contains(second));
        // An id the notebook does not hold must not turn into a run to the end, which would give
        // `second` an output.
        notebook.execute_cells_until(CellId::now_v7(), service);
        EXPECT_FALSE(notebook.outputs().contains(second));
    }

    TEST(NotebookSetOutput, SetsTheRenderedHtmlBitByTheData)
    {
        struct Case {
            std::string_view name;
            std::variant<Value, cell::ErrorText> data;
            // The state expected of the OutputKind flag. Null, bytes, errors and an image resource
            // set it; strings, a text resource and dicts without a usable mime type leave it
            // clear.
            bool renders_html;
        };
        // The content is "x" each time, so only the mime type can change the outcome: "image/png"
        // sets the flag and "text/plain" does not.
        auto resource = [](std::string_view mime) {
            return Value(value::Dict(value::Dict::Entries { { "mime_type", mime }, { "content", "x" } }));
        };
        Case const cases[] = {
            { "null", Value(), true },
            { "bytes", Value(value::Bytes(std::string_view("b"))), true },
            { "error", cell::ErrorText { "failed" }, true },
            { "png", resource("image/png"), true },
            { "text", resource("text/plain"), false },
            { "bad mime", resource("not a mime"), false },
            { "no mime", Value(value::Dict()), false },
            { "string", Value("s"), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            Notebook notebook;
            // Each case uses an empty raw cell that is never run, so the flag can come only from
            // the data handed to set_output.
            auto const cell_id = append(notebook, CellType::Raw, "");
            cell::Output output;
            output.data = c.data;
            notebook.set_output(cell_id, output);
            EXPECT_EQ(notebook.cells().at(cell_id).has(CellFlag::OutputKind), c.renders_html);
        }
    }

    TEST(NotebookSetOutput, ContinueRunsTheCellsAfterAndUnknownIdsStoreNothing)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const first = append(notebook, CellType::Raw, "one");
        auto const second = append(notebook, CellType::Raw, "two");
        cell::Output output;
        output.data = Value(1);
        output.continue_with_next = true;
        // Without a service the output is only stored; with one the cells after it run.
        notebook.set_output(first, output);
        // The second cell has not run before, so whether it has an output tells by itself if the
        // run went on past the first.
        EXPECT_EQ(output_value(notebook, second), nullptr);
        notebook.set_output(first, output, service);
        ASSERT_NE(output_value(notebook, second), nullptr);
        EXPECT_EQ(*output_value(notebook, second), Value("two"));

        // An output for a cell the notebook does not hold is not stored: every output belongs to a cell.
        Notebook other;
        auto const stray = CellId::now_v7();
        other.set_output(stray, output, service);
        EXPECT_FALSE(other.outputs().contains(stray));
        // The refused output leaves no trace either: the notebook does not count as changed.
        EXPECT_FALSE(other.has(NotebookFlag::Modified));
    }

    TEST(NotebookSetCellSource, StoresTheTextByKindAndRendersMarkdownAtOnce)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const value_cell = append(notebook, CellType::Value, "1");
        auto const file_cell = append(notebook, CellType::File, "/");
        auto const markdown = append(notebook, CellType::Markdown, "old");

        // A value cell's text is parsed when it is stored. This one becomes a bytes value, not a
        // string holding the typed characters.
        notebook.set_cell_source(value_cell, "aGVsbG8=", service);
        EXPECT_EQ(notebook.cells().at(value_cell).input.get_if<cell::ValueInput>()->value,
            Value(value::Bytes(std::string_view("hello"))));
        notebook.set_cell_source(file_cell, "file: data.csv", service);
        auto const* file = notebook.cells().at(file_cell).input.get_if<cell::FileInput>();
        EXPECT_EQ(file->path, "file: data.csv");
        // The path keeps its `file:` prefix as typed and `resolve` is set beside it. Storing the
        // source does not run a file cell, hence no output.
        EXPECT_TRUE(file->resolve);
        EXPECT_FALSE(notebook.outputs().contains(file_cell));

        // Markdown differs from the two kinds above: storing its source also renders it, so the
        // output exists without an execute call.
        notebook.set_cell_source(markdown, "**bold**", service);
        ASSERT_NE(output_value(notebook, markdown), nullptr);
        EXPECT_NE(output_value(notebook, markdown)->as_string().find("<strong>bold</strong>"), std::string::npos);
        EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
    }

    TEST(NotebookSetCellSource, SchemaCellsKeepTheirKindUnlessTheNewSourceNamesOne)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const schema_cell = append(notebook, CellType::Schema, "schema = \"rss\"\nurl = \"a\"");
        auto const* input = notebook.cells().at(schema_cell).input.get_if<schema::SchemaInput>();
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->kind, schema::SchemaKind::Rss);

        // This source has no `schema` key, so the cell stays an RSS schema while its table is
        // replaced and `url` changes from "a" to "b".
        notebook.set_cell_source(schema_cell, "url = \"b\"", service);
        // Looked up again because setting the source may replace the input that the earlier
        // pointer led to.
        input = notebook.cells().at(schema_cell).input.get_if<schema::SchemaInput>();
        EXPECT_EQ(input->kind, schema::SchemaKind::Rss);
        ASSERT_TRUE(input->table);
        EXPECT_EQ(*input->table->find("url"), Value("b"));

        notebook.set_cell_source(schema_cell, "schema = \"http\"", service);
        EXPECT_EQ(notebook.cells().at(schema_cell).input.get_if<schema::SchemaInput>()->kind, schema::SchemaKind::Http);
    }

    TEST(NotebookExecutePreparedCell, RunsThePendingInputAsANewCell)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        // With no pending text there is nothing to prepare, so the call must not add an empty
        // cell.
        notebook.execute_prepared_cell(service);
        EXPECT_TRUE(notebook.cells().empty());

        notebook.input_text = "SELECT 1";
        // Moves the pending text into a new cell at the end of the order and leaves `input_text`
        // empty. The kind is detected from the text, so "SELECT 1" becomes an SQL cell.
        auto prepared = notebook.prepare_cell();
        ASSERT_TRUE(prepared.has_value());
        EXPECT_TRUE(notebook.input_text.empty());
        ASSERT_EQ(notebook.cell_order().size(), 1U);
        EXPECT_EQ(notebook.cells().at(notebook.cell_order().back()).input.kind(), cell::InputKind::Sql);

        notebook.input_text = "markdown()";
        // `markdown()` is run as a command: besides changing the default cell type, it stays in
        // the notebook as a cell whose output is a dict naming its action.
        notebook.execute_prepared_cell(service);
        EXPECT_EQ(notebook.default_cell_type, CellType::Markdown);
        auto const command = notebook.cell_order().back();
        ASSERT_NE(output_value(notebook, command), nullptr);
        EXPECT_EQ(output_value(notebook, command)->as_dict().find("action")->as_string(), "set_cell");
    }

    TEST(NotebookSetCellType, RebuildsTheCellAndKeepsItsOutput)
    {
        Notebook notebook;
        auto const cell_id = append(notebook, CellType::Raw, "SELECT 1");
        notebook.set_cell_flag(cell_id, CellFlag::Locked, true);
        cell::Output output;
        output.data = Value("kept");
        notebook.set_output(cell_id, output);

        // `Auto` detects the kind from the kept source, so "SELECT 1" turns from raw into SQL. The
        // cell is built anew, which drops its Locked flag, while the stored output stays.
        notebook.set_cell_type(cell_id, CellType::Auto);
        EXPECT_EQ(notebook.cells().at(cell_id).input.kind(), cell::InputKind::Sql);
        EXPECT_FALSE(notebook.cells().at(cell_id).has(CellFlag::Locked));
        EXPECT_EQ(*output_value(notebook, cell_id), Value("kept"));

        auto const before = notebook;
        // The cell is SQL already, so asking for that kind changes nothing that the notebook's
        // equality compares.
        notebook.set_cell_type(cell_id, CellType::Sql);
        EXPECT_EQ(notebook, before);
    }

} // namespace
} // namespace vela_notebook::notebook
