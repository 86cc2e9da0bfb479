/*
 * Converts SQLite column values into typed C++ values, and floats and date-times into JSON values.
 * The readers in field_reading either hand over to a decode helper or fetch the raw value by name
 * through lookup and convert it themselves. TARN_TRY ends a reader at the first failed lookup, and
 * most failures are wrapped by column_decode_error so that the message carries the field. The
 * readers share no state and can be called in any order.
 */
#include "tarn_orm/schema/fields.hpp"

#include <tarn_orm/decode/column_reading.hpp>
#include <tarn_orm/decode/decode_row.hpp>

#include <tarn_core/json/parse.hpp>

#include <fmt/format.h>

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarn_orm::schema {

namespace {

    using decode::column_decode_error;
    using decode::ColumnError;
    using decode::quoted_index;
    using driver::SqlValue;

    // Callers dereference the returned pointer without a null check, so a successful result has to
    // hold a real value. The value is borrowed, not handed over.
    tarn_core::Result<SqlValue const*> lookup(driver::Row const& row, std::string_view field)
    {
        auto value = decode::column_value(row, field);
        if (value.is_error())
            return column_decode_error(field, value.release_error());
        return value.value();
    }

    // Used for negative numbers by read_u64 and read_u32. Unlike the other conversion errors it
    // does not carry the field name.
    tarn_core::error::Error out_of_range()
    {
        return tarn_core::error::Error("out of range integral type conversion attempted");
    }

} // namespace

tarn_core::json::Value float_value(float value)
{
    // JSON has no notation for NaN or infinity, so both become null.
    if (!std::isfinite(value))
        return nullptr;
    char buffer[32];
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // float. 0.1f becomes 0.1, while widening it to double first would give 0.10000000149011612.
    auto const written = std::to_chars(buffer, buffer + sizeof buffer, value);
    assert(written.ec == std::errc() && "a float fits the buffer");
    // to_chars adds no terminating zero, so the end of the text must come from written.ptr.
    auto number = tarn_core::json::Number::from_text(std::string_view(buffer, written.ptr));
    assert(number && "to_chars writes a JSON number");
    return *number;
}

tarn_core::json::Value date_time_value(tarn_core::datetime::DateTime const& moment)
{
    return tarn_core::datetime::format_datetime_micros(moment);
}

namespace field_reading {

    tarn_core::Result<tarn_core::uuid::Uuid> read_uuid(driver::Row const& row, std::string_view field)
    {
        return decode::decode_uuid_column(row, field);
    }

    tarn_core::Result<std::string> read_text(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        auto text = decode::read_text(*value, quoted_index(field));
        if (text.is_error())
            return column_decode_error(field, text.release_error());
        return text.release_value();
    }

    tarn_core::Result<bool> read_bool(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        // Zero is false and every other integer is true, so 2 and -1 both read as true.
        return value->as_integer() != 0;
    }

    tarn_core::Result<std::uint64_t> read_u64(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        auto const number = value->as_integer();
        // Must come before the cast, which would turn -1 into 18446744073709551615.
        if (number < 0)
            return out_of_range();
        return static_cast<std::uint64_t>(number);
    }

    tarn_core::Result<std::uint32_t> read_u32(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        auto const number = value->as_integer();
        // The bounds are those of a signed 32-bit integer although the result is unsigned, so the
        // accepted range is 0 to 2147483647. 3000000000 fails here with the field named; -5 passes
        // this test and is refused by the next one.
        if (number > std::numeric_limits<std::int32_t>::max() || number < std::numeric_limits<std::int32_t>::min()) {
            return column_decode_error(field,
                ColumnError::decode(
                    quoted_index(field), fmt::format("{} is out of range for a 32-bit integer", number)));
        }
        if (number < 0)
            return out_of_range();
        return static_cast<std::uint32_t>(number);
    }

    tarn_core::Result<float> read_f32(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        return static_cast<float>(value->as_real());
    }

    tarn_core::Result<tarn_core::datetime::Date> read_date(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        auto date = decode::read_date(*value, quoted_index(field));
        if (date.is_error())
            return column_decode_error(field, date.release_error());
        auto const& read = date.value();
        // The decoded parts become a Date only if from_ymd accepts the combination; a refusal is
        // reported as a decode error of this column.
        auto made = tarn_core::datetime::Date::from_ymd(static_cast<int>(read.year), read.month, read.day);
        if (!made) {
            return column_decode_error(
                field, ColumnError::decode(quoted_index(field), std::string("input is out of range")));
        }
        return *made;
    }

    tarn_core::Result<tarn_core::datetime::DateTime> read_datetime(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        auto moment = decode::read_datetime(*value, quoted_index(field));
        if (moment.is_error())
            return column_decode_error(field, moment.release_error());
        return moment.release_value();
    }

    tarn_core::Result<tarn_core::json::Map> read_json_map(driver::Row const& row, std::string_view field)
    {
        auto const* value = TARN_TRY(lookup(row, field));
        // Tested before the text is read, so that a NULL column gets this specific message.
        if (value->is_null()) {
            return column_decode_error(field,
                ColumnError::decode(quoted_index(field), std::string("unexpected null; try decoding as an Option")));
        }
        auto text = decode::read_text(*value, quoted_index(field));
        if (text.is_error())
            return column_decode_error(field, text.release_error());
        auto parsed = tarn_core::json::parse(text.value());
        if (parsed.is_error())
            return column_decode_error(
                field, ColumnError::decode(quoted_index(field), std::string(parsed.error().message())));
        auto document = parsed.release_value();
        // Valid JSON that is not an object, such as [1, 2] or 7, yields an empty map and no error.
        // Callers cannot tell it from a stored {}.
        if (!document.is_map())
            return tarn_core::json::Map {};
        return std::move(document.as_map());
    }

    tarn_core::Result<std::vector<std::string>> read_text_list(driver::Row const& row, std::string_view field)
    {
        return decode::decode_string_list_column(row, field);
    }

} // namespace field_reading

} // namespace tarn_orm::schema
