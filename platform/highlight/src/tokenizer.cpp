#include "platform/highlight/tokenizer.hpp"

#include "rule_table.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::highlight {

namespace detail {

    namespace {

        constexpr std::size_t npos = static_cast<std::size_t>(-1);
        constexpr int max_capture_depth = 16;

        /// An open begin/end or begin/while rule. A stack of them may grow as deep as the text nests (or as a
        /// grammar meeting another language's text leaves open), so what a line does costs the same however deep it
        /// is: what a frame tells of the text it was pushed in holds only for that text, and each frame names the
        /// begin/while frame nearest below it.
        struct Frame {
            RuleId rule = no_rule;
            std::shared_ptr<ScopeNode const> name_scopes; // with the rule's name: for its begin and end
            std::shared_ptr<ScopeNode const> content_scopes; // with its content name too: for what lies between
            Regex* end = nullptr; // the end or while pattern, back-references resolved
            std::uint64_t entered_in = 0; // the generation of the text it was pushed in
            std::size_t enter_position = npos; // where the scan stood when it was pushed, in that text
            std::size_t parent_anchor = npos; // where \G matched before it was pushed, in that text
            std::size_t last_while = npos; // the index of the innermost begin/while frame up to this one, or npos
            bool begin_captured_eol = false;

            // Whether it was pushed at `position` of the text of `generation`.
            bool entered_at(std::size_t position, std::uint64_t generation) const
            {
                return entered_in == generation && enter_position == position;
            }
        };

        // Nodes by a key, in one array probed from the key's hash on (open addressing): adding a node allocates
        // nothing until the table grows, which it does at half full.
        template<typename Key> class NodeTable {
        public:
            // The node of `key`, whose hash is `hash`, or null.
            std::shared_ptr<ScopeNode const> const* find(Key const& key, std::size_t hash) const
            {
                if (m_slots.empty())
                    return nullptr;
                hash = spread(hash);
                for (auto index = hash & (m_slots.size() - 1);; index = (index + 1) & (m_slots.size() - 1)) {
                    auto const& slot = m_slots[index];
                    if (slot.node == nullptr)
                        return nullptr;
                    if (slot.hash == hash && slot.key == key)
                        return &slot.node;
                }
            }

            // Adds `node` by `key`, which has none yet.
            void add(Key const& key, std::size_t hash, std::shared_ptr<ScopeNode const> node)
            {
                if (2 * (m_count + 1) > m_slots.size())
                    grow();
                place(Slot { key, spread(hash), std::move(node) });
                ++m_count;
            }

        private:
            struct Slot {
                Key key {};
                std::size_t hash = 0; // spread
                std::shared_ptr<ScopeNode const> node; // null: the slot is free
            };

            // `hash` with every bit of it reaching the low bits a slot is chosen by: a hash made of addresses has
            // its lowest bits all zero.
            static std::size_t spread(std::size_t hash)
            {
                std::uint64_t mixed = hash;
                mixed = (mixed ^ (mixed >> 33)) * 0xff51afd7ed558ccdULL;
                return static_cast<std::size_t>(mixed ^ (mixed >> 33));
            }

            void place(Slot slot)
            {
                auto index = slot.hash & (m_slots.size() - 1);
                while (m_slots[index].node != nullptr)
                    index = (index + 1) & (m_slots.size() - 1);
                m_slots[index] = std::move(slot);
            }

            void grow()
            {
                auto old = std::move(m_slots);
                m_slots = std::vector<Slot>(std::max<std::size_t>(64, 2 * old.size()));
                for (auto& slot : old) {
                    if (slot.node != nullptr)
                        place(std::move(slot));
                }
            }

            std::vector<Slot> m_slots; // a power of two long
            std::size_t m_count = 0;
        };

        // The scope nodes of one tokenizer, one per scope path: a scope pushed onto a parent it was pushed onto
        // before gives the node made then. Pushing costs the same however deep the stack is.
        class ScopeNodes {
        public:
            std::shared_ptr<ScopeNode const> push(std::shared_ptr<ScopeNode const> parent, std::string_view scope)
            {
                auto const scope_hash = std::hash<std::string_view> {}(scope);
                auto const hash = scope_hash * 31 + std::hash<ScopeNode const*> {}(parent.get());
                if (auto const* found = m_nodes.find(Key { parent.get(), scope }, hash))
                    return *found;
                auto node = std::make_shared<ScopeNode>();
                node->scope = std::string(scope);
                node->parent = std::move(parent);
                node->number = m_made++;
                // The keys view the node's own scope, which lives as long as the node held here.
                if (auto const* named = m_by_scope.find(node->scope, scope_hash)) {
                    node->scope_number = (*named)->scope_number;
                } else {
                    node->scope_number = m_scopes++;
                    m_by_scope.add(node->scope, scope_hash, node);
                }
                m_nodes.add(Key { node->parent.get(), node->scope }, hash, node);
                return node;
            }

            // `parent` with every blank-separated scope of `names` pushed. `names` is a grammar's scope name without
            // captures in it, which lives as long as this: the result is kept by its address, so pushing the same
            // name again reads no text.
            std::shared_ptr<ScopeNode const> push_names(
                std::shared_ptr<ScopeNode const> parent, std::string const& names)
            {
                NamesKey const key { parent.get(), &names };
                auto const hash
                    = std::hash<std::string const*> {}(&names) * 31 + std::hash<ScopeNode const*> {}(parent.get());
                if (auto const* found = m_by_names.find(key, hash))
                    return *found;
                auto node = push_split(std::move(parent), names);
                m_by_names.add(key, hash, node);
                return node;
            }

            // `parent` with every blank-separated scope of `names` pushed.
            std::shared_ptr<ScopeNode const> push_split(std::shared_ptr<ScopeNode const> parent, std::string_view names)
            {
                std::size_t position = 0;
                while (position < names.size()) {
                    auto const blank = names.find(' ', position);
                    auto const end = blank == std::string_view::npos ? names.size() : blank;
                    if (end > position)
                        parent = push(std::move(parent), names.substr(position, end - position));
                    position = end + 1;
                }
                return parent;
            }

        private:
            struct Key {
                ScopeNode const* parent = nullptr;
                std::string_view scope;

                friend bool operator==(Key const&, Key const&) = default;
            };
            struct NamesKey {
                ScopeNode const* parent = nullptr;
                std::string const* names = nullptr;

                friend bool operator==(NamesKey const&, NamesKey const&) = default;
            };

            NodeTable<Key> m_nodes;
            NodeTable<NamesKey> m_by_names;
            NodeTable<std::string_view> m_by_scope; // the first node of each scope
            std::size_t m_made = 0;
            std::size_t m_scopes = 0;
        };

        // Replaces $n, ${n:/downcase} and ${n:/upcase} in a scope name with the text of that group (leading dots
        // dropped). `name` must hold a '$'.
        std::string substitute_captures(std::string const& name, Match const& match, std::string_view text)
        {
            std::string out;
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (name[i] != '$' || i + 1 == name.size()) {
                    out.push_back(name[i]);
                    continue;
                }
                std::size_t j = i + 1;
                bool const braced = name[j] == '{';
                if (braced)
                    ++j;
                std::size_t group = 0;
                auto const digits_start = j;
                while (j < name.size() && name[j] >= '0' && name[j] <= '9' && j < digits_start + 3)
                    group = group * 10 + static_cast<std::size_t>(name[j++] - '0');
                if (j == digits_start) {
                    out.push_back(name[i]);
                    continue;
                }
                std::string command;
                if (braced) {
                    auto const close = name.find('}', j);
                    if (close == std::string::npos) {
                        out.push_back(name[i]);
                        continue;
                    }
                    command = name.substr(j, close - j);
                    j = close + 1;
                }
                std::string value;
                if (match.took_part(group)) {
                    auto const [begin, end] = match.groups[group];
                    value = std::string(text.substr(begin, end - begin));
                }
                while (!value.empty() && value.front() == '.')
                    value.erase(0, 1);
                if (command == ":/downcase")
                    std::transform(value.begin(), value.end(), value.begin(),
                        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
                else if (command == ":/upcase")
                    std::transform(value.begin(), value.end(), value.begin(),
                        [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
                out += value;
                i = j - 1;
            }
            return out;
        }

        // The scopes of `parent` with every blank-separated scope of `name` pushed.
        std::shared_ptr<ScopeNode const> push_name(ScopeNodes& nodes, std::shared_ptr<ScopeNode const> parent,
            std::string const& name, Match const& match, std::string_view text)
        {
            if (name.empty())
                return parent;
            if (name.find('$') == std::string::npos)
                return nodes.push_names(std::move(parent), name);
            return nodes.push_split(std::move(parent), substitute_captures(name, match, text));
        }

        std::size_t utf8_length_at(std::string_view text, std::size_t position)
        {
            auto const lead = static_cast<unsigned char>(text[position]);
            std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            return std::min(length, text.size() - position);
        }

        // `line` copied into `out`, every byte that is not part of valid UTF-8 made '?', so offsets stay the same
        // and the regex engine only ever sees valid text; room is left for a line feed to be added.
        void copy_valid_utf8(std::string_view line, std::string& out)
        {
            out.reserve(line.size() + 1);
            out.assign(line);
            std::size_t i = 0;
            while (i < out.size()) {
                auto const lead = static_cast<unsigned char>(out[i]);
                std::size_t length = 0;
                std::uint32_t minimum = 0;
                if (lead < 0x80) {
                    ++i;
                    continue;
                }
                if (lead >= 0xC2 && lead <= 0xDF) {
                    length = 2;
                    minimum = 0x80;
                } else if (lead >= 0xE0 && lead <= 0xEF) {
                    length = 3;
                    minimum = 0x800;
                } else if (lead >= 0xF0 && lead <= 0xF4) {
                    length = 4;
                    minimum = 0x10000;
                }
                bool valid = length != 0 && i + length <= out.size();
                std::uint32_t code_point = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
                for (std::size_t k = 1; valid && k < length; ++k) {
                    auto const continuation = static_cast<unsigned char>(out[i + k]);
                    valid = (continuation & 0xC0) == 0x80;
                    code_point = (code_point << 6) | (continuation & 0x3F);
                }
                valid = valid && code_point >= minimum && code_point <= 0x10FFFF
                    && (code_point < 0xD800 || code_point > 0xDFFF);
                if (!valid) {
                    out[i] = '?';
                    ++i;
                    continue;
                }
                i += length;
            }
        }

        class LineTokens {
        public:
            explicit LineTokens(std::size_t expected) { m_tokens.reserve(expected); }

            void produce(std::shared_ptr<ScopeNode const> const& scopes, std::size_t end)
            {
                if (end <= m_last)
                    return;
                m_tokens.push_back({ m_last, end, scopes });
                m_last = end;
            }
            std::size_t last() const { return m_last; }
            std::vector<Token> release() { return std::move(m_tokens); }

        private:
            std::vector<Token> m_tokens;
            std::size_t m_last = 0;
        };

        // Where an open capture ends, and its scopes.
        struct OpenCapture {
            std::shared_ptr<ScopeNode const> scopes;
            std::size_t end = 0;
        };

        // What one level of capture nesting works with, kept from line to line so that a scan step allocates
        // nothing once the buffers have grown: a capture's text is tokenised one level deeper, so each level's
        // buffers stay untouched while a deeper level runs.
        struct LevelScratch {
            Match match; // the match of the current step
            std::vector<OpenCapture> open; // the captures of a match still open
            std::vector<Frame> nested; // the stack of a capture's text tokenised again
        };

    } // namespace

    struct TokenizerState {
        std::shared_ptr<SyntaxSet const> syntax_set;
        std::unique_ptr<RuleTable> table; // null for plain text
        std::shared_ptr<ScopeNode const> root_scopes;
        ScopeNodes scope_nodes;
        std::vector<Frame> stack;
        bool first_line = true;

        TokenizerState() = default;
        TokenizerState(TokenizerState const&) = delete;
        TokenizerState& operator=(TokenizerState const&) = delete;
        ~TokenizerState()
        {
            if (table != nullptr)
                syntax_set->release_rule_table(std::move(table));
        }

        Result<bool> check_while_conditions(std::string_view text, std::size_t& position, std::size_t& anchor,
            LineTokens& tokens, std::uint64_t generation);
        Result<bool> tokenize_range(std::string_view text, std::size_t position, std::size_t anchor,
            std::vector<Frame>& stack, LineTokens& tokens, std::uint64_t generation, int depth);
        Result<bool> handle_captures(std::string_view text, std::shared_ptr<ScopeNode const> const& base,
            Captures const& captures, Match const& match, LineTokens& tokens, int depth);
        // The rule whose pattern matches first (no_rule: the end pattern of `top`), its match copied into `found`;
        // nothing when no pattern matches.
        Result<std::optional<RuleId>> scan(std::string_view text, std::size_t position, std::size_t anchor,
            Frame const& top, std::uint64_t generation, Match& found);

        // Scratch of `scan`, kept to spare an allocation per step.
        std::vector<std::pair<std::size_t, ScanEntry const*>> m_unknown_candidates;
        // Scratch of `check_while_conditions`.
        std::vector<std::size_t> m_while_frames;
        // Scratch of each capture depth, 0 through max_capture_depth.
        std::vector<LevelScratch> m_levels = std::vector<LevelScratch>(max_capture_depth + 1);
        // The line being tokenised, made valid UTF-8 and ending in a line feed.
        std::string m_text;
        // How many tokens the previous line had: room reserved for the next.
        std::size_t m_last_token_count = 0;
    };

    Result<std::optional<RuleId>> TokenizerState::scan(std::string_view text, std::size_t position, std::size_t anchor,
        Frame const& top, std::uint64_t generation, Match& found)
    {
        auto& rule = table->rule(top.rule);
        if (!rule.scanner_built) {
            auto built = table->scanner(top.rule);
            if (built.is_error())
                return built.release_error();
        }
        Anchors const anchors { first_line, position == anchor };

        // The patterns in the order that breaks ties: the end pattern first, unless it applies last.
        auto const& entries = rule.scanner;
        bool const has_end = rule.kind == RuleKind::BeginEnd;
        std::size_t const end_index = !has_end ? npos : rule.apply_end_pattern_last ? entries.size() : 0;
        std::size_t const entries_from = end_index == 0 ? 1 : 0;
        ScanEntry const end_entry { top.end, no_rule, top.end != nullptr ? &top.end->search_state() : nullptr };
        auto candidate = [&](std::size_t index) -> ScanEntry const& {
            return index == end_index ? end_entry : entries[index - entries_from];
        };

        // The earliest match wins, the earlier pattern on a tie. The best match so far is its pattern's last result;
        // it is copied out once the scan is done.
        std::size_t best_begin = npos;
        std::size_t best_index = 0;
        auto take_if_better = [&](std::size_t begin, std::size_t index) {
            if (begin < best_begin || (begin == best_begin && index < best_index)) {
                best_begin = begin;
                best_index = index;
            }
        };
        // First what earlier searches of this line already tell, from the patterns' search states alone, then a
        // search for each other pattern, only as far as a match could still win: past the best match so far, nothing
        // can.
        auto& unknown = m_unknown_candidates;
        unknown.clear();
        // Whether a candidate may still match (false: none in the rest of the text); candidates whose result is not
        // known yet are listed in `unknown`, in order.
        auto may_match = [&](ScanEntry const& entry, std::size_t index) {
            auto const* state = entry.state;
            if (state == nullptr)
                return false;
            switch (Regex::known(*state, position, anchors, generation)) {
            case Known::match:
                take_if_better(state->bound, index);
                return true;
            case Known::no_match:
                return false;
            case Known::nothing:
                unknown.emplace_back(index, &entry);
                return true;
            }
            return true;
        };
        // The scan never moves back over a text, so an entry whose pattern has no match in the rest of this text has
        // none at any later step either: it leaves the rule's live entries until the next text. Those whose pattern
        // requires a byte the text lacks never enter them.
        auto& live = rule.live;
        if (rule.live_generation != generation) {
            rule.live_generation = generation;
            live.resize(entries.size());
            auto const* bytes = table->bytes_of(text, generation);
            auto const* requirements = rule.scanner_requirements.data();
            std::size_t kept = 0;
            for (std::size_t entry = 0; entry < entries.size(); ++entry) {
                live[kept] = static_cast<std::uint32_t>(entry);
                kept += bytes == nullptr || requirements[entry].allows(*bytes) ? 1 : 0;
            }
            live.resize(kept);
        }
        if (end_index == 0)
            may_match(end_entry, end_index);
        std::size_t kept = 0;
        auto const* entry_data = entries.data();
        for (auto const entry : live) {
            if (may_match(entry_data[entry], entry + entries_from))
                live[kept++] = entry;
        }
        live.resize(kept);
        if (has_end && end_index != 0)
            may_match(end_entry, end_index);
        for (auto const& [index, entry] : unknown) {
            std::size_t limit = Match::npos;
            if (best_begin != npos) {
                limit = best_begin;
                if (index > best_index) {
                    if (limit == position)
                        continue;
                    --limit; // a later pattern must begin before the best match to win
                }
            }
            auto const* found = entry->regex->search(text, position, anchors, generation, limit);
            if (found != nullptr)
                take_if_better(found->begin(), index);
        }
        if (best_begin == npos)
            return std::optional<RuleId>();
        auto const& best = candidate(best_index);
        auto const& groups = best.regex->last_match().groups;
        found.groups.assign(groups.begin(), groups.end());
        return std::optional<RuleId>(best.rule);
    }

    Result<bool> TokenizerState::handle_captures(std::string_view text, std::shared_ptr<ScopeNode const> const& base,
        Captures const& captures, Match const& match, LineTokens& tokens, int depth)
    {
        if (captures.empty())
            return true;
        auto& level = m_levels[static_cast<std::size_t>(depth)];
        auto& open = level.open;
        open.clear();
        auto const match_end = match.end();
        auto const count = std::min(captures.size(), match.groups.size());
        for (std::size_t group = 0; group < count; ++group) {
            auto const& capture = captures[group];
            if (!capture || !match.took_part(group))
                continue;
            auto const [begin, end] = match.groups[group];
            if (end <= begin)
                continue;
            if (begin > match_end)
                break; // a group inside a look-ahead reaches beyond the match
            while (!open.empty() && open.back().end <= begin) {
                tokens.produce(open.back().scopes, open.back().end);
                open.pop_back();
            }
            auto const& outer = open.empty() ? base : open.back().scopes;
            tokens.produce(outer, begin);
            auto scopes = push_name(scope_nodes, outer, capture->name, match, text);
            if (capture->patterns != no_rule && depth < max_capture_depth) {
                // The captured text is tokenised again with the capture's own patterns, seeing only up to its end.
                auto const nested_generation = table->next_generation();
                auto& nested = level.nested;
                nested.clear();
                nested.push_back(
                    Frame { capture->patterns, scopes, scopes, nullptr, nested_generation, begin, npos, npos, false });
                auto const limited = text.substr(0, end);
                auto done = tokenize_range(limited, begin, npos, nested, tokens, nested_generation, depth + 1);
                nested.clear();
                if (done.is_error())
                    return done;
                continue;
            }
            open.push_back({ std::move(scopes), std::min(end, std::max(match_end, begin)) });
        }
        while (!open.empty()) {
            tokens.produce(open.back().scopes, open.back().end);
            open.pop_back();
        }
        return true;
    }

    Result<bool> TokenizerState::check_while_conditions(
        std::string_view text, std::size_t& position, std::size_t& anchor, LineTokens& tokens, std::uint64_t generation)
    {
        anchor = stack.back().begin_captured_eol ? 0 : npos;
        // The begin/while frames, innermost first, found through each one's link to the next below it; checked
        // outermost first.
        auto& whiles = m_while_frames;
        whiles.clear();
        for (auto index = stack.back().last_while; index != npos;
             index = index == 0 ? npos : stack[index - 1].last_while)
            whiles.push_back(index);
        for (auto each = whiles.rbegin(); each != whiles.rend(); ++each) {
            auto const index = *each;
            auto const& frame = stack[index];
            auto& rule = table->rule(frame.rule);
            Match const* searched = nullptr;
            if (frame.end != nullptr)
                searched = frame.end->search(text, position, Anchors { first_line, position == anchor }, generation);
            if (searched == nullptr) {
                stack.resize(index); // the block ends before this line
                return true;
            }
            // Copied out: captures may search with this pattern again.
            auto& found = m_levels[0].match;
            found.groups.assign(searched->groups.begin(), searched->groups.end());
            tokens.produce(frame.content_scopes, found.begin());
            auto handled = handle_captures(text, frame.content_scopes, rule.end_captures, found, tokens, 0);
            if (handled.is_error())
                return handled;
            tokens.produce(frame.content_scopes, found.end());
            anchor = found.end();
            position = std::max(position, found.end());
        }
        return true;
    }

    Result<bool> TokenizerState::tokenize_range(std::string_view text, std::size_t position, std::size_t anchor,
        std::vector<Frame>& frames, LineTokens& tokens, std::uint64_t generation, int depth)
    {
        // Every step consumes text, pops, or pushes a rule not yet open at this position, so the bound is never reached
        // by a sound grammar; it only cuts off a pathological one.
        std::size_t const step_limit = (text.size() + 1) * 64;
        std::size_t steps = 0;
        auto advance_one_character = [&] {
            auto const next = position + utf8_length_at(text, position);
            tokens.produce(frames.back().content_scopes, next);
            position = next;
        };
        while (position < text.size()) {
            if (++steps > step_limit)
                break;
            auto const& top = frames.back();
            auto& match = m_levels[static_cast<std::size_t>(depth)].match;
            auto scanned = scan(text, position, anchor, top, generation, match);
            if (scanned.is_error())
                return scanned.release_error();
            if (!scanned.value())
                break;
            auto const result_rule = *scanned.value();
            bool const advanced = match.end() > position;
            tokens.produce(top.content_scopes, match.begin());

            if (result_rule == no_rule) {
                // The end pattern of the innermost rule.
                if (frames.size() == 1) {
                    break; // the outermost rule of a re-tokenised capture has no end; never reached
                }
                auto const popped = frames.back();
                auto const& rule = table->rule(popped.rule);
                auto handled = handle_captures(text, popped.name_scopes, rule.end_captures, match, tokens, depth);
                if (handled.is_error())
                    return handled;
                tokens.produce(popped.name_scopes, match.end());
                frames.pop_back();
                anchor = popped.entered_in == generation ? popped.parent_anchor : npos;
                if (!advanced && popped.entered_at(position, generation)) {
                    // Pushed and popped without consuming anything: step over one character so this cannot repeat.
                    advance_one_character();
                    continue;
                }
                position = match.end();
                continue;
            }

            auto const& rule = table->rule(result_rule);
            auto name_scopes = push_name(scope_nodes, top.content_scopes, rule.name, match, text);
            if (rule.kind == RuleKind::Match) {
                auto handled = handle_captures(text, name_scopes, rule.captures, match, tokens, depth);
                if (handled.is_error())
                    return handled;
                tokens.produce(name_scopes, match.end());
                if (!advanced) {
                    // An empty match would be found again at the same place forever.
                    advance_one_character();
                    continue;
                }
                position = match.end();
                continue;
            }

            // A begin/end or begin/while rule opens.
            if (!advanced) {
                // The frames pushed in this text are the top of the stack.
                bool already_open = false;
                for (auto frame = frames.rbegin(); frame != frames.rend() && frame->entered_in == generation; ++frame) {
                    if (frame->rule == result_rule && frame->enter_position == position) {
                        already_open = true;
                        break;
                    }
                }
                if (already_open) {
                    advance_one_character();
                    continue;
                }
            }
            auto handled = handle_captures(text, name_scopes, rule.captures, match, tokens, depth);
            if (handled.is_error())
                return handled;
            tokens.produce(name_scopes, match.end());
            Frame frame;
            frame.rule = result_rule;
            frame.content_scopes = push_name(scope_nodes, name_scopes, rule.content_name, match, text);
            frame.name_scopes = std::move(name_scopes);
            frame.entered_in = generation;
            frame.enter_position = position;
            frame.parent_anchor = anchor;
            frame.last_while = rule.kind == RuleKind::BeginWhile ? frames.size() : frames.back().last_while;
            frame.begin_captured_eol = match.end() == text.size();
            auto unresolved_end = table->end_pattern(result_rule);
            if (unresolved_end.is_error())
                return unresolved_end.release_error();
            frame.end = unresolved_end.value();
            if (rule.end_has_back_references) {
                auto end
                    = table->regex(resolve_back_references(rule.end_source, match, text), rule.end_groups_read, true);
                if (end.is_error())
                    return end.release_error();
                frame.end = end.value();
            }
            frames.push_back(std::move(frame));
            anchor = match.end();
            position = match.end();
        }
        tokens.produce(frames.back().content_scopes, text.size());
        return true;
    }

} // namespace detail

std::string ScopeNode::path() const
{
    std::vector<std::string_view> scopes;
    for (auto const* node = this; node != nullptr; node = node->parent.get())
        scopes.push_back(node->scope);
    std::string text;
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if (!text.empty())
            text += ' ';
        text += *scope;
    }
    return text;
}

std::vector<std::string_view> Token::scope_list() const
{
    std::vector<std::string_view> list;
    for (auto const* node = scopes.get(); node != nullptr; node = node->parent.get())
        list.push_back(node->scope);
    std::reverse(list.begin(), list.end());
    return list;
}

LineTokenizer::LineTokenizer(std::unique_ptr<detail::TokenizerState> state)
    : m_state(std::move(state))
{
}

LineTokenizer::LineTokenizer(LineTokenizer&&) noexcept = default;
LineTokenizer& LineTokenizer::operator=(LineTokenizer&&) noexcept = default;
LineTokenizer::~LineTokenizer() = default;

Result<LineTokenizer> LineTokenizer::create(std::shared_ptr<SyntaxSet const> syntax_set, SyntaxDefinition const& syntax)
{
    auto state = std::make_unique<detail::TokenizerState>();
    state->root_scopes = state->scope_nodes.push(nullptr, syntax.scope_name);
    if (!syntax.grammar_file.empty()) {
        auto table = syntax_set->acquire_rule_table(syntax);
        if (table.is_error())
            return table.release_error();
        state->table = table.release_value();
        detail::Frame root;
        root.rule = state->table->root_rule();
        root.name_scopes = state->root_scopes;
        root.content_scopes = state->root_scopes;
        state->stack.push_back(std::move(root));
    }
    state->syntax_set = std::move(syntax_set);
    return LineTokenizer(std::move(state));
}

Result<std::vector<Token>> LineTokenizer::tokenize_line(std::string_view line)
{
    auto& state = *m_state;
    if (line.empty())
        return std::vector<Token> {};
    if (state.table == nullptr)
        return std::vector<Token> { Token { 0, line.size(), state.root_scopes } };

    // Grammars expect every line to end in a line feed, the last one included.
    auto& text = state.m_text;
    detail::copy_valid_utf8(line, text);
    if (text.back() != '\n')
        text.push_back('\n');
    detail::LineTokens tokens(state.m_last_token_count);
    auto const generation = state.table->next_generation();
    std::size_t position = 0;
    std::size_t anchor = detail::npos;
    auto checked = state.check_while_conditions(text, position, anchor, tokens, generation);
    if (checked.is_error())
        return checked.release_error();
    if (state.stack.empty()) {
        detail::Frame root;
        root.rule = state.table->root_rule();
        root.name_scopes = state.root_scopes;
        root.content_scopes = state.root_scopes;
        state.stack.push_back(std::move(root));
    }
    auto done = state.tokenize_range(text, position, anchor, state.stack, tokens, generation, 0);
    if (done.is_error())
        return done.release_error();
    if (auto const* error = state.table->pattern_error())
        return Error { *error };
    state.first_line = false;

    auto result = tokens.release();
    state.m_last_token_count = result.size();
    while (!result.empty() && result.back().begin >= line.size())
        result.pop_back();
    if (!result.empty())
        result.back().end = std::min(result.back().end, line.size());
    return result;
}

} // namespace platform::highlight
