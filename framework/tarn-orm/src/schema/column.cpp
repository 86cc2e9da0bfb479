/*
 * Turns a column's declared type, attributes and default into SQLite text, and judges whether a
 * type found in a live table still fits. type_group is the hub: column types, literals and date
 * handling branch on the group it gives, while text attributes in `extra` can replace the name or
 * the type. render_default_value turns a text into a literal for both the DEFAULT clauses and
 * format_value, so a change there reaches definitions and query values alike. The functions share
 * no mutable state.
 */
#include <tarn_orm/schema/column.hpp>

#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/json/write.hpp>
#include <tarn_core/text/float_text.hpp>
#include <tarn_core/unreachable.hpp>

#include <array>
#include <charconv>
#include <limits>

namespace tarn_orm::schema {

namespace {

    using tarn_core::json::Kind;
    using tarn_core::json::Value;

    // Gives a pointer into `column.extra`, valid no longer than the column. A missing attribute
    // and one of another kind both give null, so callers fall back in the same way.
    std::string const* text_attribute(Column const& column, std::string_view key)
    {
        auto const* value = column.extra.find(key);
        if (value == nullptr || !value->is_string())
            return nullptr;
        return &value->as_string();
    }

    bool is_digit(char character)
    {
        return character >= '0' && character <= '9';
    }

    char to_upper(char character)
    {
        return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
    }

    bool is_lower(char character)
    {
        return character >= 'a' && character <= 'z';
    }

    bool is_upper(char character)
    {
        return character >= 'A' && character <= 'Z';
    }

    std::string upper(std::string_view text)
    {
        std::string result(text);
        for (auto& character : result)
            character = to_upper(character);
        return result;
    }

    bool equals_ignoring_case(std::string_view left, std::string_view right)
    {
        if (left.size() != right.size())
            return false;
        for (std::size_t index = 0; index < left.size(); ++index) {
            if (to_upper(left[index]) != to_upper(right[index]))
                return false;
        }
        return true;
    }

    // An optional sign, then one or more ASCII digits, the number within the signed 64-bit range.
    bool is_integer_text(std::string_view text)
    {
        std::string_view digits = text;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty())
            return false;
        // The magnitude is gathered unsigned because that of the lowest signed value,
        // 9223372036854775808, does not fit the signed type.
        std::uint64_t value = 0;
        for (char const character : digits) {
            if (!is_digit(character))
                return false;
            auto const digit = static_cast<std::uint64_t>(character - '0');
            // Tested before the multiplication, since unsigned overflow would wrap silently: value
            // * 10 + digit fits exactly when value is at most (max - digit) / 10.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        // A negative number may reach one further than a positive one: "-9223372036854775808"
        // passes, the same digits without the sign do not.
        auto const limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
        return value <= limit;
    }

    struct NamedValue {
        std::string_view word;
        std::string_view date;
        std::string_view time;
        std::string_view date_time;
    };

    // An empty expression means the word is quoted as a text.
    constexpr std::array<NamedValue, 6> named_values { {
        { "now", "", "time('now', 'localtime')", "strftime('%Y-%m-%d %H:%M:%f000', 'now')" },
        { "today", "date('now', 'localtime')", "", "datetime('now', 'start of day')" },
        { "tomorrow", "date('now', '+1 day')", "", "datetime('now', 'start of day', '+1 day')" },
        { "yesterday", "date('now', '-1 day')", "", "datetime('now', 'start of day', '-1 day')" },
        { "epoch", "'1970-01-01'", "", "datetime(0, 'unixepoch')" },
        { "midnight", "", "'00:00:00'", "" },
    } };

    // Matches the word exactly, so "Today" is quoted as a plain text. "now" gives a call for a
    // time or date-time column, but its date expression is empty, so a date column gets the quoted
    // text 'now'.
    std::string named_value(TypeGroup group, std::string_view value)
    {
        for (auto const& named : named_values) {
            if (named.word != value)
                continue;
            std::string_view const expression = group == TypeGroup::Date ? named.date
                : group == TypeGroup::Time                               ? named.time
                                                                         : named.date_time;
            if (!expression.empty())
                return std::string(expression);
            break;
        }
        return sql::quote_string(value);
    }

    // Cuts at commas without trimming and keeps empty pieces: "a,,b" gives json_array('a','','b'),
    // and an empty text gives json_array(''). Pieces are quoted for number lists too, so "1,2"
    // gives json_array('1','2').
    std::string json_array_of_pieces(std::string_view value)
    {
        std::string text = "json_array(";
        bool first = true;
        while (true) {
            auto const comma = value.find(',');
            if (!first)
                text.push_back(',');
            first = false;
            text.append(sql::quote_string(value.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            value.remove_prefix(comma + 1);
        }
        text.push_back(')');
        return text;
    }

    // Words of an ON DELETE or ON UPDATE action: cut at "_", "-", blanks and lower-to-upper changes, joined
    // upper-cased.
    std::string upper_case_words(std::string_view action)
    {
        std::string words;
        bool word_open = false;
        char previous = '\0';
        for (char const character : action) {
            if (character == '_' || character == '-' || character == ' ') {
                word_open = false;
                previous = character;
                continue;
            }
            // Lets camel case count as words: in "setNull" the "N" follows a lower-case "t" and
            // gives "SET NULL", as "set_null" does. "SETNULL" has no such change and stays one
            // word.
            bool const boundary = is_lower(previous) && is_upper(character);
            if ((!word_open || boundary) && !words.empty())
                words.push_back(' ');
            words.push_back(to_upper(character));
            word_open = true;
            previous = character;
        }
        return words;
    }

    // SQLite takes an expression as a default only in parentheses, so a rendered call is wrapped:
    // date('now', '+1 day') becomes DEFAULT (date('now', '+1 day')), while 5 becomes DEFAULT 5.
    // The leading blank lets callers append the part directly.
    std::string default_part(Column const& column, std::string_view value)
    {
        auto const rendered = render_default_value(column, value);
        if (rendered.find('(') != std::string::npos)
            return " DEFAULT (" + rendered + ")";
        return " DEFAULT " + rendered;
    }

    // Words that must not become a DEFAULT clause. Callers test for them before rendering, because
    // render_default_value would turn one into NULL on an integer column or into a quoted text on
    // a string column.
    bool is_marker(std::string_view value)
    {
        return value == "auto_increment" || value == "auto_random";
    }

    // SQLite adds a column to a table holding rows only with a constant default: a literal, not an expression.
    bool is_constant_default(std::string_view rendered)
    {
        if (rendered.size() >= 2 && rendered.front() == '\'' && rendered.back() == '\'')
            return true;
        if (rendered == "NULL" || rendered == "TRUE" || rendered == "FALSE")
            return true;
        // The last character must be a digit or a point, so a text ending in a letter is no
        // constant even if is_float_text takes it.
        return is_integer_text(rendered)
            || (tarn_core::text::is_float_text(rendered) && !rendered.empty()
                && (is_digit(rendered.back()) || rendered.back() == '.'));
    }

} // namespace

std::string_view Column::sql_name() const
{
    if (auto const* column_name = text_attribute(*this, "column_name"))
        return *column_name;
    return name;
}

// Covers more than the date groups: a "String" column whose `format` is "date", "time" or
// "date-time" counts too. Such a column is still in group Other, so its literals stay quoted and
// "today" is not turned into a call.
bool Column::is_datetime_type() const
{
    switch (type_group(type_name)) {
    case TypeGroup::Date:
    case TypeGroup::Time:
    case TypeGroup::DateTime:
        return true;
    case TypeGroup::Integer:
    case TypeGroup::Float:
    case TypeGroup::Boolean:
    case TypeGroup::Bytes:
    case TypeGroup::List:
    case TypeGroup::Map:
    case TypeGroup::Other:
        break;
    }
    if (type_name != "String")
        return false;
    auto const* format = text_attribute(*this, "format");
    return format && (*format == "date" || *format == "time" || *format == "date-time");
}

// Compares whole spellings, so "Optional<i64>" is an Integer but "Optional<bool>" falls to Other.
// Names not listed here, "String" and "Uuid" among them, are Other too, which by default is stored
// as TEXT and quoted.
TypeGroup type_group(std::string_view type_name)
{
    constexpr std::array<std::string_view, 14> integers { "u8", "u16", "u32", "u64", "i8", "i16", "i32", "i64", "size",
        "ssize", "Optional<u32>", "Optional<i32>", "Optional<u64>", "Optional<i64>" };
    constexpr std::array<std::string_view, 6> lists { "List<String>", "List<Uuid>", "List<u64>", "List<i64>",
        "List<u32>", "List<i32>" };
    for (auto const integer : integers) {
        if (type_name == integer)
            return TypeGroup::Integer;
    }
    for (auto const list : lists) {
        if (type_name == list)
            return TypeGroup::List;
    }
    if (type_name == "f32" || type_name == "f64")
        return TypeGroup::Float;
    if (type_name == "bool")
        return TypeGroup::Boolean;
    if (type_name == "Date" || type_name == "LocalDate")
        return TypeGroup::Date;
    if (type_name == "Time" || type_name == "LocalTime")
        return TypeGroup::Time;
    if (type_name == "DateTime" || type_name == "LocalDateTime")
        return TypeGroup::DateTime;
    if (type_name == "Bytes")
        return TypeGroup::Bytes;
    if (type_name == "Map")
        return TypeGroup::Map;
    return TypeGroup::Other;
}

// A `column_type` attribute is returned verbatim and wins over the group. The view then points
// into the column, otherwise to a static literal, so it must not outlive the column.
std::string_view render_column_type(Column const& column)
{
    if (auto const* column_type = text_attribute(column, "column_type"))
        return *column_type;
    switch (type_group(column.type_name)) {
    case TypeGroup::Integer:
        return "INTEGER";
    case TypeGroup::Float:
        return "REAL";
    case TypeGroup::Boolean:
        return "BOOLEAN";
    case TypeGroup::Date:
        return "DATE";
    case TypeGroup::Time:
        return "TIME";
    case TypeGroup::DateTime:
        return "DATETIME";
    case TypeGroup::Bytes:
        return "BLOB";
    case TypeGroup::List:
    case TypeGroup::Map:
    case TypeGroup::Other:
        return "TEXT";
    }
    tarn_core::unreachable();
}

std::string render_column_definition(Column const& column, std::string_view primary_key_name)
{
    auto const sql_name = column.sql_name();
    std::string definition = sql::quote_identifier(sql_name);
    definition.push_back(' ');
    definition.append(render_column_type(column));
    if (sql_name == primary_key_name)
        definition.append(" PRIMARY KEY");
    // A default, marker or not, ends the definition here, so NOT NULL is written just for columns
    // without one.
    if (column.default_value) {
        if (!is_marker(*column.default_value))
            definition.append(default_part(column, *column.default_value));
        return definition;
    }
    if (column.not_null)
        definition.append(" NOT NULL");
    return definition;
}

// Follows render_column_definition piece by piece, but a piece that SQLite refuses in ALTER TABLE
// ADD COLUMN goes to `dropped` for the caller to report, so the column itself can still be added.
AddedColumnDefinition render_added_column_definition(Column const& column, std::string_view primary_key_name)
{
    AddedColumnDefinition added;
    auto const sql_name = column.sql_name();
    added.definition = sql::quote_identifier(sql_name);
    added.definition.push_back(' ');
    added.definition.append(render_column_type(column));
    if (sql_name == primary_key_name)
        added.dropped.emplace_back(" PRIMARY KEY");
    if (column.default_value) {
        if (is_marker(*column.default_value))
            return added;
        // The constant test needs the bare literal, as `part` already starts with DEFAULT. "5" on
        // an integer column passes and stays; "tomorrow" on a date column is a call and is
        // dropped.
        auto const rendered = render_default_value(column, *column.default_value);
        auto part = default_part(column, *column.default_value);
        if (is_constant_default(rendered))
            added.definition.append(part);
        else
            added.dropped.push_back(std::move(part));
        return added;
    }
    // Rows already in the table would hold NULL in a new column without a default, so SQLite
    // refuses the constraint.
    if (column.not_null)
        added.dropped.emplace_back(" NOT NULL");
    return added;
}

// Gives one clause or none. A reference alone is not enough: the `foreign_key` attribute must be
// present too, whatever its value.
std::vector<std::string> render_foreign_keys(Column const& column)
{
    if (!column.reference || !column.extra.contains("foreign_key"))
        return {};
    std::string clause = "FOREIGN KEY (" + sql::quote_identifier(column.sql_name()) + ") REFERENCES "
        + sql::quote_identifier(column.reference->table) + "(" + sql::quote_identifier(column.reference->column) + ")";
    if (auto const* on_delete = text_attribute(column, "on_delete"))
        clause.append(" ON DELETE ").append(upper_case_words(*on_delete));
    if (auto const* on_update = text_attribute(column, "on_update"))
        clause.append(" ON UPDATE ").append(upper_case_words(*on_update));
    return { std::move(clause) };
}

// Reads the text by the column's group. Numbers are passed on as written once they parse, and a
// text that does not parse becomes NULL: "12a" on an integer column gives NULL, "+5" stays +5.
std::string render_default_value(Column const& column, std::string_view value)
{
    auto const group = type_group(column.type_name);
    switch (group) {
    case TypeGroup::Integer:
        return is_integer_text(value) ? std::string(value) : "NULL";
    case TypeGroup::Float:
        return tarn_core::text::is_float_text(value) ? std::string(value) : "NULL";
    case TypeGroup::Boolean:
        return value == "true" ? "TRUE" : "FALSE";
    case TypeGroup::Date:
    case TypeGroup::Time:
    case TypeGroup::DateTime:
        return named_value(group, value);
    case TypeGroup::List:
        return json_array_of_pieces(value);
    case TypeGroup::Bytes:
    case TypeGroup::Map:
    case TypeGroup::Other:
        return sql::quote_string(value);
    }
    tarn_core::unreachable();
}

// A null pointer means no value was given and asks for the column's default; a JSON null is an
// explicit NULL even when a default exists.
std::string format_value(Column const& column, Value const* value, LiteralUse use)
{
    if (value == nullptr)
        return column.default_value ? "DEFAULT" : "NULL";
    switch (value->kind()) {
    case Kind::Null:
        return "NULL";
    case Kind::Boolean:
        return value->as_bool() ? "TRUE" : "FALSE";
    case Kind::Number:
        return std::string(value->as_number().text());
    case Kind::String: {
        auto const& text = value->as_string();
        if (text.empty())
            return column.default_value ? render_default_value(column, *column.default_value) : "''";
        if (use == LiteralUse::Condition && text == "not_null")
            return "NOT NULL";
        if (use == LiteralUse::Condition && text == "null")
            return "NULL";
        return render_default_value(column, text);
    }
    case Kind::Array: {
        std::string text = "json_array(";
        bool first = true;
        for (auto const& element : value->as_array()) {
            if (!first)
                text.push_back(',');
            first = false;
            // Strings are quoted here instead of through the recursion, which would split "a,b" on
            // a list column into a nested json_array and swap an empty element for the default.
            if (element.is_string())
                text.append(sql::quote_string(element.as_string()));
            else
                text.append(format_value(column, &element, use));
        }
        text.push_back(')');
        return text;
    }
    case Kind::Map:
        return sql::quote_string(tarn_core::json::write(*value));
    }
    tarn_core::unreachable();
}

// An equal type passes at once. Otherwise the table and the prefix rules decide, reading from the
// expected type to the live one: expected "INT" accepts live "INTEGER", but not the other way
// round.
bool is_compatible_type(Column const& column, std::string_view live_type)
{
    auto const expected = render_column_type(column);
    if (equals_ignoring_case(expected, live_type))
        return true;
    auto const live = upper(live_type);
    struct Pair {
        std::string_view expected;
        std::string_view live;
    };
    constexpr std::array<Pair, 8> pairs { {
        { "INT", "INTEGER" },
        { "TEXT", "VARCHAR" },
        { "SERIAL", "INT" },
        { "BIGSERIAL", "BIGINT" },
        { "SMALLSERIAL", "SMALLINT" },
        { "INT UNSIGNED", "INT" },
        { "BIGINT UNSIGNED", "BIGINT" },
        { "SMALLINT UNSIGNED", "SMALLINT" },
    } };
    auto const size = expected.size();
    for (auto const& pair : pairs) {
        if (pair.expected.size() == size && expected == pair.expected)
            return live == pair.live;
    }
    bool const timestamp_row = size >= 9 && expected.starts_with("TIMESTAMP") && live.size() >= 9
        && std::string_view(live).starts_with("TIMESTAMP");
    // The expected length is ignored: "VARCHAR(255)" accepts a live "TEXT", though not a live
    // "VARCHAR(100)", since the live names are compared whole.
    bool const varchar_row = size >= 7 && expected.starts_with("VARCHAR")
        && (live == "CHARACTER VARYING" || live == "VARCHAR" || live == "TEXT" || live == "ENUM");
    if (size >= 9)
        return timestamp_row || varchar_row;
    if (size == 7 || size == 8)
        return varchar_row;
    return false;
}

} // namespace tarn_orm::schema
