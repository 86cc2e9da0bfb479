#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vela_notebook::markdown {

/// A Markdown text after the formula rewrite: a view of the caller's text when nothing was rewritten (valid as long
/// as that text), else an owned text.
class PreprocessedMarkdown {
public:
    explicit PreprocessedMarkdown(std::string_view borrowed)
        : m_text(borrowed)
    {
    }
    explicit PreprocessedMarkdown(std::string owned)
        : m_text(std::move(owned))
    {
    }

    [[nodiscard]] std::string_view text() const
    {
        if (auto const* owned = std::get_if<std::string>(&m_text))
            return *owned;
        return std::get<std::string_view>(m_text);
    }

    /// Whether the text is the caller's own (trimmed) text rather than a rewritten copy.
    [[nodiscard]] bool is_borrowed() const { return std::holds_alternative<std::string_view>(m_text); }

private:
    std::variant<std::string_view, std::string> m_text;
};

/// `text` with Unicode white space trimmed at both ends and its formula delimiters normalised: "$ x $" and "\( x \)"
/// become "$x$", "\[ x \]" becomes "$$x$$" (white space next to the delimiters dropped, formulas may span lines).
/// Fenced code blocks and code spans are copied unchanged. Never fails.
[[nodiscard]] PreprocessedMarkdown preprocess_markdown(std::string_view text);

} // namespace vela_notebook::markdown
