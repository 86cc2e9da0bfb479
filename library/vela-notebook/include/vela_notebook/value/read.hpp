#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/json/forward.hpp>

#include <cstdint>
#include <string_view>

namespace vela_notebook::toml {
class Value;
}

namespace vela_notebook::value {

/// The value of a parsed JSON document: null, booleans and strings as they are, a number as `Integer` when it is a
/// signed 64-bit integer, else as the nearest `Float`, or null beyond the double range; arrays as lists (never bytes)
/// and objects as dicts.
[[nodiscard]] Value value_from_json(tarn_core::json::Value const& json);

/// The value of a JSON text, by `value_from_json`; fails with the JSON parser's message.
[[nodiscard]] Result<Value> value_from_json_text(std::string_view text);

/// The value of a parsed TOML value: strings, integers, floats and booleans as they are, a date, time or date-time as
/// the string of its TOML text, arrays as lists (never bytes) and tables as dicts. The strings of the TOML value are
/// moved into the result.
[[nodiscard]] Value value_from_toml(toml::Value toml);

/// The value of one CSV field: exactly "true" and "false" are booleans, an optionally signed run of decimal digits
/// is an integer (a `Float` beyond the signed 64-bit range), a floating-point text (point, exponent, inf, infinity,
/// nan in any case) a float, anything else (the empty field too) a string.
[[nodiscard]] Value value_from_csv_field(std::string_view field);

/// Whether double quotes delimit CSV fields or are ordinary field content.
enum class CsvQuoting : std::uint8_t {
    On,
    Off,
};

/// The records of a CSV text whose first row names the columns, as a list of dicts from column name to field value
/// (typed by `value_from_csv_field`). Fails with "CSV error: record <n> has <m> fields, but the header has <k>" or
/// "CSV error: unterminated quoted field".
[[nodiscard]] Result<List> read_csv_records(std::string_view text, char delimiter, CsvQuoting quoting);

} // namespace vela_notebook::value
