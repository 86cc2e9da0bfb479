#pragma once

#include "platform/highlight/result.hpp"
#include "platform/highlight/syntax_set.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight {

/// One scope of a scope path; the path is a chain from the innermost scope out to the grammar's root scope. A
/// tokenizer makes one node per scope path and keeps it while it lives, so its tokens of equal paths share a node.
struct ScopeNode {
    std::string scope;
    std::shared_ptr<ScopeNode const> parent;
    /// The node's number among those its tokenizer made, counted from 0 in the order they were made (so above its
    /// parent's): what is kept for each node of a tokenizer can be kept in a vector by it.
    std::size_t number = 0;
    /// The number of the node's scope among the distinct scopes its tokenizer has made nodes of, counted from 0 in
    /// the order first met: nodes of equal scopes, at any depth, share it.
    std::size_t scope_number = 0;

    /// Every scope of the chain, outermost first, separated by blanks.
    std::string path() const;
};

/// A run of a line (byte offsets, end exclusive) and the scopes that apply to it.
struct Token {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::shared_ptr<ScopeNode const> scopes;

    /// The scopes, outermost first.
    std::vector<std::string_view> scope_list() const;
};

namespace detail {
    struct TokenizerState;
} // namespace detail

/// Splits lines of one syntax into scoped tokens, carrying the grammar's state (the stack of open begin/end and
/// begin/while rules) from each line to the next. Lines are given in order, each with its line ending when it
/// has one. A tokenizer is used by one thread at a time; several tokenizers may run at once on their own threads.
class LineTokenizer {
public:
    /// A tokenizer for `syntax` of `syntax_set`; fails when the syntax's grammar cannot be read.
    static Result<LineTokenizer> create(std::shared_ptr<SyntaxSet const> syntax_set, SyntaxDefinition const& syntax);

    LineTokenizer(LineTokenizer&&) noexcept;
    LineTokenizer& operator=(LineTokenizer&&) noexcept;
    ~LineTokenizer();

    /// The tokens of the next line, covering it without gaps; fails when a pattern of the grammar is invalid.
    Result<std::vector<Token>> tokenize_line(std::string_view line);

private:
    explicit LineTokenizer(std::unique_ptr<detail::TokenizerState> state);

    std::unique_ptr<detail::TokenizerState> m_state;
};

} // namespace platform::highlight
