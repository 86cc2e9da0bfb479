#include "leading_words.hpp"

#include <algorithm>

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

    // The literal start of the alternative source[begin, end), or nothing when it has none or holds a byte above 0x7F
    // there.
    std::optional<std::string> literal_start(std::string_view source, std::size_t begin, std::size_t end)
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
            } else if (std::string_view("()[]|.^$?*+{}").find(literal) != std::string_view::npos) {
                break;
            }
            if (static_cast<unsigned char>(literal) > 0x7F)
                return std::nullopt;
            std::size_t const next = i + length;
            bool const quantified = next < end && (source[next] == '?' || source[next] == '*' || source[next] == '{');
            if (quantified)
                break;
            word.push_back(literal);
            if (next < end && source[next] == '+')
                break;
            i = next;
        }
        if (word.empty())
            return std::nullopt;
        return word;
    }

} // namespace

std::optional<LeadingWords> leading_words(std::string_view source)
{
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\')
            continue;
        if (source[i + 1] == 'K' || source[i + 1] == 'G')
            return std::nullopt;
        ++i;
    }
    LeadingWords out;
    // Zero-width assertions before the group leave where a match begins where the group begins.
    std::size_t i = 0;
    while (i < source.size()) {
        if (starts_with(source, i, "(?i)")) {
            out.fold = true;
            i += 4;
        } else if (source[i] == '^') {
            ++i;
        } else if (starts_with(source, i, "\\b") || starts_with(source, i, "\\B")) {
            i += 2;
        } else if (starts_with(source, i, "(?=") || starts_with(source, i, "(?!") || starts_with(source, i, "(?<=")
            || starts_with(source, i, "(?<!")) {
            i = group_end(source, i);
            if (i == std::string_view::npos)
                return std::nullopt;
        } else {
            break;
        }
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
    while (true) {
        std::size_t bar = scan_top_level(source, alternative, [&](std::size_t at) { return source[at] == '|'; });
        if (bar == std::string_view::npos || bar > close)
            bar = close; // the group's own closing parenthesis
        auto word = literal_start(source, alternative, bar);
        if (!word)
            return std::nullopt;
        out.words.push_back(std::move(*word));
        if (bar == close)
            break;
        alternative = bar + 1;
    }
    return out;
}

WordStarts::WordStarts(LeadingWords const& words)
    : m_fold(words.fold)
{
    for (auto word : words.words) {
        if (m_fold)
            std::transform(word.begin(), word.end(), word.begin(), fold_ascii);
        auto& bucket = m_by_first[static_cast<unsigned char>(word[0])];
        // A word listed twice is checked once.
        if (std::find(bucket.begin(), bucket.end(), word) == bucket.end())
            bucket.push_back(std::move(word));
    }
}

bool WordStarts::begins_at(std::string_view text, std::size_t position) const
{
    char const first = m_fold ? fold_ascii(text[position]) : text[position];
    for (auto const& word : m_by_first[static_cast<unsigned char>(first)]) {
        if (word.size() > text.size() - position)
            continue;
        bool same = true;
        for (std::size_t k = 1; k < word.size() && same; ++k) {
            char const c = text[position + k];
            // Case folding can make other text match ASCII letters (the Kelvin sign, ligatures): such text may begin
            // the word.
            if (static_cast<unsigned char>(c) > 0x7F)
                return true;
            same = (m_fold ? fold_ascii(c) : c) == word[k];
        }
        if (same)
            return true;
    }
    return false;
}

std::size_t WordStarts::find(std::string_view text, std::size_t from, std::size_t last) const
{
    if (text.empty())
        return std::string_view::npos;
    last = std::min(last, text.size() - 1);
    for (std::size_t position = from; position <= last; ++position) {
        auto const byte = static_cast<unsigned char>(text[position]);
        if (byte > 0x7F)
            return position;
        if (!m_by_first[m_fold ? static_cast<unsigned char>(fold_ascii(text[position])) : byte].empty()
            && begins_at(text, position))
            return position;
    }
    return std::string_view::npos;
}

} // namespace platform::highlight::detail
