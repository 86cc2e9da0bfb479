/*
 * Scans SQL text once from left to right and collects the words and double-quoted names that might
 * be tables. Single-quoted strings and comments are jumped over whole, so words inside them are
 * not collected. A flag carried between tokens tells whether FROM or JOIN came just before, which
 * decides whether "input" counts. No grammar is applied, so keywords and column names are
 * collected too.
 */
#include "sql/table_names.hpp"

#include <algorithm>
#include <cctype>

namespace vela_notebook::sql {

namespace {

    // The cast matters: `std::isalnum` is undefined for negative values, which bytes above 0x7F
    // can be as plain `char`.
    bool is_name_character(char character)
    {
        return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '_';
    }

    // Only `text` is lowered, so `word` must be given in lower case.
    bool equals_ignoring_case(std::string_view text, std::string_view word)
    {
        return text.size() == word.size()
            && std::equal(text.begin(), text.end(), word.begin(),
                [](char left, char right) { return std::tolower(static_cast<unsigned char>(left)) == right; });
    }

    // The end of a quoted run starting at `start` (on the opening quote); a doubled quote stands for itself.
    std::size_t quoted_end(std::string_view source, std::size_t start, char quote)
    {
        auto position = start + 1;
        while (position < source.size()) {
            if (source[position] != quote) {
                ++position;
                continue;
            }
            // In 'it''s' the pair in the middle is stepped over as one, and the run ends after the
            // last quote.
            if (position + 1 < source.size() && source[position + 1] == quote) {
                position += 2;
                continue;
            }
            return position + 1;
        }
        // An unclosed quote runs to the end of the source.
        return source.size();
    }

    std::size_t comment_end(std::string_view source, std::size_t start)
    {
        if (source[start + 1] == '-') {
            auto const line_end = source.find('\n', start);
            return line_end == std::string_view::npos ? source.size() : line_end + 1;
        }
        auto const close = source.find("*/", start + 2);
        return close == std::string_view::npos ? source.size() : close + 2;
    }

    class Scanner {
    public:
        // Names are compared with case, so "Sales" and "sales" are both kept.
        void add(std::string name, bool after_table_keyword)
        {
            if (name.empty() || (name == "input" && !after_table_keyword))
                return;
            if (std::find(m_names.begin(), m_names.end(), name) == m_names.end())
                m_names.push_back(std::move(name));
        }

        std::vector<std::string> release() { return std::move(m_names); }

    private:
        std::vector<std::string> m_names;
    };

} // namespace

std::vector<std::string> sql_name_candidates(std::string_view source)
{
    Scanner scanner;
    // Whether the last token was FROM or JOIN.
    bool after_table_keyword = false;
    std::size_t position = 0;
    while (position < source.size()) {
        char const character = source[position];
        if (character == '\'') {
            position = quoted_end(source, position, '\'');
            after_table_keyword = false;
            continue;
        }
        if ((character == '-' || character == '/') && position + 1 < source.size()
            && source[position + 1] == (character == '-' ? '-' : '*')) {
            position = comment_end(source, position);
            continue;
        }
        if (character == '"') {
            auto const end = quoted_end(source, position, '"');
            std::string name;
            // Of a doubled quote the first is kept and the second skipped: "a""b" yields a"b.
            for (auto index = position + 1; index + 1 < end; ++index) {
                name.push_back(source[index]);
                if (source[index] == '"')
                    ++index;
            }
            scanner.add(std::move(name), after_table_keyword);
            position = end;
            after_table_keyword = false;
            continue;
        }
        if (is_name_character(character)) {
            auto end = position;
            // A dotted name (`data.csv`, `data.sales`) is one candidate, as the context holds it.
            while (end < source.size()
                && (is_name_character(source[end])
                    || (source[end] == '.' && end + 1 < source.size() && is_name_character(source[end + 1]))))
                ++end;
            // A dot joins only when a name character follows it, so "t.*" gives "t".
            auto const word = source.substr(position, end - position);
            scanner.add(std::string(word), after_table_keyword);
            after_table_keyword = equals_ignoring_case(word, "from") || equals_ignoring_case(word, "join");
            position = end;
            continue;
        }
        // White space keeps the flag, while other characters such as "(" clear it.
        if (std::isspace(static_cast<unsigned char>(character)) == 0)
            after_table_keyword = false;
        ++position;
    }
    return scanner.release();
}

} // namespace vela_notebook::sql
