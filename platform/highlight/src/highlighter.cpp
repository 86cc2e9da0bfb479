#include "platform/highlight/highlighter.hpp"

#include <algorithm>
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
Theme::PathMatch const& HighlightLines::match_of(ScopeNode const& scopes)
{
    // A node's number is above its parents', so room made for it holds them all.
    if (scopes.number >= m_matches.size())
        m_matches.resize(std::max(scopes.number + 1, m_matches.size() * 2));
    if (auto const& found = m_matches[scopes.number])
        return *found;
    auto& unmatched = m_unmatched;
    unmatched.assign(1, &scopes);
    Theme::PathMatch const* matched = &m_root;
    for (auto const* node = &scopes; node->parent != nullptr; node = node->parent.get()) {
        if (auto const& found = m_matches[node->parent->number]) {
            matched = &*found;
            break;
        }
        unmatched.push_back(node->parent.get());
    }
    for (auto node = unmatched.rbegin(); node != unmatched.rend(); ++node) {
        auto const scope = (*node)->scope_number;
        if (scope >= m_scope_prefixes.size())
            m_scope_prefixes.resize(std::max(scope + 1, m_scope_prefixes.size() * 2));
        if (!m_scope_prefixes[scope])
            m_scope_prefixes[scope] = m_theme->scope_prefixes((*node)->scope);
        matched = &m_matches[(*node)->number].emplace(m_theme->match_child(*matched, *m_scope_prefixes[scope]));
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
        auto const& style = match_of(*token.scopes).style();
        pieces.push_back({ style, line.substr(token.begin, token.end - token.begin) });
    }
    return pieces;
}

} // namespace platform::highlight
