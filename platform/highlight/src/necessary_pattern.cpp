#include "necessary_pattern.hpp"

namespace platform::highlight::detail {

namespace {

    constexpr std::size_t npos = std::string_view::npos;

    bool is_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    bool is_hex_digit(char c)
    {
        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // The bytes of the character whose first byte is `lead` (1 for a byte that does not begin one).
    std::size_t character_length(char lead)
    {
        auto const byte = static_cast<unsigned char>(lead);
        return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    }

    // Whether `source` uses what the reading below does not follow: back-references and calls, whose groups may be
    // left out; \G, \A and \K, which depend on where a search starts or move where a match begins; absent and
    // conditional groups; an option switched on without a group of its own, which in this engine reaches into the
    // alternatives after it; extended mode.
    bool unsupported(std::string_view source)
    {
        for (std::size_t i = 0; i < source.size(); ++i) {
            char const c = source[i];
            if (c == '\\') {
                if (i + 1 == source.size())
                    return true;
                char const next = source[i + 1];
                if (next == 'G' || next == 'A' || next == 'K' || next == 'k' || next == 'g' || next == 'c'
                    || next == 'C' || next == 'M' || (next >= '1' && next <= '9'))
                    return true;
                ++i;
                continue;
            }
            if (c != '(' || i + 2 >= source.size() || source[i + 1] != '?')
                continue;
            char const kind = source[i + 2];
            if (kind == '~' || kind == '(')
                return true;
            if (is_letter(kind) || kind == '-') {
                std::size_t j = i + 2;
                for (; j < source.size() && (is_letter(source[j]) || source[j] == '-'); ++j) {
                    if (source[j] == 'x')
                        return true;
                }
                if (j == source.size() || source[j] != ':')
                    return true;
            }
        }
        return false;
    }

    class Cutter {
    public:
        Cutter(std::string_view text, std::size_t budget)
            : m_text(text)
            , m_budget(budget)
        {
        }

        std::optional<std::string> run()
        {
            std::string out;
            bool exact = true;
            bool empty_alternative = false;
            alternation(out, exact, &empty_alternative);
            if (m_failed || m_position != m_text.size() || empty_alternative)
                return std::nullopt;
            return out;
        }

    private:
        enum class Kind { leaf, assertion, group, look_ahead, negative_look_ahead, look_behind, comment };

        struct Item {
            Kind kind = Kind::leaf;
            std::size_t begin = 0;
            std::size_t opening_end = 0; // past the group's opening
            std::size_t atom_end = 0; // past the group's closing parenthesis, or the leaf
            bool may_be_left_out = false; // a repeat that may match nothing (?, *, {0,n})
            bool atomic = false;
        };

        char at(std::size_t position) const { return position < m_text.size() ? m_text[position] : '\0'; }

        // The alternatives up to the closing parenthesis of the group they are in, or the end.
        void alternation(std::string& out, bool& exact, bool* empty_alternative = nullptr)
        {
            exact = true;
            for (bool first = true;; first = false) {
                if (!first)
                    out.push_back('|');
                auto const before = out.size();
                bool alternative_exact = true;
                sequence(out, alternative_exact);
                if (m_failed)
                    return;
                exact = exact && alternative_exact;
                if (empty_alternative != nullptr && out.size() == before)
                    *empty_alternative = true;
                if (at(m_position) != '|')
                    return;
                ++m_position;
            }
        }

        // One alternative: its items while they fit the budget; past it, the first item that consumes text at
        // least, then nothing (a prefix of a sequence matches wherever the sequence does).
        void sequence(std::string& out, bool& exact)
        {
            bool stopped = false;
            bool consumed = false;
            while (m_position < m_text.size() && at(m_position) != '|' && at(m_position) != ')') {
                auto const item = read_item();
                if (m_failed)
                    return;
                if (stopped)
                    continue;
                auto const raw = m_text.substr(item.begin, m_position - item.begin);
                if (item.kind == Kind::comment)
                    continue;
                if (raw.size() <= m_budget) {
                    out += raw;
                    m_budget -= raw.size();
                    consumed = consumed || item.kind == Kind::leaf || item.kind == Kind::group;
                    continue;
                }
                exact = false;
                if (item.may_be_left_out && (item.kind == Kind::leaf || item.kind == Kind::group)
                    && (!consumed || m_budget > 0)) {
                    // Either the item matches where it stands or what follows it does: one of them, each cut.
                    out += "(?:";
                    if (item.kind == Kind::leaf) {
                        out += m_text.substr(item.begin, item.atom_end - item.begin);
                    } else {
                        out += item.atomic ? std::string_view("(?:")
                                           : m_text.substr(item.begin, item.opening_end - item.begin);
                        group_inside(out, item);
                        out.push_back(')');
                    }
                    out.push_back('|');
                    bool rest_exact = true;
                    sequence(out, rest_exact);
                    out.push_back(')');
                    return;
                }
                switch (item.kind) {
                case Kind::comment:
                    break;
                case Kind::assertion:
                case Kind::negative_look_ahead:
                case Kind::look_behind:
                    // Left out: what is left holds wherever the whole held.
                    break;
                case Kind::look_ahead:
                    if (!item.may_be_left_out) {
                        out += "(?=";
                        group_inside(out, item);
                        out.push_back(')');
                    }
                    break;
                case Kind::leaf:
                    if (!consumed && !item.may_be_left_out)
                        out += raw;
                    stopped = true;
                    break;
                case Kind::group:
                    if (!item.may_be_left_out && (!consumed || m_budget > 0)) {
                        out += item.atomic ? std::string_view("(?:")
                                           : m_text.substr(item.begin, item.opening_end - item.begin);
                        group_inside(out, item);
                        out.push_back(')');
                    }
                    stopped = true;
                    break;
                }
                if (m_failed)
                    return;
            }
        }

        // The alternatives inside the group `item`, cut as their own; the reading goes on after the item.
        void group_inside(std::string& out, Item const& item)
        {
            auto const after = m_position;
            m_position = item.opening_end;
            bool inner_exact = true;
            alternation(out, inner_exact);
            if (at(m_position) != ')')
                m_failed = true;
            m_position = after;
        }

        // The item at the reading position with its repeats; the position moves past them.
        Item read_item()
        {
            Item item;
            item.begin = m_position;
            char const c = at(m_position);
            if (c == '(') {
                read_group(item);
            } else if (c == '[') {
                auto const length = class_length(m_position);
                if (length == npos) {
                    m_failed = true;
                    return item;
                }
                m_position += length;
            } else if (c == '\\') {
                char const next = at(m_position + 1);
                if (next == 'b' || next == 'B' || next == 'z' || next == 'Z')
                    item.kind = Kind::assertion;
                m_position += escape_length(m_position);
            } else {
                if (c == '^' || c == '$')
                    item.kind = Kind::assertion;
                m_position += character_length(c);
            }
            if (m_failed)
                return item;
            item.atom_end = m_position;
            read_repeats(item);
            return item;
        }

        void read_group(Item& item)
        {
            auto const rest = m_text.substr(m_position);
            item.kind = Kind::group;
            std::size_t opening = 1;
            if (rest.starts_with("(?#")) {
                auto const close = rest.find(')');
                if (close == npos) {
                    m_failed = true;
                    return;
                }
                item.kind = Kind::comment;
                m_position += close + 1;
                item.opening_end = m_position;
                return;
            }
            if (rest.starts_with("(?=")) {
                item.kind = Kind::look_ahead;
                opening = 3;
            } else if (rest.starts_with("(?!")) {
                item.kind = Kind::negative_look_ahead;
                opening = 3;
            } else if (rest.starts_with("(?<=") || rest.starts_with("(?<!")) {
                item.kind = Kind::look_behind;
                opening = 4;
            } else if (rest.starts_with("(?>")) {
                item.atomic = true;
                opening = 3;
            } else if (rest.starts_with("(?<") || rest.starts_with("(?'")) {
                auto const close = rest.find(rest[2] == '<' ? '>' : '\'', 3);
                if (close == npos) {
                    m_failed = true;
                    return;
                }
                opening = close + 1;
            } else if (rest.starts_with("(?")) {
                // Options for the group: `(?i:`, `(?m-i:` (a switch without a group is refused before).
                auto const colon = rest.find(':');
                if (colon == npos) {
                    m_failed = true;
                    return;
                }
                opening = colon + 1;
            }
            item.opening_end = m_position + opening;
            // The closing parenthesis, past escapes, classes and nested groups.
            int depth = 0;
            std::size_t position = m_position;
            while (position < m_text.size()) {
                char const c = m_text[position];
                if (c == '\\') {
                    position += escape_length(position);
                    continue;
                }
                if (c == '[') {
                    auto const length = class_length(position);
                    if (length == npos)
                        break;
                    position += length;
                    continue;
                }
                if (c == '(' && m_text.substr(position).starts_with("(?#")) {
                    auto const close = m_text.find(')', position);
                    if (close == npos)
                        break;
                    position = close + 1;
                    continue;
                }
                if (c == '(')
                    ++depth;
                else if (c == ')' && --depth == 0) {
                    m_position = position + 1;
                    return;
                }
                ++position;
            }
            m_failed = true;
        }

        // The repeats after an item: whether one of them lets the item match nothing.
        void read_repeats(Item& item)
        {
            while (m_position < m_text.size()) {
                char const c = m_text[m_position];
                if (c == '*' || c == '?') {
                    item.may_be_left_out = true;
                    ++m_position;
                } else if (c == '+') {
                    ++m_position;
                } else if (c == '{') {
                    std::size_t position = m_position + 1;
                    std::size_t low_digits = 0;
                    while (is_digit(at(position))) {
                        ++position;
                        ++low_digits;
                    }
                    bool const all_zero
                        = low_digits == 0 || m_text.substr(m_position + 1, low_digits).find_first_not_of('0') == npos;
                    std::size_t high_digits = 0;
                    bool const comma = at(position) == ',';
                    if (comma) {
                        ++position;
                        while (is_digit(at(position))) {
                            ++position;
                            ++high_digits;
                        }
                    }
                    // Not an interval: the brace is a character of its own, the next item.
                    if (at(position) != '}' || (low_digits == 0 && high_digits == 0))
                        return;
                    // An interval followed by a repeat means something else here than elsewhere: not followed.
                    if (at(position + 1) == '?' || at(position + 1) == '+') {
                        m_failed = true;
                        return;
                    }
                    item.may_be_left_out = item.may_be_left_out || all_zero;
                    m_position = position + 1;
                } else {
                    return;
                }
            }
        }

        // The length of the escape at `position`, the backslash included.
        std::size_t escape_length(std::size_t position) const
        {
            char const next = at(position + 1);
            auto through_brace = [&](std::size_t from) {
                auto const close = m_text.find('}', from);
                return close == npos ? m_text.size() - position : close + 1 - position;
            };
            if ((next == 'p' || next == 'P' || next == 'x' || next == 'o') && at(position + 2) == '{')
                return through_brace(position + 3);
            if (next == 'x' || next == 'u') {
                std::size_t const most = next == 'x' ? 2 : 4;
                std::size_t length = 2;
                while (length < 2 + most && is_hex_digit(at(position + length)))
                    ++length;
                return length;
            }
            if (next == '0') {
                std::size_t length = 2;
                while (length < 4 && at(position + length) >= '0' && at(position + length) <= '7')
                    ++length;
                return length;
            }
            if (position + 1 >= m_text.size())
                return 1;
            return 1 + character_length(next);
        }

        // The length of the class opening at `position`, its brackets included; npos when it does not close.
        std::size_t class_length(std::size_t position) const
        {
            std::size_t end = position + 1;
            if (at(end) == '^')
                ++end;
            if (at(end) == ']')
                ++end;
            while (end < m_text.size()) {
                char const c = m_text[end];
                if (c == '\\') {
                    end += escape_length(end);
                } else if (c == '[') {
                    if (at(end + 1) == ':') {
                        auto const close = m_text.find(":]", end + 2);
                        auto const bracket = m_text.find(']', end + 2);
                        if (close != npos && close + 1 == bracket) {
                            end = close + 2;
                            continue;
                        }
                    }
                    auto const nested = class_length(end);
                    if (nested == npos)
                        return npos;
                    end += nested;
                } else if (c == ']') {
                    return end + 1 - position;
                } else {
                    ++end;
                }
            }
            return npos;
        }

        std::string_view m_text;
        std::size_t m_budget;
        std::size_t m_position = 0;
        bool m_failed = false;
    };

} // namespace

std::optional<std::string> necessary_pattern(std::string_view source, std::size_t budget)
{
    if (unsupported(source))
        return std::nullopt;
    auto cut = Cutter(source, budget).run();
    // Kept only when much shorter: a prefilter nearly as long as the pattern costs nearly what the pattern does.
    if (!cut || cut->empty() || cut->size() * 2 > source.size())
        return std::nullopt;
    return cut;
}

} // namespace platform::highlight::detail
