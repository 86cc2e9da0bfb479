#pragma once

#include <vela_notebook/error.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela_notebook::markdown {

/// What one run of a Markdown cell produced: the HTML or the render error, the time since the run's start and
/// whether HTML came back (the run's message records both).
struct MarkdownCellRun {
    Result<std::string> html;
    std::chrono::nanoseconds elapsed { 0 };
    bool success { false };
};

/// Runs a Markdown cell on the calling thread: the resolved source (references and interpolations filled in) when
/// there is one, else the cell's own source, through `preprocess_markdown` and `markdown_to_html` without link
/// check. A render failure is returned as the run's error; the elapsed time is measured from `start` either way.
[[nodiscard]] MarkdownCellRun markdown_cell_output(std::string_view source,
    std::optional<std::string_view> resolved_source, std::chrono::steady_clock::time_point start);

/// The longest text `renders_at_once` accepts, in bytes: rendered in about a third of a millisecond.
inline constexpr std::size_t at_once_text_bytes = std::size_t { 8 } << 10;

/// Whether a Markdown cell's text renders in a moment, so that its run need not leave the caller's thread: at most
/// `at_once_text_bytes` long, with no formula delimiter ("$", "\(" or "\["), whose typesetting runs scripts, and no
/// code fence ("```" or "~~~"), whose language may load its syntax first.
[[nodiscard]] bool renders_at_once(std::string_view text);

/// How many times this thread ran `markdown_cell_output`, for tests that check where Markdown cells render.
[[nodiscard]] std::uint64_t markdown_cell_run_count();

} // namespace vela_notebook::markdown
