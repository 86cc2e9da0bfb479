#pragma once

#include <vela_notebook/value/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::markdown {

/// One fenced code block of a text: the word after the opening fence and the code up to the closing fence (its last
/// line end kept), both views into that text.
struct CodeBlock {
    std::string_view language;
    std::string_view code;

    friend bool operator==(CodeBlock const&, CodeBlock const&) = default;
};

/// The fenced code blocks of `text` in order: each "```" followed by a word of ASCII letters, digits and
/// underscores, a line end, and the code up to the next "```". Blocks without a word are left out. Never fails.
[[nodiscard]] std::vector<CodeBlock> extract_code_block(std::string_view text);

/// The kind of cell a code block becomes.
enum class CodeBlockCellKind : std::uint8_t {
    JavaScript,
    Sql,
    Typst,
    Markdown,
    Value,
};

/// The input of the new cell a code block becomes, with its flag byte (the cell's folded bit is 0x01). A Typst input
/// starts with an empty resolved source and an empty context.
struct CodeBlockCell {
    CodeBlockCellKind kind { CodeBlockCellKind::Value };
    /// The code, for every kind but `Value`.
    std::string source;
    /// The resource dict of the code, for `Value`.
    value::Value value;
    std::uint8_t flags { 0 };

    static constexpr std::uint8_t folded_flag = 0x01;

    friend bool operator==(CodeBlockCell const&, CodeBlockCell const&) = default;
};

/// The new cell of a code block, by its language word compared exactly: "js" and "javascript" JavaScript, "sql" SQL,
/// "typ" and "typst" Typst, "markdown" Markdown (folded), any other word a value input holding the resource dict
/// `value::code_block_value` makes of the word and the code. Never fails.
[[nodiscard]] CodeBlockCell code_block_input(std::string_view language, std::string_view code);

} // namespace vela_notebook::markdown
