#pragma once

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vela_engine::view::notebook {

/// A cell's source as HTML coloured by its kind: command inputs by the command renderer, the others by the
/// highlighter: `highlighted_text` of the source under `cell_syntax_name`. When the highlighter fails the escaped text
/// stands in. Never fails.
[[nodiscard]] std::string highlight_cell_source(vela_notebook::cell::CellInput const& input);

/// The highlighter's syntax that colours `input`'s source: "TOML" for schema inputs, "Plain Text" for raw, file, web,
/// chat and vela inputs, the kind's own for the others; empty for command inputs, whose HTML comes from their own
/// renderer.
[[nodiscard]] std::string_view cell_syntax_name(vela_notebook::cell::CellInput const& input);

/// The text of a source of `type` that the highlighter colours and a view shows: a schema source with its secrets
/// masked (`mask_schema_text`), any other as it is.
[[nodiscard]] std::string highlighted_text(vela_notebook::cell::CellType type, std::string_view source);

/// What an input block shows of a cell that is not being edited, and whether it is. A source that the highlighter
/// colours comes with its syntax and no HTML: the block colours its `highlighted_text` (off the UI thread) when it
/// shows it. Command inputs come with their finished HTML and no syntax.
struct HighlightedInput {
    std::string source;
    std::string html;
    std::string syntax;
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    bool editing { false };

    friend bool operator==(HighlightedInput const&, HighlightedInput const&) = default;
};

/// The source, the finished HTML or the syntax, the cell type and the input-editing flag of `cell`. Highlights
/// nothing, so it is cheap enough for every cell at every render.
[[nodiscard]] HighlightedInput highlighted_input(vela_notebook::cell::Cell const& cell);

/// The source in the highlighter's block without colours (`<pre>` or, for Typst, `<pre><code>`): shown until the
/// coloured HTML is ready, it takes the same room, so nothing moves when the colours arrive.
[[nodiscard]] std::string plain_source_html(std::string_view text, std::string_view syntax);

/// One highlighting: the text, the syntax and the highlighter's theme it was coloured with.
struct HighlightKey {
    std::string syntax;
    std::string theme;
    std::string text;

    friend bool operator==(HighlightKey const&, HighlightKey const&) = default;
};

/// The highlighted HTML of recent keys, shared by every view and the worker threads (each call locks). When the
/// HTML and keys held pass `byte_budget`, the entries used least recently go.
class HighlightCache {
public:
    explicit HighlightCache(std::size_t byte_budget)
        : m_byte_budget(byte_budget)
    {
    }

    /// The HTML stored under `key`, now the most recently used; nothing when it is not held.
    [[nodiscard]] std::optional<std::string> find(HighlightKey const& key);
    /// Holds `html` under `key`, replacing what it held there.
    void store(HighlightKey const& key, std::string html);
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::size_t bytes() const;

private:
    struct Entry {
        std::string key;
        std::string html;
    };
    void forget(std::list<Entry>::iterator entry);

    mutable std::mutex m_mutex;
    std::size_t m_byte_budget;
    std::size_t m_bytes { 0 };
    // Most recently used first.
    std::list<Entry> m_entries;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_index;
};

/// How many texts this thread has handed to the highlighter, for a view or anything else (a Markdown run's code
/// blocks), for tests.
[[nodiscard]] std::uint64_t highlighted_source_count();

/// The cache of the cell inputs' highlighting (16 MiB).
[[nodiscard]] HighlightCache& cell_highlight_cache();

/// The highlighter's theme that the settings read on this thread name now.
[[nodiscard]] std::string current_highlight_theme();

/// Makes the HTML of a key on the calling thread (a worker's), under the theme the settings read there name.
using ColourFunction = std::string (*)(HighlightKey const& key);

/// The highlighter's HTML of `key.text` under `key.syntax`: the escaped text in its block when the highlighter fails.
[[nodiscard]] std::string highlight_key(HighlightKey const& key);

/// Makes the HTML of `key` with `colour` on the calling thread (a worker's) and stores it in `cache`. Nothing when
/// the settings read on this thread name another theme than `key.theme` by then: HTML of one theme is never stored
/// under another.
[[nodiscard]] std::optional<std::string> highlight_into(
    HighlightCache& cache, HighlightKey const& key, ColourFunction colour = highlight_key);

} // namespace vela_engine::view::notebook
