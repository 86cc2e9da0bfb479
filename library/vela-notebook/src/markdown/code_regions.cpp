/*
 * Divides Markdown text into code and prose, as half-open byte ranges. `find_code_regions` walks
 * the lines; at an opening fence it first searches the prose gathered so far for code spans, then
 * adds the fenced block, so the regions come out in order and without overlap.
 * `find_prose_regions` returns the gaps between them and depends on that order.
 */
#include "markdown/code_regions.hpp"

#include <optional>

namespace vela_notebook::markdown {

namespace {

    struct Fence {
        char marker { '`' };
        std::size_t length { 0 };
    };

    // Returns the start of the next line, counting the line break as part of this one. For a
    // position inside the text the result is always larger, which keeps the callers' loops moving.
    std::size_t line_end(std::string_view text, std::size_t position)
    {
        auto const end = text.find('\n', position);
        return end == std::string_view::npos ? text.size() : end + 1;
    }

    // Container markers of block quotes and list indentation come before a fence; a fence line is what remains.
    std::string_view without_container_prefix(std::string_view line)
    {
        std::size_t index = 0;
        // Takes these characters in any mix and number, so a deeply indented fence counts as well.
        // List bullets are not skipped: "- ```" opens no fence here.
        while (index < line.size() && (line[index] == ' ' || line[index] == '\t' || line[index] == '>'))
            ++index;
        return line.substr(index);
    }

    std::optional<Fence> opening_fence(std::string_view line)
    {
        auto const rest = without_container_prefix(line);
        if (rest.empty() || (rest.front() != '`' && rest.front() != '~'))
            return std::nullopt;
        Fence fence { rest.front(), 0 };
        while (fence.length < rest.size() && rest[fence.length] == fence.marker)
            ++fence.length;
        // Shorter runs are left to the code span search.
        if (fence.length < 3)
            return std::nullopt;
        // A backtick fence's info string may hold no backtick.
        if (fence.marker == '`' && rest.substr(fence.length).find('`') != std::string_view::npos)
            return std::nullopt;
        return fence;
    }

    // A closing line has the same marker, at least as many times as the opening one, and then only
    // white space. After "````", a line "```" does not close but "`````" does; "```js" never
    // closes, because of its word.
    bool closes(std::string_view line, Fence const& fence)
    {
        auto rest = without_container_prefix(line);
        std::size_t length = 0;
        while (length < rest.size() && rest[length] == fence.marker)
            ++length;
        if (length < fence.length)
            return false;
        for (char c : rest.substr(length)) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return false;
        }
        return true;
    }

    // Counts to the end of the text, not of a stretch. A stretch ends at a line start or at the
    // end of the text, so a run begun inside it cannot reach past it.
    std::size_t backtick_run(std::string_view text, std::size_t position)
    {
        std::size_t length = 0;
        while (position + length < text.size() && text[position + length] == '`')
            ++length;
        return length;
    }

    // Code spans of one stretch of prose: a run of n backticks up to the next run of exactly n.
    void add_code_spans(std::string_view text, TextRange stretch, std::vector<TextRange>& regions)
    {
        auto position = stretch.begin;
        while (position < stretch.end) {
            auto const open = text.find('`', position);
            // The search covers the whole text, so a hit beyond the stretch has to be rejected
            // separately.
            if (open == std::string_view::npos || open >= stretch.end)
                return;
            if (open > 0 && text[open - 1] == '\\') {
                // Skips just the escaped backtick; those right after it are looked at as a run of
                // their own.
                position = open + 1;
                continue;
            }
            auto const length = backtick_run(text, open);
            auto search = open + length;
            std::optional<std::size_t> close_end;
            // For "``a`b``" the opening run has length 2, the single backtick at 3 is passed over,
            // and the run at 5 matches, giving the range 0 to 7.
            while (search < stretch.end) {
                auto const candidate = text.find('`', search);
                if (candidate == std::string_view::npos || candidate >= stretch.end)
                    break;
                auto const candidate_length = backtick_run(text, candidate);
                if (candidate_length == length) {
                    close_end = candidate + length;
                    break;
                }
                // Steps over the whole run, so that part of a longer run cannot pass for a match.
                search = candidate + candidate_length;
            }
            if (!close_end) {
                position = open + length; // an unmatched run is literal text
                continue;
            }
            regions.push_back({ open, *close_end });
            position = *close_end;
        }
    }

} // namespace

std::vector<TextRange> find_code_regions(std::string_view text)
{
    std::vector<TextRange> regions;
    std::size_t prose_begin = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        auto const end = line_end(text, position);
        auto const fence = opening_fence(text.substr(position, end - position));
        if (!fence) {
            position = end;
            continue;
        }
        // Each stretch is searched on its own, so a backtick before a fenced block cannot pair
        // with one inside or after it.
        add_code_spans(text, { prose_begin, position }, regions);
        auto block_end = end;
        // Without a closing line the loop stops at the end of the text, and the block takes in all
        // the rest.
        while (block_end < text.size()) {
            auto const next = line_end(text, block_end);
            bool const closed = closes(text.substr(block_end, next - block_end), *fence);
            block_end = next;
            if (closed)
                break;
        }
        // The range includes both fence lines with their line breaks; the next prose stretch
        // starts right behind it.
        regions.push_back({ position, block_end });
        prose_begin = position = block_end;
    }
    // Handles the prose after the last block, or the whole text when it has no fence.
    add_code_spans(text, { prose_begin, text.size() }, regions);
    return regions;
}

std::vector<TextRange> find_prose_regions(std::string_view text)
{
    std::vector<TextRange> prose;
    std::size_t position = 0;
    for (auto const& code : find_code_regions(text)) {
        // Leaves out empty ranges when code starts the text or follows other code directly. For "a
        // `b` c" the code is 2 to 5 and the prose 0 to 2 and 5 to 7.
        if (code.begin > position)
            prose.push_back({ position, code.begin });
        position = code.end;
    }
    if (position < text.size())
        prose.push_back({ position, text.size() });
    return prose;
}

} // namespace vela_notebook::markdown
