#include <vela_engine/view/notebook/action/cell_action.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using vela_engine::view::notebook::action::execution_seconds;
using vela_engine::view::notebook::action::execution_time_class;
using vela_engine::view::notebook::action::execution_time_text;
using vela_notebook::cell::Output;

constexpr std::uint8_t completed = 16;
constexpr std::uint8_t queued = 8;

TEST(ExecutionTime, TextAndColourFollowTheCompletedOutput)
{
    struct Case {
        std::string_view name;
        std::optional<Output> output;
        std::uint8_t cell_flags;
        std::string_view text;
        std::string_view colour;
    };
    auto const output = [](std::chrono::nanoseconds time, bool done) {
        Output made;
        made.execution_time = time;
        made.completed = done;
        return made;
    };
    Case const cases[] = {
        { "no output, completed cell", std::nullopt, completed, "0.000 ms", "has-text-grey-light" },
        { "no output, running cell", std::nullopt, 0, "0.000 ms", "has-text-info" },
        { "2.5 s", output(2500ms, true), completed, "2.500 s", "has-text-grey-light" },
        { "2.5 s, queued", output(2500ms, true), completed | queued, "2.500 s", "has-text-info" },
        { "exactly 1 s", output(1s, true), completed, "1000.000 ms", "has-text-grey-light" },
        { "exactly 3 s", output(3s, true), completed, "3.000 s", "has-text-grey-light" },
        { "3.5 s", output(3500ms, true), completed, "3.500 s", "has-text-grey" },
        { "exactly 30 s", output(30s, true), completed, "30.000 s", "has-text-grey" },
        { "45 s", output(45s, true), completed, "45.000 s", "has-text-grey-dark" },
        { "45 s, not yet completed: time 0", output(45s, false), 0, "0.000 ms", "has-text-info" },
        { "12 ms", output(12ms, true), completed, "12.000 ms", "has-text-grey-light" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const seconds = execution_seconds(c.output ? &*c.output : nullptr);
        EXPECT_EQ(execution_time_text(seconds), c.text);
        EXPECT_EQ(execution_time_class(seconds, c.cell_flags), c.colour);
    }
}

} // namespace
