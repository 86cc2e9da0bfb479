/*
 * Replaces secret values in free text and SQL with a fixed mask. secret_values runs two scans over
 * the original text, one for `name = value` forms and one for the rows of INSERT and REPLACE
 * statements; both only collect byte spans, which are then sorted and replaced in a single pass,
 * so positions stay valid throughout. Built-in secret names match at the end of an identifier,
 * extra names only as the whole of it. loggable_statement adds a length limit after the masking.
 */
#include <tarn_core/mask.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::mask {

namespace {

    // Longest first, so that `secret_access_key` is not read as a shorter name that it ends with.
    constexpr std::array<std::string_view, 5> secret_key_names {
        "secret_access_key",
        "access_key_secret",
        "secret_key",
        "password",
        "token",
    };

    constexpr std::string_view cut_marker = "\xE2\x80\xA6"; // …

    constexpr auto npos = std::string_view::npos;

    // A run of the text whose content is replaced by the mask.
    struct Span {
        // Byte offsets into the scanned text, with `end` exclusive. Spans queued for masking are
        // not empty, while list elements may be.
        std::size_t begin;
        std::size_t end;
    };

    // Does not depend on the locale, unlike tolower, and is also defined for negative char values.
    char ascii_lower(char character)
    {
        if (character >= 'A' && character <= 'Z')
            return static_cast<char>(character - 'A' + 'a');
        return character;
    }

    // ASCII only: `-`, `.` and bytes of other scripts end an identifier, so `access-token` is seen
    // as `access` and `token`.
    bool is_identifier_character(char character)
    {
        auto const lower = ascii_lower(character);
        return (lower >= 'a' && lower <= 'z') || (character >= '0' && character <= '9') || character == '_';
    }

    bool is_blank(char character)
    {
        return character == ' ' || character == '\t';
    }

    bool is_space(char character)
    {
        return is_blank(character) || character == '\r' || character == '\n';
    }

    // Where an unquoted value stops: `token=abc&x=1` and `(token=abc)` both give `abc`.
    bool ends_bare_value(char character)
    {
        switch (character) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ',':
        case ';':
        case ')':
        case '&':
        case '}':
        case ']':
        case '"':
        case '\'':
            return true;
        default:
            return false;
        }
    }

    bool equals_ignoring_case(std::string_view left, std::string_view right)
    {
        return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
            return ascii_lower(a) == ascii_lower(b);
        });
    }

    // `position` must not exceed the size of the text, or the unsigned difference wraps round.
    bool starts_with_ignoring_case(std::string_view text, std::size_t position, std::string_view name)
    {
        return text.size() - position >= name.size() && equals_ignoring_case(text.substr(position, name.size()), name);
    }

    bool ends_identifier_at(std::string_view text, std::size_t end)
    {
        return end >= text.size() || !is_identifier_character(text[end]);
    }

    // The length of the secret key name that starts at `position`, or 0. The name must not go on as a longer
    // identifier (`tokens`, `token_count` are not secrets); an extra name must not be the end of a longer one either.
    std::size_t secret_name_length_at(
        std::string_view text, std::size_t position, std::span<std::string const> extra_names)
    {
        // Extra names are tried first because the loop below answers 0 for an identifier that runs
        // on past its match: the extra name `token_count` is found before `token` can rule it out.
        if (position == 0 || !is_identifier_character(text[position - 1])) {
            for (auto const& name : extra_names) {
                if (!name.empty() && starts_with_ignoring_case(text, position, name)
                    && ends_identifier_at(text, position + name.size()))
                    return name.size();
            }
        }
        // The character before is not checked, so `db_password` matches at `password`, which the
        // scan reaches by stepping one byte at a time.
        for (auto const name : secret_key_names) {
            if (starts_with_ignoring_case(text, position, name))
                return ends_identifier_at(text, position + name.size()) ? name.size() : 0;
        }
        return 0;
    }

    // Where the value begins after a key name that ends at `position`: past an optional closing quote, blanks, the
    // separator and blanks. `npos` when no separator follows.
    std::size_t value_start_after(std::string_view text, std::size_t position)
    {
        // This quote closes the name, as in `"token": 1`.
        if (position < text.size() && (text[position] == '"' || text[position] == '\'' || text[position] == '`'))
            ++position;
        while (position < text.size() && is_blank(text[position]))
            ++position;
        if (position >= text.size())
            return npos;
        auto const next = position + 1 < text.size() ? text[position + 1] : '\0';
        if (text[position] == ':') {
            position += 1;
        } else if (text[position] == '=') {
            // `==`, `!=` and `<>` are taken whole; otherwise their second character would be read
            // as part of the value.
            position += next == '=' ? 2 : 1;
        } else if ((text[position] == '!' && next == '=') || (text[position] == '<' && next == '>')) {
            position += 2;
        } else {
            return npos;
        }
        // Blanks exclude line breaks, so a value has to start on the line of its separator. The
        // result may equal the size of the text, which the caller checks.
        while (position < text.size() && is_blank(text[position]))
            ++position;
        return position;
    }

    // The end (exclusive) of the quoted content that begins at `position`, just after the opening quote; the end of the
    // text when the quote is never closed, so that an unterminated value is hidden whole.
    std::size_t quoted_content_end(std::string_view text, std::size_t position, char quote)
    {
        while (position < text.size()) {
            auto const character = text[position];
            // A backslash escapes only inside double quotes, as in JSON; inside single quotes a
            // doubled quote does, as in SQL. The step of 2 may pass the end of the text, and then
            // the loop stops and the size is returned.
            if (quote == '"' && character == '\\') {
                position += 2;
                continue;
            }
            if (character == quote) {
                if (quote == '\'' && position + 1 < text.size() && text[position + 1] == '\'') {
                    position += 2;
                    continue;
                }
                return position;
            }
            ++position;
        }
        return text.size();
    }

    // `name = value`, `"name": value`, `name=value&`: the spans of the values of secret names.
    void mask_key_values(std::string_view text, std::span<std::string const> extra_names, std::vector<Span>& spans)
    {
        std::size_t position = 0;
        while (position < text.size()) {
            auto const name_length = secret_name_length_at(text, position, extra_names);
            if (name_length == 0) {
                ++position;
                continue;
            }
            auto const value_start = value_start_after(text, position + name_length);
            // A name with no separator or value after it, as in `token expired`, is passed over.
            if (value_start == npos || value_start >= text.size()) {
                position += name_length;
                continue;
            }
            std::size_t content_start = value_start;
            std::size_t content_end = value_start;
            // Where scanning goes on: after the value and its closing quote, if any, so names
            // inside a quoted value are not looked at.
            std::size_t resume = value_start;
            auto const opening = text[value_start];
            if (opening == '\'' || opening == '"') {
                content_start = value_start + 1;
                content_end = quoted_content_end(text, content_start, opening);
                resume = content_end < text.size() ? content_end + 1 : content_end;
            } else {
                while (content_end < text.size() && !ends_bare_value(text[content_end]))
                    ++content_end;
                resume = content_end;
            }
            // An empty value gets no mask, so `token=""` stays as written. For `token=abc&x=1` the
            // span is {6, 9}.
            if (content_end > content_start)
                spans.push_back({ content_start, content_end });
            position = std::max(resume, position + name_length);
        }
    }

    // SQL lexing for INSERT rows. Quoted runs: '...', "..." and `...` (a doubled quote inside stands for one) and
    // [...]; each ends at the end of the text when it never closes.
    bool opens_quoted_run(char character)
    {
        return character == '\'' || character == '"' || character == '`' || character == '[';
    }

    // `position` is on the opening quote, and the result is one past the closing one. In `'it''s'`
    // the pair at 3 and 4 is skipped and the quote at 6 closes, giving 7. Unlike in
    // quoted_content_end, a backslash has no meaning here.
    std::size_t quoted_run_end(std::string_view text, std::size_t position)
    {
        auto const open = text[position];
        auto const close = open == '[' ? ']' : open;
        auto index = position + 1;
        while (index < text.size()) {
            if (text[index] == close) {
                if (open != '[' && index + 1 < text.size() && text[index + 1] == close) {
                    index += 2;
                    continue;
                }
                return index + 1;
            }
            ++index;
        }
        return text.size();
    }

    std::size_t skip_spaces(std::string_view text, std::size_t position)
    {
        while (position < text.size() && is_space(text[position]))
            ++position;
        return position;
    }

    // Gives back `position` itself when no word starts there; is_word then compares an empty word,
    // which matches no keyword.
    std::size_t word_end(std::string_view text, std::size_t position)
    {
        while (position < text.size() && is_identifier_character(text[position]))
            ++position;
        return position;
    }

    bool is_word(std::string_view text, std::size_t begin, std::size_t end, std::string_view keyword)
    {
        return equals_ignoring_case(text.substr(begin, end - begin), keyword);
    }

    // `end` sits on a delimiter or at the end of the text, so skipping spaces from `begin` cannot
    // run past it.
    Span trimmed(std::string_view text, std::size_t begin, std::size_t end)
    {
        begin = skip_spaces(text, begin);
        while (end > begin && is_space(text[end - 1]))
            --end;
        return { begin, end };
    }

    // Splits the parenthesised list that opens at `open` into its top-level elements, trimmed. Returns the position
    // after the closing ")", or `npos` when the list never closes (its last element then runs to the end).
    std::size_t split_list(std::string_view text, std::size_t open, std::vector<Span>& elements)
    {
        // Counts nested parentheses, so `(a, f(b, c), 'x,y')` gives three elements: `a`, `f(b, c)`
        // and `'x,y'`. An empty `()` gives one empty element.
        int depth = 0;
        auto element_begin = open + 1;
        auto index = open + 1;
        while (index < text.size()) {
            auto const character = text[index];
            // Quoted runs are jumped whole, as commas and parentheses inside them do not separate.
            if (opens_quoted_run(character)) {
                index = quoted_run_end(text, index);
                continue;
            }
            if (character == '(') {
                ++depth;
            } else if (character == ')') {
                if (depth == 0) {
                    elements.push_back(trimmed(text, element_begin, index));
                    return index + 1;
                }
                --depth;
            } else if (character == ',' && depth == 0) {
                elements.push_back(trimmed(text, element_begin, index));
                element_begin = index + 1;
            }
            ++index;
        }
        elements.push_back(trimmed(text, element_begin, text.size()));
        return npos;
    }

    // The column an element of a column list names: its last dotted part without quotes.
    std::string_view column_name(std::string_view element)
    {
        // `dbo.[user.token]` gives `user.token`: the dot inside the brackets is jumped with its
        // quoted run, and the brackets are then cut off.
        std::size_t part_begin = 0;
        std::size_t index = 0;
        while (index < element.size()) {
            if (opens_quoted_run(element[index])) {
                index = quoted_run_end(element, index);
                continue;
            }
            if (element[index] == '.')
                part_begin = index + 1;
            ++index;
        }
        auto part = element.substr(part_begin);
        if (part.size() >= 2 && opens_quoted_run(part.front()))
            part = part.substr(1, part.size() - 2);
        return part;
    }

    // Accepts `?`, `?1`, `:name`, `@p1` and `$1`. A lone `?` is a placeholder; a lone `:`, `@` or
    // `$` is not.
    bool is_placeholder(std::string_view element)
    {
        if (element.empty())
            return false;
        auto const rest = element.substr(1);
        if (element.front() == '?')
            return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
        return (element.front() == ':' || element.front() == '@' || element.front() == '$') && !rest.empty()
            && std::all_of(rest.begin(), rest.end(), is_identifier_character);
    }

    // One value of a row: the inside of a lone quoted text, nothing for a placeholder, else the whole expression.
    void mask_row_value(std::string_view text, Span value, std::vector<Span>& spans)
    {
        if (value.begin >= value.end)
            return;
        auto const opening = text[value.begin];
        // The quoted text is alone if its run reaches the end of the value. In `'a' || 'b'` the
        // first run ends earlier, so the whole expression is masked.
        if ((opening == '\'' || opening == '"') && quoted_run_end(text, value.begin) >= value.end) {
            // A value cut off with the text has no closing quote, and its span runs to the end.
            // Otherwise both quotes stay visible around the mask.
            auto const closed = value.end - value.begin >= 2 && text[value.end - 1] == opening;
            auto const content_end = closed ? value.end - 1 : value.end;
            if (content_end > value.begin + 1)
                spans.push_back({ value.begin + 1, content_end });
            return;
        }
        if (is_placeholder(text.substr(value.begin, value.end - value.begin)))
            return;
        // Numbers, function calls and even NULL land here and are hidden entirely.
        spans.push_back(value);
    }

    // The statement after an INSERT or REPLACE keyword that ends at `position`: finds its column list and masks the
    // values its VALUES rows give to secret columns. Returns where scanning goes on.
    std::size_t mask_one_insert(
        std::string_view text, std::size_t position, std::span<std::string const> extra_names, std::vector<Span>& spans)
    {
        // Looks for the parenthesis that opens the column list, passing INTO and the table name.
        // Quoted names are jumped, since one like `[a(b]` may contain a parenthesis.
        while (position < text.size() && text[position] != '(') {
            auto const character = text[position];
            if (character == ';')
                return position;
            if (opens_quoted_run(character)) {
                position = quoted_run_end(text, position);
                continue;
            }
            if (!is_identifier_character(character)) {
                ++position;
                continue;
            }
            auto const end = word_end(text, position);
            // After one of these words a parenthesis opens something else, as in `INSERT INTO t
            // VALUES (1)`, where no column names tell which value is secret.
            for (auto const keyword : { "values", "select", "default", "with" }) {
                if (is_word(text, position, end, keyword))
                    return position; // no column list
            }
            position = end;
        }
        if (position >= text.size())
            return position;
        std::vector<Span> columns;
        auto const after_columns = split_list(text, position, columns);
        if (after_columns == npos)
            return text.size();
        // Parallel to `columns`; the same index later picks the value in each row.
        std::vector<bool> secret;
        secret.reserve(columns.size());
        for (auto const column : columns)
            secret.push_back(
                is_secret_name(column_name(text.substr(column.begin, column.end - column.begin)), extra_names));
        auto row = skip_spaces(text, after_columns);
        auto const keyword_end = word_end(text, row);
        // `REPLACE(a, 'x', 'y')` used as a function also gets this far, but no VALUES follows its
        // list, so nothing is masked. Returning after_columns lets the outer scan go on with what
        // follows, such as a SELECT.
        if (std::find(secret.begin(), secret.end(), true) == secret.end() || !is_word(text, row, keyword_end, "values"))
            return after_columns;
        row = skip_spaces(text, keyword_end);
        // For `(name, password) VALUES ('ann', 'pw'), ('bob', ?)`, `secret` is {false, true}: `pw`
        // is masked in the first row, and the placeholder in the second is left.
        while (row < text.size() && text[row] == '(') {
            std::vector<Span> values;
            auto const row_end = split_list(text, row, values);
            // Both bounds are needed, as a row may have more or fewer values than there are
            // columns.
            for (std::size_t place = 0; place < values.size() && place < secret.size(); ++place) {
                if (secret[place])
                    mask_row_value(text, values[place], spans);
            }
            // The values of an unclosed row have been queued for masking before this return, so a
            // truncated statement still has its last row handled.
            if (row_end == npos)
                return text.size();
            row = skip_spaces(text, row_end);
            if (row >= text.size() || text[row] != ',')
                break;
            row = skip_spaces(text, row + 1);
        }
        return row;
    }

    void mask_insert_rows(std::string_view text, std::span<std::string const> extra_names, std::vector<Span>& spans)
    {
        std::size_t position = 0;
        while (position < text.size()) {
            auto const character = text[position];
            // Quoted runs are skipped so that the word `insert` inside a string starts no
            // statement.
            if (opens_quoted_run(character)) {
                position = quoted_run_end(text, position);
                continue;
            }
            if (!is_identifier_character(character)) {
                ++position;
                continue;
            }
            auto const end = word_end(text, position);
            auto const starts_insert
                = is_word(text, position, end, "insert") || is_word(text, position, end, "replace");
            // Both branches give a position at or past the end of the word, so the loop moves
            // forward.
            position = starts_insert ? mask_one_insert(text, end, extra_names, spans) : end;
        }
    }

} // namespace

// Judges a complete name, such as a column's. Built-in names match as a suffix, so `db_password`
// is secret and `tokens` is not; an extra name has to equal the whole name. Case is ignored for
// both.
bool is_secret_name(std::string_view name, std::span<std::string const> extra_names)
{
    for (auto const& extra : extra_names) {
        if (equals_ignoring_case(name, extra))
            return true;
    }
    return std::any_of(secret_key_names.begin(), secret_key_names.end(), [&](std::string_view secret) {
        return name.size() >= secret.size() && equals_ignoring_case(name.substr(name.size() - secret.size()), secret);
    });
}

std::string secret_values(std::string_view text, std::span<std::string const> extra_names)
{
    std::vector<Span> spans;
    mask_key_values(text, extra_names, spans);
    // Both scans read the unmasked text, so their spans can overlap: in `INSERT INTO t (password)
    // VALUES ('token=abc')` the first gives `abc` and this one `token=abc`.
    mask_insert_rows(text, extra_names, spans);
    // Sorting by start lets the loop detect an overlap by comparing with copied_up_to alone:
    // `token=abc` is written first, and `abc` then falls inside it and adds no second mask.
    std::sort(spans.begin(), spans.end(), [](Span left, Span right) { return left.begin < right.begin; });

    std::string masked;
    masked.reserve(text.size());
    std::size_t copied_up_to = 0;
    for (auto const span : spans) {
        if (span.begin < copied_up_to) {
            // Inside a span masked already: the mask written there covers this one too.
            copied_up_to = std::max(copied_up_to, span.end);
            continue;
        }
        masked.append(text.substr(copied_up_to, span.begin - copied_up_to));
        // One mask per span whatever its length, so the length of the secret does not show.
        masked.append(masked_value);
        copied_up_to = span.end;
    }
    masked.append(text.substr(copied_up_to));
    return masked;
}

std::string loggable_statement(std::string_view statement, std::span<std::string const> extra_names)
{
    // Masks before measuring, so the limit applies to the text as it will be logged.
    auto masked = secret_values(statement, extra_names);
    if (masked.size() <= max_logged_statement_bytes)
        return masked;
    // Leaves room for the marker's 3 bytes, which keeps the result within the limit. The limit has
    // to be at least 3, or this unsigned subtraction wraps.
    auto cut = max_logged_statement_bytes - cut_marker.size();
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80)
        --cut;
    // The byte at `cut` now starts a character, and that character is dropped whole.
    masked.resize(cut);
    masked.append(cut_marker);
    return masked;
}

} // namespace tarn_core::mask
