#include "pcre2_translation.hpp"

#include "first_bytes.hpp"

#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::highlight::detail {

namespace {

    // This engine's word characters, measured against it code point by code point: letters and other alphabetic
    // characters, marks, decimal digits and connector punctuation. Outside a class it also counts the Latin-1
    // superscripts and fractions (its Latin-1 table says so); inside a class it does not.
    constexpr std::string_view word_set = "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}";
    constexpr std::string_view latin1_word_extras = "\\x{B2}\\x{B3}\\x{B9}\\x{BC}-\\x{BE}";
    // White space: the C0 spaces from tab to carriage return, NEL and every separator (not U+180E, which PCRE2's
    // own \s still takes).
    constexpr std::string_view space_set = "\\t-\\r\\x{85}\\p{Z}";
    // `[^\x00-\x7F]` inside a class, from its `^`: the complement of all of ASCII, spelt either way.
    constexpr std::array<std::string_view, 2> all_but_ascii_forms = { "^\\x00-\\x7F]", "^\\x00-\\x7f]" };
    constexpr std::string_view hex_set = "0-9a-fA-F";

    // The general categories known to give the same sets in both engines.
    constexpr std::string_view general_categories[] = { "L", "Lu", "Ll", "Lt", "Lm", "Lo", "M", "Mn", "Mc", "Me", "N",
        "Nd", "Nl", "No", "Pc", "Pd", "P", "S", "Z", "Zs", "Cc", "Cf" };

    // A property by the name this engine knows it by, as the members of a PCRE2 class; nothing for names not known
    // to give the same set. The general categories and these few were compared code point by code point; case
    // classes are left to this engine under case-insensitivity.
    std::optional<std::string> property_members(std::string_view name, bool fold)
    {
        for (auto const category : general_categories) {
            if (name == category)
                return "\\p{" + std::string(name) + "}";
        }
        if (name == "Alpha" || name == "alpha")
            return "\\p{Alphabetic}";
        if (name == "Blank" || name == "blank")
            return "\\t\\p{Zs}";
        if (!fold && (name == "Upper" || name == "upper"))
            return "\\p{Uppercase}";
        if (!fold && (name == "Lower" || name == "lower"))
            return "\\p{Lowercase}";
        return std::nullopt;
    }

    // Standing alone, the set also lists the ASCII word characters, which it holds anyway: PCRE2 finds a character
    // that a class lists in a table and looks up the Unicode properties of the rest, and text is mostly ASCII.
    std::string word_class(bool negated)
    {
        return std::string(negated ? "[^" : "[") + "0-9A-Z_a-z" + std::string(word_set)
            + std::string(latin1_word_extras) + "]";
    }

    // The word class as `word_class` spells it: the rewrites of a translation, which each read a word boundary's four
    // copies of it, know it at once.
    std::string const& spelt_word_class()
    {
        static std::string const spelt = word_class(false);
        return spelt;
    }

    // \b and \B spelt with look-arounds on the word class (a word boundary as look-behind and look-ahead), since
    // PCRE2's own use its narrower word set.
    std::string word_boundary(bool negated)
    {
        auto const word = word_class(false);
        if (negated)
            return "(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word + "))";
        return "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
    }

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // The letters that, escaped in a class, stand for a set of characters.
    bool is_set_escape(char c)
    {
        return c == 'w' || c == 'W' || c == 's' || c == 'S' || c == 'd' || c == 'D' || c == 'h' || c == 'H' || c == 'p'
            || c == 'P';
    }
    bool is_hex(char c)
    {
        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    bool is_ascii_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool is_alnum(char c)
    {
        return is_digit(c) || is_ascii_letter(c);
    }
    char lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    int hex_value(char c)
    {
        if (is_digit(c))
            return c - '0';
        return lower(c) - 'a' + 10;
    }

    // How many bytes the UTF-8 sequence led by `lead` takes (1 for a stray byte: the compiler judges it).
    std::size_t sequence_length(unsigned char lead)
    {
        if (lead >= 0xF0)
            return 4;
        if (lead >= 0xE0)
            return 3;
        if (lead >= 0xC0)
            return 2;
        return 1;
    }

    // Whether the UTF-8 sequence at the start of `text` is a character whose case folding both engines are known to
    // treat alike, one character to one (compared code point by code point): the Cyrillic block.
    bool folds_alike(std::string_view text)
    {
        if (text.size() < 2)
            return false;
        auto const lead = static_cast<unsigned char>(text[0]);
        return lead >= 0xD0 && lead <= 0xD3 && (static_cast<unsigned char>(text[1]) & 0xC0) == 0x80;
    }

    // Where the class opening at `open` ends (just past its bracket) when every member is an ASCII letter, digit or
    // underscore, or a range within the letters of one case or within the digits; npos for any other class.
    std::size_t word_class_end(std::string_view source, std::size_t open)
    {
        auto same_kind = [](char a, char b) {
            return (a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z') || (a >= 'A' && a <= 'Z' && b >= 'A' && b <= 'Z')
                || (is_digit(a) && is_digit(b));
        };
        std::size_t position = open + 1;
        if (position >= source.size() || source[position] == ']')
            return std::string_view::npos;
        while (position < source.size() && source[position] != ']') {
            char const c = source[position];
            if (!is_alnum(c) && c != '_')
                return std::string_view::npos;
            if (position + 2 < source.size() && source[position + 1] == '-' && source[position + 2] != ']') {
                if (!same_kind(c, source[position + 2]) || c > source[position + 2])
                    return std::string_view::npos;
                position += 3;
            } else {
                position += 1;
            }
        }
        return position < source.size() ? position + 1 : std::string_view::npos;
    }

    // Whether the text at `position` is an ASCII letter, digit or underscore that no quantifier may skip.
    bool word_literal_at(std::string_view source, std::size_t position)
    {
        if (position >= source.size() || !(is_alnum(source[position]) || source[position] == '_'))
            return false;
        char const next = position + 1 < source.size() ? source[position + 1] : '\0';
        return next != '?' && next != '*' && next != '{';
    }

    // Where the group opening at `open` ends (just past its parenthesis) when it captures or only groups and every
    // alternative in it begins with a word literal (`(if|else|for)`); npos otherwise.
    std::size_t word_group_end(std::string_view source, std::size_t open)
    {
        std::size_t position = open + 1;
        if (source.substr(position, 2) == "?:") {
            position += 2;
        } else if (source.substr(position, 2) == "?<" && position + 2 < source.size() && source[position + 2] != '='
            && source[position + 2] != '!') {
            position = source.find('>', position);
            if (position == std::string_view::npos)
                return position;
            ++position;
        } else if (position < source.size() && source[position] == '?') {
            return std::string_view::npos;
        }
        if (!word_literal_at(source, position))
            return std::string_view::npos;
        int depth = 0;
        for (; position < source.size(); ++position) {
            char const c = source[position];
            if (c == '\\') {
                ++position;
            } else if (c == '[') {
                // A class: skipped to its end, a bracket first in it or escaped being one of its members.
                ++position;
                if (position < source.size() && source[position] == '^')
                    ++position;
                if (position < source.size() && source[position] == ']')
                    ++position;
                while (position < source.size() && source[position] != ']') {
                    if (source[position] == '\\' || source[position] == '[')
                        return std::string_view::npos;
                    ++position;
                }
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0) {
                    char const next = position + 1 < source.size() ? source[position + 1] : '\0';
                    if (next == '?' || next == '*' || next == '{')
                        return std::string_view::npos;
                    return position + 1;
                }
                --depth;
            } else if (c == '|' && depth == 0 && !word_literal_at(source, position + 1)) {
                return std::string_view::npos;
            }
        }
        return std::string_view::npos;
    }

    // Look-behinds whose branches do not each have one length, which this PCRE2 refuses, spelt as branches that
    // do: alternatives inside groups and bounded repeats are distributed (`(?<=a(?:b|cd)|e{1,2})` becomes
    // `(?<=ab|acd|e|ee)`). Without a capturing group inside, a look-behind only asks whether some branch ends
    // where the search stands, so the order and grouping of the branches change nothing.
    //
    // Groups inside a positive look-behind keep the spans this engine gives them. Measured on it: when the top-level
    // alternatives differ in their shortest or longest length, it tries them in order, each from its shortest
    // length to its longest and, at one length, in the order a forward match tries them. So each branch becomes a
    // look-behind of its own in that order, under a branch reset (`(?|...)`) that gives every copy of a group the
    // group's number, never-set groups `(){0}` standing in for the groups a branch lacks. This is done only when
    // no two top-level alternatives have the same shortest and longest length, a group is not repeated, and the
    // pattern neither refers back to a group nor calls one (later alternatives are then tried only to fail again).
    //
    // Without a capturing group inside, a branch that begins with a non-word character or the start of a line
    // (`(?<!(?:\W|^)word)`) begins instead where no word character comes before (`(?<!(?<!\w)word)`): both hold
    // just where the rest of the branch begins at the start of the text or after a character that is not a word
    // character (a line feed is not one), and where the branch begins changes nothing in a look-behind that captures
    // nothing. One branch instead of two for each length of the rest: a look-behind tries every branch at every
    // position it is asked at.
    //
    // A look-behind holding any other group, a back-reference, a call, an atomic group, an unbounded or possessive
    // repeat, or more than `most_branches` branches, stays as it is (PCRE2 then declines the pattern and this
    // engine keeps it).
    class LookBehindBranches {
    public:
        explicit LookBehindBranches(std::string_view pattern)
            : m_text(pattern)
            , m_refers_to_groups(refers_to_groups(pattern))
        {
        }

        std::string run()
        {
            // The text is copied in runs up to each look-behind spelt anew; most patterns have none.
            std::string out;
            std::size_t copied = 0;
            while (m_position < m_text.size()) {
                char const c = m_text[m_position];
                if (c == '\\') {
                    m_position += 2;
                } else if (c == '[') {
                    m_position = class_end(m_position);
                } else if (c != '(') {
                    ++m_position;
                } else if (m_text.substr(m_position, 4) == "(?<=" || m_text.substr(m_position, 4) == "(?<!") {
                    auto const open = m_position;
                    // A look-behind of single items, as a spelt-out word boundary has, has one length already.
                    if (auto const end = end_of_single_items(open + 4); end != 0) {
                        m_position = end + 1;
                        continue;
                    }
                    auto const opener = m_text.substr(open, 4);
                    m_position += 4;
                    m_next_group = m_groups + 1;
                    m_captures_allowed = opener == "(?<=" && !m_refers_to_groups;
                    m_merges_lengths = !holds_capture(open + 4, group_end(open));
                    if (auto spelt = spelt_in_fixed_branches(opener)) {
                        out.append(m_text.substr(copied, open - copied));
                        out.append(*spelt);
                        ++m_position;
                        copied = m_position;
                        m_groups = m_next_group - 1;
                    } else {
                        // Left as it is; a look-behind inside it may still be spelt anew.
                        m_position = open + 4;
                    }
                } else {
                    if (holds_capture(m_position, m_position + 1))
                        ++m_groups;
                    ++m_position;
                }
            }
            if (copied == 0)
                return std::string(m_text);
            out.append(m_text.substr(std::min(copied, m_text.size())));
            return out;
        }

    private:
        static constexpr std::size_t most_branches = 64;
        // Alternatives of one group before those of one length become one branch (see merged_by_length).
        static constexpr std::size_t most_merged_branches = 1024;

        struct Branch {
            std::string text;
            std::size_t length = 0; // in characters
            std::vector<int> groups; // the capturing groups it holds, in order
        };
        using Branches = std::vector<Branch>;

        // Whether the pattern refers back to a group (`\g{N}`) or calls one (`(?N)`).
        static bool refers_to_groups(std::string_view pattern)
        {
            for (std::size_t position = 0; position + 2 < pattern.size(); ++position) {
                if (pattern[position] == '\\') {
                    if (pattern[position + 1] == 'g')
                        return true;
                    ++position;
                } else if (pattern[position] == '(' && pattern[position + 1] == '?'
                    && (is_digit(pattern[position + 2]) || pattern[position + 2] == '+' || pattern[position + 2] == '-'
                        || pattern[position + 2] == 'R' || pattern[position + 2] == '&')) {
                    return true;
                }
            }
            return false;
        }

        // The look-behind opened by `opener` just before the current position, spelt in top-level branches of one
        // length each, the position left on its closing parenthesis; nothing when it needs no change or cannot be
        // spelt so.
        std::optional<std::string> spelt_in_fixed_branches(std::string_view opener)
        {
            auto const first_group = m_next_group;
            m_order_unknown = false;
            std::vector<Branches> alternatives;
            std::size_t count = 0;
            bool fixed = true;
            m_word_start_spelt = false;
            while (true) {
                m_branch_start = m_position;
                auto branch = sequence();
                if (!branch)
                    return std::nullopt;
                fixed = fixed && std::all_of(branch->begin(), branch->end(), [&](Branch const& each) {
                    return each.length == branch->front().length;
                });
                count += branch->size();
                if (count > most_branches)
                    return std::nullopt;
                alternatives.push_back(std::move(*branch));
                if (peek() != '|')
                    break;
                ++m_position;
            }
            if (peek() != ')' || (fixed && !m_word_start_spelt))
                return std::nullopt;
            std::string spelt;
            if (m_next_group == first_group) {
                spelt.append(opener);
                bool first = true;
                for (auto const& alternative : alternatives) {
                    for (auto const& branch : alternative) {
                        if (!first)
                            spelt.push_back('|');
                        first = false;
                        spelt.append(branch.text);
                    }
                }
                spelt.push_back(')');
                return spelt;
            }
            // Groups inside: the order this engine tries the branches in decides which copy of a group is set.
            if (m_order_unknown)
                return std::nullopt;
            auto length_range = [](Branches const& alternative) {
                auto const [shortest, longest] = std::minmax_element(alternative.begin(), alternative.end(),
                    [](Branch const& a, Branch const& b) { return a.length < b.length; });
                return std::pair(shortest->length, longest->length);
            };
            for (std::size_t i = 0; i < alternatives.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (length_range(alternatives[i]) == length_range(alternatives[j]))
                        return std::nullopt;
                }
            }
            spelt.append("(?|");
            for (auto& alternative : alternatives) {
                std::stable_sort(alternative.begin(), alternative.end(),
                    [](Branch const& a, Branch const& b) { return a.length < b.length; });
                for (auto const& branch : alternative) {
                    if (spelt.size() != 3)
                        spelt.push_back('|');
                    spelt.append(opener);
                    spelt.append(numbered_alike(branch, first_group));
                    spelt.push_back(')');
                }
            }
            spelt.push_back(')');
            return spelt;
        }

        // The branch's text with a never-set group standing in for each group from `first_group` on that it lacks,
        // so that under a branch reset every group it holds gets its own number.
        std::string numbered_alike(Branch const& branch, int first_group) const
        {
            constexpr std::string_view never_set = "(){0}";
            std::string text;
            int next = first_group;
            std::size_t held = 0;
            for (std::size_t position = 0; position < branch.text.size(); ++position) {
                char const c = branch.text[position];
                if (c == '\\') {
                    text.append(branch.text.substr(position, 2));
                    ++position;
                    continue;
                }
                if (c == '[') {
                    auto const end = position + class_length(branch.text.substr(position));
                    text.append(branch.text.substr(position, end - position));
                    position = end - 1;
                    continue;
                }
                if (c == '(' && (position + 1 >= branch.text.size() || branch.text[position + 1] != '?')) {
                    for (; next < branch.groups[held]; ++next)
                        text.append(never_set);
                    ++next;
                    ++held;
                }
                text.push_back(c);
            }
            for (; next < m_next_group; ++next)
                text.append(never_set);
            return text;
        }

        char peek() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }

        // Where the look-behind whose items begin at `from` closes, when it holds one branch of characters, classes
        // and escapes, none repeated and none a group: 0 otherwise.
        std::size_t end_of_single_items(std::size_t from) const
        {
            for (auto position = from; position < m_text.size();) {
                char const c = m_text[position];
                if (c == ')')
                    return position;
                if (c == '(' || c == '|' || c == '?' || c == '*' || c == '+' || c == '{')
                    return 0;
                if (c == '\\')
                    position += 2;
                else if (c == '[')
                    position = class_end(position);
                else
                    ++position;
            }
            return 0;
        }

        // Where the class opening at `open` ends, just past its bracket.
        std::size_t class_end(std::size_t open) const { return open + class_length(m_text.substr(open)); }

    public:
        // The length of the class that `text` begins with, its brackets included.
        static std::size_t class_length(std::string_view text)
        {
            if (auto const& word = spelt_word_class();
                text.size() >= word.size() && text[1] == word[1] && text.compare(0, word.size(), word) == 0)
                return word.size();
            std::size_t position = 1;
            if (position < text.size() && text[position] == '^')
                ++position;
            if (position < text.size() && text[position] == ']')
                ++position;
            // Read character by character: a grammar's patterns hold many classes, and each pass over a pattern
            // steps over each of them.
            auto const size = text.size();
            while (position < size) {
                char const c = text[position];
                if (c == ']')
                    break;
                if (c == '\\') {
                    position += 2;
                } else if (c == '[' && position + 1 < size && text[position + 1] == ':') {
                    auto const close = text.find(":]", position + 2);
                    position = close == std::string_view::npos ? size : close + 2;
                } else {
                    ++position;
                }
            }
            return std::min(position + 1, size);
        }

        // Where the group opening at `open` in `text` ends, just past its parenthesis.
        static std::size_t group_end(std::string_view text, std::size_t open)
        {
            int depth = 0;
            std::size_t position = open;
            while (position < text.size()) {
                char const c = text[position];
                if (c == '\\') {
                    position += 2;
                    continue;
                }
                if (c == '[') {
                    position += class_length(text.substr(position));
                    continue;
                }
                if (c == '(')
                    ++depth;
                else if (c == ')' && --depth == 0)
                    return position + 1;
                ++position;
            }
            return text.size();
        }

    private:
        std::size_t group_end(std::size_t open) const { return group_end(m_text, open); }

        // Whether a capturing group opens between `from` and `to`.
        bool holds_capture(std::size_t from, std::size_t to) const
        {
            for (std::size_t position = from; position < to; ++position) {
                char const c = m_text[position];
                if (c == '\\') {
                    ++position;
                } else if (c == '[') {
                    position = class_end(position) - 1;
                } else if (c == '(') {
                    auto const rest = m_text.substr(position + 1, 3);
                    if ((!rest.starts_with('?') && !rest.starts_with('*')) || rest.starts_with("?P<")
                        || rest.starts_with("?'")
                        || (rest.starts_with("?<") && rest.size() == 3 && rest[2] != '=' && rest[2] != '!'))
                        return true;
                }
            }
            return false;
        }

        // Every way to spell the alternatives up to the closing parenthesis or the end, position left there.
        std::optional<Branches> alternatives()
        {
            Branches all;
            while (true) {
                auto branch = sequence();
                if (!branch)
                    return std::nullopt;
                all.insert(all.end(), branch->begin(), branch->end());
                if (all.size() > (m_merges_lengths ? most_merged_branches : most_branches))
                    return std::nullopt;
                if (peek() != '|')
                    return m_merges_lengths ? merged_by_length(std::move(all)) : all;
                ++m_position;
            }
        }

        // Alternatives of one length as one branch, in the order first met: `ab|c|de` becomes `(?:ab|de)|c`. Only
        // for a look-behind without capturing groups, where the order of the branches changes nothing.
        static Branches merged_by_length(Branches branches)
        {
            std::vector<Branches> by_length;
            for (auto& branch : branches) {
                auto const same = std::find_if(by_length.begin(), by_length.end(),
                    [&](Branches const& kept) { return kept.front().length == branch.length; });
                if (same == by_length.end())
                    by_length.push_back({ std::move(branch) });
                else
                    same->push_back(std::move(branch));
            }
            Branches merged;
            for (auto& same : by_length) {
                if (same.size() == 1) {
                    merged.push_back(std::move(same.front()));
                    continue;
                }
                std::string text = "(?:";
                for (auto const& branch : same)
                    text.append(branch.text).push_back('|');
                text.back() = ')';
                merged.push_back(Branch { std::move(text), same.front().length, {} });
            }
            return merged;
        }

        // Every way to spell the items up to the next alternative, closing parenthesis or the end.
        std::optional<Branches> sequence()
        {
            Branches spelt { Branch {} };
            while (m_position < m_text.size() && peek() != '|' && peek() != ')') {
                auto item = atom();
                if (!item)
                    return std::nullopt;
                std::size_t low = 1;
                std::size_t high = 1;
                if (!repeat(low, high))
                    return std::nullopt;
                bool const holds_group
                    = std::any_of(item->begin(), item->end(), [](Branch const& each) { return !each.groups.empty(); });
                if (holds_group && (low != 1 || high != 1))
                    return std::nullopt;
                // Repeats of something that may match nothing give branches of one length in an order of their own.
                if (low != high
                    && std::any_of(item->begin(), item->end(), [](Branch const& each) { return each.length == 0; }))
                    m_order_unknown = true;
                Branches repeated;
                Branches power { Branch {} };
                for (std::size_t count = 0; count <= high; ++count) {
                    if (count >= low)
                        repeated.insert(repeated.end(), power.begin(), power.end());
                    if (count < high)
                        power = joined(power, *item);
                    if (repeated.size() > most_branches || power.size() > most_branches)
                        return std::nullopt;
                }
                spelt = joined(spelt, repeated);
                if (spelt.size() > most_branches)
                    return std::nullopt;
            }
            return spelt;
        }

        static Branches joined(Branches const& before, Branches const& after)
        {
            Branches result;
            for (auto const& first : before) {
                for (auto const& second : after) {
                    auto groups = first.groups;
                    groups.insert(groups.end(), second.groups.begin(), second.groups.end());
                    result.push_back(Branch { first.text + second.text, first.length + second.length, groups });
                }
            }
            return result;
        }

        // The repeat after an item: `?`, `{n}` or `{n,m}`, lazy or not. False for an unbounded or possessive one.
        bool repeat(std::size_t& low, std::size_t& high)
        {
            char const c = peek();
            if (c == '*' || c == '+')
                return false;
            if (c == '?') {
                low = 0;
                ++m_position;
            } else if (c == '{') {
                auto read_number = [&](std::size_t& number) {
                    auto const start = m_position;
                    number = 0;
                    while (m_position < m_text.size() && is_digit(m_text[m_position]) && number <= most_branches)
                        number = number * 10 + static_cast<std::size_t>(m_text[m_position++] - '0');
                    return m_position != start && number <= most_branches;
                };
                ++m_position;
                if (!read_number(low))
                    return false;
                high = low;
                if (peek() == ',') {
                    ++m_position;
                    if (!read_number(high) || high < low)
                        return false;
                }
                if (peek() != '}')
                    return false;
                ++m_position;
            } else {
                return true;
            }
            if (peek() == '+')
                return false;
            if (peek() == '?')
                ++m_position; // lazy: only the order of the branches differs
            return true;
        }

        // Whether a group at the current position that begins a branch of the look-behind being read matches a
        // non-word character or the start of a line, and nothing else: its length, else 0.
        std::size_t non_word_or_line_start() const
        {
            if (!m_merges_lengths || m_position != m_branch_start)
                return 0;
            auto const rest = m_text.substr(m_position);
            for (auto const& spelling : { "(?:" + word_class(true) + "|^)", "(?:^|" + word_class(true) + ")" }) {
                if (rest.starts_with(spelling))
                    return spelling.size();
            }
            return 0;
        }

        // Every way to spell the item at the current position.
        std::optional<Branches> atom()
        {
            auto const start = m_position;
            char const c = peek();
            auto one = [&](std::size_t end, std::size_t length) {
                m_position = end;
                return Branches { Branch { std::string(m_text.substr(start, end - start)), length, {} } };
            };
            if (auto const length = non_word_or_line_start(); length != 0) {
                m_position = start + length;
                m_word_start_spelt = true;
                return Branches { Branch { "(?<!" + word_class(false) + ")", 0, {} } };
            }
            if (c == '\\') {
                char const letter = start + 1 < m_text.size() ? m_text[start + 1] : '\0';
                if (is_digit(letter) || letter == 'g' || letter == 'k' || letter == 'K' || letter == 'Q'
                    || letter == 'E' || letter == 'X' || letter == 'R' || letter == 'C' || letter == '\0')
                    return std::nullopt;
                if (letter == 'b' || letter == 'B' || letter == 'A' || letter == 'z' || letter == 'Z' || letter == 'G')
                    return one(start + 2, 0);
                if ((letter == 'x' || letter == 'p' || letter == 'P') && start + 2 < m_text.size()
                    && m_text[start + 2] == '{') {
                    auto const close = m_text.find('}', start + 2);
                    if (close == std::string_view::npos)
                        return std::nullopt;
                    return one(close + 1, 1);
                }
                return one(start + 1 + sequence_length(static_cast<unsigned char>(letter)), 1);
            }
            if (c == '[')
                return one(class_end(start), 1);
            if (c == '^' || c == '$')
                return one(start + 1, 0);
            if (c == '*' || c == '+' || c == '?' || c == '{')
                return std::nullopt;
            if (c != '(')
                return one(start + sequence_length(static_cast<unsigned char>(c)), 1);
            // A look-around is an item of no length, kept whole; a group inside it would be copied into several
            // branches.
            auto const rest = m_text.substr(start);
            if (rest.starts_with("(?=") || rest.starts_with("(?!") || rest.starts_with("(?<=")
                || rest.starts_with("(?<!")) {
                auto const end = group_end(start);
                if (holds_capture(start + 1, end))
                    return std::nullopt;
                return one(end, 0);
            }
            if (!rest.starts_with("(?")) {
                if (!m_captures_allowed)
                    return std::nullopt;
                int const number = m_next_group++;
                m_position = start + 1;
                auto inner = alternatives();
                if (!inner || peek() != ')')
                    return std::nullopt;
                ++m_position;
                for (auto& branch : *inner) {
                    branch.text = "(" + branch.text + ")";
                    branch.groups.insert(branch.groups.begin(), number);
                }
                return inner;
            }
            // A group that does not capture: `(?:` or options such as `(?i:` or `(?s-i:`.
            std::size_t open_end = 2;
            while (open_end < rest.size() && (is_ascii_letter(rest[open_end]) || rest[open_end] == '-'))
                ++open_end;
            if (open_end >= rest.size() || rest[open_end] != ':')
                return std::nullopt;
            auto const prefix = std::string(rest.substr(0, open_end + 1));
            m_position = start + open_end + 1;
            auto inner = alternatives();
            if (!inner || peek() != ')')
                return std::nullopt;
            ++m_position;
            if (prefix != "(?:") {
                for (auto& branch : *inner)
                    branch.text = prefix + branch.text + ")";
            }
            return inner;
        }

        std::string_view m_text;
        std::size_t m_position = 0;
        bool const m_refers_to_groups;
        bool m_captures_allowed = false; // whether the look-behind being read may hold capturing groups
        int m_groups = 0; // the capturing groups opened before the current position
        int m_next_group = 1; // the number the next capturing group gets
        bool m_order_unknown = false; // whether branches of one length may come in another order than this engine's
        bool m_merges_lengths = false; // whether the look-behind being read holds no capturing group
        std::size_t m_branch_start = 0; // where the top-level branch of the look-behind being read begins
        bool m_word_start_spelt = false; // whether a branch of it begins where no word character comes before
    };

    // Runs of alternatives that each only assert something of where they stand (zero-width assertions) become
    // atomic (an atomic group, which backtracking does not re-enter): `(?:a|(?<=\W)|(?=\W)|^)`
    // becomes `(?:a|(?>(?<=\W)|(?=\W)|^))`. Such an alternative consumes nothing and captures nothing, so each one
    // that holds leaves the match in the state the first one that held left it in: what follows, having failed after
    // the first, fails after every other, and trying them again only costs time. Some grammars put a group of the
    // kind `(?:\s++|(?<=\W)|(?=\W)|^|\n?$)` between most items of a pattern, several in a row, and a failing match
    // then tries every combination of their empty alternatives.
    //
    // An assertion here is an anchor, a look-around or a group of them that holds no capturing group, call,
    // back-reference or verb. Left as they are: look-behinds and what they hold, and the alternatives of a group
    // that is repeated itself.
    //
    // And in a look-ahead that holds no such thing, no atomic group and no possessive repeat, an alternation of
    // plain words (`(?!\b(?:const|constexpr|case)\b)`) becomes a tree of their letters (a trie: common prefixes
    // factored out)
    // (`(?!\b(?:c(?:ase|onst(?:|expr)))\b)`): the look-ahead only asks whether some way through it matches, which
    // does not depend on the order the words are tried in, and the tree tries each letter once where the list tried
    // every word from its first letter. Grammars guard names with such look-aheads over a hundred keywords or more.
    class ZeroWidthRuns {
    public:
        explicit ZeroWidthRuns(std::string_view pattern)
            : m_text(pattern)
            , m_group_ends(pattern.size(), std::string_view::npos)
        {
            // Every group's end in one pass, read the way LookBehindBranches::group_end reads the text: asking that
            // for each group as it is rewritten would read a group once for each group around it.
            std::vector<std::size_t> open;
            for (std::size_t position = 0; position < m_text.size();) {
                char const c = m_text[position];
                if (c == '\\') {
                    position += 2;
                    continue;
                }
                if (c == '[') {
                    position += LookBehindBranches::class_length(m_text.substr(position));
                    continue;
                }
                if (c == '(') {
                    open.push_back(position);
                } else if (c == ')' && !open.empty()) {
                    m_group_ends[open.back()] = position + 1;
                    open.pop_back();
                }
                ++position;
            }
            for (auto const unclosed : open)
                m_group_ends[unclosed] = m_text.size();
        }

        std::string run()
        {
            std::string out;
            out.reserve(m_text.size() + 16);
            alternation(true, out);
            // An unbalanced parenthesis: what is left is copied as it is.
            out.append(m_text.substr(m_position));
            return out;
        }

    private:
        char peek(std::size_t ahead = 0) const
        {
            return m_position + ahead < m_text.size() ? m_text[m_position + ahead] : '\0';
        }

        // The alternatives up to the closing parenthesis of the group (left there) or the end, runs of assertions
        // made atomic when `may_merge`, appended to `out`; whether every alternative only asserts.
        bool alternation(bool may_merge, std::string& out)
        {
            // The alternatives are written as they are read, each after a bar; a run of them is gathered again only
            // where it is to become atomic, which few patterns have.
            std::vector<Alternative> written;
            bool run = false; // whether two neighbours are single assertions
            bool every_asserts = true;
            while (true) {
                if (!written.empty())
                    out.push_back('|');
                written.push_back({ out.size(), false });
                std::size_t items = 0;
                bool asserts = true;
                while (m_position < m_text.size() && peek() != '|' && peek() != ')') {
                    bool const assertion = item(out);
                    ++items;
                    asserts = asserts && assertion;
                }
                every_asserts = every_asserts && asserts;
                written.back().single_assertion = items == 1 && asserts;
                run = run
                    || (written.size() > 1 && written.back().single_assertion
                        && written[written.size() - 2].single_assertion);
                if (peek() != '|')
                    break;
                ++m_position;
            }
            if (may_merge && run)
                merge_assertion_runs(out, written);
            return every_asserts;
        }

        // Where an alternative written to the output begins, and whether it is a single assertion.
        struct Alternative {
            std::size_t begin = 0;
            bool single_assertion = false;
        };

        // The alternatives `written` at the end of `out`, each after a bar but the first, with every run of
        // neighbours that each are a single assertion made atomic.
        static void merge_assertion_runs(std::string& out, std::vector<Alternative> const& written)
        {
            std::vector<std::string> alternatives;
            std::vector<bool> single_assertions;
            for (std::size_t index = 0; index < written.size(); ++index) {
                auto const end = index + 1 < written.size() ? written[index + 1].begin - 1 : out.size();
                alternatives.push_back(out.substr(written[index].begin, end - written[index].begin));
                single_assertions.push_back(written[index].single_assertion);
            }
            out.resize(written.front().begin);
            std::vector<std::string> joined;
            for (std::size_t first = 0; first < alternatives.size();) {
                std::size_t last = first;
                while (last < alternatives.size() && single_assertions[last])
                    ++last;
                if (last - first < 2) {
                    joined.push_back(std::move(alternatives[first++]));
                    continue;
                }
                std::string run = "(?>";
                for (std::size_t index = first; index < last; ++index) {
                    if (index != first)
                        run.push_back('|');
                    run.append(alternatives[index]);
                }
                run.push_back(')');
                joined.push_back(std::move(run));
                first = last;
            }
            for (std::size_t index = 0; index < joined.size(); ++index) {
                if (index != 0)
                    out.push_back('|');
                out.append(joined[index]);
            }
        }

        // Whether a repeat follows at `position`.
        bool repeat_at(std::size_t position) const
        {
            if (position >= m_text.size())
                return false;
            char const c = m_text[position];
            if (c == '*' || c == '+' || c == '?')
                return true;
            if (c != '{')
                return false;
            auto const close = m_text.find('}', position);
            if (close == std::string_view::npos || close == position + 1)
                return false;
            return std::all_of(m_text.begin() + static_cast<std::ptrdiff_t>(position) + 1,
                m_text.begin() + static_cast<std::ptrdiff_t>(close), [](char d) { return is_digit(d) || d == ','; });
        }

        // The repeat at the current position, if any, consumed and appended to `out`; whether there was one.
        bool repeat(std::string& out)
        {
            auto const start = m_position;
            if (!repeat_at(m_position))
                return false;
            m_position = peek() == '{' ? m_text.find('}', m_position) + 1 : m_position + 1;
            if (peek() == '+' || peek() == '?')
                ++m_position;
            out.append(m_text.substr(start, m_position - start));
            return true;
        }

    public:
        // Whether `text` holds a capturing group, a call, a back-reference or a verb.
        static bool holds_state(std::string_view text)
        {
            for (std::size_t position = 0; position < text.size(); ++position) {
                char const c = text[position];
                if (c == '\\') {
                    char const next = position + 1 < text.size() ? text[position + 1] : '\0';
                    if (is_digit(next) || next == 'g' || next == 'k')
                        return true;
                    ++position;
                } else if (c == '[') {
                    position += LookBehindBranches::class_length(text.substr(position)) - 1;
                } else if (c == '(') {
                    auto const rest = text.substr(position + 1);
                    if (!(rest.starts_with("?:") || rest.starts_with("?=") || rest.starts_with("?!")
                            || rest.starts_with("?<=") || rest.starts_with("?<!") || rest.starts_with("?>")))
                        return true;
                }
            }
            return false;
        }

        // Whether the look-ahead `text` only tells whether some way through it matches, whatever order its
        // alternatives are tried in: it holds no capturing group, call, back-reference or verb, no atomic group and
        // no possessive repeat.
        static bool order_free(std::string_view text)
        {
            if (holds_state(text) || text.find("(?>") != std::string_view::npos)
                return false;
            for (std::size_t position = 1; position < text.size(); ++position) {
                char const c = text[position];
                char const before = text[position - 1];
                if (c == '+' && (before == '+' || before == '*' || before == '?' || before == '}'))
                    return false;
            }
            return true;
        }

    private:
        // `words` (sorted, without repeats) from letter `depth` on, as a tree of their letters: one alternative for
        // each next letter, an empty one where a word ends.
        static std::string word_tree(std::vector<std::string_view> const& words, std::size_t depth)
        {
            std::vector<std::string> alternatives;
            for (std::size_t first = 0; first < words.size();) {
                if (words[first].size() == depth) {
                    alternatives.emplace_back();
                    ++first;
                    continue;
                }
                std::size_t last = first + 1;
                while (last < words.size() && words[last].size() > depth && words[last][depth] == words[first][depth])
                    ++last;
                // The letters every word of this branch shares.
                std::size_t shared = depth + 1;
                while (std::all_of(words.begin() + static_cast<std::ptrdiff_t>(first),
                    words.begin() + static_cast<std::ptrdiff_t>(last), [&](std::string_view word) {
                        return word.size() > shared && word[shared] == words[first][shared];
                    }))
                    ++shared;
                std::vector<std::string_view> const branch(words.begin() + static_cast<std::ptrdiff_t>(first),
                    words.begin() + static_cast<std::ptrdiff_t>(last));
                auto text = std::string(words[first].substr(depth, shared - depth));
                if (last - first > 1 || words[first].size() > shared)
                    text.append(word_tree(branch, shared));
                alternatives.push_back(std::move(text));
                first = last;
            }
            if (alternatives.size() == 1)
                return alternatives.front().empty() ? std::string() : "(?:" + alternatives.front() + ")";
            std::string out = "(?:";
            for (std::size_t index = 0; index < alternatives.size(); ++index) {
                if (index != 0)
                    out.push_back('|');
                out.append(alternatives[index]);
            }
            out.push_back(')');
            return out;
        }

        // `words` as a tree of their letters, within the group that held them.
        static std::string word_tree(std::vector<std::string_view> words)
        {
            std::sort(words.begin(), words.end());
            words.erase(std::unique(words.begin(), words.end()), words.end());
            auto tree = word_tree(words, 0);
            // The tree's own group is the one that held the words.
            return tree.substr(3, tree.size() - 4);
        }

        // The item at the current position with its repeat, rewritten and appended to `out`; whether it only
        // asserts.
        bool item(std::string& out)
        {
            auto const start = m_position;
            char const c = peek();
            if (c == '^' || c == '$') {
                ++m_position;
                out.push_back(c);
                return !repeat(out);
            }
            if (c == '\\') {
                char const letter = peek(1);
                m_position
                    = std::min(m_text.size(), m_position + 1 + sequence_length(static_cast<unsigned char>(letter)));
                if (peek() == '{'
                    && (letter == 'x' || letter == 'p' || letter == 'P' || letter == 'g' || letter == 'k'
                        || letter == 'o' || letter == 'N')) {
                    auto const close = m_text.find('}', m_position);
                    m_position = close == std::string_view::npos ? m_text.size() : close + 1;
                }
                bool const anchor = letter == 'A' || letter == 'Z' || letter == 'z' || letter == 'G' || letter == 'b'
                    || letter == 'B';
                out.append(m_text.substr(start, m_position - start));
                return !repeat(out) && anchor;
            }
            if (c == '[') {
                m_position += LookBehindBranches::class_length(m_text.substr(m_position));
                out.append(m_text.substr(start, m_position - start));
                repeat(out);
                return false;
            }
            if (c != '(') {
                m_position = std::min(m_text.size(), m_position + sequence_length(static_cast<unsigned char>(c)));
                out.append(m_text.substr(start, m_position - start));
                repeat(out);
                return false;
            }
            auto const end = group_end(start);
            auto const rest = m_text.substr(start, end - start);
            bool const repeated = repeat_at(end);
            bool const look_ahead = rest.starts_with("(?=") || rest.starts_with("(?!");
            bool const look_behind = rest.starts_with("(?<=") || rest.starts_with("(?<!");
            std::size_t opener = 0;
            if (look_behind)
                opener = 0; // copied whole
            else if (look_ahead || rest.starts_with("(?:") || rest.starts_with("(?>") || rest.starts_with("(?|"))
                opener = 3;
            else if (!rest.starts_with("(?") && !rest.starts_with("(*"))
                opener = 1;
            else if (rest.starts_with("(?<") || rest.starts_with("(?P<") || rest.starts_with("(?'"))
                opener = rest.find(rest[2] == '\'' ? '\'' : '>', 3) + 1;
            if (opener == 0 || opener >= rest.size()) {
                // A look-behind, a call, a verb, an option setting or whatever else: as it is.
                m_position = end;
                bool const asserts = look_behind && !holds_state(rest) && !repeated;
                out.append(rest);
                repeat(out);
                return asserts;
            }
            bool const order_free_look_ahead = look_ahead && order_free(rest);
            if (order_free_look_ahead || (m_order_free_depth > 0 && rest.starts_with("(?:"))) {
                if (auto const words = plain_words(rest.substr(opener, rest.size() - opener - 1))) {
                    m_position = end;
                    out.append(rest.substr(0, opener));
                    out.append(word_tree(*words));
                    out.push_back(')');
                    repeat(out);
                    return look_ahead && !repeated;
                }
            }
            m_position = start + opener;
            out.append(rest.substr(0, opener));
            m_order_free_depth += order_free_look_ahead ? 1 : 0;
            bool const inner_asserts = alternation(!repeated, out);
            m_order_free_depth -= order_free_look_ahead ? 1 : 0;
            if (peek() != ')') {
                // Unbalanced: runs to the end.
                return false;
            }
            ++m_position;
            out.push_back(')');
            bool const asserts
                = !repeated && !holds_state(rest) && (look_ahead || (rest.starts_with("(?:") && inner_asserts));
            repeat(out);
            return asserts;
        }

        // Where the group opening at `open` ends, just past its parenthesis (as LookBehindBranches::group_end).
        std::size_t group_end(std::size_t open) const
        {
            auto const end = m_group_ends[open];
            return end != std::string_view::npos ? end : LookBehindBranches::group_end(m_text, open);
        }

        std::string_view m_text;
        std::vector<std::size_t> m_group_ends; // for each parenthesis that opens a group, where that group ends
        std::size_t m_position = 0;
        int m_order_free_depth = 0; // how many look-aheads that only tell whether they match enclose the position
    };

    // A look-behind of words in branches of several lengths (`(?<!(?<!\w)(?:for|new)|(?<!\w)(?:case|else))`), spelt
    // as one branch for each last letter (a dispatch on the last character, as a suffix trie's first level), which a
    // look-behind of those words then confirms:
    // `(?<!r(?<=(?<!\w)for)|w(?<=(?<!\w)new)|e(?<=(?<!\w)(?:case|else)))`. A word ends where the look-behind stands
    // just when the character before is its last letter and the word ends there, so both hold at the same places;
    // but where the first stepped back and tried the words of every length at every position asked, the second
    // compares one character for each last letter first. Grammars guard names with look-behinds over a hundred
    // keywords or more.
    //
    // Only for a pattern that is case-sensitive throughout, and for look-behinds of at least two branches, each a
    // plain word or an alternation of plain words, which may be preceded by one look-around holding no capturing
    // group, call, back-reference or verb (it is asked where the word begins, as before), and of at least twice as
    // many words as last letters.
    class LastLetterBranches {
    public:
        explicit LastLetterBranches(std::string_view pattern)
            : m_text(pattern)
        {
        }

        std::string run() const
        {
            // The text is copied in runs up to each look-behind spelt anew; most patterns have none.
            std::string out;
            std::size_t copied = 0;
            std::size_t position = 0;
            while (position < m_text.size()) {
                char const c = m_text[position];
                if (c == '\\') {
                    position += 2;
                } else if (c == '[') {
                    position += LookBehindBranches::class_length(m_text.substr(position));
                } else if (c != '(') {
                    ++position;
                } else if (auto const opener = m_text.substr(position, 4); opener == "(?<=" || opener == "(?<!") {
                    auto const end = LookBehindBranches::group_end(m_text, position);
                    auto const spelt = end > position + 5
                        ? by_last_letter(m_text.substr(position + 4, end - position - 5))
                        : std::nullopt;
                    if (spelt) {
                        out.append(m_text.substr(copied, position + 4 - copied));
                        out.append(*spelt).push_back(')');
                        position = end;
                        copied = end;
                    } else {
                        position += 4;
                    }
                } else {
                    ++position;
                }
            }
            if (copied == 0)
                return std::string(m_text);
            out.append(m_text.substr(std::min(copied, m_text.size())));
            return out;
        }

    private:
        struct Word {
            std::string_view before; // the look-around asked where the word begins, or nothing
            std::string_view letters;
        };

        // The words of a look-behind's branches, `body` being what lies between its parentheses; nothing when a
        // branch is not of the kind this spelling takes.
        static std::optional<std::vector<Word>> words_of(std::string_view body)
        {
            std::vector<Word> words;
            std::size_t branches = 0;
            std::size_t position = 0;
            while (true) {
                ++branches;
                std::string_view before;
                if (body.substr(position, 3) == "(?=" || body.substr(position, 3) == "(?!"
                    || body.substr(position, 4) == "(?<=" || body.substr(position, 4) == "(?<!") {
                    auto const end = LookBehindBranches::group_end(body, position);
                    before = body.substr(position, end - position);
                    if (ZeroWidthRuns::holds_state(before))
                        return std::nullopt;
                    position = end;
                }
                if (body.substr(position, 3) == "(?:") {
                    auto const end = LookBehindBranches::group_end(body, position);
                    auto const listed = plain_words(body.substr(position + 3, end - position - 4));
                    if (!listed)
                        return std::nullopt;
                    for (auto const letters : *listed)
                        words.push_back(Word { before, letters });
                    position = end;
                } else {
                    auto const begin = position;
                    while (position < body.size() && is_word_byte(body[position]))
                        ++position;
                    if (position == begin)
                        return std::nullopt;
                    words.push_back(Word { before, body.substr(begin, position - begin) });
                }
                if (position == body.size())
                    break;
                if (body[position] != '|')
                    return std::nullopt;
                ++position;
            }
            if (branches < 2)
                return std::nullopt;
            return words;
        }

        static bool is_word_byte(char c) { return is_ascii_letter(c) || is_digit(c) || c == '_'; }

        static std::optional<std::string> by_last_letter(std::string_view body)
        {
            auto const words = words_of(body);
            if (!words)
                return std::nullopt;
            std::string last_letters;
            for (auto const& word : *words) {
                if (last_letters.find(word.letters.back()) == std::string::npos)
                    last_letters.push_back(word.letters.back());
            }
            // A branch for each last letter costs a comparison more where its letter comes before: spelt so only
            // where it saves trying two words or more for each.
            if (words->size() < 2 * last_letters.size())
                return std::nullopt;
            std::string spelt;
            for (char const last : last_letters) {
                if (!spelt.empty())
                    spelt.push_back('|');
                spelt.push_back(last);
                spelt.append("(?<=");
                // One branch for each look-around and length, as the look-behind needs.
                std::vector<bool> placed(words->size(), false);
                bool first = true;
                for (std::size_t index = 0; index < words->size(); ++index) {
                    auto const& word = (*words)[index];
                    if (placed[index] || word.letters.back() != last)
                        continue;
                    std::vector<std::string_view> alike;
                    for (std::size_t other = index; other < words->size(); ++other) {
                        auto const& candidate = (*words)[other];
                        if (!placed[other] && candidate.letters.back() == last && candidate.before == word.before
                            && candidate.letters.size() == word.letters.size()) {
                            placed[other] = true;
                            alike.push_back(candidate.letters);
                        }
                    }
                    if (!first)
                        spelt.push_back('|');
                    first = false;
                    spelt.append(word.before);
                    if (alike.size() == 1) {
                        spelt.append(alike.front());
                    } else {
                        spelt.append("(?:");
                        for (std::size_t each = 0; each < alike.size(); ++each) {
                            if (each != 0)
                                spelt.push_back('|');
                            spelt.append(alike[each]);
                        }
                        spelt.push_back(')');
                    }
                }
                spelt.push_back(')');
            }
            return spelt;
        }

        std::string_view m_text;
    };

    // Alternatives of a non-capturing group that open with the same literal character, gathered behind it, letter by
    // letter (prefix factoring of an alternation into a trie): `(?i:max|min|mean|exp|e)` becomes
    // `(?i:m(?:ax|in|ean)|e(?:xp|))`. PCRE2 tries an alternation's branches one by one from their first character, so a
    // list of a hundred keywords cost a hundred comparisons wherever it was tried (a word list is tried at each place a
    // keyword may begin); gathered, it costs one comparison for each different first character, and so on down.
    //
    // The order of the alternatives is kept among those that may match the same character: an alternative moves up
    // to an earlier one with the same first character only past alternatives that open with another literal ASCII
    // character (another letter even folded), which cannot match where those two begin. The branches that can match
    // at any place, and the order they are tried in, stay the same, so do the match and every group's span; the
    // groups added capture nothing. Left as they are: look-behinds (whose branches PCRE2 needs of one length each),
    // and the whole text where it uses anything else this reading does not follow (verbs, comments, conditionals,
    // quoting).
    class SharedOpenings {
    public:
        explicit SharedOpenings(std::string_view pattern)
            : m_text(pattern)
        {
        }

        std::string run()
        {
            for (auto const refused : { "(?#", "(?(", "(?|", "\\Q", "\\E" }) {
                if (m_text.find(refused) != std::string_view::npos)
                    return std::string(m_text);
            }
            for (auto verb = m_text.find("(*"); verb != std::string_view::npos; verb = m_text.find("(*", verb + 1)) {
                if (m_text.substr(verb, pcre2_call_mark.size()) != pcre2_call_mark)
                    return std::string(m_text);
            }
            if (!may_gather(m_text))
                return std::string(m_text);
            std::string out;
            out.reserve(m_text.size());
            alternation(false, out);
            if (m_failed || m_position != m_text.size())
                return std::string(m_text);
            return out;
        }

        // The literal character an alternative opens with, as spelt (a letter, digit or other ASCII character that
        // stands for itself, or an escaped punctuation character), when no repeat follows it.
        static std::optional<std::string_view> opening_character(std::string_view alternative)
        {
            if (alternative.empty())
                return std::nullopt;
            char const c = alternative.front();
            std::size_t length = 1;
            if (c == '\\') {
                if (alternative.size() < 2 || static_cast<unsigned char>(alternative[1]) > 0x7F
                    || !std::ispunct(static_cast<unsigned char>(alternative[1])))
                    return std::nullopt;
                length = 2;
            } else if (static_cast<unsigned char>(c) > 0x7F
                || !(std::isalnum(static_cast<unsigned char>(c)) || std::ispunct(static_cast<unsigned char>(c))
                    || c == ' ')
                || std::string_view(".^$|()[]{}*+?").find(c) != std::string_view::npos) {
                return std::nullopt;
            }
            if (length < alternative.size() && std::string_view("?*+{").find(alternative[length]) != npos)
                return std::nullopt;
            return alternative.substr(0, length);
        }

        // `alternatives` in their order, those opening with the same literal character gathered behind it.
        static std::vector<std::string> gathered(std::vector<std::string> const& alternatives)
        {
            std::vector<std::string> out;
            std::vector<bool> placed(alternatives.size(), false);
            for (std::size_t first = 0; first < alternatives.size(); ++first) {
                if (placed[first])
                    continue;
                auto const opening = opening_character(alternatives[first]);
                if (!opening) {
                    out.push_back(alternatives[first]);
                    continue;
                }
                std::vector<std::string> rests { alternatives[first].substr(opening->size()) };
                for (std::size_t other = first + 1; other < alternatives.size(); ++other) {
                    if (placed[other])
                        continue;
                    auto const its = opening_character(alternatives[other]);
                    if (its && *its == *opening) {
                        rests.push_back(alternatives[other].substr(its->size()));
                        placed[other] = true;
                        continue;
                    }
                    // Past what may match where this one begins, no later alternative moves up.
                    if (!its || lower(its->back()) == lower(opening->back()))
                        break;
                }
                if (rests.size() == 1) {
                    out.push_back(alternatives[first]);
                    continue;
                }
                auto inner = gathered(rests);
                auto spelt = std::string(*opening);
                spelt.append(inner.size() == 1 ? inner.front() : "(?:" + joined(inner) + ")");
                out.push_back(std::move(spelt));
            }
            return out;
        }

    private:
        static constexpr auto npos = std::string_view::npos;

        // Whether two alternatives of `text` that a gathered group may hold open with the same literal character: a
        // gathered group's first alternative follows its opening, every other a bar. Most patterns have no two such,
        // and are then not read as alternatives at all.
        static bool may_gather(std::string_view text)
        {
            std::bitset<256> seen; // plain characters by their byte, escaped ones by 128 and theirs
            for (std::size_t position = 0; position < text.size();) {
                char const c = text[position];
                if (c == '\\') {
                    position += 2;
                    continue;
                }
                if (c == '[') {
                    position += LookBehindBranches::class_length(text.substr(position));
                    continue;
                }
                std::size_t opens = npos;
                if (c == '|')
                    opens = position + 1;
                else if (c == '(' && text.substr(position, 3) == "(?:")
                    opens = position + 3;
                else if (c == '(' && text.substr(position, 4) == "(?i:")
                    opens = position + 4;
                ++position;
                if (opens == npos)
                    continue;
                auto const opening = opening_character(text.substr(opens));
                if (!opening)
                    continue;
                if (seen[opening_key(*opening)])
                    return true;
                seen.set(opening_key(*opening));
            }
            return false;
        }

        // An opening character (see opening_character) by number: a plain one by its byte, an escaped one by 128 and
        // its byte.
        static std::size_t opening_key(std::string_view opening)
        {
            return opening.size() == 1 ? static_cast<unsigned char>(opening.front())
                                       : 128 + static_cast<unsigned char>(opening.back());
        }

        static std::string joined(std::vector<std::string> const& alternatives)
        {
            std::string out;
            for (std::size_t index = 0; index < alternatives.size(); ++index) {
                if (index != 0)
                    out.push_back('|');
                out.append(alternatives[index]);
            }
            return out;
        }

        char peek() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }

        // The alternatives up to the closing parenthesis of the group (left there) or the end, each rewritten and
        // appended to `out` after a bar, gathered when `gather`.
        void alternation(bool gather, std::string& out)
        {
            auto const begin = out.size();
            std::vector<std::size_t> starts; // of the alternatives in `out`, when they are to be gathered
            while (true) {
                if (gather)
                    starts.push_back(out.size());
                sequence(out);
                if (peek() != '|')
                    break;
                ++m_position;
                out.push_back('|');
            }
            if (!gather || starts.size() < 2)
                return;
            // Alternatives that all open differently stay as they are.
            std::bitset<256> seen;
            bool shared = false;
            for (std::size_t index = 0; index < starts.size() && !shared; ++index) {
                auto const end = index + 1 < starts.size() ? starts[index + 1] - 1 : out.size();
                if (auto const opening
                    = opening_character(std::string_view(out).substr(starts[index], end - starts[index]))) {
                    shared = seen[opening_key(*opening)];
                    seen.set(opening_key(*opening));
                }
            }
            if (!shared)
                return;
            std::vector<std::string> alternatives;
            for (std::size_t index = 0; index < starts.size(); ++index) {
                auto const end = index + 1 < starts.size() ? starts[index + 1] - 1 : out.size();
                alternatives.push_back(out.substr(starts[index], end - starts[index]));
            }
            out.resize(begin);
            out.append(joined(gathered(alternatives)));
        }

        // The items up to `|`, `)` or the end, rewritten and appended to `out`.
        void sequence(std::string& out)
        {
            while (!m_failed && m_position < m_text.size() && peek() != '|' && peek() != ')') {
                auto const start = m_position;
                char const c = peek();
                if (c == '\\') {
                    m_position = std::min(m_text.size(), m_position + 1 + sequence_length(next_byte()));
                    char const letter = m_text[start + 1 < m_text.size() ? start + 1 : start];
                    if (peek() == '{' && std::string_view("xpPgkoN").find(letter) != npos) {
                        auto const close = m_text.find('}', m_position);
                        m_position = close == npos ? m_text.size() : close + 1;
                    } else if (letter == 'k' && (peek() == '<' || peek() == '\'')) {
                        auto const close = m_text.find(peek() == '<' ? '>' : '\'', m_position + 1);
                        m_position = close == npos ? m_text.size() : close + 1;
                    }
                    out.append(m_text.substr(start, m_position - start));
                } else if (c == '[') {
                    m_position += LookBehindBranches::class_length(m_text.substr(m_position));
                    out.append(m_text.substr(start, m_position - start));
                } else if (c == '(') {
                    group(out);
                } else {
                    m_position = std::min(m_text.size(), m_position + sequence_length(static_cast<unsigned char>(c)));
                    out.append(m_text.substr(start, m_position - start));
                }
            }
        }

        unsigned char next_byte() const
        {
            return m_position + 1 < m_text.size() ? static_cast<unsigned char>(m_text[m_position + 1]) : 0;
        }

        // The group at the current position, rewritten within and appended to `out`.
        void group(std::string& out)
        {
            auto const start = m_position;
            auto const rest = m_text.substr(start);
            if (rest.starts_with("(?<=") || rest.starts_with("(?<!") || rest.starts_with("(*")
                || (rest.size() > 2 && rest[1] == '?' && std::string_view("0123456789+-R&P").find(rest[2]) != npos
                    && !(rest[2] == '-' && rest.size() > 3 && std::isalpha(static_cast<unsigned char>(rest[3])))
                    && !rest.starts_with("(?P<"))) {
                // A look-behind, a verb or mark, a call: as it is.
                m_position = LookBehindBranches::group_end(m_text, start);
                out.append(m_text.substr(start, m_position - start));
                return;
            }
            std::size_t opener = 1;
            bool gather = false;
            if (rest.starts_with("(?:") || rest.starts_with("(?i:")) {
                opener = rest[2] == ':' ? 3 : 4;
                gather = true;
            } else if (rest.starts_with("(?=") || rest.starts_with("(?!") || rest.starts_with("(?>")) {
                opener = 3;
            } else if (rest.starts_with("(?<") || rest.starts_with("(?P<") || rest.starts_with("(?'")) {
                auto const close = rest.find(rest[2] == '\'' ? '\'' : '>', 3);
                if (close == npos) {
                    m_failed = true;
                    return;
                }
                opener = close + 1;
            } else if (rest.starts_with("(?")) {
                // Options, for a group of their own (`(?-i:`) or the rest of the enclosing one (`(?i)`).
                std::size_t end = 2;
                while (end < rest.size() && (std::isalpha(static_cast<unsigned char>(rest[end])) || rest[end] == '-'))
                    ++end;
                if (end >= rest.size() || (rest[end] != ':' && rest[end] != ')')) {
                    m_failed = true;
                    return;
                }
                if (rest[end] == ')') {
                    m_position += end + 1;
                    out.append(rest.substr(0, end + 1));
                    return;
                }
                opener = end + 1;
            }
            m_position += opener;
            out.append(rest.substr(0, opener));
            alternation(gather, out);
            if (peek() != ')') {
                m_failed = true;
                return;
            }
            ++m_position;
            out.push_back(')');
        }

        std::string_view m_text;
        std::size_t m_position = 0;
        bool m_failed = false; // something this reading does not follow: the text stays as it is
    };

    // Rewrites of the translated text that read it as a tree of sets, assertions and groups. The text is left as it
    // is where it uses anything this reading does not follow (back-references, calls, verbs, conditionals); they are
    // meant for case-sensitive patterns only.
    //
    // Greedy repeats of one character or class that nothing after them can begin with, made possessive
    // (auto-possessification, from the follow set of the repeat: what may come after it): PCRE2 makes
    // a repeat possessive by itself only next to a literal or class, so one followed across a group's end or by a
    // look-ahead gives its characters back one at a time on a failure and retries what follows at each. Given back,
    // a character of the repeat would stand where every way on needs a character outside it (or the end of the
    // text), so no such retry can succeed, and the match and every group's span stay as they were.
    //
    // Alternatives that open with an assertion reading no character (a spelt-out word boundary, a look-behind) and
    // then need one of a few ASCII characters, guarded by a look-ahead for those characters (a first-character
    // prefilter, the start set of the alternatives checked before their assertions): PCRE2 tries an
    // alternation's branches one by one and runs each one's assertions, which test Unicode properties on both sides,
    // before it looks at the character that rules most positions out (`\b0[Xx]…|\b0[Bb]…|…` at every letter of a
    // line). Neighbouring such alternatives share one guard, `(?=[…])(?:A|B)`. Every match of the alternatives
    // begins with one of the guard's characters, and the look-ahead captures nothing and is not backtracked into,
    // so the matches and every group's span stay as they were.
    //
    // The same guard before the whole pattern, for PCRE2's search of where a match may begin (see `lead`).
    class RepeatsAndBranches {
    public:
        explicit RepeatsAndBranches(std::string_view pattern)
            : m_text(pattern)
        {
        }

        std::string run()
        {
            bool const repeats = may_hold_candidate();
            bool const branches = may_open_with_assertion();
            if (!repeats && !branches)
                return std::string(m_text);
            m_nodes.reserve(m_text.size() / 4 + 8);
            m_nodes.emplace_back();
            m_nodes.back().kind = Kind::group;
            m_keep_spans = branches;
            if (!alternation(0) || m_position != m_text.size())
                return std::string(m_text);
            std::vector<Insert> inserts;
            if (repeats)
                possessive_repeats(inserts);
            if (branches) {
                m_look_aheads_assert = true;
                guarded_branches(inserts);
                m_look_aheads_assert = false;
            }
            lead(inserts);
            if (inserts.empty())
                return std::string(m_text);
            std::sort(inserts.begin(), inserts.end(),
                [](Insert const& a, Insert const& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
            std::string out;
            out.reserve(m_text.size() + 16 * inserts.size());
            std::size_t copied = 0;
            for (auto const& insert : inserts) {
                out.append(m_text.substr(copied, insert.at - copied));
                out.append(insert.text);
                copied = insert.at;
            }
            out.append(m_text.substr(copied));
            return out;
        }

    private:
        // Text to insert at a place of the pattern; at one place, in increasing `order`.
        struct Insert {
            std::size_t at = 0;
            int order = 0;
            std::string text;
        };
        // What goes in at one place: a repeat's `+` first (it ends the repeat), then the end of a guarded run of
        // alternatives, then the opening of another.
        static constexpr int possessive_order = 0;
        static constexpr int run_end_order = 1;
        static constexpr int guard_order = 2;
        static constexpr int lead_order = -1; // before everything at the pattern's start

        void possessive_repeats(std::vector<Insert>& inserts) const
        {
            for (std::size_t index = 0; index < m_nodes.size(); ++index) {
                auto const& node = m_nodes[index];
                if (node.kind != Kind::set || node.max != unbounded || node.mode != Mode::greedy)
                    continue;
                // A repeat followed by a character, a class or the end is left to PCRE2, which makes it possessive
                // itself where it can.
                auto const& items = m_nodes[node.parent].alternatives[node.alternative];
                bool const last = node.place + 1 == items.size();
                if (last ? node.parent == 0
                         : m_nodes[items[node.place + 1]].kind == Kind::set
                            || m_nodes[items[node.place + 1]].kind == Kind::dollar)
                    continue;
                auto const next = follow(index);
                if (!next.unsafe && !meets(node.set, next.set))
                    inserts.push_back({ node.quantifier_end, possessive_order, "+" });
            }
        }

        static constexpr int unbounded = -1;
        enum class Kind { set, dollar, assertion, group, look_ahead, look_behind };

        // Whether a repeat is followed by something other than a character, a class or the end, which is all this
        // pass looks at: the most of the patterns have none and are not read further.
        bool may_hold_candidate() const
        {
            for (std::size_t at = 0; at + 1 < m_text.size(); ++at) {
                char const c = m_text[at];
                char const next = m_text[at + 1];
                if ((c == '*' || c == '+' || c == '}')
                    && (next == '(' || next == ')' || next == '|' || next == '^' || next == '\\'))
                    return true;
            }
            return false;
        }
        enum class Mode { greedy, lazy, possessive };

        // Characters: ASCII ones one by one, the rest as code point ranges and Unicode properties.
        struct Set {
            std::bitset<128> ascii;
            std::vector<std::pair<char32_t, char32_t>> ranges;
            std::vector<std::string_view> properties; // names, within the pattern's text
            bool any_other = false; // may hold any character above ASCII

            void add(Set const& other)
            {
                ascii |= other.ascii;
                ranges.insert(ranges.end(), other.ranges.begin(), other.ranges.end());
                properties.insert(properties.end(), other.properties.begin(), other.properties.end());
                any_other = any_other || other.any_other;
            }
            bool holds_other() const { return any_other || !ranges.empty() || !properties.empty(); }
        };

        struct Node {
            Kind kind = Kind::set;
            Set set; // for a set
            std::size_t parent = 0;
            std::vector<std::vector<std::size_t>> alternatives; // for a group or look-around: its items, in order
            std::size_t alternative = 0; // the parent's alternative it lies in
            std::size_t place = 0; // its place in that alternative
            int min = 1;
            int max = 1;
            Mode mode = Mode::greedy;
            std::size_t quantifier_end = 0; // where its quantifier ends in the text
        };

        // Where an alternative of the group `node` begins and ends in the text.
        struct Span {
            std::size_t node = 0;
            std::size_t begin = 0;
            std::size_t end = 0;
        };

        // What may come first: the characters one of which must stand at the position (unless the text ends
        // there), whether nothing need be matched, and whether an assertion that reads no character was passed.
        struct First {
            Set set;
            bool empty = false;
            bool asserted = false;
            bool unsafe = false;
            bool at_end = false; // whether `$`, `\Z` or `\z` may match there, with no character after it
        };

        // General categories split the code points; the derived properties this translation uses hold letters, marks,
        // letter numbers and a few symbols, none of them a separator, control or format character.
        static bool property_meets(std::string_view a, std::string_view b)
        {
            auto const category = [](std::string_view name) {
                return std::find(std::begin(general_categories), std::end(general_categories), name)
                    != std::end(general_categories);
            };
            auto const derived = [](std::string_view name) {
                return name == "Alphabetic" || name == "Uppercase" || name == "Lowercase";
            };
            if (category(a) && category(b))
                return a.starts_with(b) || b.starts_with(a);
            if (derived(a) && category(b))
                return !(b == "Z" || b == "Zs" || b == "Cc" || b == "Cf");
            if (derived(b) && category(a))
                return property_meets(b, a);
            return true;
        }

        // The ASCII members of a property; every ASCII character for one not listed.
        static std::bitset<128> property_ascii(std::string_view name)
        {
            std::bitset<128> members;
            auto const add = [&members](char first, char last) {
                for (char c = first; c <= last; ++c)
                    members.set(static_cast<unsigned char>(c));
            };
            if (name == "L" || name == "Alphabetic") {
                add('A', 'Z');
                add('a', 'z');
            } else if (name == "Lu" || name == "Uppercase") {
                add('A', 'Z');
            } else if (name == "Ll" || name == "Lowercase") {
                add('a', 'z');
            } else if (name == "N" || name == "Nd") {
                add('0', '9');
            } else if (name == "Pc") {
                add('_', '_');
            } else if (name == "Z" || name == "Zs") {
                add(' ', ' ');
            } else if (name == "Cc") {
                add('\0', '\x1F');
                add('\x7F', '\x7F');
            } else if (!(name == "Lt" || name == "Lm" || name == "Lo" || name == "M" || name == "Mn" || name == "Mc"
                           || name == "Me" || name == "Nl" || name == "No" || name == "Cf")) {
                members.set();
            }
            return members;
        }

        // U+0080 to U+009F are controls, in no category but Cc; U+00A1 to U+00FF hold no separator.
        static bool range_meets_property(std::pair<char32_t, char32_t> range, std::string_view property)
        {
            if (range.first >= 0x80 && range.second <= 0x9F)
                return property == "Cc";
            if (range.first >= 0xA1 && range.second <= 0xFF)
                return !(property == "Z" || property == "Zs");
            return true;
        }

        static bool meets(Set const& a, Set const& b)
        {
            if ((a.ascii & b.ascii).any())
                return true;
            if (!a.holds_other() || !b.holds_other())
                return false;
            if (a.any_other || b.any_other)
                return true;
            for (auto const& x : a.ranges) {
                for (auto const& y : b.ranges) {
                    if (x.first <= y.second && y.first <= x.second)
                        return true;
                }
                for (auto const& property : b.properties) {
                    if (range_meets_property(x, property))
                        return true;
                }
            }
            for (auto const& property : a.properties) {
                for (auto const& y : b.ranges) {
                    if (range_meets_property(y, property))
                        return true;
                }
                for (auto const& other : b.properties) {
                    if (property_meets(property, other))
                        return true;
                }
            }
            return false;
        }

        char peek(std::size_t ahead = 0) const
        {
            return m_position + ahead < m_text.size() ? m_text[m_position + ahead] : '\0';
        }

        std::size_t add_node(Node node, std::size_t parent)
        {
            node.parent = parent;
            node.alternative = m_nodes[parent].alternatives.size() - 1;
            node.place = m_nodes[parent].alternatives.back().size();
            m_nodes.push_back(std::move(node));
            m_nodes[parent].alternatives.back().push_back(m_nodes.size() - 1);
            return m_nodes.size() - 1;
        }

        // The alternatives of the group `parent` up to its closing parenthesis (left there) or the end.
        bool alternation(std::size_t parent)
        {
            m_nodes[parent].alternatives.emplace_back();
            auto begin = m_position;
            while (m_position < m_text.size() && peek() != ')') {
                if (peek() == '|') {
                    if (m_keep_spans)
                        m_spans.push_back({ parent, begin, m_position });
                    begin = ++m_position;
                    m_nodes[parent].alternatives.emplace_back();
                    continue;
                }
                if (!item(parent))
                    return false;
            }
            if (m_keep_spans)
                m_spans.push_back({ parent, begin, m_position });
            return true;
        }

        bool item(std::size_t parent)
        {
            char const c = peek();
            Node node;
            if (c == '(') {
                auto const rest = m_text.substr(m_position + 1);
                std::size_t skip = 1;
                node.kind = Kind::group;
                if (rest.starts_with("?:") || rest.starts_with("?>")) {
                    skip = 3;
                } else if (rest.starts_with("?=")) {
                    node.kind = Kind::look_ahead;
                    skip = 3;
                } else if (rest.starts_with("?!")) {
                    node.kind = Kind::assertion;
                    skip = 3;
                } else if (rest.starts_with("?<=") || rest.starts_with("?<!")) {
                    node.kind = Kind::look_behind;
                    skip = 4;
                } else if (rest.starts_with("?")) {
                    // Options: a group of their own here, none of them case-insensitivity.
                    auto const end = rest.find_first_not_of("smx-", 1);
                    if (end == std::string_view::npos || rest[end] != ':')
                        return false;
                    skip = end + 2;
                } else if (rest.starts_with("*")) {
                    return false;
                }
                m_position += skip;
                auto const index = add_node(std::move(node), parent);
                if (!alternation(index) || peek() != ')')
                    return false;
                ++m_position;
                return quantifier(index);
            }
            if (c == '^') {
                ++m_position;
                node.kind = Kind::assertion;
            } else if (c == '$') {
                ++m_position;
                node.kind = Kind::dollar;
                node.set.ascii.set('\n');
            } else if (c == '.') {
                ++m_position;
                node.set.ascii.set();
                node.set.any_other = true;
            } else if (c == '[') {
                if (!character_class(node.set))
                    return false;
            } else if (c == '\\') {
                auto const letter = peek(1);
                if (letter == 'b' || letter == 'B' || letter == 'A' || letter == 'G') {
                    m_position += 2;
                    node.kind = Kind::assertion;
                } else if (letter == 'z' || letter == 'Z') {
                    m_position += 2;
                    node.kind = Kind::dollar;
                    if (letter == 'Z')
                        node.set.ascii.set('\n');
                } else if (!escape(node.set)) {
                    return false;
                }
            } else if (c == '*' || c == '+' || c == '?' || c == '|' || c == ')') {
                return false;
            } else if (!character(node.set)) {
                return false;
            }
            // Only the first of the items that must match one after another tells what they may begin with: a
            // character or class right after one that matches once is not kept unless a quantifier follows it.
            auto const& items = m_nodes[parent].alternatives.back();
            char const next = peek();
            if (node.kind == Kind::set && !items.empty() && m_nodes[items.back()].kind == Kind::set
                && m_nodes[items.back()].min == 1 && m_nodes[items.back()].max == 1 && next != '*' && next != '+'
                && next != '?' && next != '{')
                return true;
            return quantifier(add_node(std::move(node), parent));
        }

        // A quantifier after the item `index`, if one follows.
        bool quantifier(std::size_t index)
        {
            auto& node = m_nodes[index];
            char const c = peek();
            if (c == '*' || c == '+' || c == '?') {
                node.min = c == '+' ? 1 : 0;
                node.max = c == '?' ? 1 : unbounded;
                ++m_position;
            } else if (c == '{') {
                auto const close = m_text.find('}', m_position);
                if (close == std::string_view::npos)
                    return true;
                auto const inside = m_text.substr(m_position + 1, close - m_position - 1);
                auto const comma = inside.find(',');
                auto const digits = [](std::string_view text) {
                    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
                };
                auto const low = inside.substr(0, comma);
                auto const high = comma == std::string_view::npos ? low : inside.substr(comma + 1);
                if (!digits(low) || !(high.empty() || digits(high)))
                    return true; // a literal brace, already escaped by the translation
                node.min = low.size() > 4 ? 9999 : std::stoi(std::string(low));
                node.max = high.empty() ? unbounded : (high.size() > 4 ? 9999 : std::stoi(std::string(high)));
                m_position = close + 1;
            } else {
                return true;
            }
            if (peek() == '?') {
                node.mode = Mode::lazy;
                ++m_position;
            } else if (peek() == '+') {
                node.mode = Mode::possessive;
                ++m_position;
            }
            node.quantifier_end = m_position;
            return true;
        }

        // A literal character at the current position.
        bool character(Set& set)
        {
            auto const lead = static_cast<unsigned char>(peek());
            if (lead < 0x80) {
                set.ascii.set(lead);
                m_single = lead;
                ++m_position;
                return true;
            }
            auto const rest = m_text.substr(m_position);
            auto const sequence = base::text::decode_utf8(rest.data(), rest.data() + rest.size());
            if (sequence.length == 0)
                return false;
            set.ranges.emplace_back(sequence.code_point, sequence.code_point);
            m_single = sequence.code_point;
            m_position += sequence.length;
            return true;
        }

        // `\x{…}`'s code point, read from just past the `x`.
        std::optional<char32_t> code_point()
        {
            if (peek() != '{')
                return std::nullopt;
            auto const close = m_text.find('}', m_position);
            if (close == std::string_view::npos || close == m_position + 1 || close - m_position > 7)
                return std::nullopt;
            char32_t value = 0;
            for (auto at = m_position + 1; at < close; ++at) {
                if (!is_hex(m_text[at]))
                    return std::nullopt;
                value = value * 16 + static_cast<char32_t>(hex_value(m_text[at]));
            }
            m_position = close + 1;
            return value;
        }

        void add_code_points(Set& set, char32_t first, char32_t last)
        {
            for (char32_t c = first; c <= std::min<char32_t>(last, 0x7F); ++c)
                set.ascii.set(c);
            if (last >= 0x80)
                set.ranges.emplace_back(std::max<char32_t>(first, 0x80), last);
        }

        // An escape for one character or a set of them, in a class or out of one.
        bool escape(Set& set)
        {
            char const letter = peek(1);
            m_position += 2;
            m_single.reset();
            static constexpr std::string_view controls = "tnrfea";
            static constexpr char const control_values[] = { '\t', '\n', '\r', '\f', '\x1B', '\x07' };
            if (auto const at = controls.find(letter); at != std::string_view::npos) {
                set.ascii.set(static_cast<unsigned char>(control_values[at]));
                m_single = static_cast<unsigned char>(control_values[at]);
                return true;
            }
            if (letter == 'x') {
                auto const value = code_point();
                if (!value)
                    return false;
                add_code_points(set, *value, *value);
                m_single = *value;
                return true;
            }
            if (letter == 'd') {
                for (char digit = '0'; digit <= '9'; ++digit)
                    set.ascii.set(static_cast<unsigned char>(digit));
                set.properties.emplace_back("Nd");
                return true;
            }
            if (letter == 'p' || letter == 'P') {
                auto const close = m_text.find('}', m_position);
                if (peek() != '{' || close == std::string_view::npos)
                    return false;
                auto const name = m_text.substr(m_position + 1, close - m_position - 1);
                m_position = close + 1;
                if (letter == 'P' || name == "ASCII") {
                    set.ascii.set();
                    set.any_other = true;
                } else {
                    set.ascii |= property_ascii(name);
                    set.properties.push_back(name);
                }
                return true;
            }
            if (letter != '\0' && !is_alnum(letter) && static_cast<unsigned char>(letter) < 0x80) {
                set.ascii.set(static_cast<unsigned char>(letter));
                m_single = static_cast<unsigned char>(letter);
                return true;
            }
            return false;
        }

        // A class at the current position.
        bool character_class(Set& set)
        {
            if (auto const& word = spelt_word_class(); m_text.substr(m_position).starts_with(word)) {
                // Read once, as any class is.
                static auto const read = [&word] {
                    RepeatsAndBranches reader(word);
                    Set members;
                    [[maybe_unused]] bool const read = reader.read_class(members);
                    assert(read && reader.m_position == word.size());
                    return std::pair(members, reader.m_single);
                }();
                m_position += word.size();
                m_single = read.second;
                if (set.ascii.none() && !set.holds_other())
                    set = read.first;
                else
                    set.add(read.first);
                return true;
            }
            return read_class(set);
        }

        // `character_class`, read member by member.
        bool read_class(Set& set)
        {
            ++m_position;
            bool const negated = peek() == '^';
            if (negated)
                ++m_position;
            // Each member is read into the class's set at once: the two ends of a range lie in the range.
            Set members;
            bool first = true;
            while (m_position < m_text.size() && (peek() != ']' || first)) {
                first = false;
                if (peek() == '[' && peek(1) == ':')
                    return false;
                if (peek() == '\\' ? !escape(members) : !character(members))
                    return false;
                // A range between two single characters.
                if (peek() == '-' && peek(1) != ']' && peek(1) != '\0') {
                    auto const low = m_single;
                    ++m_position;
                    if (peek() == '\\' ? !escape(members) : !character(members))
                        return false;
                    auto const high = m_single;
                    if (!low || !high || *low > *high)
                        return false;
                    add_code_points(members, *low, *high);
                }
            }
            if (peek() != ']')
                return false;
            ++m_position;
            if (negated) {
                set.ascii = ~members.ascii;
                set.any_other = true;
            } else if (set.ascii.none() && !set.holds_other()) {
                set = std::move(members);
            } else {
                set.add(members);
            }
            return true;
        }

        // What a match of the items of `alternative` from `place` on may begin with.
        First first_of_items(std::vector<std::size_t> const& items, std::size_t place) const
        {
            First result;
            result.empty = true;
            for (; place < items.size(); ++place) {
                // A character or class adds its own set, which is not copied on the way.
                if (auto const& node = m_nodes[items[place]]; node.kind == Kind::set) {
                    result.set.add(node.set);
                    if (node.min != 0) {
                        result.empty = false;
                        break;
                    }
                    continue;
                }
                auto const one = first_of(items[place]);
                result.set.add(one.set);
                result.asserted = result.asserted || one.asserted;
                result.unsafe = result.unsafe || one.unsafe;
                result.at_end = result.at_end || one.at_end;
                if (!one.empty) {
                    result.empty = false;
                    break;
                }
            }
            return result;
        }

        // What a match of the item `index` may begin with.
        First first_of(std::size_t index) const
        {
            auto const& node = m_nodes[index];
            First result;
            switch (node.kind) {
            case Kind::set:
                result.set = node.set;
                break;
            case Kind::dollar:
                result.set = node.set;
                result.at_end = true;
                break;
            case Kind::assertion:
            case Kind::look_behind:
                result.empty = true;
                result.asserted = true;
                break;
            case Kind::look_ahead: {
                auto const inner = first_of_group(node);
                if (inner.empty || inner.unsafe || m_look_aheads_assert) {
                    result.empty = true;
                    result.asserted = true;
                } else {
                    result.set = inner.set;
                    result.at_end = inner.at_end;
                }
                break;
            }
            case Kind::group:
                result = first_of_group(node);
                break;
            }
            if (node.min == 0)
                result.empty = true;
            return result;
        }

        First first_of_group(Node const& node) const
        {
            First result;
            for (auto const& items : node.alternatives) {
                auto const one = first_of_items(items, 0);
                result.set.add(one.set);
                result.empty = result.empty || one.empty;
                result.asserted = result.asserted || one.asserted;
                result.unsafe = result.unsafe || one.unsafe;
                result.at_end = result.at_end || one.at_end;
            }
            return result;
        }

        // What may come right after a match of the item `index`, on every way the pattern may go on from there;
        // `asserted` when an assertion that reads no character was passed on the way out to it.
        First follow(std::size_t index, bool asserted = false) const
        {
            auto const& node = m_nodes[index];
            auto const& parent = m_nodes[node.parent];
            auto result = first_of_items(parent.alternatives[node.alternative], node.place + 1);
            if (!result.empty)
                return result;
            asserted = asserted || result.asserted;
            if (node.parent == 0 || parent.kind == Kind::look_ahead || parent.kind == Kind::assertion) {
                // The match, or the look-ahead, ends here: past an assertion that reads no character, a shorter
                // repeat might end it where the longest did not.
                result.unsafe = result.unsafe || asserted;
                return result;
            }
            if (parent.kind == Kind::look_behind) {
                result.unsafe = true;
                return result;
            }
            bool const repeated = parent.max == unbounded || parent.max > 1;
            auto const again = repeated ? first_of_group(parent) : First {};
            auto after = follow(node.parent, asserted || (again.empty && again.asserted));
            after.set.add(again.set);
            after.unsafe = after.unsafe || again.unsafe;
            result.set.add(after.set);
            result.unsafe = result.unsafe || after.unsafe;
            return result;
        }

        // Whether a look-around opens a group or follows a `|`: only then are alternatives looked at for guards (most
        // patterns hold look-arounds only between items or at their start).
        bool may_open_with_assertion() const
        {
            for (auto at = m_text.find("(?", 1); at != std::string_view::npos; at = m_text.find("(?", at + 2)) {
                char const next = at + 2 < m_text.size() ? m_text[at + 2] : '\0';
                char const before = m_text[at - 1];
                if ((next == '<' || next == '!' || next == '=')
                    && (before == '(' || before == '|' || before == ':' || before == '=' || before == '!'
                        || before == '>'))
                    return true;
            }
            return false;
        }

        // A guard before the whole pattern where what a match may begin with, look-aheads included, holds a Unicode
        // property but only a few ASCII characters: PCRE2 finds no set of first characters itself then and tries a
        // match at every position, but reads one from a look-ahead for a class without properties, and skips the
        // positions where none of those characters stands. Not before `^`, `\A` or `\G`, where PCRE2 looks for
        // matches only where they may hold.
        void lead(std::vector<Insert>& inserts) const
        {
            auto const& root = m_nodes[0];
            auto const first = first_of_group(root);
            if (first.empty || first.unsafe || first.at_end || first.set.properties.empty()
                || first.set.ascii.count() > max_guarded_characters)
                return;
            if (opens_with_anchor(root))
                return;
            auto spelt = ascii_class(first.set.ascii);
            spelt.insert(spelt.size() - 1, "\\x{80}-\\x{10FFFF}");
            bool const several = root.alternatives.size() > 1;
            inserts.push_back({ 0, lead_order, "(?=" + spelt + (several ? ")(?:" : ")") });
            if (several)
                inserts.push_back({ m_text.size(), run_end_order, ")" });
        }

        // Whether an alternative of the group `node` opens with `^`, `\A`, `\G` (an assertion that is not a group), or
        // with a group one of whose alternatives does.
        bool opens_with_anchor(Node const& node) const
        {
            return std::any_of(node.alternatives.begin(), node.alternatives.end(), [&](auto const& items) {
                if (items.empty())
                    return false;
                auto const& opening = m_nodes[items.front()];
                return (opening.kind == Kind::assertion && opening.alternatives.empty())
                    || (opening.kind == Kind::group && opens_with_anchor(opening));
            });
        }

        // What the alternative `items` (spanning `span`) may begin with, when it may be guarded.
        std::optional<First> guardable_first(std::vector<std::size_t> const& items, Span const& span) const
        {
            // A character or class first, or `^`, `\A` or `\G` (PCRE2 then tries a match only where that may
            // hold, which a guard before it would hide), rules a guard out without reading further.
            if (items.empty() || (m_nodes[items.front()].kind == Kind::set && m_nodes[items.front()].min > 0))
                return std::nullopt;
            char const opening = m_text[span.begin];
            char const next = span.begin + 1 < m_text.size() ? m_text[span.begin + 1] : '\0';
            if (opening == '^' || (opening == '\\' && (next == 'A' || next == 'G')))
                return std::nullopt;
            auto first = first_of_items(items, 0);
            if (!(first.asserted && !first.empty && !first.unsafe && !first.at_end && !first.set.holds_other()
                    && first.set.ascii.count() <= max_guarded_characters))
                return std::nullopt;
            return first;
        }

        void guarded_branches(std::vector<Insert>& inserts)
        {
            // The spans of each group's alternatives, in order, one group after another.
            std::stable_sort(
                m_spans.begin(), m_spans.end(), [](Span const& a, Span const& b) { return a.node < b.node; });
            for (std::size_t at = 0; at < m_spans.size();) {
                auto const index = m_spans[at].node;
                auto const& node = m_nodes[index];
                auto const spans = std::span(m_spans).subspan(at, node.alternatives.size());
                at += node.alternatives.size();
                if (index == 0 || within_look_behind(index))
                    continue;
                for (std::size_t begin = 0; begin < spans.size();) {
                    auto first = guardable_first(node.alternatives[begin], spans[begin]);
                    if (!first) {
                        ++begin;
                        continue;
                    }
                    auto end = begin + 1;
                    for (; end < spans.size(); ++end) {
                        auto const next = guardable_first(node.alternatives[end], spans[end]);
                        if (!next || (first->set.ascii | next->set.ascii).count() > max_guarded_characters)
                            break;
                        first->set.ascii |= next->set.ascii;
                    }
                    bool const several = end - begin > 1;
                    inserts.push_back({ spans[begin].begin, guard_order,
                        "(?=" + ascii_class(first->set.ascii) + (several ? ")(?:" : ")") });
                    if (several)
                        inserts.push_back({ spans[end - 1].end, run_end_order, ")" });
                    begin = end;
                }
            }
        }

        // Whether the node `index` lies within a look-behind.
        bool within_look_behind(std::size_t index) const
        {
            for (; index != 0; index = m_nodes[index].parent) {
                if (m_nodes[index].kind == Kind::look_behind)
                    return true;
            }
            return false;
        }

        // A class of the ASCII characters in `members`, as ranges of `\x{…}`.
        static std::string ascii_class(std::bitset<128> const& members)
        {
            std::string spelt = "[";
            auto const code = [](std::size_t c) {
                static constexpr char digits[] = "0123456789ABCDEF";
                return std::string("\\x{") + digits[c / 16] + digits[c % 16] + "}";
            };
            for (std::size_t c = 0; c < members.size(); ++c) {
                if (!members[c])
                    continue;
                auto last = c;
                while (last + 1 < members.size() && members[last + 1])
                    ++last;
                spelt += code(c);
                if (last > c)
                    spelt += (last > c + 1 ? "-" : "") + code(last);
                c = last;
            }
            return spelt + "]";
        }

        // The most characters a guard lists: a guard that lets most positions through costs more than it saves.
        static constexpr std::size_t max_guarded_characters = 16;

        std::string_view m_text;
        std::size_t m_position = 0;
        std::vector<Node> m_nodes;
        std::optional<char32_t> m_single; // the character the last escape or literal read, when it is one alone
        // Whether a look-ahead only asserts in what may come first, rather than telling the characters: a guard needs
        // only the characters of what a match reads, which the look-ahead narrows at most.
        bool m_look_aheads_assert = false;
        bool m_keep_spans = false; // whether `m_spans` are kept, for guards
        std::vector<Span> m_spans;
    };

    enum class GroupKind { plain, look_around };

    struct Frame {
        bool fold = false;
        bool isolated = false; // opened by an option switched on mid-group: closes with the enclosing group
        GroupKind kind = GroupKind::plain;
        std::size_t out_start = 0; // where the group begins in the translation
        int number = 0; // the group's number when it captures
        int calls = 0; // how many times it calls itself
        std::vector<int> closed_after_call; // the capturing groups that enclose each call of this one, call by call
        std::size_t node = 0; // the group's place in the translator's tree of groups, for calls from outside
    };

    // A group of the pattern as calls from outside judge it: where it lies, and whether a match may pass by it.
    struct GroupNode {
        std::size_t parent = 0;
        int alternative = 0; // the alternative of the parent it lies in
        int alternatives = 1; // how many alternatives it has
        bool optional = false; // quantified such that it may match no times
        bool repeated = false; // quantified such that it may match more than once
        bool calls_itself = false;
        bool look_around = false;
        int number = 0; // the group's number when it captures
        std::size_t position = 0; // where it opens in the pattern
        std::size_t source_begin = 0; // where its text begins in the pattern (its opening parenthesis)
        std::size_t source_end = 0; // where its text ends, past its closing parenthesis
    };

    // A call of a group from outside it.
    struct OutsideCall {
        std::string target; // a number or a name
        std::size_t node = 0; // the group it lies in
        int alternative = 0; // the alternative of that group it lies in
        std::size_t position = 0; // where it is in the pattern
    };

    class Translator {
    public:
        explicit Translator(std::string_view source)
            : m_source(source)
        {
            m_frames.push_back(Frame {});
        }

        std::optional<Pcre2Translation> run()
        {
            while (m_position < m_source.size()) {
                auto const before = m_out.size();
                m_closed_group = false;
                bool const ended_in_word = m_ends_in_word;
                m_word_atom = false;
                m_quantified = false;
                if (!step())
                    return std::nullopt;
                if (m_last == Last::atom) {
                    m_before_item = ended_in_word;
                    m_item_is_word = m_word_atom && !m_closed_group;
                    m_ends_in_word = m_item_is_word;
                } else if (!m_quantified) {
                    m_ends_in_word = false;
                }
                if (m_last == Last::atom && !m_closed_group) {
                    m_atom_start = before;
                    m_last_group_node = 0;
                }
            }
            while (m_frames.back().isolated) {
                m_out.push_back(')');
                m_frames.pop_back();
            }
            if (m_frames.size() != 1)
                return std::nullopt;
            auto unsettled = unsettled_groups();
            if (!unsettled)
                return std::nullopt;
            auto bytes = unsettled_bytes(*unsettled);
            std::vector<bool> settled_when_taking_part;
            for (int const group : *unsettled)
                settled_when_taking_part.push_back(settled_when_taking_part_in_match(group));
            return Pcre2Translation { std::move(m_out), m_folds, std::move(*unsettled), std::move(bytes),
                std::move(settled_when_taking_part) };
        }

    private:
        // What the last item was, for the quantifier that may follow it.
        enum class Last { nothing, atom, quantifier, interval };

        bool folding() const { return m_frames.back().fold; }
        // Whether the non-ASCII character at the current position may be used here: anywhere outside
        // case-insensitivity, and inside it where its folding is known to be the same.
        bool fold_alike_here() const { return !folding() || folds_alike(m_source.substr(m_position)); }
        bool at_end() const { return m_position >= m_source.size(); }
        char peek(std::size_t ahead = 0) const
        {
            return m_position + ahead < m_source.size() ? m_source[m_position + ahead] : '\0';
        }

        // Whether the item at the current position always begins with a word character: an ASCII letter, digit or
        // underscore, \d, \w, a class of those, or a group whose every alternative begins with such a letter;
        // none of them under a quantifier that may skip it.
        bool word_atom_follows() const
        {
            std::size_t after = m_position;
            char const c = peek();
            if (is_alnum(c) || c == '_')
                after += 1;
            else if (c == '\\' && (peek(1) == 'd' || peek(1) == 'w'))
                after += 2;
            else if (c == '[')
                after = word_class_end(m_source, m_position);
            else if (c == '(')
                return word_group_end(m_source, m_position) != std::string_view::npos;
            else
                return false;
            if (after == std::string_view::npos)
                return false;
            char const next = after < m_source.size() ? m_source[after] : '\0';
            return next != '?' && next != '*' && next != '{';
        }

        bool step()
        {
            char const c = m_source[m_position];
            switch (c) {
            case '\\':
                return escape();
            case '[':
                m_last = Last::atom;
                m_word_atom = word_class_end(m_source, m_position) != std::string_view::npos;
                if (any_character_class()) {
                    // A set and its complement: any character, a line feed included.
                    m_out.append("(?s:.)");
                    m_position += 6;
                    return true;
                }
                if (folding())
                    return folded_letters_and_past_ascii_class() || character_class();
                return character_class();
            case '(':
                return open_group();
            case ')':
                return close_group();
            case '|':
                ++m_nodes[m_frames.back().node].alternatives;
                m_out.push_back('|');
                ++m_position;
                m_last = Last::nothing;
                return true;
            case '*':
            case '+':
            case '?':
                return quantifier(c);
            case '{':
                return interval();
            case '^':
            case '$':
                m_out.push_back(c);
                ++m_position;
                m_last = Last::nothing;
                return true;
            case '.':
                m_out.push_back('.');
                ++m_position;
                m_last = Last::atom;
                return true;
            case '}':
            case ']':
                m_out.push_back('\\');
                m_out.push_back(c);
                ++m_position;
                m_last = Last::atom;
                return true;
            default:
                return literal();
            }
        }

        // Copies the non-ASCII character at the current position, itself in both engines; false where folding may
        // treat it differently.
        bool copy_character()
        {
            if (!fold_alike_here())
                return false;
            auto const length = sequence_length(static_cast<unsigned char>(m_source[m_position]));
            m_out.append(m_source.substr(m_position, length));
            m_position += length;
            return true;
        }

        // \x or \u (the letter just read) and its digits, as a code point.
        bool code_point_item(char letter)
        {
            if (folding())
                return false;
            auto const value = code_point_escape(letter);
            if (!valid_code_point(value))
                return false;
            m_out.append(hex_escape(value));
            return true;
        }

        // An escape letter that stands for one character, the same in and out of classes: whether it translated,
        // or nothing for any other letter.
        std::optional<bool> character_escape(char letter)
        {
            switch (letter) {
            case 't':
            case 'n':
            case 'r':
            case 'f':
            case 'e':
            case 'a':
                m_out.push_back('\\');
                m_out.push_back(letter);
                return true;
            case 'v':
                m_out.append("\\x{B}");
                return true;
            case 'x':
            case 'u':
                return code_point_item(letter);
            default:
                return std::nullopt;
            }
        }

        // Reads the character after the backslash at the current position. A non-ASCII character or punctuation
        // stands for itself in both engines and is copied: the answer is whether that succeeded. A letter or digit
        // goes to `letter` for the caller, with nothing answered.
        std::optional<bool> escape_copied(char& letter)
        {
            ++m_position;
            if (at_end())
                return false;
            char const c = m_source[m_position];
            if (static_cast<unsigned char>(c) > 0x7F)
                return copy_character();
            ++m_position;
            if (!is_alnum(c)) {
                m_out.push_back('\\');
                m_out.push_back(c);
                return true;
            }
            letter = c;
            return std::nullopt;
        }

        bool literal()
        {
            auto const lead = static_cast<unsigned char>(m_source[m_position]);
            if (lead > 0x7F) {
                if (!copy_character())
                    return false;
            } else {
                char const c = m_source[m_position];
                m_word_atom = is_alnum(c) || c == '_';
                m_out.push_back(c);
                ++m_position;
            }
            m_last = Last::atom;
            return true;
        }

        bool quantifier(char c)
        {
            // A lazy or possessive mark right after a quantifier means the same in both engines.
            m_quantified = true;
            if (m_last == Last::quantifier && (c == '?' || c == '+')) {
                m_out.push_back(c);
                ++m_position;
                m_last = Last::nothing;
                return true;
            }
            if (m_last != Last::atom)
                return false;
            if (c != '+' && m_last_group_node != 0)
                m_nodes[m_last_group_node].optional = true;
            if (c != '?' && m_last_group_node != 0)
                m_nodes[m_last_group_node].repeated = true;
            m_out.push_back(c);
            ++m_position;
            m_last = Last::quantifier;
            // Repeated at least once, a word item still ends the match so far; when it may be skipped, what came
            // before it does.
            m_ends_in_word = m_item_is_word && (c == '+' || m_before_item);
            return true;
        }

        // {n}, {n,}, {n,m} and {,m}; any other brace is a literal one.
        bool interval()
        {
            std::size_t cursor = m_position + 1;
            auto read_number = [&](std::string& digits) {
                while (cursor < m_source.size() && is_digit(m_source[cursor]))
                    digits.push_back(m_source[cursor++]);
            };
            std::string low;
            std::string high;
            read_number(low);
            bool comma = false;
            if (cursor < m_source.size() && m_source[cursor] == ',') {
                comma = true;
                ++cursor;
                read_number(high);
            }
            bool const valid = cursor < m_source.size() && m_source[cursor] == '}' && (!low.empty() || !high.empty());
            if (!valid) {
                m_out.append("\\{");
                ++m_position;
                m_last = Last::atom;
                return true;
            }
            if (low.size() > 6 || high.size() > 6)
                return false;
            if (m_last == Last::quantifier) {
                // A repeated item repeated again (`\\s+{0,1}`): PCRE2 needs the group spelt out.
                m_out.insert(m_atom_start, "(?:");
                m_out.push_back(')');
                m_item_is_word = false;
            } else if (m_last != Last::atom) {
                return false;
            }
            m_quantified = true;
            // `{n,m}` with n above m is possessive here, from m to n times (`\s+{1,0}` stands for `(?:\s+)?+`).
            bool const possessive = !low.empty() && !high.empty() && std::stoul(low) > std::stoul(high);
            if (possessive)
                std::swap(low, high);
            bool const at_least_once = !low.empty() && low != "0" && low.find_first_not_of('0') != std::string::npos;
            if (!at_least_once && m_last_group_node != 0)
                m_nodes[m_last_group_node].optional = true;
            m_ends_in_word = m_item_is_word && (at_least_once || m_before_item);
            if ((comma ? high.empty() || std::stoul(high) > 1 : std::stoul(low) > 1) && m_last_group_node != 0)
                m_nodes[m_last_group_node].repeated = true;
            m_position = cursor + 1;
            // After an interval this engine reads `?` as making it optional (for a fixed count) and `+` as repeating
            // it; PCRE2 reads them as lazy and possessive.
            char const next = peek();
            if (next == '+' || (next == '?' && (!comma || possessive)))
                return false;
            m_out.push_back('{');
            m_out.append(low.empty() ? "0" : low);
            if (comma) {
                m_out.push_back(',');
                m_out.append(high);
            }
            m_out.push_back('}');
            if (possessive)
                m_out.push_back('+');
            if (next == '?') {
                m_out.push_back('?');
                ++m_position;
            }
            m_last = Last::interval;
            return true;
        }

        // \xHH (a byte in this engine: ASCII only), \x{H...} and \uHHHH, as a code point; -1 when refused.
        std::int64_t code_point_escape(char letter)
        {
            std::int64_t value = 0;
            if (letter == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (!is_hex(peek()))
                        return -1;
                    value = value * 16 + hex_value(peek());
                    ++m_position;
                }
                return value;
            }
            if (peek() == '{') {
                ++m_position;
                int digits = 0;
                while (is_hex(peek()) && digits < 8) {
                    value = value * 16 + hex_value(peek());
                    ++m_position;
                    ++digits;
                }
                if (digits == 0 || peek() != '}')
                    return -1;
                ++m_position;
                return value;
            }
            int digits = 0;
            while (is_hex(peek()) && digits < 2) {
                value = value * 16 + hex_value(peek());
                ++m_position;
                ++digits;
            }
            if (digits == 0 || value > 0x7F)
                return -1;
            return value;
        }

        static bool valid_code_point(std::int64_t value)
        {
            return value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        }

        static std::string hex_escape(std::int64_t value)
        {
            static constexpr char digits[] = "0123456789ABCDEF";
            std::string hex;
            do {
                hex.insert(hex.begin(), digits[value % 16]);
                value /= 16;
            } while (value > 0);
            return "\\x{" + hex + "}";
        }

        bool escape()
        {
            m_last = Last::atom;
            char c = '\0';
            if (auto const done = escape_copied(c))
                return *done;
            switch (c) {
            case 'w':
            case 'W':
                m_out.append(word_class(c == 'W'));
                m_word_atom = c == 'w';
                return true;
            case 's':
            case 'S':
            case 'h':
            case 'H':
                m_out.append(c == 's' || c == 'h' ? "[" : "[^");
                m_out.append(lower(c) == 's' ? space_set : hex_set);
                m_out.push_back(']');
                return true;
            case 'd':
            case 'D':
                m_out.push_back('\\');
                m_out.push_back(c);
                m_word_atom = c == 'd';
                return true;
            case 'b':
            case 'B':
                // Next to an item that is always one word character, a boundary only asks about the other side: a
                // single look-around, which leaves PCRE2 its scan for where a match can begin.
                if (c == 'b' && m_ends_in_word)
                    m_out.append("(?!" + word_class(false) + ")");
                else if (c == 'b' && word_atom_follows())
                    m_out.append("(?<!" + word_class(false) + ")");
                else
                    m_out.append(word_boundary(c == 'B'));
                m_last = Last::nothing;
                return true;
            case 'A':
            case 'z':
            case 'Z':
            case 'G':
                m_out.push_back('\\');
                m_out.push_back(c);
                m_last = Last::nothing;
                return true;
            case 'p':
            case 'P': {
                auto const members = property();
                if (!members)
                    return false;
                m_out.append((c == 'p' ? "[" : "[^") + *members + "]");
                return true;
            }
            default:
                break;
            }
            if (auto const character = character_escape(c))
                return *character;
            if (c == 'g')
                return call();
            if (c >= '1' && c <= '9') {
                // A back-reference to a group already opened (this engine reads more digits as one only when that
                // many groups exist); case-insensitive ones may meet folds into several characters.
                int group = c - '0';
                while (is_digit(peek()) && group < 1000)
                    group = group * 10 + (m_source[m_position++] - '0');
                if (folding() || group > m_groups)
                    return false;
                m_out.append("\\g{" + std::to_string(group) + "}");
                m_back_references.push_back(group);
                return true;
            }
            return false;
        }

        // \g<N>, a call of group N from inside it (a recursion): PCRE2 restores the captures made inside a call when
        // it returns and this engine keeps them, which shows only for a group within N that does not close again
        // after every such call (see unsettled_groups).
        bool call()
        {
            if (auto const taken = outside_call())
                return *taken;
            if (peek() != '<')
                return false;
            auto const close = m_source.find('>', m_position);
            if (close == std::string_view::npos || close == m_position + 1 || close - m_position > 4)
                return false;
            int number = 0;
            for (auto i = m_position + 1; i < close; ++i) {
                if (!is_digit(m_source[i]))
                    return false;
                number = number * 10 + (m_source[i] - '0');
            }
            auto enclosing = std::find_if(
                m_frames.begin(), m_frames.end(), [&](Frame const& frame) { return frame.number == number; });
            if (number == 0 || enclosing == m_frames.end())
                return false;
            ++enclosing->calls;
            m_nodes[enclosing->node].calls_itself = true;
            note_call_in_look_around();
            // The groups the call lies in close after it returns, in the outer match as well: their spans end the
            // same in both engines.
            for (auto frame = enclosing; frame != m_frames.end(); ++frame) {
                if (frame->number != 0)
                    enclosing->closed_after_call.push_back(frame->number);
            }
            m_position = close + 1;
            m_out.append(pcre2_call_mark);
            m_out.append("(?" + std::to_string(number) + ")");
            return true;
        }

        // A capturing group opened here: its number, its name noted for calls.
        int open_capture(std::string_view name)
        {
            ++m_groups;
            if (!name.empty())
                m_capture_names.emplace_back(name, m_groups);
            return m_groups;
        }

        // The tree node of a group about to be pushed as `frame`.
        std::size_t open_node(Frame const& frame)
        {
            auto const parent = m_frames.back().node;
            GroupNode node;
            node.parent = parent;
            node.alternative = m_nodes[parent].alternatives - 1;
            node.number = frame.number;
            node.position = m_position;
            m_nodes.push_back(node);
            return m_nodes.size() - 1;
        }

        // \g<N> or \g<name> calling a group it does not lie in (a group defined before or after it, or a named group
        // it lies in), as PCRE2's (?N) or (?&name): the match is the same in both, but after the call PCRE2 restores
        // what the called group and the groups within it had captured before, and this engine keeps what the call
        // captured. Their spans are left out of the translation's promise (see unsettled_groups). Nothing when the
        // text is a call of an enclosing group by number, which `call` judges.
        std::optional<bool> outside_call()
        {
            if (peek() != '<')
                return std::nullopt;
            auto const close = m_source.find('>', m_position);
            if (close == std::string_view::npos || close == m_position + 1)
                return false;
            auto const target = m_source.substr(m_position + 1, close - m_position - 1);
            if (is_digit(target.front())) {
                if (target.size() > 3 || !std::all_of(target.begin(), target.end(), is_digit))
                    return false;
                int const number = std::stoi(std::string(target));
                if (number == 0 || std::any_of(m_frames.begin(), m_frames.end(), [&](Frame const& frame) {
                        return frame.number == number;
                    }))
                    return std::nullopt;
                note_outside_call(target);
                m_out.append(pcre2_call_mark);
                m_out.append("(?" + std::string(target) + ")");
            } else {
                if (!std::all_of(target.begin(), target.end(), [](char c) { return is_alnum(c) || c == '_'; }))
                    return false;
                note_outside_call(target);
                m_out.append(pcre2_call_mark);
                m_out.append("(?&" + std::string(target) + ")");
            }
            m_position = close + 1;
            return true;
        }

        void note_outside_call(std::string_view target)
        {
            note_call_in_look_around();
            auto const node = m_frames.back().node;
            m_outside_calls.push_back(
                OutsideCall { std::string(target), node, m_nodes[node].alternatives - 1, m_position - 2 });
        }

        // Notes whether the call being read lies in a look-around: what it matches may then begin before the match.
        void note_call_in_look_around()
        {
            m_call_in_look_around = m_call_in_look_around
                || std::any_of(m_frames.begin(), m_frames.end(),
                    [](Frame const& frame) { return frame.kind == GroupKind::look_around; });
        }

        // Whether every match that passes `call` goes on to pass the group of `node` itself (which then captures
        // anew in both engines): the group comes after the call in the same alternative of the group they both lie
        // in, and nothing between lets a match pass it by (no alternative, no quantifier that allows none, no
        // look-around).
        bool always_passed_after(OutsideCall const& call, std::size_t node) const
        {
            if (m_nodes[node].position < call.position)
                return false;
            // The groups the call lies in, innermost first, with the alternative of each it lies in.
            std::vector<std::pair<std::size_t, int>> around_call;
            for (auto at = std::pair { call.node, call.alternative };;) {
                around_call.push_back(at);
                if (at.first == 0)
                    break;
                at = { m_nodes[at.first].parent, m_nodes[at.first].alternative };
            }
            for (auto at = node;;) {
                auto const& group = m_nodes[at];
                if (group.optional || group.look_around)
                    return false;
                auto const shared = std::find_if(around_call.begin(), around_call.end(),
                    [&](auto const& around) { return around.first == group.parent; });
                if (shared != around_call.end())
                    return shared->second == group.alternative;
                if (m_nodes[group.parent].alternatives != 1)
                    return false;
                at = group.parent;
            }
        }

        // Whether each match of the group of `outer` passes the group of `node`, which lies within it.
        bool always_passed_within(std::size_t node, std::size_t outer) const
        {
            for (auto at = node; at != outer; at = m_nodes[at].parent) {
                auto const& group = m_nodes[at];
                if (group.optional || group.look_around || m_nodes[group.parent].alternatives != 1)
                    return false;
            }
            return true;
        }

        // The number of the group a call names; nothing when no single group has that number or name.
        std::optional<int> called_group(std::string const& target) const
        {
            int number = 0;
            if (is_digit(target.front())) {
                number = std::stoi(target);
            } else {
                for (auto const& [name, group] : m_capture_names) {
                    if (name != target)
                        continue;
                    if (number != 0)
                        return std::nullopt;
                    number = group;
                }
            }
            if (number <= 0 || number > m_groups)
                return std::nullopt;
            return number;
        }

        // The groups whose spans may differ between the engines after calls, in increasing order: a group within a
        // group calling itself that does not enclose every such call, and a group within one called from outside
        // (itself included) unless every match passing each such call then passes that group anew. Nothing when a
        // call names no single group or a back-reference reads a group within a called one (the match itself could
        // then differ).
        std::optional<std::vector<int>> unsettled_groups() const
        {
            std::vector<std::size_t> node_of(static_cast<std::size_t>(m_groups) + 1, 0);
            for (std::size_t node = 1; node < m_nodes.size(); ++node) {
                if (m_nodes[node].number != 0)
                    node_of[static_cast<std::size_t>(m_nodes[node].number)] = node;
            }
            std::vector<bool> within_called(node_of.size(), false);
            std::vector<bool> unsettled(node_of.size(), false);
            for (int const group : m_unsettled_by_recursion) {
                within_called[static_cast<std::size_t>(group)] = true;
                unsettled[static_cast<std::size_t>(group)] = true;
            }
            for (auto const& call : m_outside_calls) {
                auto const called = called_group(call.target);
                if (!called)
                    return std::nullopt;
                auto const called_node = node_of[static_cast<std::size_t>(*called)];
                bool const passed_after = always_passed_after(call, called_node);
                for (int group = 1; group <= m_groups; ++group) {
                    auto const index = static_cast<std::size_t>(group);
                    bool within = false;
                    for (auto at = node_of[index]; at != 0 && !within; at = m_nodes[at].parent)
                        within = at == called_node;
                    if (!within)
                        continue;
                    within_called[index] = true;
                    if (!passed_after || !always_passed_within(node_of[index], called_node))
                        unsettled[index] = true;
                }
            }
            for (int const group : m_back_references) {
                if (within_called[static_cast<std::size_t>(group)])
                    return std::nullopt;
            }
            std::vector<int> groups;
            for (int group = 1; group <= m_groups; ++group) {
                if (unsettled[static_cast<std::size_t>(group)])
                    groups.push_back(group);
            }
            return groups;
        }

        // Whether `group`, in a match where it takes part, has the same span in both engines: only its own calls can
        // set it (no group it lies in is called), and each runs before it (the call lies before it in the pattern,
        // with no repeat around both, neither in a called group nor in a look-around), so its own match comes last.
        bool settled_when_taking_part_in_match(int group) const
        {
            if (m_call_in_look_around)
                return false;
            std::vector<bool> called(m_nodes.size(), false);
            std::size_t node = 0;
            for (std::size_t index = 1; index < m_nodes.size(); ++index) {
                called[index] = m_nodes[index].calls_itself;
                if (m_nodes[index].number == group)
                    node = index;
            }
            for (auto const& call : m_outside_calls) {
                auto const target = called_group(call.target);
                for (std::size_t index = 1; index < m_nodes.size() && target; ++index) {
                    if (m_nodes[index].number == *target)
                        called[index] = true;
                }
            }
            for (auto at = m_nodes[node].parent; at != 0; at = m_nodes[at].parent) {
                if (called[at])
                    return false;
            }
            auto encloses = [&](std::size_t outer, std::size_t inner) {
                for (auto at = inner;; at = m_nodes[at].parent) {
                    if (at == outer)
                        return true;
                    if (at == 0)
                        return false;
                }
            };
            for (auto const& call : m_outside_calls) {
                if (called_group(call.target) != group)
                    continue;
                if (call.position > m_nodes[node].position)
                    return false;
                for (auto at = call.node; at != 0; at = m_nodes[at].parent) {
                    if (called[at] || (m_nodes[at].repeated && encloses(at, node)))
                        return false;
                }
            }
            return true;
        }

        // For each of the `unsettled` groups, the bytes and texts its span holds at or after its begin wherever the
        // match sets it, read from the group's own text (calls and back-references in it stand for any text). Nothing
        // is told where the match could set the group before the match's begin (a call or the group in a
        // look-around) or where the group's text alone does not carry its options (case-insensitivity).
        std::vector<PatternBytes> unsettled_bytes(std::vector<int> const& unsettled) const
        {
            std::vector<PatternBytes> bytes(unsettled.size());
            if (m_folds || m_call_in_look_around)
                return bytes;
            for (std::size_t index = 0; index < unsettled.size(); ++index) {
                auto const node = std::find_if(m_nodes.begin(), m_nodes.end(),
                    [&](GroupNode const& group) { return group.number == unsettled[index]; });
                bool in_look_around = false;
                for (auto at = static_cast<std::size_t>(node - m_nodes.begin()); at != 0; at = m_nodes[at].parent)
                    in_look_around = in_look_around || m_nodes[at].look_around;
                if (!in_look_around)
                    bytes[index] = read_pattern_bytes(
                        m_source.substr(node->source_begin, node->source_end - node->source_begin));
            }
            return bytes;
        }

        // {Name} after \\p or \\P, as class members.
        std::optional<std::string> property()
        {
            if (peek() != '{')
                return std::nullopt;
            auto const close = m_source.find('}', m_position);
            if (close == std::string_view::npos)
                return std::nullopt;
            auto members = property_members(m_source.substr(m_position + 1, close - m_position - 1), folding());
            m_position = close + 1;
            return members;
        }

        // One item of a class after a backslash; false when refused. `set` tells whether it stands for a set.
        bool class_escape(bool& set)
        {
            set = false;
            char c = '\0';
            if (auto const done = escape_copied(c))
                return *done;
            switch (c) {
            case 'w':
                set = true;
                m_out.append(word_set);
                return true;
            case 's':
                set = true;
                m_out.append(space_set);
                return true;
            case 'h':
                set = true;
                m_out.append(hex_set);
                return true;
            case 'd':
            case 'D':
                set = true;
                m_out.push_back('\\');
                m_out.push_back(c);
                return true;
            case 'b':
                m_out.append("\\x{8}");
                return true;
            case 'p':
            case 'P': {
                // A negated property stays one item of the class only when it is a single PCRE2 property.
                auto const members = property();
                if (!members || (c == 'P' && members->rfind("\\p{", 0) != 0))
                    return false;
                set = true;
                m_out.append(c == 'p' ? *members : "\\P" + members->substr(2));
                return true;
            }
            default:
                return character_escape(c).value_or(false);
            }
        }

        // [:name:] inside a class, for the names whose sets are known to be the same.
        bool posix_bracket()
        {
            auto const close = m_source.find(":]", m_position + 2);
            if (close == std::string_view::npos)
                return false;
            auto const name = m_source.substr(m_position + 2, close - m_position - 2);
            if (name == "alpha")
                m_out.append("\\p{Alphabetic}");
            else if (name == "alnum")
                m_out.append("\\p{Alphabetic}\\p{Nd}");
            else if (name == "word")
                m_out.append(word_set);
            else if (name == "blank")
                m_out.append("\\t\\p{Zs}");
            else if (name == "cntrl")
                m_out.append("\\p{Cc}");
            else if (name == "lower" && !folding())
                m_out.append("\\p{Lowercase}");
            else if (name == "upper" && !folding())
                m_out.append("\\p{Uppercase}");
            else if (name == "digit" || name == "xdigit")
                m_out.append("[:" + std::string(name) + ":]");
            else if (name == "space")
                m_out.append(space_set);
            else
                return false;
            m_position = close + 2;
            return true;
        }

        // Whether the class here is a set and its complement, as `[\\s\\S]`.
        bool any_character_class() const
        {
            auto const text = m_source.substr(m_position, 6);
            return text.size() == 6 && text[0] == '[' && text[1] == '\\' && text[3] == '\\' && text[5] == ']'
                && (text[2] == 's' || text[2] == 'S' || text[2] == 'w' || text[2] == 'W' || text[2] == 'd'
                    || text[2] == 'D')
                && text[4] != text[2] && lower(text[4]) == lower(text[2]);
        }

        bool character_class()
        {
            m_class_open = m_position;
            m_out.push_back('[');
            ++m_position;
            if (peek() == '^') {
                m_out.push_back('^');
                ++m_position;
            }
            // A bracket first in the class is one of its members in both engines; spelt escaped here.
            if (peek() == ']') {
                m_out.append("\\]");
                ++m_position;
            }
            if (!class_members(false))
                return false;
            m_out.push_back(']');
            return true;
        }

        // A case-insensitive class at the current position that holds every ASCII letter and every character past
        // ASCII, where it matches as PCRE2's does: its ASCII members and `\P{ASCII}` (rather than ranges past ASCII,
        // whose case partners PCRE2 would seek one code point at a time when compiling). False, with nothing read,
        // for any other class or place.
        bool folded_letters_and_past_ascii_class()
        {
            std::bitset<128> ascii;
            auto const end = letters_and_past_ascii_class_end(m_position, ascii);
            if (end == std::string_view::npos || !matches_as_one_character(end))
                return false;
            m_out.push_back('[');
            for (char32_t low = 0; low < ascii.size(); ++low) {
                if (!ascii[low])
                    continue;
                auto high = low;
                while (high + 1 < ascii.size() && ascii[high + 1])
                    ++high;
                append_range(low, high);
                low = high;
            }
            m_out.append("\\P{ASCII}]");
            m_position = end;
            return true;
        }

        // Where the class opening at `open` ends (past its bracket) when its members are characters and ranges alone,
        // among them every letter of one case (so, case-insensitively, of both) and every character past ASCII; npos
        // for any other class. Its members within ASCII go to `ascii`.
        std::size_t letters_and_past_ascii_class_end(std::size_t open, std::bitset<128>& ascii)
        {
            auto const resume = m_position;
            m_position = open + 1;
            bool letters = false;
            bool past_ascii = false;
            bool readable = peek() != '^' && peek() != ']';
            while (readable && !at_end() && peek() != ']') {
                if (peek() == '[' && all_but_ascii_at(m_position + 1)) {
                    m_position += all_but_ascii_forms[0].size() + 1;
                    past_ascii = true;
                    continue;
                }
                auto const low = class_character();
                auto high = low;
                if (low && peek() == '-' && peek(1) != ']') {
                    ++m_position;
                    high = class_character();
                }
                readable = low && high && *low <= *high;
                if (!readable)
                    break;
                for (char32_t c = *low; c <= std::min<char32_t>(*high, 0x7F); ++c)
                    ascii[c] = true;
                letters = letters || (*low <= 'a' && *high >= 'z') || (*low <= 'A' && *high >= 'Z');
                past_ascii = past_ascii || (*low <= 0x80 && *high == 0x10FFFF);
            }
            auto const end
                = readable && peek() == ']' && letters && past_ascii ? m_position + 1 : std::string_view::npos;
            m_position = resume;
            return end;
        }

        // Whether a case-insensitive class of every letter and every character past ASCII, ending at `end`, matches
        // where PCRE2's does. Besides its one character, this engine's class matches each text a character in it
        // folds into (ß matching "ss"), tried after it: letters and characters past ASCII only, a run of the class's
        // own characters. Repeated greedily (or possessively), or opening such a repeat of another such class, a match
        // that takes such a text ends where one taking single characters ends, and those are tried first. The same
        // holds for the class as a whole alternative of a non-capturing group repeated so, and for the class opening
        // such a repeat of a group with such a class as a whole alternative: each character of the text is one more
        // turn of the group. Last in an alternative of a look-ahead, it matches only where the class's one character
        // does. Not inside a look-behind. The class opens at the current position.
        bool matches_as_one_character(std::size_t end)
        {
            auto const repeated_at = [&](std::size_t at) {
                if (at >= m_source.size() || (m_source[at] != '*' && m_source[at] != '+'))
                    return false;
                at += at + 1 < m_source.size() && m_source[at + 1] == '+' ? 2 : 1;
                char const next = at < m_source.size() ? m_source[at] : '\0';
                return next != '?' && next != '*' && next != '+' && next != '{';
            };
            bool const in_look_behind = std::any_of(m_frames.begin(), m_frames.end(), [&](Frame const& frame) {
                return m_out.compare(frame.out_start, 3, "(?<") == 0 && frame.kind == GroupKind::look_around;
            });
            if (in_look_behind)
                return false;
            if (repeated_at(end))
                return true;
            std::bitset<128> ascii;
            if (end < m_source.size() && m_source[end] == '[') {
                auto const next_end = letters_and_past_ascii_class_end(end, ascii);
                return next_end != std::string_view::npos && repeated_at(next_end);
            }
            if (m_source.compare(end, 3, "(?:") == 0) {
                std::vector<std::size_t> alternatives { end + 3 };
                auto const close = group_close(end + 3, alternatives);
                return close != std::string_view::npos && repeated_at(close)
                    && std::any_of(alternatives.begin(), alternatives.end(), [&](std::size_t start) {
                           auto const class_end = letters_and_past_ascii_class_end(start, ascii);
                           return class_end != std::string_view::npos
                               && (m_source[class_end] == '|' || m_source[class_end] == ')');
                       });
            }
            bool const ends_alternative = end < m_source.size() && (m_source[end] == '|' || m_source[end] == ')');
            auto const& frame = m_frames.back();
            if (!ends_alternative || frame.isolated)
                return false;
            if (frame.kind == GroupKind::look_around)
                return m_out.compare(frame.out_start, 3, "(?=") == 0 || m_out.compare(frame.out_start, 3, "(?!") == 0;
            bool const starts_alternative = m_position > 0
                && (m_source[m_position - 1] == '|'
                    || (m_position >= 3 && m_source.compare(m_position - 3, 3, "(?:") == 0));
            std::vector<std::size_t> alternatives;
            auto const close = group_close(end, alternatives);
            return starts_alternative && m_out.compare(frame.out_start, 3, "(?:") == 0
                && close != std::string_view::npos && repeated_at(close);
        }

        // Just past the parenthesis closing the group that `from` lies in (at its own level), or npos; where each of
        // the group's alternatives after `from` begins goes to `alternatives`.
        std::size_t group_close(std::size_t from, std::vector<std::size_t>& alternatives) const
        {
            int depth = 0;
            int class_depth = 0;
            for (auto position = from; position < m_source.size(); ++position) {
                char const c = m_source[position];
                if (c == '\\') {
                    ++position;
                } else if (class_depth > 0) {
                    if (c == '[' && m_source.compare(position + 1, 1, ":") == 0) {
                        position = m_source.find(":]", position + 2);
                        if (position == std::string_view::npos)
                            return position;
                        ++position;
                    } else if (c == '[') {
                        ++class_depth;
                    } else if (c == ']') {
                        --class_depth;
                    }
                } else if (c == '[') {
                    class_depth = 1;
                    // A bracket first in the class is one of its members.
                    position += m_source.compare(position + 1, 2, "^]") == 0 ? 2
                        : m_source.compare(position + 1, 1, "]") == 0        ? 1
                                                                             : 0;
                } else if (c == '(') {
                    ++depth;
                } else if (c == ')' && depth-- == 0) {
                    return position + 1;
                } else if (c == '|' && depth == 0) {
                    alternatives.push_back(position + 1);
                }
            }
            return std::string_view::npos;
        }

        // The members of a class up to and past its closing bracket, written without the brackets. A class inside
        // a class adds its members to the enclosing one (`nested`): there a hyphen that is itself is escaped, as it
        // may no longer stand first or last.
        bool class_members(bool nested)
        {
            bool previous_set = false;
            auto const members_start = m_out.size();
            while (!at_end()) {
                bool const first = m_out.size() == members_start; // a hyphen first is itself
                char const c = peek();
                if (c == ']') {
                    ++m_position;
                    return !first || !nested;
                }
                bool set = false;
                if (c == '[') {
                    if (peek(1) == ':') {
                        if (!posix_bracket())
                            return false;
                    } else if (!nested_class()) {
                        return false;
                    }
                    set = true;
                } else if (c == '&' && peek(1) == '&') {
                    return false;
                } else if (c == '\\') {
                    if (!class_escape(set))
                        return false;
                } else if (c == '-') {
                    // A range from or to a set reads differently in each engine.
                    bool const to_set = peek(1) == '[' || (peek(1) == '\\' && is_set_escape(peek(2)));
                    if (peek(1) != ']' && !first && (previous_set || to_set))
                        return false;
                    m_out.append(nested && (first || peek(1) == ']') ? "\\-" : "-");
                    ++m_position;
                } else if (static_cast<unsigned char>(c) > 0x7F) {
                    if (!copy_character())
                        return false;
                } else {
                    m_out.push_back(c);
                    ++m_position;
                }
                previous_set = set;
            }
            return false;
        }

        // A class inside a class (a union): its members join the enclosing class. A negated one joins as the ranges
        // of its complement, for ASCII characters and ranges only and outside case-insensitivity, where folding the
        // complement may differ (there only the complement of all of ASCII joins).
        bool nested_class()
        {
            ++m_position;
            if (peek() != '^')
                return peek() != ']' && class_members(true);
            // Under case-insensitivity this engine's class also matches the texts its characters past ASCII fold into
            // (ß matching "ss"): such a class goes to PCRE2 only where it matches one character, read as a whole.
            if (folding())
                return false;
            ++m_position;
            std::vector<std::pair<char32_t, char32_t>> excluded;
            bool may_range = false;
            while (!at_end() && peek() != ']') {
                if (peek() == '-' && !excluded.empty() && peek(1) != ']') {
                    if (!may_range)
                        return false;
                    ++m_position;
                    auto const last = class_character();
                    if (!last || *last < excluded.back().first)
                        return false;
                    excluded.back().second = *last;
                    may_range = false;
                    continue;
                }
                auto const character = class_character();
                if (!character)
                    return false;
                excluded.emplace_back(*character, *character);
                may_range = true;
            }
            // Only ASCII is left out: past it, this engine's complement of a range from \x00 still holds U+0080 and
            // on, PCRE2's does not.
            if (at_end() || excluded.empty()
                || std::any_of(excluded.begin(), excluded.end(), [](auto const& range) { return range.second > 0x7F; }))
                return false;
            ++m_position;
            std::sort(excluded.begin(), excluded.end());
            char32_t next = 0; // the first character not yet known to be left out
            for (auto const& [low, high] : excluded) {
                if (low > next)
                    append_range(next, low - 1);
                next = std::max<char32_t>(next, high + 1);
            }
            // Surrogates are never in valid text, and PCRE2 takes none as the end of a range.
            append_range(next, 0xD7FF);
            append_range(0xE000, 0x10FFFF);
            return true;
        }

        // Whether `[^\x00-\x7F]` (from its `^`) stands at `at`.
        bool all_but_ascii_at(std::size_t at) const
        {
            return std::any_of(all_but_ascii_forms.begin(), all_but_ascii_forms.end(),
                [&](std::string_view form) { return m_source.substr(at, form.size()) == form; });
        }

        void append_range(char32_t low, char32_t high)
        {
            m_out.append(hex_escape(low));
            if (high != low) {
                m_out.push_back('-');
                m_out.append(hex_escape(high));
            }
        }

        // One character of a class, literal or escaped, as its code point; nothing for a set, a nested class or an
        // escape not known to stand for the same character in both engines.
        std::optional<char32_t> class_character()
        {
            char c = peek();
            if (c == '[' || (c == '&' && peek(1) == '&'))
                return std::nullopt;
            if (c == '\\') {
                ++m_position;
                c = peek();
                if (is_alnum(c)) {
                    ++m_position;
                    switch (c) {
                    case 't':
                        return U'\t';
                    case 'n':
                        return U'\n';
                    case 'r':
                        return U'\r';
                    case 'f':
                        return U'\f';
                    case 'v':
                        return U'\v';
                    case 'a':
                        return U'\a';
                    case 'e':
                        return 0x1B;
                    case 'b':
                        return U'\b';
                    case 'x':
                    case 'u': {
                        auto const value = code_point_escape(c);
                        if (!valid_code_point(value))
                            return std::nullopt;
                        return static_cast<char32_t>(value);
                    }
                    default:
                        return std::nullopt;
                    }
                }
            }
            auto const sequence
                = base::text::decode_utf8(m_source.data() + m_position, m_source.data() + m_source.size());
            if (sequence.length == 0)
                return std::nullopt;
            m_position += sequence.length;
            return sequence.code_point;
        }

        // Option letters up to `:` or `)`: i, m (dot-all here, `s` there) and `-`.
        bool options(bool& fold)
        {
            bool negate = false;
            while (!at_end() && peek() != ':' && peek() != ')') {
                char const c = peek();
                if (c == '-') {
                    negate = true;
                    m_out.push_back('-');
                } else if (c == 'i') {
                    fold = !negate;
                    m_folds = m_folds || fold;
                    m_out.push_back('i');
                } else if (c == 'm') {
                    m_out.push_back('s');
                } else {
                    return false;
                }
                ++m_position;
            }
            return !at_end();
        }

        bool open_group()
        {
            auto const source_begin = m_position;
            ++m_position;
            Frame frame;
            frame.fold = folding();
            frame.out_start = m_out.size();
            if (peek() != '?') {
                if (peek() == '*')
                    return false;
                frame.number = open_capture({});
                frame.node = open_node(frame);
                m_nodes[frame.node].source_begin = source_begin;
                m_frames.push_back(frame);
                m_out.push_back('(');
                m_last = Last::nothing;
                return true;
            }
            ++m_position;
            char const c = peek();
            if (c == '#') {
                // A comment runs to the first ")" that no backslash escapes, as this engine reads it.
                for (auto position = m_position + 1; position < m_source.size(); ++position) {
                    if (m_source[position] == '\\') {
                        ++position;
                        continue;
                    }
                    if (m_source[position] == ')') {
                        // A repeat right after a comment repeats the item before it here, where PCRE2 would read
                        // `+?` as one lazy repeat: refused rather than spelt out.
                        if (position + 1 < m_source.size()
                            && std::string_view("?*+{").find(m_source[position + 1]) != std::string_view::npos)
                            return false;
                        m_position = position + 1;
                        return true;
                    }
                }
                return false;
            }
            if (c == ':' || c == '=' || c == '!' || c == '>') {
                frame.kind = c == '=' || c == '!' ? GroupKind::look_around : GroupKind::plain;
                m_out.append("(?");
                m_out.push_back(c);
                ++m_position;
            } else if (c == '<' && (peek(1) == '=' || peek(1) == '!')) {
                frame.kind = GroupKind::look_around;
                m_out.append("(?<");
                m_out.push_back(peek(1));
                m_position += 2;
            } else if (c == '<') {
                auto const close = m_source.find('>', m_position);
                if (close == std::string_view::npos || close == m_position + 1 || is_digit(peek(1)))
                    return false;
                auto const name = m_source.substr(m_position + 1, close - m_position - 1);
                for (char const letter : name) {
                    if (!is_alnum(letter) && letter != '_')
                        return false;
                }
                frame.number = open_capture(name);
                m_out.append("(?<");
                m_out.append(name);
                m_out.push_back('>');
                m_position = close + 1;
            } else {
                m_out.append("(?");
                if (!options(frame.fold))
                    return false;
                if (peek() == ')') {
                    // The option holds to the end of the enclosing group, across its alternatives.
                    frame.isolated = true;
                    frame.kind = GroupKind::plain;
                }
                m_out.push_back(':');
                ++m_position;
            }
            frame.node = open_node(frame);
            m_nodes[frame.node].source_begin = source_begin;
            m_frames.push_back(frame);
            m_last = Last::nothing;
            return true;
        }

        bool close_group()
        {
            ++m_position;
            while (m_frames.back().isolated) {
                m_out.push_back(')');
                m_frames.pop_back();
            }
            if (m_frames.size() == 1)
                return false;
            // Quantified look-arounds are left to this engine.
            auto const& frame = m_frames.back();
            if (frame.calls != 0) {
                // A group within this one that some call does not lie in may keep a span from inside that call here
                // but not there.
                for (int group = frame.number + 1; group <= m_groups; ++group) {
                    if (std::count(frame.closed_after_call.begin(), frame.closed_after_call.end(), group)
                        != frame.calls)
                        m_unsettled_by_recursion.push_back(group);
                }
            }
            m_nodes[frame.node].source_end = m_position;
            m_last = frame.kind == GroupKind::look_around ? Last::nothing : Last::atom;
            m_atom_start = frame.out_start;
            m_closed_group = true;
            m_nodes[frame.node].look_around = frame.kind == GroupKind::look_around;
            m_last_group_node = frame.node;
            m_frames.pop_back();
            m_out.push_back(')');
            return true;
        }

        std::string_view m_source;
        std::size_t m_position = 0;
        std::string m_out;
        std::vector<Frame> m_frames;
        Last m_last = Last::nothing;
        std::size_t m_atom_start = 0; // where the last item that a quantifier may follow begins in the translation
        bool m_closed_group = false;
        bool m_word_atom = false; // whether the item just read always matches exactly one word character
        bool m_item_is_word = false; // the same for the last item a quantifier may follow
        bool m_before_item = false; // whether what was matched before that item surely ends in a word character
        bool m_ends_in_word = false; // whether what is matched up to here surely ends in a word character
        bool m_quantified = false; // whether the step just read quantified the last item
        int m_groups = 0;
        std::vector<std::pair<std::string_view, int>> m_capture_names; // the named groups' names and numbers
        std::vector<OutsideCall> m_outside_calls;
        std::vector<int> m_unsettled_by_recursion; // groups within a group calling itself that a call may set
        bool m_call_in_look_around = false; // whether any call lies in a look-around
        std::vector<GroupNode> m_nodes = std::vector<GroupNode>(1); // every group, the whole pattern first
        std::size_t m_last_group_node = 0; // the group a quantifier that follows would repeat (0 for none)
        std::vector<int> m_back_references; // the groups read by back-references
        std::size_t m_class_open = 0; // where the class being read opens
        bool m_folds = false; // whether any part of the pattern is case-insensitive
    };

} // namespace

std::optional<std::vector<std::string_view>> plain_words(std::string_view alternation)
{
    std::vector<std::string_view> words;
    std::size_t begin = 0;
    for (std::size_t position = 0; position <= alternation.size(); ++position) {
        if (position == alternation.size() || alternation[position] == '|') {
            if (position == begin)
                return std::nullopt;
            words.push_back(alternation.substr(begin, position - begin));
            begin = position + 1;
        } else if (char const c = alternation[position]; !is_ascii_letter(c) && !is_digit(c) && c != '_') {
            return std::nullopt;
        }
    }
    if (words.size() < 2)
        return std::nullopt;
    return words;
}

bool holds_multi_character_fold(std::string_view text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (byte < 0xC3)
            continue;
        auto const next = static_cast<unsigned char>(text[i + 1]);
        if (byte == 0xC3 && next == 0x9F)
            return true; // ß
        if (i + 2 < text.size()) {
            auto const last = static_cast<unsigned char>(text[i + 2]);
            if (byte == 0xE1 && next == 0xBA && last == 0x9E)
                return true; // ẞ
            if (byte == 0xEF && next == 0xAC && last >= 0x80 && last <= 0x86)
                return true; // the Latin ligatures ﬀ to ﬆ
        }
    }
    return false;
}

std::optional<Pcre2Translation> pcre2_translation(std::string_view source)
{
    auto translation = Translator(source).run();
    if (translation && translation->pattern.find("(?<") != std::string::npos)
        translation->pattern = LookBehindBranches(translation->pattern).run();
    if (translation && !translation->folds && translation->pattern.find("(?<") != std::string::npos)
        translation->pattern = LastLetterBranches(translation->pattern).run();
    // The rewrites of alternatives have nothing to do where no bar is, not even in a class.
    auto const alternates = [&] { return translation->pattern.find('|') != std::string::npos; };
    if (translation && alternates())
        translation->pattern = ZeroWidthRuns(translation->pattern).run();
    if (translation && !translation->folds)
        translation->pattern = RepeatsAndBranches(translation->pattern).run();
    if (translation && alternates())
        translation->pattern = SharedOpenings(translation->pattern).run();
    return translation;
}

} // namespace platform::highlight::detail
