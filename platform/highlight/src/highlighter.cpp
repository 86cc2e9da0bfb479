#include "platform/highlight/highlighter.hpp"

#include <utility>

namespace platform::highlight {

HighlightLines::HighlightLines(LineTokenizer tokenizer, std::shared_ptr<Theme const> theme)
    : m_tokenizer(std::move(tokenizer))
    , m_theme(std::move(theme))
    , m_root(m_theme->match_root())
{
}

// The match of a scope path, found from the longest enclosing path already matched one scope at a time.
Theme::PathMatch const& HighlightLines::match_of(ScopeNode const& scopes)
{
    if (auto const found = m_matches.find(scopes.path); found != m_matches.end())
        return found->second;
    std::vector<ScopeNode const*> unmatched { &scopes };
    Theme::PathMatch const* matched = &m_root;
    for (auto const* node = scopes.parent.get(); node != nullptr; node = node->parent.get()) {
        if (auto const found = m_matches.find(node->path); found != m_matches.end()) {
            matched = &found->second;
            break;
        }
        unmatched.push_back(node);
    }
    for (auto node = unmatched.rbegin(); node != unmatched.rend(); ++node)
        matched = &m_matches.emplace((*node)->path, m_theme->match_child(*matched, (*node)->scope)).first->second;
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
