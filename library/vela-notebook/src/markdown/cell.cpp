#include "markdown/cell.hpp"

#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/markdown/render.hpp>

namespace vela_notebook::markdown {

MarkdownCellRun markdown_cell_output(std::string_view source, std::optional<std::string_view> resolved_source,
    std::chrono::steady_clock::time_point start)
{
    auto const preprocessed = preprocess_markdown(resolved_source.value_or(source));
    auto html = markdown_to_html(preprocessed.text());
    auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    bool const success = !html.is_error();
    return { std::move(html), elapsed, success };
}

} // namespace vela_notebook::markdown
