#include "vela_notebook/markdown/render.hpp"

#include "markdown/cmark_library.hpp"
#include "markdown/code_regions.hpp"
#include "markdown/math.hpp"

#include <vela_notebook/highlight/highlight.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>
#include <platform/html/sanitize.hpp>
#include <platform/html/text.hpp>
#include <platform/html/url.hpp>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vela_notebook::markdown {

namespace {

    using platform::base::text::escape_html;

    struct NodeDeleter {
        void operator()(cmark_node* node) const { cmark().node_free(node); }
    };
    struct ParserDeleter {
        void operator()(cmark_parser* parser) const { cmark().parser_free(parser); }
    };
    struct IteratorDeleter {
        void operator()(cmark_iter* iterator) const { cmark().iter_free(iterator); }
    };
    // What the render's arena holds is freed with it.
    struct Kept {
        void operator()(void const*) const { }
    };

    constexpr int parse_options = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES;
    constexpr int render_options = CMARK_OPT_UNSAFE;

    // The renderer's extensions, found once; strikethrough stays off so that tildes are literal.
    std::vector<cmark_syntax_extension*> const& extensions()
    {
        static auto const found = [] {
            cmark().gfm_core_extensions_ensure_registered();
            std::vector<cmark_syntax_extension*> list;
            for (char const* name : { "table", "autolink", "tagfilter", "tasklist" }) {
                auto* extension = cmark().find_syntax_extension(name);
                assert(extension && "the renderer is built with its core extensions");
                list.push_back(extension);
            }
            return list;
        }();
        return found;
    }

    // Formula placeholders: private-use characters around the formula's index, which no Markdown syntax touches.
    constexpr std::string_view placeholder_open = "\xEE\x80\x80"; // U+E000
    constexpr std::string_view placeholder_close = "\xEE\x80\x81"; // U+E001

    struct Formula {
        std::string latex;
        MathDisplay display;
        std::string source; // the formula with its dollar signs, for a placeholder that ends up outside text
    };

    std::size_t line_end(std::string_view text, std::size_t position)
    {
        auto const end = text.find('\n', position);
        return end == std::string_view::npos ? text.size() : end + 1;
    }

    std::string_view trim_line(std::string_view line)
    {
        while (
            !line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        return line;
    }

    // A leading block between two lines of "---" is front matter.
    std::string_view without_front_matter(std::string_view text)
    {
        auto const first_end = line_end(text, 0);
        if (trim_line(text.substr(0, first_end)) != "---")
            return text;
        for (auto position = first_end; position < text.size();) {
            auto const end = line_end(text, position);
            if (trim_line(text.substr(position, end - position)) == "---")
                return text.substr(end);
            position = end;
        }
        return text;
    }

    bool inside(std::vector<TextRange> const& regions, std::size_t position)
    {
        auto const found = std::upper_bound(regions.begin(), regions.end(), position,
            [](std::size_t value, TextRange const& range) { return value < range.begin; });
        return found != regions.begin() && position < std::prev(found)->end;
    }

    // Lines between two ">>>" lines become a block quote; a ">>>" without a partner stays as it is.
    std::string with_fenced_quotes(std::string_view text)
    {
        if (text.find(">>>") == std::string_view::npos)
            return std::string(text);
        auto const code = find_code_regions(text);
        std::vector<std::size_t> fences;
        for (std::size_t position = 0; position < text.size(); position = line_end(text, position)) {
            auto const line = text.substr(position, line_end(text, position) - position);
            if (trim_line(line) == ">>>" && !inside(code, position))
                fences.push_back(position);
        }
        if (fences.size() < 2)
            return std::string(text);
        std::string out;
        out.reserve(text.size() + 64);
        std::size_t copied = 0;
        for (std::size_t pair = 0; pair + 1 < fences.size(); pair += 2) {
            auto const open = fences[pair];
            auto const close = fences[pair + 1];
            out.append(text.substr(copied, open - copied));
            for (auto position = line_end(text, open); position < close; position = line_end(text, position)) {
                out.append("> ");
                out.append(text.substr(position, line_end(text, position) - position));
            }
            copied = line_end(text, close);
        }
        out.append(text.substr(copied));
        return out;
    }

    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    bool is_escaped(std::string_view text, std::size_t position)
    {
        std::size_t backslashes = 0;
        while (position > backslashes && text[position - backslashes - 1] == '\\')
            ++backslashes;
        return backslashes % 2 == 1;
    }

    // The closing "$" of an inline formula opened at `open`: not after white space or a backslash, not before a
    // digit, and before the paragraph ends.
    std::optional<std::size_t> inline_formula_end(std::string_view prose, std::size_t open)
    {
        if (open + 1 >= prose.size() || is_space(prose[open + 1]) || prose[open + 1] == '$')
            return std::nullopt;
        auto const paragraph_end = std::min(prose.find("\n\n", open), prose.size());
        for (auto close = prose.find('$', open + 1); close != std::string_view::npos && close < paragraph_end;
             close = prose.find('$', close + 1)) {
            if (is_space(prose[close - 1]) || is_escaped(prose, close))
                continue;
            if (close + 1 < prose.size() && is_digit(prose[close + 1]))
                continue;
            return close;
        }
        return std::nullopt;
    }

    // A formula's text as the rest of the text is read: every NUL byte U+FFFD. The typesetter keeps characters it
    // cannot read in its error, and a NUL there would end the formula's HTML in the Markdown tree early.
    std::string formula_text(std::string_view latex)
    {
        std::string text;
        text.reserve(latex.size());
        for (char const character : latex) {
            if (character == '\0')
                text.append("\xEF\xBF\xBD");
            else
                text.push_back(character);
        }
        return text;
    }

    void append_placeholder(std::string& out, std::size_t index)
    {
        out.append(placeholder_open).append(std::to_string(index)).append(placeholder_close);
    }

    // Replaces the formulas of the prose by placeholders, so that the Markdown parser leaves their LaTeX alone.
    std::string with_formula_placeholders(std::string_view text, std::vector<Formula>& formulas)
    {
        if (text.find('$') == std::string_view::npos)
            return std::string(text);
        std::string out;
        out.reserve(text.size());
        std::size_t copied = 0;
        for (auto const& region : find_prose_regions(text)) {
            auto const prose = text.substr(0, region.end);
            for (auto position = prose.find('$', region.begin); position != std::string_view::npos;) {
                if (is_escaped(prose, position)) {
                    position = prose.find('$', position + 1);
                    continue;
                }
                std::optional<Formula> formula;
                std::size_t end = 0;
                if (prose.substr(position, 2) == "$$") {
                    auto const close = prose.find("$$", position + 2);
                    if (close != std::string_view::npos) {
                        end = close + 2;
                        formula = Formula { formula_text(prose.substr(position + 2, close - position - 2)),
                            MathDisplay::Block, formula_text(prose.substr(position, end - position)) };
                    }
                } else if (auto const close = inline_formula_end(prose, position)) {
                    end = *close + 1;
                    formula = Formula { formula_text(prose.substr(position + 1, *close - position - 1)),
                        MathDisplay::Inline, formula_text(prose.substr(position, end - position)) };
                }
                if (!formula) {
                    position = prose.find('$', position + (prose.substr(position, 2) == "$$" ? 2 : 1));
                    continue;
                }
                out.append(text.substr(copied, position - copied));
                append_placeholder(out, formulas.size());
                formulas.push_back(std::move(*formula));
                copied = position = end;
                position = prose.find('$', position);
            }
        }
        out.append(text.substr(copied));
        return out;
    }

    struct Placeholder {
        std::size_t begin { 0 };
        std::size_t end { 0 };
        std::size_t index { 0 };
    };

    std::optional<Placeholder> find_placeholder(std::string_view text, std::size_t from, std::size_t formula_count)
    {
        for (auto open = text.find(placeholder_open, from); open != std::string_view::npos;
             open = text.find(placeholder_open, open + 1)) {
            auto const digits = open + placeholder_open.size();
            std::size_t index = 0;
            auto const [end, error] = std::from_chars(text.data() + digits, text.data() + text.size(), index);
            auto const after = static_cast<std::size_t>(end - text.data());
            if (error != std::errc() || index >= formula_count
                || text.substr(after, placeholder_close.size()) != placeholder_close)
                continue;
            return Placeholder { open, after + placeholder_close.size(), index };
        }
        return std::nullopt;
    }

    struct Emoji {
        std::string_view name;
        std::string_view text;
    };
    constexpr std::array<Emoji, 44> emojis { {
        { "+1", "👍" },
        { "-1", "👎" },
        { "bug", "🐛" },
        { "bulb", "💡" },
        { "calendar", "📅" },
        { "check", "✔️" },
        { "clap", "👏" },
        { "coffee", "☕" },
        { "cry", "😢" },
        { "exclamation", "❗" },
        { "eyes", "👀" },
        { "fire", "🔥" },
        { "grin", "😁" },
        { "heart", "❤️" },
        { "heavy_check_mark", "✔️" },
        { "hourglass", "⌛" },
        { "information_source", "ℹ️" },
        { "joy", "😂" },
        { "key", "🔑" },
        { "laughing", "😆" },
        { "link", "🔗" },
        { "lock", "🔒" },
        { "memo", "📝" },
        { "ok_hand", "👌" },
        { "point_right", "👉" },
        { "pray", "🙏" },
        { "question", "❓" },
        { "rocket", "🚀" },
        { "smile", "😄" },
        { "smiley", "😃" },
        { "sob", "😭" },
        { "sparkles", "✨" },
        { "star", "⭐" },
        { "tada", "🎉" },
        { "thinking", "🤔" },
        { "thumbsdown", "👎" },
        { "thumbsup", "👍" },
        { "warning", "⚠️" },
        { "wave", "👋" },
        { "white_check_mark", "✅" },
        { "wink", "😉" },
        { "x", "❌" },
        { "zap", "⚡" },
        { "book", "📖" },
    } };

    std::optional<std::string_view> emoji_of(std::string_view name)
    {
        auto const found
            = std::find_if(emojis.begin(), emojis.end(), [&](Emoji const& emoji) { return emoji.name == name; });
        if (found == emojis.end())
            return std::nullopt;
        return found->text;
    }

    bool is_shortcode_character(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
    }

    // The text with its known ":name:" shortcodes replaced; none when it holds none.
    std::optional<std::string> with_emojis(std::string_view text)
    {
        std::optional<std::string> out;
        std::size_t copied = 0;
        for (auto open = text.find(':'); open != std::string_view::npos;) {
            auto close = open + 1;
            while (close < text.size() && is_shortcode_character(text[close]))
                ++close;
            if (close >= text.size() || text[close] != ':' || close == open + 1) {
                open = close < text.size() && text[close] == ':' ? close : text.find(':', close);
                continue;
            }
            auto const emoji = emoji_of(text.substr(open + 1, close - open - 1));
            if (!emoji) {
                open = close;
                continue;
            }
            if (!out)
                out.emplace();
            out->append(text.substr(copied, open - copied)).append(*emoji);
            copied = close + 1;
            open = text.find(':', copied);
        }
        if (out)
            out->append(text.substr(copied));
        return out;
    }

    // The renderer's allocator for one render. Small blocks come from large chunks, rounded up to a multiple of 16
    // bytes, and a freed one is kept for the next block of its size; larger blocks come from the system, linked
    // together. Everything still held when the render ends goes at once, so the document's tree is never walked to
    // be freed, and the many small blocks of a parse cost a few pointer moves each. The renderer's allocator has no
    // context argument: the render's arena is the thread's current one while it lives.
    class RenderArena {
    public:
        RenderArena()
        {
            assert(current == nullptr && "one render at a time on a thread");
            current = this;
        }
        RenderArena(RenderArena const&) = delete;
        RenderArena& operator=(RenderArena const&) = delete;
        ~RenderArena()
        {
            current = nullptr;
            for (auto* block = m_large; block != nullptr;) {
                auto* next = block->next;
                std::free(block);
                block = next;
            }
            for (auto const& chunk : m_chunks)
                spare_chunks().keep(chunk);
        }

        static cmark_mem* mem()
        {
            static cmark_mem allocator { allocate_zeroed, reallocate, release };
            return &allocator;
        }

    private:
        // Before each block; 16 bytes keep the block aligned to 16. A free small block holds the next free block
        // of its size in its first bytes.
        struct Header {
            std::size_t capacity;
            std::size_t large;
        };
        static_assert(sizeof(Header) == 16, "the header keeps blocks aligned to 16 bytes");
        // Before the header of a large block: the list of large blocks.
        struct LargeHeader {
            LargeHeader* previous;
            LargeHeader* next;
            Header header;
        };
        static_assert(sizeof(LargeHeader) == 32, "the header keeps blocks aligned to 16 bytes");

        static constexpr std::size_t largest_small = 512;
        // The first chunk is small, so that a short text takes little; each next one is twice as large, up to a
        // size where a long text's tree lies in few runs of memory.
        static constexpr std::size_t first_chunk_bytes = std::size_t { 1 } << 16;
        static constexpr std::size_t largest_chunk_bytes = std::size_t { 1 } << 22;

        struct Chunk {
            std::byte* data { nullptr };
            std::size_t bytes { 0 };
        };

        // The chunks of the thread's last renders, kept up to a bound for the next one: a render then writes into
        // memory that is mapped and often still cached instead of faulting in fresh pages for every node.
        class SpareChunks {
        public:
            SpareChunks() = default;
            SpareChunks(SpareChunks const&) = delete;
            SpareChunks& operator=(SpareChunks const&) = delete;
            ~SpareChunks()
            {
                for (auto const& chunk : m_chunks) {
                    ASAN_UNPOISON_MEMORY_REGION(chunk.data, chunk.bytes);
                    std::free(chunk.data);
                }
            }

            // A kept chunk of at least `bytes`, else a new one of `bytes`.
            Chunk take(std::size_t bytes)
            {
                auto const found = std::find_if(
                    m_chunks.rbegin(), m_chunks.rend(), [&](Chunk const& chunk) { return chunk.bytes >= bytes; });
                if (found != m_chunks.rend()) {
                    auto const chunk = *found;
                    m_chunks.erase(std::next(found).base());
                    m_kept_bytes -= chunk.bytes;
                    ASAN_UNPOISON_MEMORY_REGION(chunk.data, chunk.bytes);
                    return chunk;
                }
                auto* data = static_cast<std::byte*>(
                    bytes >= huge_page_bytes ? std::aligned_alloc(huge_page_bytes, bytes) : std::malloc(bytes));
                if (data != nullptr && bytes >= huge_page_bytes)
                    static_cast<void>(madvise(data, bytes, MADV_HUGEPAGE)); // a hint: without it, ordinary pages
                if (data == nullptr)
                    std::abort(); // as the renderer's own allocator does when the system has no memory
                return Chunk { data, bytes };
            }

            void keep(Chunk const& chunk)
            {
                if (m_kept_bytes + chunk.bytes > kept_bytes_limit) {
                    std::free(chunk.data);
                    return;
                }
                // Under the address checker, a pointer kept from an earlier render into a kept chunk is caught.
                ASAN_POISON_MEMORY_REGION(chunk.data, chunk.bytes);
                m_chunks.push_back(chunk);
                m_kept_bytes += chunk.bytes;
            }

        private:
            std::vector<Chunk> m_chunks;
            std::size_t m_kept_bytes { 0 };
        };

        // Chunks of this size and more lie in huge pages: the tree of a long text is walked several times, and
        // each walk would otherwise miss the address cache at every few nodes.
        static constexpr std::size_t huge_page_bytes = std::size_t { 2 } << 20;
        // What a thread keeps between renders: most of the tree of half a megabyte of text, without holding much
        // on every thread that once rendered a long one.
        static constexpr std::size_t kept_bytes_limit = std::size_t { 16 } << 20;

        static SpareChunks& spare_chunks()
        {
            static thread_local SpareChunks chunks;
            return chunks;
        }

        static void* data_of(Header* header) { return header + 1; }
        static Header* header_of(void* data) { return static_cast<Header*>(data) - 1; }
        static LargeHeader* large_of(Header* header)
        {
            return reinterpret_cast<LargeHeader*>(reinterpret_cast<std::byte*>(header) - offsetof(LargeHeader, header));
        }
        static Header*& next_free(Header* header) { return *static_cast<Header**>(data_of(header)); }

        void* allocate_large(std::size_t bytes, LargeHeader* block)
        {
            block->previous = nullptr;
            block->next = m_large;
            block->header = Header { bytes, 1 };
            if (m_large != nullptr)
                m_large->previous = block;
            m_large = block;
            return data_of(&block->header);
        }

        void* allocate(std::size_t bytes)
        {
            if (bytes > largest_small) {
                auto* block = static_cast<LargeHeader*>(std::malloc(sizeof(LargeHeader) + bytes));
                if (block == nullptr)
                    std::abort(); // as the renderer's own allocator does when the system has no memory
                return allocate_large(bytes, block);
            }
            std::size_t const capacity = small_capacity(bytes);
            auto& free_list = m_free[capacity / 16 - 1];
            if (free_list != nullptr) {
                auto* header = free_list;
                free_list = next_free(header);
                return data_of(header);
            }
            std::size_t const needed = sizeof(Header) + capacity;
            if (m_left < needed) {
                auto const chunk = spare_chunks().take(m_chunk_bytes);
                m_chunks.push_back(chunk);
                m_next = chunk.data;
                m_left = chunk.bytes;
                m_chunk_bytes = std::min(2 * m_chunk_bytes, largest_chunk_bytes);
            }
            auto* header = reinterpret_cast<Header*>(m_next);
            m_next += needed;
            m_left -= needed;
            *header = Header { capacity, 0 };
            return data_of(header);
        }

        static std::size_t small_capacity(std::size_t bytes) { return bytes == 0 ? 16 : (bytes + 15) / 16 * 16; }

        void free_block(void* data)
        {
            if (data == nullptr)
                return;
            auto* header = header_of(data);
            if (header->large == 0) {
                auto& free_list = m_free[header->capacity / 16 - 1];
                next_free(header) = free_list;
                free_list = header;
                return;
            }
            auto* block = large_of(header);
            unlink(block);
            std::free(block);
        }

        void unlink(LargeHeader* block)
        {
            if (block->previous != nullptr)
                block->previous->next = block->next;
            else
                m_large = block->next;
            if (block->next != nullptr)
                block->next->previous = block->previous;
        }

        void* grow(void* data, std::size_t bytes)
        {
            if (data == nullptr)
                return allocate(bytes);
            auto* header = header_of(data);
            if (bytes <= header->capacity)
                return data;
            if (header->large == 0) {
                // The last block taken from the chunk grows where it is while the chunk has room: a buffer that
                // grows line by line is not copied at every step.
                auto* const end = static_cast<std::byte*>(data) + header->capacity;
                if (bytes <= largest_small && end == m_next && small_capacity(bytes) - header->capacity <= m_left) {
                    auto const added = small_capacity(bytes) - header->capacity;
                    m_next += added;
                    m_left -= added;
                    header->capacity += added;
                    return data;
                }
                void* const moved = allocate(bytes);
                std::memcpy(moved, data, header->capacity);
                free_block(data);
                return moved;
            }
            auto* block = large_of(header);
            unlink(block);
            auto* resized = static_cast<LargeHeader*>(std::realloc(block, sizeof(LargeHeader) + bytes));
            if (resized == nullptr)
                std::abort();
            return allocate_large(bytes, resized);
        }

        static void* allocate_zeroed(std::size_t count, std::size_t size)
        {
            assert(current != nullptr && "allocations come inside a render");
            if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
                std::abort();
            void* const data = current->allocate(count * size);
            std::memset(data, 0, count * size);
            return data;
        }
        static void* reallocate(void* data, std::size_t bytes)
        {
            assert(current != nullptr && "allocations come inside a render");
            return current->grow(data, bytes);
        }
        static void release(void* data)
        {
            assert(current != nullptr && "allocations come inside a render");
            current->free_block(data);
        }

        static thread_local RenderArena* current;

        std::vector<Chunk> m_chunks;
        std::byte* m_next = nullptr;
        std::size_t m_left = 0;
        std::size_t m_chunk_bytes = first_chunk_bytes;
        std::array<Header*, largest_small / 16> m_free {};
        LargeHeader* m_large = nullptr;
    };

    thread_local RenderArena* RenderArena::current = nullptr;

    // Blocks taken out of the tree: their text nodes point into the blocks' content, so they live until the HTML
    // is written.
    using Retired = std::vector<std::unique_ptr<cmark_node, NodeDeleter>>;

    void retire(Retired& retired, cmark_node* block)
    {
        cmark().node_unlink(block);
        retired.emplace_back(block);
    }

    cmark_node* new_node(cmark_node_type type, std::string_view literal = {})
    {
        auto* node = cmark().node_new_with_mem(type, RenderArena::mem());
        if (!literal.empty() || type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE
            || type == CMARK_NODE_HTML_BLOCK) {
            std::string const owned(literal);
            cmark().node_set_literal(node, owned.c_str());
        }
        return node;
    }

    cmark_node* custom_block(std::string_view on_enter, std::string_view on_exit)
    {
        auto* node = cmark().node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, RenderArena::mem());
        cmark().node_set_on_enter(node, std::string(on_enter).c_str());
        cmark().node_set_on_exit(node, std::string(on_exit).c_str());
        return node;
    }

    void move_children(cmark_node* from, cmark_node* to)
    {
        while (auto* child = cmark().node_first_child(from))
            cmark().node_append_child(to, child);
    }

    // Moves the siblings from `first` up to (not including) `stop` into `to`.
    void move_range(cmark_node* first, cmark_node* stop, cmark_node* to)
    {
        while (first != nullptr && first != stop) {
            auto* next = cmark().node_next(first);
            cmark().node_append_child(to, first);
            first = next;
        }
    }

    // The parsed text split into lines, for the source positions the parser records (1-based lines and columns). A
    // line is found from the starts alone: a pass asks for the line of every node it looks at, and one line may hold
    // the whole text.
    class SourceLines {
    public:
        explicit SourceLines(std::string_view text)
            : m_text(text)
        {
            m_starts.push_back(0);
            for (auto position = text.find('\n'); position != std::string_view::npos;
                 position = text.find('\n', position + 1))
                m_starts.push_back(position + 1);
        }

        [[nodiscard]] std::string_view line(int number) const
        {
            if (number < 1 || static_cast<std::size_t>(number) > m_starts.size())
                return {};
            auto const index = static_cast<std::size_t>(number);
            auto const begin = m_starts[index - 1];
            auto const end = index < m_starts.size() ? m_starts[index] : m_text.size();
            return m_text.substr(begin, end - begin);
        }

        [[nodiscard]] std::size_t count() const { return m_starts.size(); }

        [[nodiscard]] std::optional<char> at(int line_number, int column) const
        {
            auto const text = line(line_number);
            if (column < 1 || static_cast<std::size_t>(column) > text.size())
                return std::nullopt;
            return text[static_cast<std::size_t>(column) - 1];
        }

    private:
        std::string_view m_text;
        std::vector<std::size_t> m_starts;
    };

    std::string_view without_container_prefix(std::string_view line)
    {
        std::size_t index = 0;
        while (index < line.size() && (line[index] == ' ' || line[index] == '\t' || line[index] == '>'))
            ++index;
        return line.substr(index);
    }

    bool is_atx_heading(SourceLines const& lines, cmark_node* heading)
    {
        auto line = lines.line(cmark().node_get_start_line(heading));
        auto const column = static_cast<std::size_t>(std::max(cmark().node_get_start_column(heading), 1)) - 1;
        line = column < line.size() ? line.substr(column) : std::string_view();
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        std::size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#')
            ++hashes;
        return hashes >= 1 && hashes <= 6
            && (hashes == line.size() || line[hashes] == ' ' || line[hashes] == '\t' || line[hashes] == '\n'
                || line[hashes] == '\r');
    }

    // The underline of a setext heading: the first line after its start made only of "=" or only of "-".
    std::string_view setext_underline(SourceLines const& lines, cmark_node* heading)
    {
        for (auto number = cmark().node_get_start_line(heading) + 1; static_cast<std::size_t>(number) <= lines.count();
             ++number) {
            auto const rest = trim_line(without_container_prefix(lines.line(number)));
            if (rest.empty())
                continue;
            if (std::all_of(rest.begin(), rest.end(), [&](char c) { return c == rest.front(); })
                && (rest.front() == '=' || rest.front() == '-'))
                return rest;
        }
        return {};
    }

    // A setext heading turns back into its paragraph: an "=" underline stays as a line of the paragraph, a "-"
    // underline of three or more becomes the thematic break it also reads as.
    void unmake_setext_heading(SourceLines const& lines, cmark_node* heading, Retired& retired)
    {
        auto const underline = setext_underline(lines, heading);
        auto* paragraph = new_node(CMARK_NODE_PARAGRAPH);
        move_children(heading, paragraph);
        cmark().node_replace(heading, paragraph);
        retire(retired, heading);
        if (!underline.empty() && underline.front() == '-' && underline.size() >= 3) {
            cmark().node_insert_after(paragraph, new_node(CMARK_NODE_THEMATIC_BREAK));
            return;
        }
        cmark().node_append_child(paragraph, new_node(CMARK_NODE_SOFTBREAK));
        cmark().node_append_child(paragraph, new_node(CMARK_NODE_TEXT, underline));
    }

    // Text nodes holding formula placeholders become text and MathML pieces.
    void expand_formulas(cmark_node* text_node, std::vector<Formula> const& formulas)
    {
        std::string_view const held = cmark().node_get_literal(text_node);
        if (held.find(placeholder_open) == std::string_view::npos)
            return;
        // The pieces are new nodes; the text is copied before the node that holds it is freed.
        std::string const literal(held);
        auto* anchor = text_node;
        std::size_t position = 0;
        while (auto const placeholder = find_placeholder(literal, position, formulas.size())) {
            if (placeholder->begin > position) {
                auto* text = new_node(
                    CMARK_NODE_TEXT, std::string_view(literal).substr(position, placeholder->begin - position));
                cmark().node_insert_after(anchor, text);
                anchor = text;
            }
            auto const& formula = formulas[placeholder->index];
            auto* math = new_node(CMARK_NODE_HTML_INLINE, latex_to_mathml(formula.latex, formula.display));
            cmark().node_insert_after(anchor, math);
            anchor = math;
            position = placeholder->end;
        }
        if (position == 0)
            return;
        if (position < literal.size())
            cmark().node_insert_after(anchor, new_node(CMARK_NODE_TEXT, std::string_view(literal).substr(position)));
        cmark().node_free(text_node);
    }

    // A paragraph holding nothing but one display formula becomes the formula's block.
    bool replace_display_paragraph(
        cmark_node* paragraph, std::vector<Formula> const& formulas, std::unordered_set<cmark_node*>& freed)
    {
        auto* child = cmark().node_first_child(paragraph);
        if (child == nullptr || cmark().node_next(child) != nullptr || cmark().node_get_type(child) != CMARK_NODE_TEXT)
            return false;
        std::string_view const literal = cmark().node_get_literal(child);
        auto const placeholder = find_placeholder(literal, 0, formulas.size());
        if (!placeholder || placeholder->begin != 0 || placeholder->end != literal.size())
            return false;
        auto const& formula = formulas[placeholder->index];
        if (formula.display != MathDisplay::Block)
            return false;
        auto* block = new_node(CMARK_NODE_HTML_BLOCK, latex_to_mathml(formula.latex, formula.display) + "\n");
        freed.insert(child);
        cmark().node_replace(paragraph, block);
        cmark().node_free(paragraph);
        return true;
    }

    std::string highlighted_code(std::string_view code, std::string_view language)
    {
        auto highlighted = highlight::highlight_code_by_extension(code, language);
        if (highlighted.is_error())
            return escape_html(code);
        std::string_view html = highlighted.value();
        for (auto const& [open, close] :
            { std::pair<std::string_view, std::string_view> { "<pre><code>", "</code></pre>" },
                std::pair<std::string_view, std::string_view> { "<pre>", "</pre>" } }) {
            if (html.starts_with(open) && html.ends_with(close))
                return std::string(html.substr(open.size(), html.size() - open.size() - close.size()));
        }
        return std::string(html);
    }

    // A fenced block with a language: highlighted spans in "<pre><code class="language-...">", the words after the
    // language in `data-meta`.
    void highlight_code_block(cmark_node* block, CodeColours code)
    {
        std::string_view info = cmark().node_get_fence_info(block) ? cmark().node_get_fence_info(block) : "";
        while (!info.empty() && is_space(info.front()))
            info.remove_prefix(1);
        if (info.empty())
            return;
        auto const language_end = std::min(info.find_first_of(" \t"), info.size());
        auto const language = info.substr(0, language_end);
        auto meta = info.substr(language_end);
        while (!meta.empty() && is_space(meta.front()))
            meta.remove_prefix(1);
        while (!meta.empty() && is_space(meta.back()))
            meta.remove_suffix(1);
        std::string html = "<pre><code class=\"language-";
        html += escape_html(language);
        html += "\"";
        if (!meta.empty()) {
            html += " data-meta=\"";
            html += escape_html(meta);
            html += "\"";
        }
        html += ">";
        std::string_view const literal = cmark().node_get_literal(block);
        html += code == CodeColours::Plain ? escape_html(literal) : highlighted_code(literal, language);
        html += "</code></pre>\n";
        auto* replacement = new_node(CMARK_NODE_HTML_BLOCK, html);
        cmark().node_replace(block, replacement);
        cmark().node_free(block);
    }

    bool starts_details(cmark_node* node)
    {
        if (node == nullptr || cmark().node_get_type(node) != CMARK_NODE_TEXT)
            return false;
        return std::string_view(cmark().node_get_literal(node)).starts_with(": ");
    }

    // Drops the leading ": " of a details line; says whether any text is left (else the node is freed).
    bool strip_details_marker(cmark_node* text)
    {
        std::string const rest(std::string_view(cmark().node_get_literal(text)).substr(2));
        if (rest.empty()) {
            cmark().node_free(text);
            return false;
        }
        cmark().node_set_literal(text, rest.c_str());
        return true;
    }

    cmark_node* first_softbreak(cmark_node* paragraph)
    {
        for (auto* child = cmark().node_first_child(paragraph); child; child = cmark().node_next(child)) {
            if (cmark().node_get_type(child) == CMARK_NODE_SOFTBREAK)
                return child;
        }
        return nullptr;
    }

    // A paragraph whose second line starts with ": " is a description list: its first line the term, each line
    // that starts with ": " a new details entry. A one-line paragraph followed by a paragraph starting with ": " is
    // the same with a details paragraph.
    void make_description_list(cmark_node* paragraph, Retired& retired)
    {
        auto* softbreak = first_softbreak(paragraph);
        auto* next = cmark().node_next(paragraph);
        bool const same_paragraph = softbreak && starts_details(cmark().node_next(softbreak));
        bool const next_paragraph = !softbreak && next && cmark().node_get_type(next) == CMARK_NODE_PARAGRAPH
            && starts_details(cmark().node_first_child(next));
        if (!same_paragraph && !next_paragraph)
            return;

        auto* list = custom_block("<dl>", "</dl>");
        cmark().node_insert_before(paragraph, list);
        auto* term = custom_block("<dt>", "</dt>");
        cmark().node_append_child(list, term);
        if (next_paragraph) {
            move_children(paragraph, term);
            retire(retired, paragraph);
            static_cast<void>(strip_details_marker(cmark().node_first_child(next)));
            auto* details = custom_block("<dd>", "</dd>");
            cmark().node_append_child(list, details);
            cmark().node_append_child(details, next);
            return;
        }
        move_range(cmark().node_first_child(paragraph), softbreak, term);
        // Each line that starts with ": " opens a details entry; the line breaks before them go.
        std::vector<cmark_node*> separators { softbreak };
        std::vector<std::vector<cmark_node*>> entries(1);
        for (auto* child = cmark().node_next(softbreak); child; child = cmark().node_next(child)) {
            if (cmark().node_get_type(child) == CMARK_NODE_SOFTBREAK && starts_details(cmark().node_next(child))) {
                separators.push_back(child);
                entries.emplace_back();
                continue;
            }
            entries.back().push_back(child);
        }
        for (auto const& entry : entries) {
            auto* details = custom_block("<dd>", "</dd>");
            cmark().node_append_child(list, details);
            for (std::size_t index = 0; index < entry.size(); ++index) {
                if (index == 0 && !strip_details_marker(entry[index]))
                    continue;
                cmark().node_append_child(details, entry[index]);
            }
        }
        for (auto* separator : separators)
            cmark().node_free(separator);
        retire(retired, paragraph);
    }

    // An empty link is written back as the text it was.
    void unmake_empty_link(SourceLines const& lines, cmark_node* link)
    {
        auto const line = cmark().node_get_start_line(link);
        auto const begin = cmark().node_get_start_column(link);
        auto const end = cmark().node_get_end_column(link);
        std::string literal;
        auto const text = lines.line(line);
        if (line == cmark().node_get_end_line(link) && begin >= 1 && end >= begin
            && static_cast<std::size_t>(end) <= text.size() && text[static_cast<std::size_t>(begin) - 1] == '[') {
            literal = text.substr(static_cast<std::size_t>(begin) - 1, static_cast<std::size_t>(end - begin + 1));
        } else {
            literal = std::string("[](") + cmark().node_get_url(link) + ")";
        }
        cmark().node_replace(link, new_node(CMARK_NODE_TEXT, literal));
        cmark().node_free(link);
    }

    // A link to a refused destination keeps its text without the anchor.
    void unwrap_link(cmark_node* link)
    {
        while (auto* child = cmark().node_first_child(link))
            cmark().node_insert_before(link, child);
        cmark().node_free(link);
    }

    // Whether a text could hold a web address.
    bool may_hold_address(std::string_view literal)
    {
        return literal.find("://") != std::string_view::npos || literal.find("www.") != std::string_view::npos;
    }

    struct Nodes {
        std::vector<cmark_node*> texts;
        /// The texts that may hold a web address, for the pass over bracketed addresses.
        std::vector<cmark_node*> address_texts;
        /// The paragraphs that may start a description list: a line of theirs or the first of the paragraph after
        /// them starts with ": ".
        std::unordered_set<cmark_node*> term_paragraphs;
        std::vector<cmark_node*> paragraphs;
        std::vector<cmark_node*> headings;
        std::vector<cmark_node*> strongs;
        std::vector<cmark_node*> links;
        std::vector<cmark_node*> images;
        std::vector<cmark_node*> code_blocks;
        /// The most nodes from the document down to any one node, the document included.
        std::size_t depth { 0 };
    };

    // Deeper than any document written by hand (quotes in lists in quotes, emphasis in links). The passes below walk
    // up from each node and the page nests as deep as the document, so hostile text such as a megabyte of ">" is
    // refused before them.
    constexpr std::size_t max_nesting_depth = 64;

    Nodes collect(cmark_node* document)
    {
        Nodes nodes;
        // The node's ancestors, the document first: a node's parent is always on it, so popping down to the parent
        // and pushing the node keeps it right at amortised constant cost.
        std::vector<cmark_node*> ancestors;
        std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark().iter_new(document));
        for (auto event = cmark().iter_next(iterator.get()); event != CMARK_EVENT_DONE;
             event = cmark().iter_next(iterator.get())) {
            if (event != CMARK_EVENT_ENTER)
                continue;
            auto* node = cmark().iter_get_node(iterator.get());
            auto* parent = cmark().node_parent(node);
            while (!ancestors.empty() && ancestors.back() != parent)
                ancestors.pop_back();
            ancestors.push_back(node);
            nodes.depth = std::max(nodes.depth, ancestors.size());
            switch (cmark().node_get_type(node)) {
            case CMARK_NODE_TEXT: {
                nodes.texts.push_back(node);
                std::string_view const literal = cmark().node_get_literal(node);
                if (may_hold_address(literal))
                    nodes.address_texts.push_back(node);
                if (literal.starts_with(": ") && cmark().node_get_type(parent) == CMARK_NODE_PARAGRAPH) {
                    auto* previous = cmark().node_previous(node);
                    if (previous == nullptr)
                        nodes.term_paragraphs.insert(cmark().node_previous(parent));
                    else if (cmark().node_get_type(previous) == CMARK_NODE_SOFTBREAK)
                        nodes.term_paragraphs.insert(parent);
                }
                break;
            }
            case CMARK_NODE_PARAGRAPH:
                nodes.paragraphs.push_back(node);
                break;
            case CMARK_NODE_HEADING:
                nodes.headings.push_back(node);
                break;
            case CMARK_NODE_STRONG:
                nodes.strongs.push_back(node);
                break;
            case CMARK_NODE_LINK:
                nodes.links.push_back(node);
                break;
            case CMARK_NODE_IMAGE:
                nodes.images.push_back(node);
                break;
            case CMARK_NODE_CODE_BLOCK:
                nodes.code_blocks.push_back(node);
                break;
            default:
                break;
            }
        }
        return nodes;
    }

    bool is_scheme_character(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
            || c == '.';
    }

    bool is_inside_link(cmark_node* node)
    {
        for (auto* parent = cmark().node_parent(node); parent; parent = cmark().node_parent(parent)) {
            auto const type = cmark().node_get_type(parent);
            if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE)
                return true;
        }
        return false;
    }

    struct Address {
        std::size_t begin { 0 };
        std::size_t end { 0 };
        std::string url;
    };

    // The next web address in `literal` from `from` that the renderer's own autolinks left as text (those inside
    // brackets): a scheme and "://", or "www.", at the start of the text or after white space, "[" or "(", up to
    // white space, "]" or "<", without trailing punctuation.
    std::optional<Address> next_bracketed_address(std::string_view literal, std::size_t from)
    {
        for (auto position = from; position < literal.size(); ++position) {
            bool const starts_word = position == 0 || is_space(literal[position - 1]) || literal[position - 1] == '['
                || literal[position - 1] == '(';
            if (!starts_word)
                continue;
            auto end = position;
            if (literal.substr(position).starts_with("www.")) {
                end = position + 4;
            } else {
                while (end < literal.size() && is_scheme_character(literal[end]))
                    ++end;
                if (end == position || !literal.substr(end).starts_with("://"))
                    continue;
                end += 3;
            }
            auto const body_begin = end;
            while (end < literal.size() && !is_space(literal[end]) && literal[end] != ']' && literal[end] != '<')
                ++end;
            while (end > body_begin && std::string_view(".,:;!?\"'").find(literal[end - 1]) != std::string_view::npos)
                --end;
            if (end == body_begin)
                continue;
            auto const text = literal.substr(position, end - position);
            auto url = text.starts_with("www.") ? "http://" + std::string(text) : std::string(text);
            if (!platform::html::is_allowed_url(url, platform::html::UrlUse::Link))
                continue;
            return Address { position, end, std::move(url) };
        }
        return std::nullopt;
    }

    // The text nodes of the document that may hold a web address.
    std::vector<cmark_node*> address_texts(cmark_node* document)
    {
        std::vector<cmark_node*> texts;
        std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark().iter_new(document));
        for (auto event = cmark().iter_next(iterator.get()); event != CMARK_EVENT_DONE;
             event = cmark().iter_next(iterator.get())) {
            auto* node = cmark().iter_get_node(iterator.get());
            if (event == CMARK_EVENT_ENTER && cmark().node_get_type(node) == CMARK_NODE_TEXT
                && may_hold_address(cmark().node_get_literal(node)))
                texts.push_back(node);
        }
        return texts;
    }

    // Web addresses inside brackets become links too (relaxed autolinks): in each of `texts`, the text nodes that may
    // hold one.
    void link_bracketed_addresses(std::vector<cmark_node*> const& texts)
    {
        for (auto* text_node : texts) {
            std::string_view const held = cmark().node_get_literal(text_node);
            // The pieces are new nodes; the text is copied before the node that holds it is freed.
            std::string const literal(held);
            auto address = next_bracketed_address(literal, 0);
            if (!address || is_inside_link(text_node))
                continue;
            auto* anchor = text_node;
            std::size_t position = 0;
            while (address) {
                if (address->begin > position) {
                    auto* before = new_node(
                        CMARK_NODE_TEXT, std::string_view(literal).substr(position, address->begin - position));
                    cmark().node_insert_after(anchor, before);
                    anchor = before;
                }
                auto* link = new_node(CMARK_NODE_LINK);
                cmark().node_set_url(link, address->url.c_str());
                cmark().node_append_child(link,
                    new_node(CMARK_NODE_TEXT,
                        std::string_view(literal).substr(address->begin, address->end - address->begin)));
                cmark().node_insert_after(anchor, link);
                anchor = link;
                position = address->end;
                address = next_bracketed_address(literal, position);
            }
            if (position < literal.size())
                cmark().node_insert_after(
                    anchor, new_node(CMARK_NODE_TEXT, std::string_view(literal).substr(position)));
            cmark().node_free(text_node);
        }
    }

    std::vector<cmark_node*> links_in_order(cmark_node* document)
    {
        std::vector<cmark_node*> links;
        std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark().iter_new(document));
        for (auto event = cmark().iter_next(iterator.get()); event != CMARK_EVENT_DONE;
             event = cmark().iter_next(iterator.get())) {
            auto* node = cmark().iter_get_node(iterator.get());
            if (event == CMARK_EVENT_ENTER && cmark().node_get_type(node) == CMARK_NODE_LINK)
                links.push_back(node);
        }
        return links;
    }

    constexpr std::string_view dead_link_mark = "<sup>\u26A0\uFE0F</sup>";

    enum class Escape : std::uint8_t {
        Html,
        None,
    };

    // The text with each placeholder written back as the formula it stood for, where no formula belongs (a link
    // destination, an attribute).
    std::string restore_placeholders(std::string text, std::vector<Formula> const& formulas, Escape escape)
    {
        if (formulas.empty() || text.find(placeholder_open) == std::string::npos)
            return text;
        std::string out;
        out.reserve(text.size());
        std::size_t position = 0;
        while (auto const placeholder = find_placeholder(text, position, formulas.size())) {
            out.append(text, position, placeholder->begin - position);
            auto const& source = formulas[placeholder->index].source;
            out.append(escape == Escape::Html ? escape_html(source) : source);
            position = placeholder->end;
        }
        out.append(text, position);
        return out;
    }

    void restore_url_placeholders(cmark_node* node, std::vector<Formula> const& formulas)
    {
        std::string_view const url = cmark().node_get_url(node);
        if (formulas.empty() || url.find(placeholder_open) == std::string_view::npos)
            return;
        cmark().node_set_url(node, restore_placeholders(std::string(url), formulas, Escape::None).c_str());
    }

    Result<std::string> render(
        std::string_view markdown, HtmlTrust trust, LinkCheckSettings const* link_check, CodeColours code)
    {
        if (auto loaded = cmark_library(); loaded.is_error())
            return error::notebook_error("fail to render the Markdown: " + loaded.error().message);
        auto const quoted = with_fenced_quotes(without_front_matter(markdown));
        std::vector<Formula> formulas;
        auto const text = with_formula_placeholders(quoted, formulas);

        auto const& syntax_extensions = extensions();
        // Every node, text and buffer of the render lives in the arena and goes with it: the document is not freed
        // node by node.
        RenderArena const arena;
        std::unique_ptr<cmark_parser, ParserDeleter> parser(
            cmark().parser_new_with_mem(parse_options, RenderArena::mem()));
        for (auto* extension : syntax_extensions)
            cmark().parser_attach_syntax_extension(parser.get(), extension);
        cmark().parser_feed(parser.get(), text.data(), text.size());
        std::unique_ptr<cmark_node, Kept> document(cmark().parser_finish(parser.get()));

        SourceLines const lines(text);
        Retired retired;
        auto nodes = collect(document.get());
        if (nodes.depth > max_nesting_depth + 1)
            return error::notebook_error("fail to render the Markdown: it is nested more than "
                + std::to_string(max_nesting_depth) + " levels deep");

        // Whether a pass put new text nodes in, freed some or moved some up into a paragraph: then the texts found
        // before, and the paragraphs they mark as terms, are no longer all there is.
        bool texts_rearranged = !formulas.empty();
        for (auto* heading : nodes.headings) {
            if (!is_atx_heading(lines, heading)) {
                unmake_setext_heading(lines, heading, retired);
                texts_rearranged = true;
            }
        }
        for (auto* strong : nodes.strongs) {
            if (lines.at(cmark().node_get_start_line(strong), cmark().node_get_start_column(strong)) != '_')
                continue;
            auto* underline = cmark().node_new_with_mem(CMARK_NODE_CUSTOM_INLINE, RenderArena::mem());
            cmark().node_set_on_enter(underline, "<u>");
            cmark().node_set_on_exit(underline, "</u>");
            move_children(strong, underline);
            cmark().node_replace(strong, underline);
            cmark().node_free(strong);
        }
        for (auto* image : nodes.images) {
            restore_url_placeholders(image, formulas);
            if (!platform::html::is_allowed_url(cmark().node_get_url(image), platform::html::UrlUse::Image))
                cmark().node_set_url(image, "");
        }
        for (auto* link : nodes.links) {
            restore_url_placeholders(link, formulas);
            if (cmark().node_first_child(link) == nullptr) {
                unmake_empty_link(lines, link);
                texts_rearranged = true;
                continue;
            }
            if (!platform::html::is_allowed_url(cmark().node_get_url(link), platform::html::UrlUse::Link)) {
                unwrap_link(link);
                texts_rearranged = true;
                continue;
            }
            cmark().node_set_title(link, "");
        }
        for (auto* block : nodes.code_blocks)
            highlight_code_block(block, code);

        // Paragraphs go before their text nodes are split, while a display formula is still one text node.
        std::vector<cmark_node*> paragraphs;
        std::unordered_set<cmark_node*> freed_texts;
        for (auto* paragraph : nodes.paragraphs) {
            if (!formulas.empty() && replace_display_paragraph(paragraph, formulas, freed_texts))
                continue;
            paragraphs.push_back(paragraph);
        }
        for (auto* text_node : nodes.texts) {
            if (freed_texts.contains(text_node))
                continue;
            if (auto replaced = with_emojis(cmark().node_get_literal(text_node)))
                cmark().node_set_literal(text_node, replaced->c_str());
            if (!formulas.empty())
                expand_formulas(text_node, formulas);
        }
        for (auto* paragraph : paragraphs) {
            if (!texts_rearranged && !nodes.term_paragraphs.contains(paragraph))
                continue;
            if (cmark().node_parent(paragraph) != nullptr
                && cmark().node_get_type(cmark().node_parent(paragraph)) != CMARK_NODE_CUSTOM_BLOCK)
                make_description_list(paragraph, retired);
        }

        // Texts are only changed in place since they were found unless a pass above rearranged them; the texts that
        // lose a details marker are never among those that may hold an address.
        if (text.find('[') != std::string::npos)
            link_bracketed_addresses(texts_rearranged ? address_texts(document.get()) : nodes.address_texts);

        if (link_check != nullptr) {
            for (auto* link : links_in_order(document.get())) {
                if (link_is_broken(cmark().node_get_url(link), *link_check))
                    cmark().node_insert_after(link, new_node(CMARK_NODE_HTML_INLINE, dead_link_mark));
            }
        }

        std::unique_ptr<char, Kept> rendered(
            cmark().render_html(document.get(), render_options, cmark().parser_get_syntax_extensions(parser.get())));
        if (!rendered)
            return error::notebook_error("fail to write the HTML");
        auto html = restore_placeholders(std::string(rendered.get()), formulas, Escape::Html);
        if (!platform::base::text::is_valid_utf8(html))
            return error::notebook_error("stream did not contain valid UTF-8");
        // The page as a whole, not each piece of raw HTML: pieces that are harmless alone (an unclosed comment, a
        // raw-text start tag) change how the browser reads the markup after them.
        if (trust == HtmlTrust::Untrusted)
            return platform::html::sanitize(html);
        return html;
    }

} // namespace

Result<std::string> markdown_to_html(std::string_view markdown, HtmlTrust trust, CodeColours code)
{
    return render(markdown, trust, nullptr, code);
}

std::string colour_fenced_code(std::string_view html)
{
    constexpr std::string_view open = "<pre><code class=\"language-";
    constexpr std::string_view close = "</code></pre>";
    std::string coloured;
    std::size_t copied = 0;
    for (auto start = html.find(open); start != std::string_view::npos; start = html.find(open, copied)) {
        auto const language_start = start + open.size();
        auto const language_end = html.find_first_of("\" ", language_start);
        auto const tag_end = language_end == std::string_view::npos ? language_end : html.find('>', language_end);
        auto const code_end = tag_end == std::string_view::npos ? tag_end : html.find(close, tag_end);
        if (code_end == std::string_view::npos)
            break;
        auto const inner = html.substr(tag_end + 1, code_end - tag_end - 1);
        // The parser drops a line feed right after "<pre>", so one goes before the code's own; the end of the block
        // gets a line feed when the text has none there, so the text ends on a mark that goes with it.
        auto text = platform::html::fragment_text("<pre>\n" + std::string(inner) + "x</pre>");
        coloured.append(html.substr(copied, tag_end + 1 - copied));
        if (text && text->ends_with("x\n")) {
            text->resize(text->size() - 2);
            coloured.append(highlighted_code(*text, html.substr(language_start, language_end - language_start)));
        } else {
            coloured.append(inner);
        }
        coloured.append(close);
        copied = code_end + close.size();
    }
    if (copied == 0)
        return std::string(html);
    coloured.append(html.substr(copied));
    return coloured;
}

Result<std::string> markdown_to_html_checked(std::string_view markdown)
{
    static LinkCheckSettings const defaults;
    return render(markdown, HtmlTrust::Untrusted, &defaults, CodeColours::Highlighted);
}

Result<std::string> markdown_to_html_checked(std::string_view markdown, LinkCheckSettings const& link_check)
{
    return render(markdown, HtmlTrust::Untrusted, &link_check, CodeColours::Highlighted);
}

} // namespace vela_notebook::markdown
