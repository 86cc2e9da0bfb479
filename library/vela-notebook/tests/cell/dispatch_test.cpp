/*
 * Follows a cell input through `EvaluationService::dispatch`, which either returns a completed
 * output or returns a placeholder and delivers the result later from a worker. The tests collect
 * those later results with `collect_results`, and many also check the message, which says whether
 * the run succeeded. Many build the service on an empty registry, which still handles raw,
 * command, value, Markdown and Vela cells but not chat cells. Others register evaluators of their
 * own to see how exceptions and changes by the caller during a run are handled.
 */
#include "vela_notebook/cell/dispatch.hpp"

#include "markdown/cell.hpp"
#include "support/evaluation.hpp"

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/highlight/highlight.hpp>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <string>

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    // Dispatches on a service of its own and waits for the worker's result.
    Output dispatch_and_collect(CellInput input, EvaluatorRegistry registry = {})
    {
        EvaluationService service(std::move(registry));
        auto message = CellMessage::prepare(Uuid::now_v7());
        // The placeholder is checked before collecting: a kind that answers in place would
        // complete here and leave no later result to wait for.
        auto placeholder = service.dispatch(Uuid(), input, message);
        EXPECT_FALSE(placeholder.completed);
        EXPECT_EQ(*placeholder.value(), value::Value());
        auto items = testing::collect_results(service, 1);
        // gtest's fatal assertions need a function returning void, so this one records the failure
        // and returns an empty output by hand.
        if (items.size() != 1) {
            ADD_FAILURE() << "no result arrived";
            return {};
        }
        return std::move(items.front().output);
    }

    TEST(DispatchCellInput, RawCellsShowTheResolvedSource)
    {
        // The source still holds its `{{ x }}` reference, so the two texts differ and the output
        // shows which one was used.
        CellInput input = RawInput { "stored {{ x }}" };
        auto message = CellMessage::prepare(Uuid::now_v7());
        message.resolved_source = "stored 1";
        EvaluationService service { EvaluatorRegistry() };
        auto const output = service.dispatch(Uuid(), input, message);
        EXPECT_EQ(*output.value(), value::Value("stored 1"));
        EXPECT_EQ(output.media_type, media::MediaType::CodeBlock);
        EXPECT_TRUE(output.completed);
    }

    TEST(DispatchCellInput, CommandCellsGiveTheActionOrTheParseError)
    {
        CellInput input = CommandInput { "markdown()" };
        auto message = CellMessage::prepare(Uuid::now_v7());
        EvaluationService service { EvaluatorRegistry() };
        auto output = service.dispatch(Uuid(), input, message);
        ASSERT_NE(output.value(), nullptr);
        EXPECT_EQ(output.value()->as_dict().find("cell_type")->as_string(), "markdown");

        input = CommandInput { "nothing here" };
        // The parse error comes back as a completed output, so nothing is left to collect.
        output = service.dispatch(Uuid(), input, message);
        ASSERT_NE(output.error_text(), nullptr);
        EXPECT_EQ(*output.error_text(), "invalid command action");
        EXPECT_EQ(output.media_type, media::MediaType::Error);
        EXPECT_TRUE(output.completed);
    }

    TEST(DispatchCellInput, ValueCellsGiveTheirValueOrTheReaderError)
    {
        auto message = CellMessage::prepare(Uuid::now_v7());
        CellInput input = Cell(CellInput::from_kind(CellType::Value, "[1, 2]")).input;
        EvaluationService service { EvaluatorRegistry() };
        auto output = service.dispatch(Uuid(), input, message);
        ASSERT_NE(output.value(), nullptr);
        EXPECT_EQ(*output.value(), value::Value(value::List { 1, 2 }));
        EXPECT_TRUE(message.success);

        input = CellInput::from_kind(CellType::Value, "{ nope").input;
        // The message still says success from the first dispatch, so this run must set it to false
        // itself.
        output = service.dispatch(Uuid(), input, message);
        EXPECT_TRUE(output.is_error());
        EXPECT_FALSE(message.success);
    }

    // Formulas run scripts and a fenced block's language may load its syntax: only a short text without either
    // renders on the dispatching thread; the others render on a worker, the dispatching thread rendering and
    // highlighting nothing.
    TEST(DispatchCellInput, MarkdownRendersInPlaceOnlyWhenItsTextIsShortAndPlain)
    {
        // Gives exactly `bytes` bytes: the 30-byte paragraph is repeated until the text is long
        // enough and then cut. For 100 bytes, four copies make 120 and the last 20 go. The text is
        // ASCII, so the cut cannot split a character.
        auto const paragraphs = [](std::size_t bytes) {
            std::string text;
            while (text.size() < bytes)
                text += "Some *words* of a paragraph.\n\n";
            text.resize(bytes);
            return text;
        };
        struct Case {
            std::string name;
            std::string source;
            std::optional<std::string> resolved;
            bool in_place;
            std::string html; // a part of the rendered HTML
        };
        // The two length rows lie one byte apart, on either side of the limit. The last two show
        // that the choice rests on the resolved text, not on the source: `{{ x }}` filled with
        // `$y$` holds a formula and goes to a worker, while `$ {{ x }} $` filled with `**7**`
        // holds none and renders at once.
        Case const cases[] = {
            { "short plain text", "## Notes\n\n*a* and `code`", std::nullopt, true, "<em>a</em>" },
            { "text at the length limit", paragraphs(markdown::at_once_text_bytes), std::nullopt, true,
                "<em>words</em>" },
            { "longer text", paragraphs(markdown::at_once_text_bytes + 1), std::nullopt, false, "<em>words</em>" },
            { "dollar formula", "area $r^2$", std::nullopt, false, "<math" },
            { "parenthesis formula", "\\( x \\)", std::nullopt, false, "<math" },
            { "bracket formula", "\\[ x \\]", std::nullopt, false, "<math" },
            { "backtick fence", "```cpp\nint x = 1;\n```\n", std::nullopt, false, "language-cpp" },
            { "tilde fence", "~~~\nplain\n~~~\n", std::nullopt, false, "<pre" },
            { "formula filled in from another cell", "{{ x }}", std::string("$y$"), false, "<math" },
            { "plain text filled in for a formula's cell", "$ {{ x }} $", std::string("**7**"), true, "<strong>7" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EvaluationService service { EvaluatorRegistry() };
            CellInput input = MarkdownInput { c.source, std::nullopt };
            auto message = CellMessage::prepare(Uuid::now_v7());
            message.resolved_source = c.resolved;
            // Both counts run on across the cases, so each case compares with the values read just
            // before its dispatch.
            auto const renders_before = markdown::markdown_cell_run_count();
            auto const highlights_before = highlight::highlighted_text_count();
            auto output = service.dispatch(Uuid(), input, message);
            EXPECT_EQ(markdown::markdown_cell_run_count() - renders_before, c.in_place ? 1U : 0U);
            EXPECT_EQ(output.completed, c.in_place);
            if (!c.in_place) {
                EXPECT_EQ(highlight::highlighted_text_count(), highlights_before);
                auto items = testing::collect_results(service, 1);
                ASSERT_EQ(items.size(), 1U);
                EXPECT_EQ(items.front().message.cell_id, message.cell_id);
                EXPECT_TRUE(items.front().message.success);
                // The worker's output takes the placeholder's place, so the checks below hold for
                // both paths.
                output = std::move(items.front().output);
            }
            EXPECT_TRUE(output.completed);
            ASSERT_NE(output.value(), nullptr);
            ASSERT_TRUE(output.value()->is_string());
            EXPECT_NE(output.value()->as_string().find(c.html), std::string::npos) << output.value()->as_string();
            // Repeated once the worker is done: the expected count is still 0 for its cases, so
            // the counter must leave out renders on other threads.
            EXPECT_EQ(markdown::markdown_cell_run_count() - renders_before, c.in_place ? 1U : 0U);
        }
    }

    // Wherever a Markdown cell renders, a text that cannot be rendered gives the same completed error output.
    TEST(DispatchCellInput, AMarkdownRenderErrorIsTheSameOnAWorkerAsInPlace)
    {
        // Seventy quote marks nest the text six levels past the 64 allowed. With their spaces they
        // take 140 bytes.
        std::string nested;
        for (int level = 0; level < 70; ++level)
            nested += "> ";
        std::string const expected = "fail to render the Markdown: it is nested more than 64 levels deep";
        struct Case {
            std::string source;
            bool on_worker;
        };
        // One error is reached by three routes: a short plain text, one with a formula, and one
        // past the length limit, the last because the 140 bytes of quote marks come on top of a
        // full limit.
        Case const cases[] = {
            { nested + "deep", false },
            { nested + "deep $x$", true },
            { nested + std::string(markdown::at_once_text_bytes, 'w'), true },
        };
        for (auto const& [source, on_worker] : cases) {
            SCOPED_TRACE(source.substr(nested.size(), 10));
            EvaluatorRegistry registry;
            CellInput input = MarkdownInput { source, std::nullopt };
            auto message = CellMessage::prepare(Uuid::now_v7());
            // Runs the evaluator without a dispatch, so no choice of thread is involved, and gives
            // the output to compare with. It must come before the registry is moved into the
            // service.
            auto in_place = run_evaluator(registry.entry(InputKind::Markdown).evaluate, input, message);
            EXPECT_FALSE(message.success);
            ASSERT_NE(in_place.error_text(), nullptr);
            EXPECT_EQ(*in_place.error_text(), expected);

            EvaluationService service(std::move(registry));
            auto dispatched_message = CellMessage::prepare(Uuid::now_v7());
            auto dispatched = service.dispatch(Uuid(), input, dispatched_message);
            EXPECT_EQ(dispatched.completed, !on_worker);
            if (!dispatched.completed) {
                auto items = testing::collect_results(service, 1);
                ASSERT_EQ(items.size(), 1U);
                EXPECT_FALSE(items.front().message.success);
                dispatched = std::move(items.front().output);
            }
            ASSERT_NE(dispatched.error_text(), nullptr);
            EXPECT_EQ(*dispatched.error_text(), expected);
            EXPECT_EQ(dispatched.media_type, in_place.media_type);
            EXPECT_EQ(dispatched.media_type, media::MediaType::Error);
            EXPECT_TRUE(dispatched.completed);
        }
    }

    TEST(DispatchCellInput, KindsWithoutAnEvaluatorAnswerWithAClearError)
    {
        EvaluationService service { EvaluatorRegistry() };
        // Chat has no evaluator in an empty registry, so the error names the kind and comes back
        // at once, with no placeholder.
        CellInput input = ChatInput { "hello" };
        auto message = CellMessage::prepare(Uuid::now_v7());
        auto const output = service.dispatch(Uuid(), input, message);
        ASSERT_NE(output.error_text(), nullptr);
        EXPECT_EQ(*output.error_text(), "no evaluator for `chat` cells");
        EXPECT_TRUE(output.completed);
    }

    TEST(DispatchCellInput, AThrowingEvaluatorGivesThePanicOutputInPlaceAndOnAThread)
    {
        for (auto const evaluation : { Evaluation::InPlace, Evaluation::Thread }) {
            SCOPED_TRACE(static_cast<int>(evaluation));
            EvaluatorRegistry registry;
            // Registers the same throwing evaluator under both evaluations, so the outputs can
            // differ only by where it ran.
            registry.set(InputKind::Web, evaluation,
                [](CellInput&, CellMessage&) -> Output { throw std::runtime_error("evaluator failure"); });
            CellInput input = WebInput { "x", {}, true };
            Output output;
            if (evaluation == Evaluation::InPlace) {
                auto message = CellMessage::prepare(Uuid::now_v7());
                EvaluationService service(registry);
                output = service.dispatch(Uuid(), input, message);
            } else {
                // The helper also checks that a placeholder came first; in place, `dispatch`
                // returns the panic output itself.
                output = dispatch_and_collect(input, registry);
            }
            ASSERT_NE(output.error_text(), nullptr);
            EXPECT_EQ(*output.error_text(), panic_message);
            EXPECT_TRUE(output.completed);
        }
    }

    TEST(DispatchCellInput, AThreadThatCannotStartGivesAnErrorOutput)
    {
        // A service that has shut down starts no more runs.
        EvaluationService service { EvaluatorRegistry() };
        service.shutdown();
        // Vela cells run on a thread, so this input needs the start that is now refused.
        CellInput input = VelaInput { "5!", {} };
        auto message = CellMessage::prepare(Uuid::now_v7());
        auto const output = service.dispatch(Uuid(), input, message);
        ASSERT_NE(output.error_text(), nullptr);
        EXPECT_EQ(*output.error_text(), "failed to spawn thread");
        // A refused run must not be left in the count of running ones.
        EXPECT_EQ(service.running_count(), 0U);
    }

    TEST(DispatchCellInput, ThreadsOwnCopiesOfInputAndMessage)
    {
        std::promise<void> changed;
        // A shared future can be copied, and so can the lambda that captures it, unlike one
        // holding a plain future.
        auto caller_changed = changed.get_future().share();
        EvaluatorRegistry registry;
        registry.set(InputKind::Web, Evaluation::Thread, [caller_changed](CellInput& input, CellMessage& message) {
            // Holds the worker until the caller has changed both its copies, so the reads below
            // surely come after the changes.
            caller_changed.wait();
            message.finish(true);
            return Output::from_value(value::Value(std::string(message.source_or(input.source()))));
        });
        EvaluationService service(std::move(registry));
        CellInput input = WebInput { "original", {}, true };
        auto message = CellMessage::prepare(Uuid::now_v7());
        message.resolved_source = "resolved";
        auto const placeholder = service.dispatch(Uuid(), input, message);
        EXPECT_EQ(placeholder.media_type, media::MediaType::Value);
        EXPECT_FALSE(placeholder.completed);
        // The caller's copies change while the worker waits; the worker still sees what was dispatched.
        input = WebInput { "changed", {}, true };
        message.resolved_source.reset();
        changed.set_value();
        auto const items = testing::collect_results(service, 1);
        ASSERT_EQ(items.size(), 1U);
        // Had the worker shared the caller's input and message, the resolved source would be gone
        // and the answer would be `changed`.
        EXPECT_EQ(*items.front().output.value(), value::Value("resolved"));
        EXPECT_TRUE(items.front().message.success);
    }

    TEST(DispatchCellInput, VelaCellsComputeExactlyOnTheirThread)
    {
        struct Case {
            std::string_view source;
            std::optional<std::string_view> value;
            std::string_view error {};
        };
        // Results are compared as text, digit for digit. `7!!` is the double factorial 7 * 5 * 3 *
        // 1 = 105. The error rows each lie one step past a limit: 87382 follows 87381, 131071 is
        // the next odd number after 131069 and 174764 the next even one after 174762, as odd and
        // even double factorials have limits of their own.
        Case const cases[] = {
            { "  20!\n", "2432902008176640000" },
            { "7!!", "105" },
            { "87382!", std::nullopt, "the largest factorial this cell computes is 87381!" },
            { "131071!!", std::nullopt, "the largest double factorials this cell computes are 131069!! and 174762!!" },
            { "174764!!", std::nullopt, "the largest double factorials this cell computes are 131069!! and 174762!!" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            auto const output = dispatch_and_collect(VelaInput { std::string(c.source), {} });
            if (c.value) {
                ASSERT_NE(output.value(), nullptr);
                EXPECT_EQ(*output.value(), value::Value(*c.value));
                EXPECT_TRUE(output.completed);
            } else {
                ASSERT_NE(output.error_text(), nullptr);
                EXPECT_EQ(*output.error_text(), c.error);
            }
        }
    }

} // namespace
} // namespace vela_notebook::cell
