#include "markdown/cell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace vela_notebook::markdown;

TEST(MarkdownCellOutput, RendersTheResolvedSourceWhenThereIsOne)
{
    struct Case {
        std::string_view name;
        std::string_view source;
        std::optional<std::string_view> resolved;
        std::string_view html;
    };
    Case const cases[] = {
        { "own source", "*a*", std::nullopt, "<p><em>a</em></p>\n" },
        { "resolved source wins", "{{ x }}", std::string_view("**7**"), "<p><strong>7</strong></p>\n" },
        { "formula delimiters rewritten first", "\\( x \\)", std::nullopt, "<p><math><mi>x</mi></math></p>\n" },
        { "empty cell", " \n\t", std::nullopt, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A start an hour back: a duration left zero or measured from the call would fall short of it.
        auto const start = std::chrono::steady_clock::now() - std::chrono::hours(1);
        auto const run = markdown_cell_output(c.source, c.resolved, start);
        ASSERT_FALSE(run.html.is_error()) << run.html.error().to_string();
        EXPECT_EQ(run.html.value(), c.html);
        EXPECT_TRUE(run.success);
        EXPECT_GE(run.elapsed, std::chrono::hours(1));
    }
}

TEST(MarkdownCellOutput, MeasuresFromTheGivenStart)
{
    // A start an hour back shows that the duration is taken from the message's start, not from the call.
    auto const start = std::chrono::steady_clock::now() - std::chrono::hours(1);
    auto const run = markdown_cell_output("text", std::nullopt, start);
    EXPECT_GE(run.elapsed, std::chrono::hours(1));
}
