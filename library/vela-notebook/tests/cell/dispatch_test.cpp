#include "vela_notebook/cell/dispatch.hpp"

#include "support/evaluation.hpp"

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    // Dispatches on a service of its own and waits for the worker's result.
    Output dispatch_and_collect(CellInput input, EvaluatorRegistry registry = {})
    {
        EvaluationService service(std::move(registry));
        auto message = CellMessage::prepare(Uuid::now_v7());
        auto placeholder = service.dispatch(Uuid(), input, message);
        EXPECT_FALSE(placeholder.completed);
        EXPECT_EQ(*placeholder.value(), value::Value());
        auto items = testing::collect_results(service, 1);
        if (items.size() != 1) {
            ADD_FAILURE() << "no result arrived";
            return {};
        }
        return std::move(items.front().output);
    }

    TEST(DispatchCellInput, RawCellsShowTheResolvedSource)
    {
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
        output = service.dispatch(Uuid(), input, message);
        EXPECT_TRUE(output.is_error());
        EXPECT_FALSE(message.success);
    }

    TEST(DispatchCellInput, KindsWithoutAnEvaluatorAnswerWithAClearError)
    {
        EvaluationService service { EvaluatorRegistry() };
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
            registry.set(InputKind::Web, evaluation,
                [](CellInput&, CellMessage&) -> Output { throw std::runtime_error("evaluator failure"); });
            CellInput input = WebInput { "x", {}, true };
            Output output;
            if (evaluation == Evaluation::InPlace) {
                auto message = CellMessage::prepare(Uuid::now_v7());
                EvaluationService service(registry);
                output = service.dispatch(Uuid(), input, message);
            } else {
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
        CellInput input = VelaInput { "5!", {} };
        auto message = CellMessage::prepare(Uuid::now_v7());
        auto const output = service.dispatch(Uuid(), input, message);
        ASSERT_NE(output.error_text(), nullptr);
        EXPECT_EQ(*output.error_text(), "failed to spawn thread");
        EXPECT_EQ(service.running_count(), 0U);
    }

    TEST(DispatchCellInput, ThreadsOwnCopiesOfInputAndMessage)
    {
        std::promise<void> changed;
        auto caller_changed = changed.get_future().share();
        EvaluatorRegistry registry;
        registry.set(InputKind::Web, Evaluation::Thread, [caller_changed](CellInput& input, CellMessage& message) {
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
