#include "first_bytes.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace platform::highlight::detail {

namespace {

    // What a part of a pattern can begin with, and whether it can match empty text (then what follows it can begin
    // the match as well).
    struct First {
        ByteSet bytes;
        bool nullable = true;
        // Bytes one of which every match holds at or after where it begins (look-aheads included); nothing when
        // the part requires none.
        std::optional<ByteSet> required;
        // Texts one of which every match holds the same way; nothing when the part requires none.
        std::optional<Texts> contains;
        // The texts the part matches, when it matches exactly one of a few texts and nothing else.
        std::optional<Texts> exact;
        // Other texts one of which every match holds as well, besides one of `contains`; only with `contains`.
        std::optional<Texts> contains_also;
    };

    // How likely a text is to occur at a given place in source text, roughly.
    double likelihood(std::string const& text)
    {
        double product = 1;
        for (char const c : text) {
            auto const byte = static_cast<unsigned char>(c);
            bool const lower = byte >= 'a' && byte <= 'z';
            product *= lower ? 1.0 / 16 : byte == ' ' || byte == '\t' || byte == '\n' ? 1.0 / 6 : 1.0 / 40;
        }
        return product;
    }

    double likelihood(Texts const& texts)
    {
        double sum = 0;
        for (auto const& text : texts)
            sum += likelihood(text);
        return sum;
    }

    // Whether every text of `some` is one of `others`: a text holding one of `some` then holds one of `others`.
    bool listed_in(Texts const& some, Texts const& others)
    {
        return std::all_of(some.begin(), some.end(),
            [&](std::string const& text) { return std::find(others.begin(), others.end(), text) != others.end(); });
    }

    // The requirement of a sequence: the least likely of what its parts require, and the least likely of the rest
    // that it does not already tell (every part's requirement holds, so any two of them hold together). Texts that
    // hold an empty one require nothing.
    class LeastLikelyTexts {
    public:
        void offer(std::optional<Texts> texts)
        {
            if (!texts || texts->empty())
                return;
            for (auto const& text : *texts) {
                if (text.empty())
                    return;
            }
            double const offered = likelihood(*texts);
            if (!m_kept || offered < m_likelihood) {
                // The kept texts become the other requirement, unless the offered ones tell what they tell.
                if (m_kept && !listed_in(*texts, *m_kept) && (!m_other || m_likelihood <= m_other_likelihood)) {
                    m_other = std::move(m_kept);
                    m_other_likelihood = m_likelihood;
                }
                if (m_other && listed_in(*texts, *m_other))
                    m_other.reset();
                m_kept = std::move(texts);
                m_likelihood = offered;
                return;
            }
            if (listed_in(*m_kept, *texts) || (m_other && offered >= m_other_likelihood))
                return;
            m_other = std::move(texts);
            m_other_likelihood = offered;
        }
        std::optional<Texts>& kept() { return m_kept; }
        std::optional<Texts>& other() { return m_other; }

    private:
        std::optional<Texts> m_kept;
        double m_likelihood = 0;
        std::optional<Texts> m_other;
        double m_other_likelihood = 0;
    };

    // The most texts a requirement lists, and the longest of them: each is looked for in a line before a search.
    constexpr std::size_t most_texts = 16;
    constexpr std::size_t longest_text = 64;

    // Every text of `left` followed by every text of `right`, extending `left` in place where it can; nothing (and
    // `left` untouched) when that makes too many or too long texts to look for.
    std::optional<Texts> concatenated(Texts&& left, Texts const& right)
    {
        if (left.size() == 1 && right.size() == 1) {
            if (left[0].size() + right[0].size() > longest_text)
                return std::nullopt;
            left[0] += right[0];
            return std::move(left);
        }
        if (left.size() * right.size() > most_texts)
            return std::nullopt;
        Texts out;
        for (auto const& first : left) {
            for (auto const& second : right) {
                if (first.size() + second.size() > longest_text)
                    return std::nullopt;
                out.push_back(first + second);
            }
        }
        return out;
    }

    // The texts of `some` and those of `others` not among them, when that makes few enough to look for.
    std::optional<Texts> either(Texts const& some, Texts const& others)
    {
        Texts out = some;
        for (auto const& text : others) {
            if (std::find(out.begin(), out.end(), text) == out.end())
                out.push_back(text);
        }
        if (out.size() > most_texts)
            return std::nullopt;
        return out;
    }

    // How likely a byte is to occur in source text, roughly.
    std::size_t weight(std::size_t byte)
    {
        bool const common = (byte >= 'a' && byte <= 'z') || byte == ' ' || byte == '\t' || byte == '\n';
        return common ? 8 : byte < 0x80 ? 2 : 1;
    }

    ByteSet const& non_ascii()
    {
        static ByteSet const set = [] {
            ByteSet bytes;
            for (std::size_t byte = 0x80; byte < 256; ++byte)
                bytes.set(byte);
            return bytes;
        }();
        return set;
    }

    // The same for a set: a required set of rarer bytes rules out more searches.
    std::size_t weight(ByteSet const& set)
    {
        // Most sets offered are of one byte: their bytes are visited. A large set (\w, a negated class) is counted
        // by the weights' three classes of bytes instead.
        constexpr std::size_t most_visited = 4;
        std::size_t total = 0;
        std::size_t visited = 0;
        for (auto byte = set._Find_first(); byte < set.size(); byte = set._Find_next(byte)) {
            if (++visited > most_visited) {
                static ByteSet const common = [] {
                    ByteSet bytes;
                    for (std::size_t ascii = 0; ascii < 0x80; ++ascii) {
                        if (weight(ascii) == 8)
                            bytes.set(ascii);
                    }
                    return bytes;
                }();
                static ByteSet const rare = ~common & ~non_ascii();
                return weight('a') * (set & common).count() + weight('A') * (set & rare).count()
                    + weight(0x80) * (set & non_ascii()).count();
            }
            total += weight(byte);
        }
        return total;
    }

    // The requirement of a sequence: the rarest of what its parts require.
    class RarestBytes {
    public:
        void offer(std::optional<ByteSet> const& bytes)
        {
            if (!bytes)
                return;
            auto const offered = weight(*bytes);
            if (!m_kept || offered < m_weight) {
                m_kept = bytes;
                m_weight = offered;
            }
        }
        void offer(unsigned char byte)
        {
            auto const offered = weight(byte);
            if (!m_kept || offered < m_weight) {
                m_kept = ByteSet().set(byte);
                m_weight = offered;
            }
        }
        std::optional<ByteSet> const& kept() const { return m_kept; }

    private:
        std::optional<ByteSet> m_kept;
        std::size_t m_weight = 0;
    };

    ByteSet range(unsigned char first, unsigned char last)
    {
        ByteSet set;
        for (std::size_t byte = first; byte <= last; ++byte)
            set.set(byte);
        return set;
    }

    // Letters, digits and the underscore; with the bytes above 0x7F, as the engine's \w is Unicode-aware.
    ByteSet const& word_bytes()
    {
        static ByteSet const set
            = range('a', 'z') | range('A', 'Z') | range('0', '9') | ByteSet().set('_') | non_ascii();
        return set;
    }

    ByteSet const& space_bytes()
    {
        static ByteSet const set = range('\t', '\r') | ByteSet().set(' ') | non_ascii();
        return set;
    }

    ByteSet const& hex_bytes()
    {
        static ByteSet const set = range('0', '9') | range('a', 'f') | range('A', 'F');
        return set;
    }

    // The complement of an ASCII-described set; text above 0x7F is always let in, as a negated class matches it.
    ByteSet negated(ByteSet const& set)
    {
        return ~set | non_ascii();
    }

    // Thrown by nothing: a construct the reading does not follow sets `m_failed`, and the result is then nothing.
    class Reader {
    public:
        explicit Reader(std::string_view source)
            : m_source(source)
        {
        }

        PatternBytes read()
        {
            First const first = alternation();
            if (m_failed || m_position != m_source.size())
                return {};
            PatternBytes out;
            if (!first.nullable)
                out.first = m_case_insensitive ? with_other_cases(first.bytes) : first.bytes;
            if (first.required) {
                ByteSet bytes = *first.required;
                if (m_case_insensitive) {
                    // A character above 0x7F may fold to ASCII letters (sharp s to "ss"), and letters to it.
                    if ((bytes & non_ascii()).any())
                        bytes |= range('a', 'z') | range('A', 'Z');
                    bytes = with_other_cases(bytes);
                }
                out.required = bytes;
            }
            // Case-insensitive patterns match other texts than they spell; they are left to the bytes they require.
            if (!m_case_insensitive) {
                out.texts = first.contains;
                out.other_texts = first.contains_also;
            }
            return out;
        }

    private:
        // A case-insensitive pattern also matches the other case of a letter, and some letters match characters
        // above 0x7F (K and the Kelvin sign).
        static ByteSet with_other_cases(ByteSet bytes)
        {
            bool has_letter = false;
            for (char c = 'a'; c <= 'z'; ++c) {
                auto const lower = static_cast<unsigned char>(c);
                auto const upper = static_cast<unsigned char>(c - 'a' + 'A');
                if (bytes.test(lower) || bytes.test(upper)) {
                    bytes.set(lower);
                    bytes.set(upper);
                    has_letter = true;
                }
            }
            return has_letter ? bytes | non_ascii() : bytes;
        }

        bool at_end() const { return m_position >= m_source.size(); }
        char peek(std::size_t ahead = 0) const
        {
            return m_position + ahead < m_source.size() ? m_source[m_position + ahead] : '\0';
        }

        First fail()
        {
            m_failed = true;
            m_position = m_source.size();
            return First { ByteSet().set(), false, std::nullopt, {}, {}, {} };
        }

        First alternation()
        {
            First result = sequence();
            bool const texts_wanted = m_texts_wanted;
            while (!m_failed && peek() == '|' && !at_end()) {
                ++m_position;
                // Once the alternation has too many texts to list, those of its further branches go unused: the
                // branches are read for their bytes alone (a long list of words is mostly such branches).
                m_texts_wanted = texts_wanted && (result.contains || result.exact);
                First const branch = sequence();
                result.bytes |= branch.bytes;
                result.nullable = result.nullable || branch.nullable;
                if (result.exact && branch.exact && result.exact->size() + branch.exact->size() <= most_texts)
                    result.exact->insert(result.exact->end(), branch.exact->begin(), branch.exact->end());
                else
                    result.exact.reset();
                either_branch(result, branch);
                // Every branch must require something for the alternation to.
                if (result.required && branch.required)
                    *result.required |= *branch.required;
                else
                    result.required.reset();
            }
            m_texts_wanted = texts_wanted;
            return result;
        }

        // What `result`, the branches so far, and `branch` require together: a match of either holds one of the texts
        // of a requirement of each, so each requirement of one joined with each of the other is one; the least likely
        // two are kept.
        static void either_branch(First& result, First const& branch)
        {
            if (!result.contains_also && !branch.contains_also) {
                // One requirement on each side (long alternations of words): joined in place.
                if (result.contains && branch.contains
                    && result.contains->size() + branch.contains->size() <= most_texts)
                    result.contains->insert(result.contains->end(), branch.contains->begin(), branch.contains->end());
                else
                    result.contains.reset();
                return;
            }
            LeastLikelyTexts joined;
            for (auto const* some : { &result.contains, &result.contains_also }) {
                for (auto const* others : { &branch.contains, &branch.contains_also }) {
                    if (*some && *others)
                        joined.offer(either(**some, **others));
                }
            }
            result.contains = std::move(joined.kept());
            result.contains_also = std::move(joined.other());
        }

        First sequence()
        {
            if (!m_texts_wanted)
                return sequence_bytes();
            First result; // empty so far: nullable, no bytes
            // The texts the latest items match together, when each matches exactly one of a few texts: what they
            // match lies side by side in the text, so the sequence holds one of their concatenations.
            Texts run { std::string() };
            bool every_item_exact = true;
            RarestBytes rarest;
            LeastLikelyTexts least_likely;
            while (!m_failed && !at_end() && peek() != '|' && peek() != ')') {
                if (auto const byte = plain_byte()) {
                    // The common case of a character standing for itself, read as an item would be without building
                    // one: long alternations of words are mostly such characters.
                    ++m_position;
                    if (result.nullable) {
                        result.bytes.set(*byte);
                        result.nullable = false;
                    }
                    rarest.offer(*byte);
                    if (!extended_by(run, static_cast<char>(*byte))) {
                        least_likely.offer(run);
                        every_item_exact = false;
                        run = Texts { std::string(1, static_cast<char>(*byte)) };
                    }
                    continue;
                }
                First const item = quantified();
                follow_with(result, rarest, item);
                least_likely.offer(item.contains);
                least_likely.offer(item.contains_also);
                if (!item.exact) {
                    least_likely.offer(run);
                    run = Texts { std::string() };
                    every_item_exact = false;
                    continue;
                }
                // On failure the run is left as it was.
                auto longer = concatenated(std::move(run), *item.exact);
                if (!longer) {
                    least_likely.offer(run);
                    every_item_exact = false;
                    longer = concatenated(Texts { std::string() }, *item.exact);
                }
                run = longer ? std::move(*longer) : Texts { std::string() };
            }
            least_likely.offer(run);
            result.required = rarest.kept();
            result.contains = std::move(least_likely.kept());
            result.contains_also = std::move(least_likely.other());
            if (every_item_exact)
                result.exact = std::move(run);
            return result;
        }

        // `sequence` for a caller that uses no texts: the same bytes, none of the texts.
        First sequence_bytes()
        {
            First result;
            RarestBytes rarest;
            while (!m_failed && !at_end() && peek() != '|' && peek() != ')') {
                if (auto const run = plain_run(); !run.empty()) {
                    // Of a run of characters standing for themselves, only the first and the first of the rarest
                    // weight tell: offered one by one, a byte replaces the rarest only when rarer still.
                    if (result.nullable) {
                        result.bytes.set(static_cast<unsigned char>(run[0]));
                        result.nullable = false;
                    }
                    auto const rare = std::find_if(
                        run.begin(), run.end(), [](char c) { return weight(static_cast<unsigned char>(c)) < 8; });
                    rarest.offer(static_cast<unsigned char>(rare != run.end() ? *rare : run[0]));
                    continue;
                }
                follow_with(result, rarest, quantified());
            }
            result.required = rarest.kept();
            return result;
        }

        // Adds `item` to the sequence read so far: while that can match empty text, what the item begins with begins
        // the sequence; what it requires is offered as the sequence's rarest requirement.
        static void follow_with(First& sequence, RarestBytes& rarest, First const& item)
        {
            if (sequence.nullable) {
                sequence.bytes |= item.bytes;
                sequence.nullable = item.nullable;
            }
            rarest.offer(item.required);
        }

        // The ASCII characters from the reader on that each stand for themselves with no quantifier after them (those
        // `plain_byte` gives one by one), the reader past them.
        std::string_view plain_run()
        {
            std::size_t end = m_position;
            while (end < m_source.size() && static_cast<unsigned char>(m_source[end]) < 0x80
                && !is_pattern_syntax(m_source[end]))
                ++end;
            // A quantifier after the run applies to its last character.
            if (end < m_source.size() && end > m_position
                && (m_source[end] == '?' || m_source[end] == '*' || m_source[end] == '+' || m_source[end] == '{'))
                --end;
            auto const run = m_source.substr(m_position, end - m_position);
            m_position = end;
            return run;
        }

        // The ASCII character at the reader when it stands for itself and no quantifier follows it.
        std::optional<unsigned char> plain_byte() const
        {
            auto const byte = static_cast<unsigned char>(peek());
            if (byte >= 0x80 || is_pattern_syntax(static_cast<char>(byte)) || at_end())
                return std::nullopt;
            char const next = peek(1);
            if (next == '?' || next == '*' || next == '+' || next == '{')
                return std::nullopt;
            return byte;
        }

        // Every text of `run` followed by `c`, in place, as `concatenated` gives it; false (and `run` untouched)
        // when a text would grow too long.
        static bool extended_by(Texts& run, char c)
        {
            for (auto const& text : run) {
                if (text.size() + 1 > longest_text)
                    return false;
            }
            for (auto& text : run)
                text.push_back(c);
            return true;
        }

        First quantified()
        {
            First item = atom();
            while (!m_failed && !at_end()) {
                char const c = peek();
                if (c == '*' || c == '?') {
                    item.nullable = true;
                    item.required.reset();
                    item.contains.reset();
                    item.contains_also.reset();
                    ++m_position;
                } else if (c == '+') {
                    ++m_position;
                } else if (c == '{') {
                    auto const read = interval();
                    if (!read)
                        break; // a brace that opens no interval is a literal, read as the next atom
                    // After a fixed or reversed interval, `?` makes the repeated item optional.
                    bool const optional = read->second && peek() == '?';
                    if (read->first == 0 || optional) {
                        item.nullable = true;
                        item.required.reset();
                        item.contains.reset();
                        item.contains_also.reset();
                    }
                } else {
                    break;
                }
                item.exact.reset(); // repeated, it matches other texts
                // A lazy or possessive mark after the quantifier changes nothing here.
                if (peek() == '?' || peek() == '+')
                    ++m_position;
            }
            return item;
        }

        // {n}, {n,}, {n,m} or {,m}: the minimum count, and whether a `?` after it makes the item optional rather
        // than lazy (after {n}, and after {n,m} with m below n, which the engine reads as {m,n}); the reader past
        // the interval. Nothing (and the reader left where it was) when the brace opens no interval.
        std::optional<std::pair<std::size_t, bool>> interval()
        {
            std::size_t position = m_position + 1;
            std::size_t minimum = 0;
            bool has_minimum = false;
            while (position < m_source.size() && m_source[position] >= '0' && m_source[position] <= '9') {
                minimum = minimum * 10 + static_cast<std::size_t>(m_source[position] - '0');
                has_minimum = true;
                ++position;
            }
            bool has_maximum = false;
            bool const has_comma = position < m_source.size() && m_source[position] == ',';
            std::size_t maximum = 0;
            if (has_comma) {
                ++position;
                while (position < m_source.size() && m_source[position] >= '0' && m_source[position] <= '9') {
                    maximum = maximum * 10 + static_cast<std::size_t>(m_source[position] - '0');
                    has_maximum = true;
                    ++position;
                }
            }
            if (position >= m_source.size() || m_source[position] != '}' || (!has_minimum && !has_maximum))
                return std::nullopt;
            m_position = position + 1;
            bool const reversed = has_minimum && has_maximum && maximum < minimum;
            return std::make_pair(reversed ? maximum : has_minimum ? minimum : 0, !has_comma || reversed);
        }

        First atom()
        {
            char const c = peek();
            ++m_position;
            switch (c) {
            case '(':
                return group();
            case '[': {
                auto const set = character_class();
                return First { set, false, set, {}, single_bytes(set), {} };
            }
            case '.':
                return First { ByteSet().set(), false, std::nullopt, {}, {},
                    {} }; // with dot-all it matches a line feed
            case '^':
            case '$':
                return First {};
            case '\\':
                return escape();
            default:
                return literal(static_cast<unsigned char>(c));
            }
        }

        First literal(unsigned char byte)
        {
            // A character above 0x7F: its lead byte begins the match; its continuation bytes are read with it.
            auto const start = m_position - 1;
            if (byte >= 0x80) {
                while (!at_end() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80)
                    ++m_position;
            }
            // What it requires as a text is offered by the sequence it stands in, with its neighbours.
            if (!m_texts_wanted)
                return First { ByteSet().set(byte), false, ByteSet().set(byte), std::nullopt, std::nullopt, {} };
            Texts text { std::string(m_source.substr(start, m_position - start)) };
            return First { ByteSet().set(byte), false, ByteSet().set(byte), std::nullopt, std::move(text), {} };
        }

        // A class of a few ASCII bytes as the texts it matches; nothing for a larger one.
        static std::optional<Texts> single_bytes(ByteSet const& set)
        {
            // The bytes are visited from the lowest, up to the fifth: most classes are large (\w, a negated class).
            constexpr std::size_t most_bytes = 4;
            std::size_t count = 0;
            for (auto byte = set._Find_first(); byte < set.size(); byte = set._Find_next(byte)) {
                if (byte >= 0x80 || ++count > most_bytes)
                    return std::nullopt;
            }
            Texts texts;
            texts.reserve(count);
            for (auto byte = set._Find_first(); byte < set.size(); byte = set._Find_next(byte))
                texts.emplace_back(1, static_cast<char>(byte));
            return texts;
        }

        First group()
        {
            bool zero_width = false;
            bool looks_ahead = false; // a positive look-ahead: what it requires lies at or after the match's start
            if (peek() == '?') {
                ++m_position;
                char const kind = peek();
                if (kind == ':' || kind == '>') {
                    ++m_position;
                } else if (kind == '=' || kind == '!') {
                    ++m_position;
                    zero_width = true;
                    looks_ahead = kind == '=';
                } else if (kind == '<' && (peek(1) == '=' || peek(1) == '!')) {
                    m_position += 2;
                    zero_width = true;
                } else if (kind == '<' || kind == '\'' || (kind == 'P' && peek(1) == '<')) {
                    char const close = kind == '\'' ? '\'' : '>';
                    auto const end = m_source.find(close, m_position + 1);
                    if (end == std::string_view::npos)
                        return fail();
                    m_position = end + 1;
                } else if (kind == '#') {
                    auto const end = m_source.find(')', m_position);
                    if (end == std::string_view::npos)
                        return fail();
                    m_position = end + 1;
                    return First {};
                } else if (!options()) {
                    return fail(); // conditionals, absence operators, calls and anything else unknown
                } else if (peek() == ')') {
                    ++m_position; // (?i) and the like: options for the rest of the group
                    return First {};
                } else if (peek() == ':') {
                    ++m_position;
                } else {
                    return fail();
                }
            }
            First inner = alternation();
            if (m_failed || peek() != ')')
                return fail();
            ++m_position;
            if (zero_width)
                return looks_ahead ? First { ByteSet(), true, inner.required, inner.contains, {}, inner.contains_also }
                                   : First {};
            return inner;
        }

        // Option letters such as "i", "im-x"; true when they were read. Case insensitivity anywhere is taken for the
        // whole pattern; extended mode, which changes how the pattern reads, is not followed.
        bool options()
        {
            std::size_t position = m_position;
            bool turning_off = false;
            bool any = false;
            while (position < m_source.size()) {
                char const c = m_source[position];
                if (c == '-') {
                    turning_off = true;
                } else if (c == 'i') {
                    if (!turning_off)
                        m_case_insensitive = true;
                } else if (c == 'x') {
                    if (!turning_off)
                        return false;
                } else if (c == 'm' || c == 's' || c == 'a' || c == 'u' || c == 'd' || c == 'l' || c == 'W' || c == 'D'
                    || c == 'S' || c == 'P') {
                    // Dot-all, ASCII ranges and the like only narrow or widen by line feeds and bytes above 0x7F,
                    // which every set here already holds where they matter.
                } else {
                    break;
                }
                any = true;
                ++position;
            }
            if (!any)
                return false;
            m_position = position;
            return true;
        }

        // After \k or \g: a back-reference or a call of a group by name or number, <...> or '...'. What it matches is
        // not read here: any text, the empty one included.
        First reference()
        {
            char const open = peek();
            if (open != '<' && open != '\'')
                return fail();
            auto const end = m_source.find(open == '<' ? '>' : '\'', m_position + 1);
            if (end == std::string_view::npos)
                return fail();
            m_position = end + 1;
            return First { ByteSet().set(), true, std::nullopt, {}, {}, {} };
        }

        // After a backslash outside a class.
        First escape()
        {
            if (at_end())
                return fail();
            char const c = peek();
            ++m_position;
            switch (c) {
            case 'b':
            case 'B':
            case 'A':
            case 'z':
            case 'Z':
            case 'G':
            case 'K':
                return First {};
            case 'k':
            case 'g':
                return reference(); // a back-reference or a call of a group
            case 'R':
            case 'X':
            case 'O':
                return First { ByteSet().set(), false, std::nullopt, {}, {}, {} };
            case 'N':
                return First { negated(ByteSet().set('\n')), false, std::nullopt, {}, {}, {} };
            default:
                break;
            }
            if (c >= '1' && c <= '9') {
                while (peek() >= '0' && peek() <= '9')
                    ++m_position;
                return First { ByteSet().set(), true, std::nullopt, {}, {},
                    {} }; // a back-reference: any text, the empty one too
            }
            auto const set = class_escape(c);
            if (!set)
                return fail();
            return First { *set, false, *set, {}, single_bytes(*set), {} };
        }

        // The bytes of an escape that stands for characters (inside or outside a class), the reader past it; nothing
        // for an escape this reading does not know.
        std::optional<ByteSet> class_escape(char c)
        {
            switch (c) {
            case 'w':
                return word_bytes();
            case 'W':
                return negated(word_bytes() & ~non_ascii());
            case 'd':
                return range('0', '9') | non_ascii();
            case 'D':
                return negated(range('0', '9'));
            case 's':
                return space_bytes();
            case 'S':
                return negated(space_bytes() & ~non_ascii());
            case 'h':
                return hex_bytes();
            case 'H':
                return negated(hex_bytes());
            case 't':
                return ByteSet().set('\t');
            case 'n':
                return ByteSet().set('\n');
            case 'r':
                return ByteSet().set('\r');
            case 'f':
                return ByteSet().set('\f');
            case 'v':
                return ByteSet().set('\v');
            case 'a':
                return ByteSet().set('\a');
            case 'e':
                return ByteSet().set(0x1B);
            case 'p':
            case 'P':
                // A Unicode property: any character may have it. The name is skipped.
                if (peek() == '{') {
                    auto const end = m_source.find('}', m_position);
                    if (end == std::string_view::npos)
                        return std::nullopt;
                    m_position = end + 1;
                } else if (!at_end()) {
                    ++m_position;
                }
                return ByteSet().set();
            case 'x':
                return hex_escape();
            case 'u':
                return code_point_escape(4);
            case '0':
                return octal_escape();
            case 'c':
            case 'C':
            case 'M':
                return std::nullopt;
            default:
                break;
            }
            auto const byte = static_cast<unsigned char>(c);
            bool const letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (letter_or_digit)
                return std::nullopt; // an escape of the engine's that this reading does not know
            if (byte >= 0x80)
                return literal(byte).bytes;
            return ByteSet().set(byte); // an escaped punctuation character stands for itself
        }

        // A number of up to `most` digits in `base` at the reader, the reader past it; nothing when there is no
        // digit, or fewer than `least`.
        std::optional<std::uint32_t> number(int base, std::size_t least, std::size_t most)
        {
            auto const digits = m_source.substr(m_position, most);
            std::uint32_t value = 0;
            auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
            auto const count = static_cast<std::size_t>(end - digits.data());
            if (error != std::errc {} || count < least)
                return std::nullopt;
            m_position += count;
            return value;
        }

        // \xHH or \x{H...}: the byte, or the lead byte of the code point's UTF-8 form.
        std::optional<ByteSet> hex_escape()
        {
            if (peek() == '{') {
                ++m_position;
                auto const value = number(16, 1, 8);
                if (!value || peek() != '}')
                    return std::nullopt;
                ++m_position;
                return lead_byte(*value);
            }
            auto const value = number(16, 1, 2);
            if (!value)
                return std::nullopt;
            // \xHH names a byte; one above 0x7F is part of a longer character in UTF-8 text.
            return *value >= 0x80 ? non_ascii() : ByteSet().set(*value);
        }

        std::optional<ByteSet> code_point_escape(std::size_t digits)
        {
            auto const value = number(16, digits, digits);
            if (!value)
                return std::nullopt;
            return lead_byte(*value);
        }

        // \0 and up to two more octal digits.
        std::optional<ByteSet> octal_escape()
        {
            if (peek() < '0' || peek() > '7')
                return ByteSet().set(0);
            auto const value = number(8, 1, 2);
            if (!value)
                return std::nullopt;
            return lead_byte(*value);
        }

        static ByteSet lead_byte(std::uint32_t code_point)
        {
            if (code_point < 0x80)
                return ByteSet().set(code_point);
            return non_ascii();
        }

        // After '[': the bytes the class can match, the reader past its ']'.
        ByteSet character_class()
        {
            bool const negate = peek() == '^';
            if (negate)
                ++m_position;
            ByteSet set;
            bool first = true;
            std::optional<unsigned char> previous; // the last single character, which a '-' may extend to a range
            while (!m_failed) {
                if (at_end()) {
                    fail();
                    break;
                }
                char const c = peek();
                if (c == ']' && !first) {
                    ++m_position;
                    break;
                }
                first = false;
                if (c == '[') {
                    if (peek(1) == ':') {
                        auto const end = m_source.find(":]", m_position + 2);
                        auto const bracket = end == std::string_view::npos
                            ? std::nullopt
                            : posix_bracket(m_source.substr(m_position + 2, end - m_position - 2));
                        if (!bracket) {
                            fail();
                            break;
                        }
                        m_position = end + 2;
                        set |= *bracket;
                        previous.reset();
                        continue;
                    }
                    fail(); // a nested class
                    break;
                }
                if (c == '&' && peek(1) == '&') {
                    fail(); // an intersection
                    break;
                }
                if (c == '-' && previous && peek(1) != ']' && m_position + 1 < m_source.size()) {
                    ++m_position;
                    auto const last = class_single();
                    if (!last) {
                        fail();
                        break;
                    }
                    if (*last < *previous) {
                        fail();
                        break;
                    }
                    set |= *last >= 0x80 || *previous >= 0x80 ? non_ascii() | range(*previous, 0x7F)
                                                              : range(*previous, *last);
                    previous.reset();
                    continue;
                }
                auto const start = m_position;
                auto const single = class_single();
                if (single) {
                    set.set(*single);
                    if (*single >= 0x80)
                        set |= non_ascii();
                    previous = single;
                    continue;
                }
                m_position = start;
                auto const escaped = class_set_escape();
                if (!escaped) {
                    fail();
                    break;
                }
                set |= *escaped;
                previous.reset();
            }
            if (m_failed)
                return ByteSet().set();
            return negate ? negated(set) : set;
        }

        // The bytes of a POSIX bracket such as [:alpha:] or [:^space:], given its name between the colons; nothing
        // for a name the engine does not know. The engine's brackets take in characters above 0x7F (letters, digits,
        // spaces of other scripts), so each set holds every byte above 0x7F.
        static std::optional<ByteSet> posix_bracket(std::string_view name)
        {
            bool const negate = !name.empty() && name.front() == '^';
            if (negate)
                name.remove_prefix(1);
            auto const letters = range('a', 'z') | range('A', 'Z');
            auto const digits = range('0', '9');
            auto const graphic = range('!', '~');
            std::optional<ByteSet> ascii;
            if (name == "alpha")
                ascii = letters;
            else if (name == "digit")
                ascii = digits;
            else if (name == "alnum")
                ascii = letters | digits;
            else if (name == "upper")
                ascii = range('A', 'Z');
            else if (name == "lower")
                ascii = range('a', 'z');
            else if (name == "xdigit")
                ascii = hex_bytes();
            else if (name == "word")
                ascii = letters | digits | ByteSet().set('_');
            else if (name == "space")
                ascii = range('\t', '\r') | ByteSet().set(' ');
            else if (name == "blank")
                ascii = ByteSet().set(' ').set('\t');
            else if (name == "cntrl")
                ascii = range(0, 0x1F) | ByteSet().set(0x7F);
            else if (name == "punct")
                ascii = graphic & ~(letters | digits);
            else if (name == "graph")
                ascii = graphic;
            else if (name == "print")
                ascii = graphic | ByteSet().set(' ');
            else if (name == "ascii")
                ascii = range(0, 0x7F);
            if (!ascii)
                return std::nullopt;
            return negate ? negated(*ascii) : *ascii | non_ascii();
        }

        // One character of a class as a byte (the lead byte of a longer one), the reader past it; nothing (reader
        // unmoved) when the next item is an escape that stands for a set.
        std::optional<unsigned char> class_single()
        {
            char const c = peek();
            if (c != '\\') {
                ++m_position;
                auto const byte = static_cast<unsigned char>(c);
                if (byte >= 0x80) {
                    while (!at_end() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80)
                        ++m_position;
                }
                return byte;
            }
            char const next = peek(1);
            bool const stands_for_one = next == 't' || next == 'n' || next == 'r' || next == 'f' || next == 'v'
                || next == 'a' || next == 'e' || next == 'x' || next == 'u' || next == '0'
                || !((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9'));
            if (!stands_for_one)
                return std::nullopt;
            auto const start = m_position;
            m_position += 2;
            auto const set = class_escape(next);
            if (!set || set->count() != 1) {
                // \x above 0x7F or a code point: a range end we cannot pin down, taken as bytes above 0x7F.
                if (set && set->count() > 1)
                    return static_cast<unsigned char>(0x80);
                m_position = start;
                return std::nullopt;
            }
            for (std::size_t byte = 0; byte < 256; ++byte) {
                if (set->test(byte))
                    return static_cast<unsigned char>(byte);
            }
            return std::nullopt;
        }

        // An escape inside a class that stands for a set (\w, \d, \p{...}), the reader past it.
        std::optional<ByteSet> class_set_escape()
        {
            if (peek() != '\\')
                return std::nullopt;
            char const next = peek(1);
            m_position += 2;
            return class_escape(next);
        }

        std::string_view m_source;
        std::size_t m_position = 0;
        bool m_failed = false;
        bool m_case_insensitive = false;
        bool m_texts_wanted = true; // false while what is read goes into no text the pattern requires
    };

} // namespace

PatternBytes read_pattern_bytes(std::string_view source)
{
    return Reader(source).read();
}

std::optional<ByteSet> first_bytes(std::string_view source)
{
    return read_pattern_bytes(source).first;
}

std::optional<ByteSet> required_bytes(std::string_view source)
{
    return read_pattern_bytes(source).required;
}

std::optional<Texts> required_texts(std::string_view source)
{
    return read_pattern_bytes(source).texts;
}

} // namespace platform::highlight::detail
