/*
 * Turns an SQL statement into text for the log, replacing values that belong to secret names with
 * a fixed mask and limiting the length. The statement is first split into tokens that hold byte
 * offsets, not copies of the text. Three passes then read those tokens, for comparisons, for
 * INSERT or REPLACE rows and for JSON in string literals, and append byte spans to one shared list
 * of replacements. The passes leave the statement unchanged and may report overlapping spans, so
 * the list is sorted before the output is assembled from left to right. The length limit is
 * applied last, to the masked text.
 */
#include <tarn_orm/executor/statement_log.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tarn_orm::executor {

namespace {

    constexpr std::string_view mask = "******";
    constexpr std::string_view cut_marker = "...";
    // Entries must be lower case, because the comparison lowers only the name found in the
    // statement. The whole name has to match: `Password` does, `password_hash` does not.
    constexpr std::array<std::string_view, 5> secret_names
        = { "password", "token", "secret_key", "secret_access_key", "access_key_secret" };

    // Handles ASCII letters without consulting the locale, so bytes of a multi-byte character pass
    // through unchanged.
    char lower(char character)
    {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    }

    bool is_secret_name(std::string_view name)
    {
        return std::any_of(secret_names.begin(), secret_names.end(), [&](std::string_view secret) {
            return secret.size() == name.size()
                && std::equal(name.begin(), name.end(), secret.begin(), [](char a, char b) { return lower(a) == b; });
        });
    }

    bool is_word_start(char character)
    {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || character == '_';
    }

    // Digits count as word parts, so a number such as `42` becomes a Word token and can be masked
    // like other values.
    bool is_word_part(char character)
    {
        return is_word_start(character) || (character >= '0' && character <= '9') || character == '$';
    }

    enum class TokenKind : std::uint8_t {
        Word,
        Identifier, // `...`, "..." or [...]
        String, // '...'
        Punctuation,
    };

    // A half-open byte range into the statement, which has meaning only together with the same
    // `sql` view.
    struct Token {
        TokenKind kind;
        std::size_t begin;
        std::size_t end;
    };

    // The end of a quoted run that starts at `begin` with `quote` and escapes the quote by doubling it.
    std::size_t quoted_end(std::string_view sql, std::size_t begin, char quote)
    {
        std::size_t position = begin + 1;
        while (position < sql.size()) {
            if (sql[position] == quote) {
                // For `'it''s'` the quotes at offsets 3 and 4 are stepped over as a pair, and the
                // quote at offset 6 ends the run, giving 7.
                if (position + 1 < sql.size() && sql[position + 1] == quote) {
                    position += 2;
                    continue;
                }
                return position + 1;
            }
            ++position;
        }
        // An unclosed run takes the rest of the statement, so the tokenizer still moves forward
        // and ends.
        return sql.size();
    }

    std::vector<Token> tokenize(std::string_view sql)
    {
        std::vector<Token> tokens;
        std::size_t position = 0;
        while (position < sql.size()) {
            char const character = sql[position];
            if (character == ' ' || character == '\t' || character == '\n' || character == '\r') {
                ++position;
                continue;
            }
            std::size_t end = position + 1;
            TokenKind kind = TokenKind::Punctuation;
            if (character == '\'') {
                kind = TokenKind::String;
                end = quoted_end(sql, position, '\'');
            } else if (character == '`' || character == '"') {
                kind = TokenKind::Identifier;
                end = quoted_end(sql, position, character);
            } else if (character == '[') {
                kind = TokenKind::Identifier;
                // Without a `]`, `find` gives npos and the minimum turns it into the last index,
                // so the token ends at `sql.size()`. The subtraction cannot wrap, because the loop
                // body runs only on non-empty text.
                end = std::min(sql.find(']', position), sql.size() - 1) + 1;
            } else if (is_word_part(character)) {
                kind = TokenKind::Word;
                // Dots are kept inside a word, so `u.password` and `1.5` are one token each.
                // Quoted parts are not joined: `"u"."password"` gives three tokens, and the last
                // one alone is the column name.
                while (end < sql.size() && (is_word_part(sql[end]) || sql[end] == '.'))
                    ++end;
            }
            tokens.push_back({ kind, position, end });
            position = end;
        }
        return tokens;
    }

    // The name a word or identifier token stands for, without quotes and without its qualifier.
    std::string_view name_of(std::string_view sql, Token const& token)
    {
        auto text = sql.substr(token.begin, token.end - token.begin);
        // A quote that opens at the very end of the statement is a token of one byte; the size
        // check keeps `size() - 2` from wrapping for it.
        if (token.kind == TokenKind::Identifier && text.size() >= 2)
            text = text.substr(1, text.size() - 2);
        // Cuts at the last dot, so `main.users.token` gives `token`. A dot inside a quoted
        // identifier belongs to the name and stays.
        if (auto const dot = text.rfind('.'); dot != std::string_view::npos && token.kind == TokenKind::Word)
            text = text.substr(dot + 1);
        return text;
    }

    bool is_name(Token const& token)
    {
        return token.kind == TokenKind::Word || token.kind == TokenKind::Identifier;
    }

    bool is_punctuation(std::string_view sql, Token const& token, char character)
    {
        return token.kind == TokenKind::Punctuation && sql[token.begin] == character;
    }

    // `keyword` must be given in lower case. A quoted `"values"` is an Identifier token and
    // therefore does not match.
    bool is_keyword(std::string_view sql, Token const& token, std::string_view keyword)
    {
        if (token.kind != TokenKind::Word || token.end - token.begin != keyword.size())
            return false;
        for (std::size_t index = 0; index < keyword.size(); ++index) {
            if (lower(sql[token.begin + index]) != keyword[index])
                return false;
        }
        return true;
    }

    // The offsets refer to the original statement, not to the masked output, so the passes can add
    // entries in any order without adjusting earlier ones.
    struct Replacement {
        std::size_t begin;
        std::size_t end;
        std::string text;
    };

    // Masks one value: the inside of a string literal, or the whole span of anything else.
    void mask_value(Token const& first, Token const& last, std::vector<Replacement>& replacements)
    {
        // Compares addresses, not contents: a value of one token must be passed as the same vector
        // element twice, and copies would miss this branch. Keeping the quotes turns `'abc'` into
        // `'******'`.
        if (&first == &last && first.kind == TokenKind::String && first.end - first.begin >= 2) {
            replacements.push_back({ first.begin + 1, first.end - 1, std::string(mask) });
            return;
        }
        // A value of several tokens is replaced from its first byte to its last, so `hex('ab')`
        // becomes `******` without quotes or parentheses.
        replacements.push_back({ first.begin, last.end, std::string(mask) });
    }

    // `name = value` (also `name == value`, `name <> value`): the value token after the operator is masked.
    void mask_comparisons(
        std::string_view sql, std::vector<Token> const& tokens, std::vector<Replacement>& replacements)
    {
        // A match needs a name, an operator and a value, so the last two tokens cannot start one.
        for (std::size_t index = 0; index + 2 < tokens.size(); ++index) {
            if (!is_name(tokens[index]) || !is_secret_name(name_of(sql, tokens[index])))
                continue;
            // Operators of two characters arrive as two tokens, so the whole run is skipped. For
            // `token <> 'x'` with the name at index 0, `value` moves from 1 to 3.
            std::size_t value = index + 1;
            while (value < tokens.size() && tokens[value].kind == TokenKind::Punctuation
                && (sql[tokens[value].begin] == '=' || sql[tokens[value].begin] == '<'
                    || sql[tokens[value].begin] == '>' || sql[tokens[value].begin] == '!'))
                ++value;
            // There is nothing to mask when no operator follows the name, when the statement ends
            // after the operator, or when punctuation follows it, as with the placeholder in
            // `password = ?`.
            if (value == index + 1 || value >= tokens.size() || tokens[value].kind == TokenKind::Punctuation)
                continue;
            mask_value(tokens[value], tokens[value], replacements);
        }
    }

    // Splits the parenthesised list that opens at `open` into its top-level elements; returns the index after ")".
    std::size_t split_list(std::string_view sql, std::vector<Token> const& tokens, std::size_t open,
        std::vector<std::pair<std::size_t, std::size_t>>& elements)
    {
        // Elements are pairs of token indexes, both inclusive. For `(a, f(b, c))` opened at 0, the
        // comma at 6 is at depth 2 and ignored, so the elements are (1, 1) and (3, 8) and the
        // result is 10.
        int depth = 0;
        std::size_t element_begin = open + 1;
        for (std::size_t index = open; index < tokens.size(); ++index) {
            if (is_punctuation(sql, tokens[index], '(')) {
                depth += 1;
                continue;
            }
            bool const closes = is_punctuation(sql, tokens[index], ')');
            if (closes)
                depth -= 1;
            if ((closes && depth == 0) || (depth == 1 && is_punctuation(sql, tokens[index], ','))) {
                // An empty list `()` adds no element, and `index - 1` never falls before the
                // element's first token.
                if (index > element_begin)
                    elements.emplace_back(element_begin, index - 1);
                element_begin = index + 1;
                if (closes)
                    return index + 1;
            }
        }
        // Without a closing parenthesis the elements finished so far are kept, and the returned
        // index lies past the last token, which ends the caller's loop over rows.
        return tokens.size();
    }

    // INSERT ... (columns) VALUES (row), (row): the values at the places of secret columns are masked.
    void mask_insert_values(
        std::string_view sql, std::vector<Token> const& tokens, std::vector<Replacement>& replacements)
    {
        for (std::size_t start = 0; start < tokens.size(); ++start) {
            if (!is_keyword(sql, tokens[start], "insert") && !is_keyword(sql, tokens[start], "replace"))
                continue;
            std::size_t open = start;
            // Reaching `values` before a parenthesis means there is no column list, so the places
            // of secret columns cannot be told and this pass moves on.
            while (open < tokens.size() && !is_punctuation(sql, tokens[open], '(')
                && !is_keyword(sql, tokens[open], "values"))
                ++open;
            if (open >= tokens.size() || !is_punctuation(sql, tokens[open], '('))
                continue;
            std::vector<std::pair<std::size_t, std::size_t>> columns;
            std::size_t next = split_list(sql, tokens, open, columns);
            std::vector<bool> secret;
            // Holds one flag per column, in column order: `(name, password)` gives false, true, so
            // the second value of each following row is masked.
            for (auto const& [first, last] : columns)
                secret.push_back(
                    first == last && is_name(tokens[first]) && is_secret_name(name_of(sql, tokens[first])));
            if (std::find(secret.begin(), secret.end(), true) == secret.end())
                continue;
            if (next >= tokens.size() || !is_keyword(sql, tokens[next], "values"))
                continue;
            next += 1;
            while (next < tokens.size() && is_punctuation(sql, tokens[next], '(')) {
                std::vector<std::pair<std::size_t, std::size_t>> values;
                next = split_list(sql, tokens, next, values);
                // A row may have more or fewer values than there are columns, so only places that
                // exist in both are read. The kind of token is not checked here, which means a `?`
                // is replaced too.
                for (std::size_t place = 0; place < values.size() && place < secret.size(); ++place) {
                    if (secret[place])
                        mask_value(tokens[values[place].first], tokens[values[place].second], replacements);
                }
                if (next < tokens.size() && is_punctuation(sql, tokens[next], ','))
                    next += 1;
            }
        }
    }

    // JSON inside a string literal: `"name": value` pairs whose name is secret get their value masked.
    void mask_json_in_literal(std::string_view sql, Token const& literal, std::vector<Replacement>& replacements)
    {
        std::size_t position = literal.begin + 1;
        // For a closed literal the range stops before its closing quote, which keeps the scan from
        // running on into the SQL behind it.
        std::size_t const end = literal.end > literal.begin + 1 ? literal.end - 1 : literal.end;
        while (position < end) {
            auto const open = sql.find('"', position);
            if (open == std::string_view::npos || open >= end)
                return;
            auto close = open + 1;
            // A backslash takes the next byte with it, so an escaped quote does not end the name.
            // The step of two can jump past `end`, hence the `>=` check after the loop.
            while (close < end && sql[close] != '"')
                close += sql[close] == '\\' ? 2 : 1;
            if (close >= end)
                return;
            auto const name = sql.substr(open + 1, close - open - 1);
            // The scan goes on behind this string whether or not it was a name. A string that is a
            // value has no colon after it, so the next round simply passes over it.
            position = close + 1;
            auto colon = position;
            while (colon < end && sql[colon] == ' ')
                ++colon;
            if (colon >= end || sql[colon] != ':' || !is_secret_name(name))
                continue;
            auto value = colon + 1;
            while (value < end && sql[value] == ' ')
                ++value;
            if (value >= end)
                return;
            if (sql[value] == '"') {
                auto value_end = value + 1;
                while (value_end < end && sql[value_end] != '"')
                    value_end += sql[value_end] == '\\' ? 2 : 1;
                // The quotes stay, so `{"token":"abc"}` becomes `{"token":"******"}`. The minimum
                // keeps the span inside the literal when the value has no closing quote or its
                // last escape steps past `end`.
                replacements.push_back({ value + 1, std::min(value_end, end), std::string(mask) });
                position = value_end + 1;
                continue;
            }
            auto value_end = value;
            // A value without quotes runs to the next separator: in `{"token": 12, "id": 3}` the
            // span covers `12`.
            while (value_end < end && sql[value_end] != ',' && sql[value_end] != '}' && sql[value_end] != ']')
                ++value_end;
            replacements.push_back({ value, value_end, std::string(mask) });
            position = value_end;
        }
    }

    void cap(std::string& text)
    {
        if (text.size() <= max_logged_statement_bytes)
            return;
        // Room for the marker is taken off first, so the result never exceeds the limit. The limit
        // must be at least as large as the marker, or this unsigned subtraction would wrap.
        std::size_t keep = max_logged_statement_bytes - cut_marker.size();
        // Never cut inside a UTF-8 sequence: step back over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
            --keep;
        text.resize(keep);
        text.append(cut_marker);
    }

} // namespace

std::string loggable_statement(std::string_view sql)
{
    auto const tokens = tokenize(sql);
    std::vector<Replacement> replacements;
    mask_comparisons(sql, tokens, replacements);
    mask_insert_values(sql, tokens, replacements);
    for (auto const& token : tokens) {
        if (token.kind == TokenKind::String)
            mask_json_in_literal(sql, token, replacements);
    }
    // The assembly below walks the statement once from left to right, while the passes append
    // their spans in separate runs, so the order has to be restored here.
    std::sort(replacements.begin(), replacements.end(),
        [](Replacement const& left, Replacement const& right) { return left.begin < right.begin; });

    std::string text;
    text.reserve(std::min(sql.size(), max_logged_statement_bytes + 64));
    std::size_t copied = 0;
    for (auto const& replacement : replacements) {
        // In `password = '{"token":"x"}'` the comparison reports the whole inside of the literal
        // and the JSON pass reports `x` within it. The outer span starts first and wins; copying
        // for the inner one would make the subtraction below wrap.
        if (replacement.begin < copied)
            continue; // overlaps a span masked already
        text.append(sql.substr(copied, replacement.begin - copied));
        text.append(replacement.text);
        copied = replacement.end;
        // Anything further would be cut off by the cap, so the rest of a long statement need not
        // be copied.
        if (text.size() > max_logged_statement_bytes)
            break;
    }
    // Copies at most one byte more than the limit allows. That extra byte is what tells `cap` that
    // text was left out, so it adds the marker; stopping exactly at the limit would make a
    // shortened statement look complete.
    if (text.size() <= max_logged_statement_bytes && copied < sql.size())
        text.append(
            sql.substr(copied, max_logged_statement_bytes + 1 - std::min(text.size(), max_logged_statement_bytes + 1)));
    cap(text);
    return text;
}

} // namespace tarn_orm::executor
