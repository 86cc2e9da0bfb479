#include "platform/highlight/highlighter.hpp"

#include <utility>

namespace platform::highlight {

HighlightLines::HighlightLines(LineTokenizer tokenizer, std::shared_ptr<Theme const> theme)
    : m_tokenizer(std::move(tokenizer))
    , m_theme(std::move(theme))
    , m_root(m_theme->match_root())
{
}

// The match of a scope node: the one kept for it, else found from its nearest enclosing node matched, one scope at a
// time. The tokenizer gives equal scope paths one node, so a path is matched once.
Theme::PathMatch const& HighlightLines::match_of(std::shared_ptr<ScopeNode const> const& scopes)
{
    if (auto const found = m_matches.find(scopes.get()); found != m_matches.end())
        return found->second.match;
    std::vector<std::shared_ptr<ScopeNode const>> unmatched { scopes };
    Theme::PathMatch const* matched = &m_root;
    for (auto const* node = scopes.get(); node->parent != nullptr; node = node->parent.get()) {
        if (auto const found = m_matches.find(node->parent.get()); found != m_matches.end()) {
            matched = &found->second.match;
            break;
        }
        unmatched.push_back(node->parent);
    }
    for (auto node = unmatched.rbegin(); node != unmatched.rend(); ++node) {
        auto match = m_theme->match_child(*matched, (*node)->scope);
        auto const* key = node->get();
        matched = &m_matches.emplace(key, NodeMatch { std::move(*node), std::move(match) }).first->second.match;
    }
    return *matched;
}

Result<HighlightLines> HighlightLines::create(
    std::shared_ptr<SyntaxSet const> syntax_set, SyntaxDefinition const& syntax, std::shared_ptr<Theme const> theme)
{
    auto tokenizer = LineTokenizer::create(std::move(syntax_set), syntax);
    if (tokenizer.is_error())
        return tokenizer.release_error();
    return HighlightLines(tokenizer.release_value(), std::move(theme));
}

Result<std::vector<StyledPiece>> HighlightLines::highlight_line(std::string_view line)
{
    auto tokens = m_tokenizer.tokenize_line(line);
    if (tokens.is_error())
        return tokens.release_error();
    std::vector<StyledPiece> pieces;
    pieces.reserve(tokens.value().size());
    for (auto const& token : tokens.value()) {
        auto const& style = match_of(token.scopes).style();
        pieces.push_back({ style, line.substr(token.begin, token.end - token.begin) });
    }
    return pieces;
}

} // namespace platform::highlight
