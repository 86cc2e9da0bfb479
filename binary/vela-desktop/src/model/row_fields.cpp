/*
 * Turns one named column of a result row into a typed value. Apart from `read_uuid`, which leaves
 * the whole job to the ORM's decoder, the readers share one path: `lookup` finds the raw value or
 * wraps the failure with the field name, then a conversion reads it. A conversion that can fail is
 * wrapped the same way, with the quoted column name in its cause. The readers keep no state, so
 * they can be called in any order.
 */
#include "row_fields.hpp"

#include <fmt/format.h>
#include <limits>
#include <tarn_core/json/parse.hpp>
#include <tarn_orm/decode/column_reading.hpp>
#include <tarn_orm/decode/decode_row.hpp>

namespace vela_engine::model::row_fields {

namespace {

    using tarn_orm::decode::column_decode_error;
    using tarn_orm::decode::ColumnError;
    using tarn_orm::decode::quoted_index;
    using tarn_orm::driver::SqlValue;

    // Gives a pointer rather than a copy; the readers below use it only before they return, while
    // the caller's `row` is still alive.
    tarn_core::Result<SqlValue const*> lookup(tarn_orm::driver::Row const& row, std::string_view field)
    {
        auto value = tarn_orm::decode::column_value(row, field);
        if (value.is_error())
            return column_decode_error(field, value.release_error());
        return value.value();
    }

    // Carries neither the field name nor the wrapping of `column_decode_error`, so a caller that
    // needs to know which column failed must add that itself.
    tarn_core::error::Error out_of_range()
    {
        return tarn_core::error::Error("out of range integral type conversion attempted");
    }

} // namespace

tarn_core::Result<tarn_core::uuid::Uuid> read_uuid(tarn_orm::driver::Row const& row, std::string_view field)
{
    return tarn_orm::decode::decode_uuid_column(row, field);
}

tarn_core::Result<std::string> read_text(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    auto text = tarn_orm::decode::read_text(*value, quoted_index(field));
    if (text.is_error())
        return column_decode_error(field, text.release_error());
    return text.release_value();
}

tarn_core::Result<bool> read_bool(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    return value->as_integer() != 0;
}

tarn_core::Result<std::uint64_t> read_u64(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    auto const number = value->as_integer();
    // The sign has to be tested before the cast, which would turn -1 into 18446744073709551615
    // without any error.
    if (number < 0)
        return out_of_range();
    return static_cast<std::uint64_t>(number);
}

tarn_core::Result<std::uint32_t> read_u32(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    auto const number = value->as_integer();
    // The signed 32-bit range is tested first, although the result is unsigned: 3000000000 would
    // fit the return type but exceeds 2147483647 and fails here. So does -3000000000, while -5
    // passes this test and gets the plain error below.
    if (number > std::numeric_limits<std::int32_t>::max() || number < std::numeric_limits<std::int32_t>::min()) {
        return column_decode_error(field,
            ColumnError::decode(quoted_index(field), fmt::format("{} is out of range for a 32-bit integer", number)));
    }
    if (number < 0)
        return out_of_range();
    return static_cast<std::uint32_t>(number);
}

tarn_core::Result<float> read_f32(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    // Narrowing rounds to the nearest float, so large whole numbers lose digits: 16777217 comes
    // back as 16777216.
    return static_cast<float>(value->as_real());
}

tarn_core::Result<tarn_core::datetime::Date> read_date(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    auto date = tarn_orm::decode::read_date(*value, quoted_index(field));
    if (date.is_error())
        return column_decode_error(field, date.release_error());
    auto const& read = date.value();
    // Reading the text and building the date are separate steps, so parts that were read without
    // error can still be refused here and need their own failure.
    auto made = tarn_core::datetime::Date::from_ymd(static_cast<int>(read.year), read.month, read.day);
    if (!made) {
        return column_decode_error(
            field, ColumnError::decode(quoted_index(field), std::string("input is out of range")));
    }
    return *made;
}

tarn_core::Result<tarn_core::datetime::DateTime> read_datetime(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    auto moment = tarn_orm::decode::read_datetime(*value, quoted_index(field));
    if (moment.is_error())
        return column_decode_error(field, moment.release_error());
    return moment.release_value();
}

tarn_core::Result<tarn_core::json::Map> read_json_map(tarn_orm::driver::Row const& row, std::string_view field)
{
    auto const* value = TARN_TRY(lookup(row, field));
    // NULL must be caught before `read_text`, which would give the empty text and so end in a JSON
    // parse message instead of this one.
    if (value->is_null()) {
        return column_decode_error(
            field, ColumnError::decode(quoted_index(field), std::string("unexpected null; try decoding as an Option")));
    }
    auto text = tarn_orm::decode::read_text(*value, quoted_index(field));
    if (text.is_error())
        return column_decode_error(field, text.release_error());
    auto parsed = tarn_core::json::parse(text.value());
    if (parsed.is_error())
        return column_decode_error(
            field, ColumnError::decode(quoted_index(field), std::string(parsed.error().message())));
    auto document = parsed.release_value();
    // The text `[1,2]` parses well and so gives an empty map, not an error; a caller cannot tell
    // it from `{}`.
    if (!document.is_map())
        return tarn_core::json::Map {};
    // `document` is local and not read again, so its map can be moved out instead of copied.
    return std::move(document.as_map());
}

} // namespace vela_engine::model::row_fields
