#pragma once

#include "platform/highlight/result.hpp"
#include "platform/highlight/style.hpp"
#include "platform/highlight/syntax_set.hpp"
#include "platform/highlight/theme.hpp"
#include "platform/highlight/tokenizer.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight {

/// A piece of a highlighted line: a view into the line given and its style.
struct StyledPiece {
    Style style;
    std::string_view text;
};

/// Highlights the lines of one text in turn with a syntax and a theme: tokenises each line (keeping the grammar's
/// state from line to line) and styles every token by its scopes. Used by one thread at a time.
class HighlightLines {
public:
    static Result<HighlightLines> create(std::shared_ptr<SyntaxSet const> syntax_set, SyntaxDefinition const& syntax,
        std::shared_ptr<Theme const> theme);

    /// The pieces of the next line, in order and covering it; views into `line`.
    Result<std::vector<StyledPiece>> highlight_line(std::string_view line);

private:
    HighlightLines(LineTokenizer tokenizer, std::shared_ptr<Theme const> theme);

    Theme::PathMatch const& match_of(ScopeNode const& scopes);

    LineTokenizer m_tokenizer;
    std::shared_ptr<Theme const> m_theme;
    Theme::PathMatch m_root;
    // The match of each scope node met, by the node's number; the tokenizer keeps its nodes while it lives.
    std::vector<std::optional<Theme::PathMatch>> m_matches;
    // The theme's prefixes covering each scope met, by the scope's number.
    std::vector<std::optional<Theme::ScopePrefixes>> m_scope_prefixes;
    std::vector<ScopeNode const*> m_unmatched; // scratch of `match_of`
};

} // namespace platform::highlight
