/*
 * Turns cell sources into HTML and keeps finished HTML in a cache bounded by bytes. A source is
 * matched to a syntax name; an empty name marks a command, whose HTML is made here at once instead
 * of through a cache key. For the rest, highlight_into runs a colouring function and stores its
 * result under syntax, theme and text. The cache pairs a list, newest first, with an index into
 * it, both guarded by one mutex.
 */
#include "vela_engine/view/notebook/highlight.hpp"

#include <vela_engine/view/notebook/cell_kind.hpp>

#include <vela_notebook/cell/command.hpp>
#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/schema/mask.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>

#include <cstdint>
#include <iterator>
#include <string_view>

namespace vela_engine::view::notebook {

using vela_notebook::cell::CellInput;
using vela_notebook::cell::CellType;
using vela_notebook::cell::InputKind;

namespace {

    // The highlighter's syntax of each kind that it colours; matched by name, not by file extension.
    std::string_view syntax_name(InputKind kind)
    {
        // cell_syntax_name answers command and schema inputs before it gets here, so schema text
        // is coloured as TOML, not by the case below.
        switch (kind) {
        case InputKind::Markdown:
            return "Markdown";
        case InputKind::Typst:
            return "Typst";
        case InputKind::Sql:
            return "SQL";
        case InputKind::JavaScript:
            return "JavaScript";
        case InputKind::Value:
            return "JSON";
        case InputKind::Raw:
        case InputKind::File:
        case InputKind::Web:
        case InputKind::Chat:
        case InputKind::Vela:
        case InputKind::Command:
        case InputKind::Schema:
            return "Plain Text";
        }
        tarn_core::unreachable();
    }

    // The cache's text of a key: the three parts joined by NULs, which a syntax or theme name never holds.
    std::string joined_key(HighlightKey const& key)
    {
        std::string joined;
        // The 2 is for the separators: "SQL", a theme of 4 bytes and a text of 10 need 3 + 4 + 10
        // + 2 = 19 bytes. The text comes last, so NULs inside it cannot blur the parts.
        joined.reserve(key.syntax.size() + key.theme.size() + key.text.size() + 2);
        joined.append(key.syntax).push_back('\0');
        joined.append(key.theme).push_back('\0');
        joined.append(key.text);
        return joined;
    }

    // A highlighter error is not passed on: the caller gets the escaped text without colours.
    std::string highlight_or_escape(std::string_view text, std::string_view syntax)
    {
        auto html = vela_notebook::highlight::highlight_code(text, syntax);
        if (html.is_error())
            return platform::base::text::escape_html(text);
        return html.release_value();
    }

} // namespace

std::string_view cell_syntax_name(CellInput const& input)
{
    if (input.get_if<vela_notebook::cell::CommandInput>())
        return {};
    if (input.get_if<vela_notebook::schema::SchemaInput>())
        return "TOML";
    return syntax_name(input.kind());
}

std::string highlighted_text(CellType type, std::string_view source)
{
    if (type == CellType::Schema)
        return vela_notebook::schema::mask_schema_text(source);
    return std::string(source);
}

// Commands return early, so their empty syntax name does not reach the highlighter.
std::string highlight_cell_source(CellInput const& input)
{
    if (auto const* command = input.get_if<vela_notebook::cell::CommandInput>())
        return vela_notebook::cell::command::to_html(command->text);
    return highlight_or_escape(highlighted_text(cell_type_of(input), input.source()), cell_syntax_name(input));
}

HighlightedInput highlighted_input(vela_notebook::cell::Cell const& cell)
{
    auto const syntax = cell_syntax_name(cell.input);
    // HTML is made here only for an empty syntax; otherwise the field stays empty and the syntax
    // tells the view what to colour.
    return HighlightedInput { std::string(cell.input.source()),
        syntax.empty() ? highlight_cell_source(cell.input) : std::string(), std::string(syntax),
        cell_type_of(cell.input), cell.has(vela_notebook::cell::CellFlag::Editing) };
}

// The text is escaped as it is appended: "a<b" as SQL gives "<pre>a&lt;b</pre>", and Typst gets a
// code element inside the pre.
std::string plain_source_html(std::string_view text, std::string_view syntax)
{
    bool const typst = syntax == "Typst";
    std::string html(typst ? "<pre><code>" : "<pre>");
    platform::base::text::append_escaped_html(html, text);
    html.append(typst ? "</code></pre>" : "</pre>");
    return html;
}

std::optional<std::string> HighlightCache::find(HighlightKey const& key)
{
    auto const joined = joined_key(key);
    std::scoped_lock lock(m_mutex);
    auto const found = m_index.find(joined);
    if (found == m_index.end())
        return std::nullopt;
    // A hit becomes the newest entry. Splicing moves the list node without invalidating iterators,
    // so the index needs no update.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->html;
}

void HighlightCache::store(HighlightKey const& key, std::string html)
{
    auto joined = joined_key(key);
    std::scoped_lock lock(m_mutex);
    // An entry with the same key goes first; otherwise its bytes would be counted twice and
    // emplace would keep the old iterator.
    if (auto const found = m_index.find(joined); found != m_index.end())
        forget(found->second);
    // The sizes are added before the moves below empty both strings. With a budget of 10, entries
    // of 4 and 4 and a new one of 5 make 13, so the oldest goes and 9 remain.
    m_bytes += joined.size() + html.size();
    m_entries.push_front(Entry { std::move(joined), std::move(html) });
    m_index.emplace(m_entries.front().key, m_entries.begin());
    // The newest entry stays even when it alone passes the budget: it is the one being shown.
    while (m_bytes > m_byte_budget && m_entries.size() > 1)
        forget(std::prev(m_entries.end()));
}

std::size_t HighlightCache::size() const
{
    std::scoped_lock lock(m_mutex);
    return m_entries.size();
}

std::size_t HighlightCache::bytes() const
{
    std::scoped_lock lock(m_mutex);
    return m_bytes;
}

// The caller must hold m_mutex. The list entry is erased last because the two steps before it read
// its key and HTML.
void HighlightCache::forget(std::list<Entry>::iterator entry)
{
    m_bytes -= entry->key.size() + entry->html.size();
    m_index.erase(entry->key);
    m_entries.erase(entry);
}

std::uint64_t highlighted_source_count()
{
    return vela_notebook::highlight::highlighted_text_count();
}

HighlightCache& cell_highlight_cache()
{
    // The budget is 16 * 1,048,576 = 16,777,216 bytes of keys and HTML together.
    static HighlightCache cache(std::size_t { 16 } << 20);
    return cache;
}

std::string current_highlight_theme()
{
    return std::string(vela_notebook::highlight::highlight_theme_name());
}

std::string highlight_key(HighlightKey const& key)
{
    // The key's theme is not passed on; highlight_into compares it with the current theme before
    // and after this call.
    return highlight_or_escape(key.text, key.syntax);
}

// Returns nothing, and stores nothing, when the current theme is not the key's.
std::optional<std::string> highlight_into(HighlightCache& cache, HighlightKey const& key, ColourFunction colour)
{
    if (current_highlight_theme() != key.theme)
        return std::nullopt;
    auto html = colour(key);
    // The theme is read again: a switch while colouring would leave HTML of the old theme.
    if (current_highlight_theme() != key.theme)
        return std::nullopt;
    cache.store(key, html);
    return html;
}

} // namespace vela_engine::view::notebook
