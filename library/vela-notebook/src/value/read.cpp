/*
 * Converts JSON, TOML and CSV input into the notebook's own value type. JSON and TOML trees are
 * walked recursively, with each node mapped by its kind, while CSV is first split into rows of raw
 * text and then typed field by field. Text that does not parse as JSON, an unclosed CSV quote and
 * a CSV row of the wrong width come back as errors. Numbers that do not fit are not errors: they
 * turn into a double, null or plain text, depending on the format.
 */
#include "vela_notebook/value/read.hpp"

#include <vela_notebook/toml/value.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vela_notebook::value {

namespace {

    bool is_digits(std::string_view text)
    {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // A JSON number text (already validated by the parser) as an integer or a float.
    Value number_value(std::string_view text)
    {
        // A point or exponent makes the number a float even when it is whole, so 1.0 and 1e2 are
        // floats. An integer too large for 64 bits, such as 9223372036854775808, drops through to
        // the double below.
        if (text.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t integer = 0;
            auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
            if (error == std::errc() && end == text.data() + text.size())
                return Value(integer);
        }
        double number = 0;
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large has no double and reads as null.
            bool const negative_exponent
                = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
            // from_chars reports the same error for both directions, so the exponent's sign tells
            // them apart: 1e-400 gives 0.0, -1e-400 gives -0.0 and 1e400 gives null.
            if (negative_exponent)
                return Value(text.starts_with('-') ? -0.0 : 0.0);
            return Value();
        }
        if (error != std::errc() || !std::isfinite(number))
            return Value();
        return Value(number);
    }

    std::string lower_ascii(std::string_view text)
    {
        std::string lowered(text);
        for (auto& character : lowered) {
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
        }
        return lowered;
    }

    // The sign is taken off first because from_chars rejects a leading "+", and it is put back at
    // the end. An empty result means the field is not a number and stays text.
    std::optional<double> float_of_csv_field(std::string_view field)
    {
        std::string_view unsigned_part = field;
        bool negative = false;
        if (unsigned_part.starts_with('+') || unsigned_part.starts_with('-')) {
            negative = unsigned_part.front() == '-';
            unsigned_part.remove_prefix(1);
        }
        auto const word = lower_ascii(unsigned_part);
        if (word == "inf" || word == "infinity")
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        if (word == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        // Decimal digits with an optional point and exponent, nothing else: from_chars alone would also take
        // hexadecimal-looking forms.
        if (unsigned_part.empty() || unsigned_part.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
            return std::nullopt;
        double number = 0;
        auto const [end, error] = std::from_chars(
            unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), number, std::chars_format::general);
        // The whole field must be used up: "1.2.3" passes the character check, but parsing stops
        // after "1.2", so it stays text.
        if (end != unsigned_part.data() + unsigned_part.size())
            return std::nullopt;
        // Unlike a JSON number, a CSV field such as 1e400 keeps its text instead of becoming null.
        if (error == std::errc::result_out_of_range)
            return std::nullopt;
        if (error != std::errc())
            return std::nullopt;
        return negative ? -number : number;
    }

    // Holds field texts with their quotes already resolved. Whether a field was quoted is not
    // kept, so a quoted 12 still becomes an integer.
    struct CsvRow {
        std::vector<std::string> fields;
    };

} // namespace

Value value_from_json(tarn_core::json::Value const& json)
{
    switch (json.kind()) {
    case tarn_core::json::Kind::Null:
        return Value();
    case tarn_core::json::Kind::Boolean:
        return Value(json.as_bool());
    case tarn_core::json::Kind::Number:
        // Passing the number's text rather than a double keeps large integers such as
        // 9007199254740993 exact.
        return number_value(json.as_number().text());
    case tarn_core::json::Kind::String:
        return Value(json.as_string());
    case tarn_core::json::Kind::Array: {
        List list;
        list.reserve(json.as_array().size());
        for (auto const& item : json.as_array())
            list.push_back(value_from_json(item));
        return Value(std::move(list));
    }
    case tarn_core::json::Kind::Map: {
        Dict::Entries entries;
        entries.reserve(json.as_map().size());
        for (auto const& entry : json.as_map())
            entries.push_back(DictEntry { entry.key, value_from_json(entry.value) });
        return Value(Dict(std::move(entries)));
    }
    }
    tarn_core::unreachable();
}

Result<Value> value_from_json_text(std::string_view text)
{
    auto parsed = tarn_core::json::parse(text);
    if (parsed.is_error())
        return error::from_core_error(parsed.error());
    return value_from_json(parsed.value());
}

// Taking the item by value lets strings and keys be moved out instead of copied. Each dereference
// below relies on the kind just matched.
Value value_from_toml(toml::Value item)
{
    switch (item.kind()) {
    case toml::Kind::String:
        return Value(std::move(*item.if_string()));
    case toml::Kind::Integer:
        return Value(*item.if_integer());
    case toml::Kind::Float:
        return Value(*item.if_float());
    case toml::Kind::Boolean:
        return Value(*item.if_bool());
    case toml::Kind::DateTime:
        return Value(std::move(item.if_date_time()->text));
    case toml::Kind::Array: {
        List list;
        list.reserve(item.if_array()->size());
        for (auto& element : *item.if_array())
            list.push_back(value_from_toml(std::move(element)));
        return Value(std::move(list));
    }
    case toml::Kind::Table: {
        Dict::Entries entries;
        entries.reserve(item.if_table()->size());
        for (auto& entry : *item.if_table())
            entries.push_back(DictEntry { std::move(entry.key), value_from_toml(std::move(entry.value)) });
        return Value(Dict(std::move(entries)));
    }
    }
    tarn_core::unreachable();
}

// Tries boolean, integer and float in that order and falls back to text. Only the exact lowercase
// words are booleans, "007" becomes 7, and an empty field stays an empty string.
Value value_from_csv_field(std::string_view field)
{
    if (field == "true")
        return Value(true);
    if (field == "false")
        return Value(false);
    std::string_view digits = field;
    bool const signed_text = digits.starts_with('+') || digits.starts_with('-');
    if (signed_text)
        digits.remove_prefix(1);
    if (is_digits(digits)) {
        // from_chars takes no leading "+".
        std::string_view const number = field.starts_with('+') ? field.substr(1) : field;
        std::int64_t integer = 0;
        auto const [end, error] = std::from_chars(number.data(), number.data() + number.size(), integer);
        if (error == std::errc() && end == number.data() + number.size())
            return Value(integer);
        // Catches integers just above the signed range, such as 9223372036854775808. A negative
        // text fails here, since unsigned parsing takes no minus sign, and goes on to the float
        // reader.
        std::uint64_t large = 0;
        auto const [large_end, large_error] = std::from_chars(number.data(), number.data() + number.size(), large);
        if (large_error == std::errc() && large_end == number.data() + number.size())
            return Value(static_cast<double>(large));
        // Beyond both 64-bit ranges the digits still name a number: its nearest double.
    }
    if (auto const number = float_of_csv_field(field))
        return Value(*number);
    return Value(field);
}

// Reads the text one character at a time into rows, then uses the first row as the keys for the
// rest. Header names stay text, while the other fields are typed by value_from_csv_field.
Result<List> read_csv_records(std::string_view text, char delimiter, CsvQuoting quoting)
{
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    bool in_quotes = false;
    bool row_started = false;
    auto const end_field = [&] {
        row.fields.push_back(std::move(field));
        // A moved-from string has unspecified contents, so it is cleared before the next field is
        // collected.
        field.clear();
    };
    auto const end_row = [&] {
        end_field();
        rows.push_back(std::move(row));
        row = CsvRow {};
        row_started = false;
    };
    for (std::size_t index = 0; index < text.size(); ++index) {
        char const character = text[index];
        if (in_quotes) {
            if (character != '"') {
                field.push_back(character);
                continue;
            }
            // A doubled quote inside quotes stands for one quote character, and the extra step
            // skips its second half. Any other quote ends the quoted part.
            if (index + 1 < text.size() && text[index + 1] == '"') {
                field.push_back('"');
                ++index;
                continue;
            }
            in_quotes = false;
            continue;
        }
        if (character == '"' && quoting == CsvQuoting::On) {
            in_quotes = true;
            // Marks the row as begun even if the quotes hold nothing, so a line with just ""
            // counts as a row with one empty field.
            row_started = true;
            continue;
        }
        if (character == delimiter) {
            end_field();
            row_started = true;
            continue;
        }
        // Drops the carriage return of a CRLF line end; one standing elsewhere is kept as data, as
        // are line breaks inside quotes.
        if (character == '\r' && index + 1 < text.size() && text[index + 1] == '\n')
            continue;
        if (character == '\n') {
            // Blank lines are skipped. Otherwise each would become a row with one empty field and
            // could fail the width check below.
            if (row_started || !field.empty() || !row.fields.empty())
                end_row();
            continue;
        }
        field.push_back(character);
        row_started = true;
    }
    if (in_quotes)
        return error::Error("CSV error: unterminated quoted field");
    // Stores a last row that has no line break after it.
    if (row_started || !field.empty() || !row.fields.empty())
        end_row();
    // Must come before the header is read: front() needs a row, and rows.size() - 1 would wrap
    // around at zero.
    if (rows.empty())
        return List {};
    auto const& header = rows.front().fields;
    List records;
    records.reserve(rows.size() - 1);
    for (std::size_t index = 1; index < rows.size(); ++index) {
        auto const& fields = rows[index].fields;
        // The number in the message counts the header as record 1 and leaves out skipped blank
        // lines, so the first data row is record 2.
        if (fields.size() != header.size()) {
            return error::Error("CSV error: record " + std::to_string(index + 1) + " has "
                + std::to_string(fields.size()) + " fields, but the header has " + std::to_string(header.size()));
        }
        Dict::Entries entries;
        entries.reserve(fields.size());
        for (std::size_t column = 0; column < fields.size(); ++column)
            entries.push_back(DictEntry { header[column], value_from_csv_field(fields[column]) });
        records.emplace_back(Dict(std::move(entries)));
    }
    return records;
}

} // namespace vela_notebook::value
