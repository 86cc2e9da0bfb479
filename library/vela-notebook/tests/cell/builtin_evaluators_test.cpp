#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/dispatch.hpp>

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    // An empty input of every kind, in the order of `InputKind`.
    template<std::size_t... Index>
    std::array<CellInput, sizeof...(Index)> empty_inputs(std::index_sequence<Index...>)
    {
        return { CellInput(std::variant_alternative_t<Index, CellInput::Variant> {})... };
    }

    TEST(RegisterBuiltinEvaluators, EveryKindHasItsEvaluatorWhereItRuns)
    {
        register_builtin_evaluators();
        auto registry = registered_evaluators();
        // Threads are not started: a threaded kind answers with its placeholder, an in-place one with its result.
        int started = 0;
        registry.set_thread_starter([&](std::function<void()>) {
            ++started;
            return true;
        });
        struct Case {
            InputKind kind;
            Evaluation evaluation;
        };
        Case const cases[] = {
            { InputKind::Raw, Evaluation::InPlace },
            { InputKind::Markdown, Evaluation::InPlace },
            { InputKind::Typst, Evaluation::Thread },
            { InputKind::File, Evaluation::Thread },
            { InputKind::Web, Evaluation::Thread },
            { InputKind::Chat, Evaluation::Thread },
            { InputKind::Command, Evaluation::InPlace },
            { InputKind::Sql, Evaluation::Thread },
            { InputKind::JavaScript, Evaluation::InPlace },
            { InputKind::Vela, Evaluation::Thread },
            // Schema cells start their own cancellable runs from an in-place entry.
            { InputKind::Schema, Evaluation::InPlace },
            { InputKind::Value, Evaluation::InPlace },
        };
        static_assert(std::size(cases) == std::variant_size_v<CellInput::Variant>);
        auto inputs = empty_inputs(std::make_index_sequence<std::variant_size_v<CellInput::Variant>> {});
        for (auto const& [kind, evaluation] : cases) {
            SCOPED_TRACE(std::string(input_kind_name(kind)));
            EXPECT_EQ(registry.entry(kind).evaluation, evaluation);
            auto& input = inputs[static_cast<std::size_t>(kind)];
            ASSERT_EQ(input.kind(), kind);
            auto message = CellMessage::prepare(Uuid::now_v7());
            auto const output = dispatch_cell_input(input, message, registry);
            if (auto const* error = output.error_text()) {
                EXPECT_NE(*error, "no evaluator for `" + std::string(input_kind_name(kind)) + "` cells");
            }
        }
        EXPECT_EQ(started, 6);
    }

    TEST(RegisterBuiltinEvaluators, JavaScriptAndValueCellsRunThroughTheDispatcher)
    {
        register_builtin_evaluators();
        auto message = CellMessage::prepare(Uuid::now_v7());
        CellInput input = CellInput::from_kind(CellType::JavaScript, "[1, 2].map(x => x * 3)").input;
        ASSERT_EQ(input.kind(), InputKind::JavaScript);
        auto output = dispatch_cell_input(input, message);
        ASSERT_NE(output.value(), nullptr) << (output.error_text() ? *output.error_text() : "");
        EXPECT_EQ(*output.value(), value::Value(value::List { 3, 6 }));
        EXPECT_TRUE(output.completed);
        EXPECT_TRUE(message.success);

        message = CellMessage::prepare(Uuid::now_v7());
        input = CellInput::from_kind(CellType::Value, R"({"a": 1})").input;
        output = dispatch_cell_input(input, message);
        ASSERT_NE(output.value(), nullptr);
        EXPECT_EQ(output.value()->as_dict().find("a")->as_integer(), 1);
        EXPECT_TRUE(output.completed);
    }

} // namespace
} // namespace vela_notebook::cell
