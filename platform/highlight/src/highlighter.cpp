#include "platform/highlight/highlighter.hpp"

#include <utility>

namespace platform::highlight {

HighlightLines::HighlightLines(LineTokenizer tokenizer, std::shared_ptr<Theme const> theme)
    : m_tokenizer(std::move(tokenizer))
    , m_theme(std::move(theme))
{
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
        auto found = m_styles.find(token.scopes->path);
        if (found == m_styles.end())
            found = m_styles.emplace(token.scopes->path, m_theme->style_for(token.scope_list())).first;
        pieces.push_back({ found->second, line.substr(token.begin, token.end - token.begin) });
    }
    return pieces;
}

} // namespace platform::highlight
