#include "leading_words.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace platform::highlight::detail {

namespace {

    bool starts_with(std::string_view text, std::size_t at, std::string_view prefix)
    {
        return text.substr(std::min(at, text.size())).starts_with(prefix);
    }

    bool is_ascii_alnum(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    char fold_ascii(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    // Past the character class that opens at `open` (nested classes included), or npos when it never closes.
    std::size_t class_end(std::string_view source, std::size_t open)
    {
        std::size_t i = open + 1;
        if (i < source.size() && source[i] == '^')
            ++i;
        if (i < source.size() && source[i] == ']')
            ++i;
        int depth = 1;
        for (; i < source.size(); ++i) {
            if (source[i] == '\\') {
                ++i;
            } else if (source[i] == '[') {
                ++depth;
            } else if (source[i] == ']' && --depth == 0) {
                return i + 1;
            }
        }
        return std::string_view::npos;
    }

    // Calls `at_top(i)` for every character of `source` from `from` that stands outside groups and classes, until it
    // returns true or a group closes that did not open here (then that position is given); npos when neither happens
    // or the pattern is malformed.
    template<typename AtTop> std::size_t scan_top_level(std::string_view source, std::size_t from, AtTop at_top)
    {
        int depth = 0;
        for (std::size_t i = from; i < source.size(); ++i) {
            char const c = source[i];
            if (depth == 0 && at_top(i))
                return i;
            if (c == '\\') {
                ++i;
            } else if (c == '[') {
                std::size_t const end = class_end(source, i);
                if (end == std::string_view::npos)
                    return std::string_view::npos;
                i = end - 1;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && depth-- == 0) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    // Past the group that opens at `open`, or npos.
    std::size_t group_end(std::string_view source, std::size_t open)
    {
        std::size_t const close = scan_top_level(source, open + 1, [](std::size_t) { return false; });
        return close == std::string_view::npos ? close : close + 1;
    }

    // The literal start of the alternative source[begin, end), up to its first byte above 0x7F; nothing when it has
    // none or, under case-insensitivity (`fold`), holds such a byte there. An alternative that begins with a
    // character above 0x7F gives an empty word: the word check reports every such byte as a candidate anyway.
    std::optional<std::string> literal_start(std::string_view source, std::size_t begin, std::size_t end, bool fold)
    {
        std::string word;
        std::size_t i = begin;
        while (i < end) {
            char literal = source[i];
            std::size_t length = 1;
            if (literal == '\\') {
                if (i + 1 >= end || is_ascii_alnum(source[i + 1]))
                    break; // a class, an anchor, a back-reference or a code
                literal = source[i + 1];
                length = 2;
            } else if (is_pattern_syntax(literal)) {
                break;
            }
            bool const above_ascii = static_cast<unsigned char>(literal) > 0x7F;
            if (above_ascii && fold)
                return std::nullopt;
            while (above_ascii && i + length < end && (static_cast<unsigned char>(source[i + length]) & 0xC0) == 0x80)
                ++length; // the character's continuation bytes
            std::size_t const next = i + length;
            bool const quantified = next < end && (source[next] == '?' || source[next] == '*' || source[next] == '{');
            if (quantified)
                break;
            // Without case-insensitivity such a character matches itself alone, which no ASCII word begins.
            if (above_ascii)
                return word;
            word.push_back(literal);
            if (next < end && source[next] == '+')
                break;
            i = next;
        }
        if (word.empty())
            return std::nullopt;
        return word;
    }

    // Whether the interval that opens at `open` ({n}, {n,} or {n,m}) repeats at least once: n is at least 1, m not
    // below it, and no `?` or `+` follows (which would make a fixed interval optional or repeated).
    bool repeats_at_least_once(std::string_view source, std::size_t open)
    {
        std::size_t at = open + 1;
        std::size_t minimum = 0;
        std::size_t digits = 0;
        for (; at < source.size() && source[at] >= '0' && source[at] <= '9'; ++at, ++digits)
            minimum = std::min<std::size_t>(minimum * 10 + static_cast<std::size_t>(source[at] - '0'), 1000);
        if (digits == 0 || minimum == 0)
            return false;
        if (at < source.size() && source[at] == ',') {
            std::size_t maximum = 0;
            std::size_t maximum_digits = 0;
            for (++at; at < source.size() && source[at] >= '0' && source[at] <= '9'; ++at, ++maximum_digits)
                maximum = std::min<std::size_t>(maximum * 10 + static_cast<std::size_t>(source[at] - '0'), 1000);
            if (maximum_digits != 0 && maximum < minimum)
                return false;
        }
        if (at >= source.size() || source[at] != '}')
            return false;
        ++at;
        return at >= source.size() || (source[at] != '?' && source[at] != '+');
    }

    bool is_word_byte(unsigned char c)
    {
        return c < 0x80 && (is_ascii_alnum(static_cast<char>(c)) || c == '_');
    }

    // The ASCII characters the one-character `item` matches, when it is a plain character, an escaped one, \w, \d
    // or a class of those and ranges of ASCII characters; with `fold`, letters of both cases. Nothing for any other
    // item.
    std::optional<ByteSet> ascii_characters(std::string_view item, bool fold)
    {
        ByteSet set;
        // One member at `at` (past it), outside or inside a class.
        auto member = [&](std::size_t& at, bool in_class) -> std::optional<unsigned char> {
            char const c = item[at];
            if (static_cast<unsigned char>(c) > 0x7F)
                return std::nullopt;
            if (c == '\\') {
                if (at + 1 >= item.size())
                    return std::nullopt;
                char const escaped = item[at + 1];
                at += 2;
                if (escaped == 'w') {
                    set |= ascii_word_bytes();
                    return 0;
                }
                if (escaped == 'd') {
                    for (char digit = '0'; digit <= '9'; ++digit)
                        set.set(static_cast<unsigned char>(digit));
                    return 0;
                }
                if (is_ascii_alnum(escaped) || static_cast<unsigned char>(escaped) > 0x7F)
                    return std::nullopt;
                return static_cast<unsigned char>(escaped);
            }
            bool const special = in_class ? c == '[' || (c == '&' && at + 1 < item.size() && item[at + 1] == '&')
                                          : is_pattern_syntax(c);
            if (special)
                return std::nullopt;
            ++at;
            return static_cast<unsigned char>(c);
        };
        if (item.empty())
            return std::nullopt;
        if (item[0] != '[') {
            std::size_t at = 0;
            auto const single = member(at, false);
            if (!single || at != item.size())
                return std::nullopt;
            if (*single != 0)
                set.set(*single);
        } else {
            if (class_end(item, 0) != item.size() || item.size() < 3 || item[1] == '^')
                return std::nullopt;
            std::size_t at = 1;
            std::size_t const last = item.size() - 1;
            while (at < last) {
                bool const set_escape
                    = item[at] == '\\' && at + 1 < last && (item[at + 1] == 'w' || item[at + 1] == 'd');
                auto const low = member(at, true);
                if (!low)
                    return std::nullopt;
                if (set_escape)
                    continue;
                unsigned char high = *low;
                if (at + 1 < last && item[at] == '-') {
                    ++at;
                    bool const set_after = item[at] == '\\' && (item[at + 1] == 'w' || item[at + 1] == 'd');
                    auto const upper = member(at, true);
                    if (!upper || set_after || *upper < *low)
                        return std::nullopt;
                    high = *upper;
                }
                for (unsigned c = *low; c <= high; ++c)
                    set.set(c);
            }
        }
        if (fold) {
            for (char c = 'a'; c <= 'z'; ++c) {
                auto const lower = static_cast<unsigned char>(c);
                auto const upper = static_cast<unsigned char>(c - 'a' + 'A');
                if (set.test(lower) || set.test(upper))
                    set.set(lower).set(upper);
            }
        }
        return set;
    }

    // The characters of the class that opens the alternative source[begin, end), each a word of one byte, when it is
    // a class of at most ten ASCII characters (see ascii_characters) that cannot be skipped; nothing otherwise.
    std::optional<std::vector<std::string>> class_start(std::string_view source, std::size_t begin, std::size_t end)
    {
        // A class of more characters picks out too many places for the word check to gain anything.
        constexpr std::size_t most_members = 10;
        std::size_t const close = class_end(source, begin);
        if (close == std::string_view::npos || close > end)
            return std::nullopt;
        if (close < end && (source[close] == '?' || source[close] == '*'))
            return std::nullopt;
        if (close < end && source[close] == '{' && !repeats_at_least_once(source, close))
            return std::nullopt;
        auto const members = ascii_characters(source.substr(begin, close - begin), false);
        if (!members || members->count() > most_members)
            return std::nullopt;
        std::vector<std::string> words;
        for (unsigned c = 0; c < 0x80; ++c) {
            if (members->test(c))
                words.emplace_back(1, static_cast<char>(c));
        }
        return words;
    }

    // Past the zero-width assertions that open the part of `source` from `begin` to `end` (`\b`, `\B`, `^` and
    // look-arounds not repeated): a match of that part begins where what follows them does.
    std::size_t past_assertions(std::string_view source, std::size_t begin, std::size_t end)
    {
        while (begin < end) {
            if (starts_with(source, begin, "\\b") || starts_with(source, begin, "\\B")) {
                begin += 2;
            } else if (source[begin] == '^') {
                ++begin;
            } else if (starts_with(source, begin, "(?=") || starts_with(source, begin, "(?!")
                || starts_with(source, begin, "(?<=") || starts_with(source, begin, "(?<!")) {
                std::size_t const close = group_end(source, begin);
                if (close == std::string_view::npos || close > end
                    || (close < end && std::string_view("?*+{").find(source[close]) != std::string_view::npos))
                    return begin;
                begin = close;
            } else {
                break;
            }
        }
        return std::min(begin, end);
    }

    // The characters of an ASCII character or a class of at most ten (see class_start) that opens source[begin, end)
    // and may be skipped (`?` or `*`, lazy or possessive), each a word of one byte, and where what follows it begins;
    // nothing otherwise.
    std::optional<std::pair<std::vector<std::string>, std::size_t>> skippable_start(
        std::string_view source, std::size_t begin, std::size_t end)
    {
        std::size_t item_end = begin + 1;
        std::optional<ByteSet> members;
        if (source[begin] == '[') {
            item_end = class_end(source, begin);
            if (item_end == std::string_view::npos || item_end > end)
                return std::nullopt;
            members = ascii_characters(source.substr(begin, item_end - begin), false);
        } else if (source[begin] == '\\') {
            if (begin + 1 >= end || is_ascii_alnum(source[begin + 1])
                || static_cast<unsigned char>(source[begin + 1]) > 0x7F)
                return std::nullopt;
            item_end = begin + 2;
            members = ByteSet().set(static_cast<unsigned char>(source[begin + 1]));
        } else if (static_cast<unsigned char>(source[begin]) <= 0x7F
            && std::string_view("()[]|.^$?*+{}").find(source[begin]) == std::string_view::npos) {
            members = ByteSet().set(static_cast<unsigned char>(source[begin]));
        }
        if (!members || members->none() || members->count() > 10 || item_end >= end
            || (source[item_end] != '?' && source[item_end] != '*'))
            return std::nullopt;
        std::size_t rest = item_end + 1;
        if (rest < end && (source[rest] == '?' || source[rest] == '+'))
            ++rest; // lazy or possessive
        std::vector<std::string> characters;
        for (unsigned c = 0; c < 0x80; ++c) {
            if (members->test(c))
                characters.emplace_back(1, static_cast<char>(c));
        }
        return std::make_pair(std::move(characters), rest);
    }

    // Adds to `words` those one of which every match of the alternative source[begin, end) begins with: its literal
    // start, the characters of a class it opens with, or the words of a group it opens with (and, when the group
    // may be skipped, of what follows it); false when it may begin otherwise.
    bool alternative_words(std::string_view source, std::size_t begin, std::size_t end, bool fold,
        std::vector<std::string>& words, int depth)
    {
        constexpr int deepest = 4;
        begin = past_assertions(source, begin, end);
        if (begin >= end)
            return false;
        // A character or class that may be skipped: the alternative begins with it or with what follows it.
        if (auto const skippable = skippable_start(source, begin, end)) {
            words.insert(words.end(), skippable->first.begin(), skippable->first.end());
            return depth < deepest && alternative_words(source, skippable->second, end, fold, words, depth + 1);
        }
        if (source[begin] == '[') {
            auto const members = class_start(source, begin, end);
            if (!members)
                return false;
            words.insert(words.end(), members->begin(), members->end());
            return true;
        }
        if (source[begin] == '(') {
            std::size_t body = 0;
            if (starts_with(source, begin, "(?:")) {
                body = begin + 3;
            } else if (starts_with(source, begin, "(?<") && begin + 3 < source.size() && source[begin + 3] != '='
                && source[begin + 3] != '!') {
                std::size_t const name_end = source.find('>', begin);
                if (name_end == std::string_view::npos)
                    return false;
                body = name_end + 1;
            } else if (!starts_with(source, begin, "(?")) {
                body = begin + 1;
            } else {
                return false; // a look-around, options, an atomic group and the like
            }
            std::size_t const group_close = group_end(source, begin);
            if (depth == deepest || group_close == std::string_view::npos || group_close > end)
                return false;
            std::size_t const close = group_close - 1;
            for (std::size_t alternative = body;;) {
                std::size_t bar
                    = scan_top_level(source, alternative, [&](std::size_t at) { return source[at] == '|'; });
                if (bar == std::string_view::npos || bar > close)
                    bar = close;
                if (!alternative_words(source, alternative, bar, fold, words, depth + 1))
                    return false;
                if (bar == close)
                    break;
                alternative = bar + 1;
            }
            if (group_close < end && (source[group_close] == '?' || source[group_close] == '*')) {
                std::size_t rest = group_close + 1;
                if (rest < end && (source[rest] == '?' || source[rest] == '+'))
                    ++rest; // lazy or possessive
                return alternative_words(source, rest, end, fold, words, depth + 1);
            }
            return group_close == end || source[group_close] != '{' || repeats_at_least_once(source, group_close);
        }
        auto word = literal_start(source, begin, end, fold);
        if (!word)
            return false;
        if (!word->empty())
            words.push_back(std::move(*word));
        return true;
    }

    // Where the alternative that begins at `begin` ends, at a `|` or at `close`, when it is ASCII literal characters
    // only, plain or escaped, without quantifiers (it matches itself alone); npos when it is not. `escapes` tells
    // whether it holds an escaped character.
    std::size_t plain_text_end(std::string_view source, std::size_t begin, std::size_t close, bool& escapes)
    {
        escapes = false;
        std::size_t at = begin;
        while (at < close) {
            auto const c = static_cast<unsigned char>(source[at]);
            if (c == '\\' && at + 1 < close && !is_ascii_alnum(source[at + 1])
                && static_cast<unsigned char>(source[at + 1]) <= 0x7F) {
                escapes = true;
                at += 2;
            } else if (c <= 0x7F && !is_pattern_syntax(static_cast<char>(c))) {
                ++at;
            } else {
                break;
            }
        }
        return at > begin && (at == close || source[at] == '|') ? at : std::string_view::npos;
    }

    // The ASCII bytes that the assertions from `at` on (`\b`, negative look-aheads of one character) rule out right
    // after the `whole` words; `\b` only when each of them ends with a word character.
    ByteSet followed_by(std::string_view source, std::size_t at, bool fold, std::vector<std::string> const& whole)
    {
        ByteSet ruled_out;
        while (at < source.size()) {
            if (starts_with(source, at, "\\b")) {
                if (std::all_of(whole.begin(), whole.end(),
                        [](std::string const& word) { return is_word_byte(static_cast<unsigned char>(word.back())); }))
                    ruled_out |= ascii_word_bytes();
                at += 2;
            } else if (starts_with(source, at, "(?!")) {
                std::size_t const end = group_end(source, at);
                if (end == std::string_view::npos)
                    break;
                if (auto const characters = ascii_characters(source.substr(at + 3, end - 1 - (at + 3)), fold))
                    ruled_out |= *characters;
                at = end;
            } else {
                break;
            }
        }
        return ruled_out;
    }

} // namespace

ByteSet ascii_word_bytes()
{
    ByteSet set;
    for (unsigned c = 0; c < 0x80; ++c) {
        if (is_word_byte(static_cast<unsigned char>(c)))
            set.set(c);
    }
    return set;
}

std::optional<LeadingWords> leading_words(std::string_view source)
{
    for (std::size_t i = source.find('\\'); i != std::string_view::npos && i + 1 < source.size();
         i = source.find('\\', i + 2)) {
        if (source[i + 1] == 'K' || source[i + 1] == 'G')
            return std::nullopt;
    }
    LeadingWords out;
    bool at_boundary = false;
    // Zero-width assertions before the group leave where a match begins where the group begins.
    std::size_t i = 0;
    while (i < source.size()) {
        if (starts_with(source, i, "(?i)")) {
            out.fold = true;
            i += 4;
        } else if (source[i] == '^') {
            ++i;
        } else if (starts_with(source, i, "\\b") || starts_with(source, i, "\\B")) {
            at_boundary = at_boundary || source[i + 1] == 'b';
            i += 2;
        } else if (starts_with(source, i, "(?=") || starts_with(source, i, "(?!") || starts_with(source, i, "(?<=")
            || starts_with(source, i, "(?<!")) {
            std::size_t const end = group_end(source, i);
            if (end == std::string_view::npos)
                return std::nullopt;
            if (starts_with(source, i, "(?<!")) {
                // No match follows a character the look-behind rules out.
                if (auto const ruled_out = ascii_characters(source.substr(i + 4, end - 1 - (i + 4)), out.fold))
                    out.not_after |= *ruled_out;
            }
            i = end;
        } else {
            break;
        }
    }
    // Literal text before the group begins every word.
    std::string prefix;
    while (i < source.size() && source[i] != '(') {
        char const c = source[i];
        bool const escaped = c == '\\' && i + 1 < source.size() && !is_ascii_alnum(source[i + 1]);
        char const literal = escaped ? source[i + 1] : c;
        if ((!escaped && is_pattern_syntax(c)) || static_cast<unsigned char>(literal) > 0x7F)
            return std::nullopt;
        prefix.push_back(literal);
        i += escaped ? 2 : 1;
    }
    std::size_t body = 0;
    if (starts_with(source, i, "(?:")) {
        body = i + 3;
    } else if (starts_with(source, i, "(?i:")) {
        out.fold = true;
        body = i + 4;
    } else if (starts_with(source, i, "(?<") && i + 3 < source.size() && source[i + 3] != '=' && source[i + 3] != '!') {
        std::size_t const name_end = source.find('>', i);
        if (name_end == std::string_view::npos)
            return std::nullopt;
        body = name_end + 1;
    } else if (starts_with(source, i, "(") && !starts_with(source, i, "(?")) {
        body = i + 1;
    } else {
        return std::nullopt;
    }
    std::size_t const end = group_end(source, i);
    if (end == std::string_view::npos)
        return std::nullopt;
    // The group must not be skippable, and no alternative outside it may begin a match elsewhere.
    if (end < source.size() && (source[end] == '?' || source[end] == '*' || source[end] == '{'))
        return std::nullopt;
    auto const outside_bar = scan_top_level(source, end, [&](std::size_t at) { return source[at] == '|'; });
    if (outside_bar != std::string_view::npos)
        return std::nullopt;
    std::size_t const close = end - 1;
    std::size_t alternative = body;
    std::vector<std::string> partial; // words that other text may follow within the group
    while (true) {
        // Most alternatives of a long list are plain words, read in one pass: such a one is its own leading word,
        // unescaped.
        bool escapes = false;
        std::size_t bar = plain_text_end(source, alternative, close, escapes);
        bool const plain = bar != std::string_view::npos;
        if (!plain) {
            bar = scan_top_level(source, alternative, [&](std::size_t at) { return source[at] == '|'; });
            if (bar == std::string_view::npos || bar > close)
                bar = close; // the group's own closing parenthesis
        }
        std::size_t const before = out.words.size();
        auto const text = source.substr(alternative, bar - alternative);
        if (plain && !escapes) {
            out.words.emplace_back(text);
        } else if (plain) {
            auto& word = out.words.emplace_back();
            word.reserve(text.size());
            for (std::size_t k = 0; k < text.size(); ++k)
                word.push_back(text[k] == '\\' ? text[++k] : text[k]);
        } else if (!alternative_words(source, alternative, bar, out.fold, out.words, 0)) {
            return std::nullopt;
        }
        if (!prefix.empty()) {
            for (auto word = out.words.begin() + static_cast<std::ptrdiff_t>(before); word != out.words.end(); ++word)
                word->insert(0, prefix);
            if (out.words.size() == before)
                out.words.push_back(prefix); // the alternative goes on with text above 0x7F
        }
        bool const whole = out.words.size() == before + 1 && plain;
        auto& kept = whole ? out.whole : partial;
        kept.insert(kept.end(), out.words.begin() + static_cast<std::ptrdiff_t>(before), out.words.end());
        if (bar == close)
            break;
        alternative = bar + 1;
    }
    if (out.words.empty())
        return std::nullopt;
    // A repeated group may be followed by itself, and a word that also begins another alternative by anything.
    if (end < source.size() && source[end] == '+') {
        out.whole.clear();
    } else {
        auto fold_word = [&](std::string word) {
            if (out.fold)
                std::transform(word.begin(), word.end(), word.begin(), fold_ascii);
            return word;
        };
        std::vector<std::string> partial_folded;
        for (auto const& word : partial)
            partial_folded.push_back(fold_word(word));
        std::erase_if(out.whole, [&](std::string const& word) {
            return std::find(partial_folded.begin(), partial_folded.end(), fold_word(word)) != partial_folded.end();
        });
        out.not_before = followed_by(source, end, out.fold, out.whole);
    }
    // A word boundary before words that each begin with a word character: no match follows one.
    if (at_boundary && std::all_of(out.words.begin(), out.words.end(), [](std::string const& word) {
            return is_word_byte(static_cast<unsigned char>(word[0]));
        }))
        out.not_after |= ascii_word_bytes();
    return out;
}

std::optional<std::string> without_look_behinds(std::string_view source)
{
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] == '\\') {
            char const next = source[i + 1];
            if (next == 'G' || next == 'K' || next == 'k' || next == 'g' || (next >= '1' && next <= '9'))
                return std::nullopt;
            ++i;
        } else if (source[i] == '(' && source[i + 1] == '?') {
            // Conditionals and comments; options, where extended mode would change how the rest reads.
            std::size_t option = i + 2;
            if (option < source.size() && (source[option] == '(' || source[option] == '#'))
                return std::nullopt;
            while (option < source.size()
                && (std::isalpha(static_cast<unsigned char>(source[option])) != 0 || source[option] == '-')) {
                if (source[option] == 'x')
                    return std::nullopt;
                ++option;
            }
        }
    }
    std::string out;
    std::size_t copied = 0;
    int depth = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char const c = source[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            std::size_t const end = class_end(source, i);
            if (end == std::string_view::npos)
                return std::nullopt;
            i = end - 1;
        } else if (c == '(' && depth == 0 && (starts_with(source, i, "(?<=") || starts_with(source, i, "(?<!"))) {
            std::size_t const end = group_end(source, i);
            if (end == std::string_view::npos)
                return std::nullopt;
            if (end < source.size() && std::string_view("?*+{").find(source[end]) != std::string_view::npos)
                return std::nullopt;
            out.append(source.substr(copied, i - copied));
            copied = end;
            i = end - 1;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth-- == 0) {
            return std::nullopt;
        }
    }
    if (copied == 0)
        return std::nullopt;
    out.append(source.substr(copied));
    if (out.empty())
        return std::nullopt;
    return out;
}

namespace {

    // `words` in order of their first byte (each below 0x80), the empty ones left out: a list of thousands is put in
    // this order in one pass, and each first byte's words are sorted only when its branch is built.
    std::vector<std::string> by_first_byte(std::vector<std::string> words)
    {
        std::array<std::uint32_t, 129> starts {};
        for (auto const& word : words) {
            if (!word.empty())
                ++starts[static_cast<unsigned char>(word[0]) + 1];
        }
        for (std::size_t byte = 1; byte < starts.size(); ++byte)
            starts[byte] += starts[byte - 1];
        std::vector<std::string> grouped(starts.back());
        for (auto& word : words) {
            if (!word.empty())
                grouped[starts[static_cast<unsigned char>(word[0])]++] = std::move(word);
        }
        return grouped;
    }

    // Appends to `sorted` the views of the words of `grouped` (see by_first_byte) that begin with `first`, sorted,
    // each once; gives where they begin and end there.
    std::pair<std::uint32_t, std::uint32_t> append_sorted(
        std::vector<std::string> const& grouped, unsigned char first, std::vector<std::string_view>& sorted)
    {
        auto const first_byte = [](std::string const& word) { return static_cast<unsigned char>(word[0]); };
        auto const begin = std::partition_point(
            grouped.begin(), grouped.end(), [&](std::string const& word) { return first_byte(word) < first; });
        auto const end = std::partition_point(
            begin, grouped.end(), [&](std::string const& word) { return first_byte(word) == first; });
        auto const start = sorted.size();
        sorted.insert(sorted.end(), begin, end);
        std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(start), sorted.end());
        // A word listed twice is one path through the tree.
        sorted.erase(std::unique(sorted.begin() + static_cast<std::ptrdiff_t>(start), sorted.end()), sorted.end());
        return { static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(sorted.size()) };
    }

} // namespace

WordStarts::WordStarts(LeadingWords words)
    : m_fold(words.fold)
    , m_not_after(words.not_after)
    , m_not_before(words.not_before)
{
    for (auto* list : { &words.words, &words.whole }) {
        for (auto& word : *list) {
            if (m_fold)
                std::transform(word.begin(), word.end(), word.begin(), fold_ascii);
            // Every leading word is ASCII; one that is not could begin no match this check is asked about.
            if (!word.empty() && static_cast<unsigned char>(word[0]) > 0x7F)
                word.clear();
        }
    }
    m_words = by_first_byte(std::move(words.words));
    m_whole = by_first_byte(std::move(words.whole));
    m_nodes.emplace_back();
    m_at_word_starts_only = (ascii_word_bytes() & ~m_not_after).none();
    for (auto const& word : m_words) {
        auto const first = static_cast<unsigned char>(word[0]);
        m_after_first[first] = unsorted;
        m_at_word_starts_only = m_at_word_starts_only && is_word_byte(first);
    }
}

std::uint32_t WordStarts::add_branch(unsigned char first) const
{
    auto const [begin, end] = append_sorted(m_words, first, m_sorted);
    m_whole_of[first] = append_sorted(m_whole, first, m_sorted_whole);
    return m_after_first[first] = add_node(begin, end, 1, first);
}

std::uint32_t WordStarts::add_node(
    std::uint32_t begin, std::uint32_t end, std::uint32_t depth, unsigned char first) const
{
    Node node;
    // Sorted, a word that ends here comes before the longer words it begins.
    if (begin < end && m_sorted[begin].size() == depth) {
        auto const [whole_begin, whole_end] = m_whole_of[first];
        node.ends_word = true;
        node.ends_whole_word = std::binary_search(
            m_sorted_whole.begin() + whole_begin, m_sorted_whole.begin() + whole_end, m_sorted[begin]);
        ++begin;
    }
    node.words_begin = begin;
    node.words_end = end;
    node.depth = depth;
    node.built = begin == end;
    m_nodes.push_back(node);
    return static_cast<std::uint32_t>(m_nodes.size() - 1);
}

void WordStarts::build_edges(std::uint32_t index, unsigned char first) const
{
    auto const [begin, end, depth]
        = std::tuple(m_nodes[index].words_begin, m_nodes[index].words_end, m_nodes[index].depth);
    // Past the words from `run` on that go on with the same byte.
    auto run_end = [&](std::uint32_t run) {
        std::uint32_t next = run + 1;
        while (next < end && m_sorted[next][depth] == m_sorted[run][depth])
            ++next;
        return next;
    };
    auto const first_edge = static_cast<std::uint32_t>(m_edges.size());
    for (std::uint32_t run = begin; run < end;) {
        std::uint32_t const next = run_end(run);
        auto const child = add_node(run, next, depth + 1, first);
        m_edges.push_back(Edge { m_sorted[run][depth], child });
        run = next;
    }
    auto& node = m_nodes[index];
    node.first_edge = first_edge;
    node.edge_count = static_cast<std::uint32_t>(m_edges.size() - first_edge);
    node.built = true;
}

bool WordStarts::begins_at(std::string_view text, std::size_t position) const
{
    auto const first = static_cast<unsigned char>(m_fold ? fold_ascii(text[position]) : text[position]);
    auto index = m_after_first[first];
    if (index == unsorted)
        index = add_branch(first);
    for (std::size_t k = position + 1;; ++k) {
        Node const* node = &m_nodes[index];
        // A whole word counts unless a byte that may not follow it does.
        if (node->ends_word
            && (!node->ends_whole_word || k >= text.size() || !m_not_before[static_cast<unsigned char>(text[k])]))
            return true;
        if (k >= text.size())
            return false;
        char const c = text[k];
        // Case folding can make other text match ASCII letters (the Kelvin sign, ligatures): such text may go on
        // with a word.
        if (static_cast<unsigned char>(c) > 0x7F)
            return true;
        if (!node->built) {
            build_edges(index, first);
            node = &m_nodes[index];
        }
        char const byte = m_fold ? fold_ascii(c) : c;
        auto const* edge = m_edges.data() + node->first_edge;
        auto const* const edges_end = edge + node->edge_count;
        while (edge != edges_end && edge->byte < byte)
            ++edge;
        if (edge == edges_end || edge->byte != byte)
            return false;
        index = edge->node;
    }
}

bool WordStarts::may_begin_at(std::string_view text, std::size_t position) const
{
    auto const byte = static_cast<unsigned char>(text[position]);
    return m_after_first[m_fold ? static_cast<unsigned char>(fold_ascii(text[position])) : byte] != 0
        && (position == 0 || !m_not_after[static_cast<unsigned char>(text[position - 1])]) && begins_at(text, position);
}

std::size_t WordStarts::find(std::string_view text, std::size_t from, std::size_t last, TextFacts* facts) const
{
    if (text.empty())
        return std::string_view::npos;
    last = std::min(last, text.size() - 1);
    if (m_at_word_starts_only && facts != nullptr && facts->describes(text)) {
        // No word begins elsewhere: not at a byte no word begins with, nor after a letter, digit or `_`.
        auto const& starts = facts->word_starts();
        for (auto each = std::lower_bound(starts.begin(), starts.end(), from); each != starts.end() && *each <= last;
             ++each) {
            if (static_cast<unsigned char>(text[*each]) > 0x7F || may_begin_at(text, *each))
                return *each;
        }
        return std::string_view::npos;
    }
    for (std::size_t position = from; position <= last; ++position) {
        if (static_cast<unsigned char>(text[position]) > 0x7F || may_begin_at(text, position))
            return position;
    }
    return std::string_view::npos;
}

} // namespace platform::highlight::detail
