/*
 * Renders a Markdown cell on the calling thread with its timing, and tells from the text alone
 * whether that is quick.
 */
#include "markdown/cell.hpp"

#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/markdown/render.hpp>

namespace vela_notebook::markdown {

namespace {

    // One counter per thread, so it needs no synchronisation.
    thread_local std::uint64_t t_cell_runs = 0;

} // namespace

bool renders_at_once(std::string_view text)
{
    if (text.size() > at_once_text_bytes)
        return false;
    for (std::string_view const costly : { "$", "\\(", "\\[", "```", "~~~" }) {
        // A plain substring search: "costs $5" counts as costly too, although it holds no formula.
        if (text.find(costly) != std::string_view::npos)
            return false;
    }
    return true;
}

std::uint64_t markdown_cell_run_count()
{
    return t_cell_runs;
}

MarkdownCellRun markdown_cell_output(std::string_view source, std::optional<std::string_view> resolved_source,
    std::chrono::steady_clock::time_point start)
{
    ++t_cell_runs;
    auto const preprocessed = preprocess_markdown(resolved_source.value_or(source));
    auto html = markdown_to_html(preprocessed.text());
    auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // Read before `html` is moved from: the braces below evaluate left to right, so a check there
    // would see the moved-from result.
    bool const success = !html.is_error();
    return { std::move(html), elapsed, success };
}

} // namespace vela_notebook::markdown
