/*
 * Checks the registry that `register_builtin_evaluators` fills, first entry by entry and then
 * through a running service. The first test compares where each kind is evaluated with a table and
 * dispatches an empty input for the kinds evaluated in place. The second follows real cells: a
 * script whose result arrives later through the service, and a value that is complete when
 * `dispatch` returns.
 */
#include "vela_notebook/cell/builtin_evaluators.hpp"

#include "support/evaluation.hpp"

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    // An empty input of every kind, in the order of `InputKind`.
    template<std::size_t... Index> std::array<CellInput, sizeof...(Index)> empty_inputs(std::index_sequence<Index...>)
    {
        // Expands to one empty input per variant alternative, so position 0 holds alternative 0
        // and so on; indexing by `InputKind` works only while both orders agree.
        return { CellInput(std::variant_alternative_t<Index, CellInput::Variant> {})... };
    }

    TEST(RegisterBuiltinEvaluators, EveryKindHasItsEvaluatorWhereItRuns)
    {
        EvaluatorRegistry registry;
        register_builtin_evaluators(registry);
        struct Case {
            InputKind kind;
            Evaluation evaluation;
        };
        Case const cases[] = {
            { InputKind::Raw, Evaluation::InPlace },
            { InputKind::Markdown, Evaluation::Awaited },
            { InputKind::Typst, Evaluation::Thread },
            { InputKind::File, Evaluation::Thread },
            { InputKind::Web, Evaluation::Thread },
            { InputKind::Chat, Evaluation::Thread },
            { InputKind::Command, Evaluation::InPlace },
            { InputKind::Sql, Evaluation::Thread },
            { InputKind::JavaScript, Evaluation::Awaited },
            { InputKind::Vela, Evaluation::Thread },
            { InputKind::Schema, Evaluation::OwnRuns },
            { InputKind::Value, Evaluation::InPlace },
        };
        // A new kind without a row stops the build instead of going untested.
        static_assert(std::size(cases) == input_kind_count);
        auto inputs = empty_inputs(std::make_index_sequence<input_kind_count> {});
        EvaluationService service(registry);
        for (auto const& [kind, evaluation] : cases) {
            SCOPED_TRACE(std::string(input_kind_name(kind)));
            auto const& entry = registry.entry(kind);
            EXPECT_EQ(entry.evaluation, evaluation);
            if (evaluation == Evaluation::OwnRuns) {
                // This evaluation supplies `start` instead of `evaluate`, so it must leave the
                // loop before the check below.
                EXPECT_TRUE(static_cast<bool>(entry.start));
                continue;
            }
            ASSERT_TRUE(static_cast<bool>(entry.evaluate));
            // Threaded kinds would reach out (files, the network); the kinds run in place show they are no
            // placeholder by their answer.
            if (evaluation == Evaluation::Thread || evaluation == Evaluation::Awaited)
                continue;
            auto& input = inputs[static_cast<std::size_t>(kind)];
            // Confirms that the order of the variant matches the enum before the input is used.
            ASSERT_EQ(input.kind(), kind);
            auto message = CellMessage::prepare(Uuid::now_v7());
            auto const output = service.dispatch(Uuid(), input, message);
            // An empty input may rightly be refused, so an error as such passes; only the text
            // that a kind without an evaluator gets is ruled out.
            if (auto const* error = output.error_text()) {
                EXPECT_NE(*error, "no evaluator for `" + std::string(input_kind_name(kind)) + "` cells");
            }
        }
        EXPECT_EQ(service.running_count(), 0U);
    }

    TEST(RegisterBuiltinEvaluators, JavaScriptAndValueCellsRunThroughTheDispatcher)
    {
        EvaluatorRegistry registry;
        register_builtin_evaluators(registry);
        EvaluationService service(std::move(registry));
        auto message = CellMessage::prepare(Uuid::now_v7());
        CellInput input = CellInput::from_kind(CellType::JavaScript, "[1, 2].map(x => x * 3)").input;
        ASSERT_EQ(input.kind(), InputKind::JavaScript);
        // The script runs on a worker: the dispatcher answers with the placeholder and the result arrives later.
        auto output = service.dispatch(Uuid(), input, message);
        EXPECT_FALSE(output.completed);
        auto results = testing::collect_results(service, 1);
        ASSERT_EQ(results.size(), 1U);
        auto const& result = results.front();
        // The result carries its own message, so the cell id is what ties it back to the dispatch.
        EXPECT_EQ(result.message.cell_id, message.cell_id);
        ASSERT_NE(result.output.value(), nullptr) << (result.output.error_text() ? *result.output.error_text() : "");
        // Each element is tripled on the worker: 1 and 2 give 3 and 6.
        EXPECT_EQ(*result.output.value(), value::Value(value::List { 3, 6 }));
        EXPECT_TRUE(result.output.completed);
        EXPECT_TRUE(result.message.success);

        // A new id keeps this cell apart from the script's.
        message = CellMessage::prepare(Uuid::now_v7());
        input = CellInput::from_kind(CellType::Value, R"({"a": 1})").input;
        output = service.dispatch(Uuid(), input, message);
        ASSERT_NE(output.value(), nullptr);
        EXPECT_EQ(output.value()->as_dict().find("a")->as_integer(), 1);
        EXPECT_TRUE(output.completed);
    }

} // namespace
} // namespace vela_notebook::cell
