/*
 * Finds fenced code blocks with a plain substring scan, not a Markdown parse, and chooses the cell
 * input a block turns into. The blocks found are views, so the scanned text must outlive them;
 * `code_block_input` copies the code it stores as source.
 */
#include "markdown/code_block.hpp"

#include <vela_notebook/value/conversion.hpp>

namespace vela_notebook::markdown {

namespace {

    // Spelled out as ASCII ranges, so the result does not depend on the locale and bytes of
    // multi-byte characters never count.
    bool is_word_character(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    constexpr std::string_view fence = "```";

} // namespace

std::vector<CodeBlock> extract_code_block(std::string_view text)
{
    std::vector<CodeBlock> blocks;
    std::size_t position = 0;
    while (true) {
        auto const open = text.find(fence, position);
        if (open == std::string_view::npos)
            break;
        auto word_end = open + fence.size();
        while (word_end < text.size() && is_word_character(text[word_end]))
            ++word_end;
        // A fence not followed by a word and a line end is no opening fence here; the search resumes one byte on.
        if (word_end >= text.size() || text[word_end] != '\n') {
            // One byte, not three, because a longer run may still hold a match: in "````js" the
            // try at 0 meets a fourth backtick, and the one at 1 finds the word.
            position = open + 1;
            continue;
        }
        auto const code_begin = word_end + 1;
        // The first three backticks end the code, even in the middle of a line.
        auto const close = text.find(fence, code_begin);
        if (close == std::string_view::npos) {
            position = open + 1;
            continue;
        }
        // For "```js\nx\n```", `open` is 0, `word_end` 5, `code_begin` 6 and `close` 8, giving
        // "js" and "x\n".
        auto const language = text.substr(open + fence.size(), word_end - open - fence.size());
        if (!language.empty())
            blocks.push_back({ language, text.substr(code_begin, close - code_begin) });
        // Also done for a block without a word, so its closing fence is not taken for the next
        // opening one.
        position = close + fence.size();
    }
    return blocks;
}

CodeBlockCell code_block_input(std::string_view language, std::string_view code)
{
    if (language == "js" || language == "javascript")
        return { CodeBlockCellKind::JavaScript, std::string(code), {}, 0 };
    if (language == "sql")
        return { CodeBlockCellKind::Sql, std::string(code), {}, 0 };
    if (language == "typ" || language == "typst")
        return { CodeBlockCellKind::Typst, std::string(code), {}, 0 };
    if (language == "markdown")
        return { CodeBlockCellKind::Markdown, std::string(code), {}, CodeBlockCell::folded_flag };
    return { CodeBlockCellKind::Value, {}, value::code_block_value(language, code), 0 };
}

} // namespace vela_notebook::markdown
