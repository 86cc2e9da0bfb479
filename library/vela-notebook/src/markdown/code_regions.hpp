#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vela_notebook::markdown {

/// A byte range [begin, end) of a Markdown text.
struct TextRange {
    std::size_t begin { 0 };
    std::size_t end { 0 };
};

/// The ranges of `text` that hold code: fenced code blocks (from the opening fence line to the end of the closing
/// fence line, or to the end of the text when none closes it) and code spans (backtick run to the matching run).
/// Sorted and non-overlapping.
std::vector<TextRange> find_code_regions(std::string_view text);

/// The ranges between the code regions of `text`, in order; their union with the code regions is the whole text.
std::vector<TextRange> find_prose_regions(std::string_view text);

} // namespace vela_notebook::markdown
