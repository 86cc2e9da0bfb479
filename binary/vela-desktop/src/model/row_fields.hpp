#pragma once

// Typed readings of one column of a result row, by name, for the model row decoders. Every failure is the error the
// decoder returns: a missing column or a value that does not read goes through `column_decode_error` (a WARN under
// `tarn_orm::decode`, "fail to decode the `<field>` field: <cause>"); a negative value in an unsigned field fails
// with "out of range integral type conversion attempted".

#include <cstdint>
#include <string>
#include <string_view>
#include <tarn_core/datetime/date.hpp>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>
#include <tarn_orm/driver/row.hpp>
#include <vector>

namespace vela_engine::model::row_fields {

/// A UUID: nil for a missing column or NULL.
tarn_core::Result<tarn_core::uuid::Uuid> read_uuid(tarn_orm::driver::Row const& row, std::string_view field);
/// UTF-8 text; NULL gives the empty text, numbers their decimal text.
tarn_core::Result<std::string> read_text(tarn_orm::driver::Row const& row, std::string_view field);
/// True for a non-zero integer; NULL gives false.
tarn_core::Result<bool> read_bool(tarn_orm::driver::Row const& row, std::string_view field);
/// A signed 64-bit integer that must not be negative; NULL gives 0.
tarn_core::Result<std::uint64_t> read_u64(tarn_orm::driver::Row const& row, std::string_view field);
/// A signed 64-bit integer that must fit a signed 32-bit integer and not be negative; NULL gives 0.
tarn_core::Result<std::uint32_t> read_u32(tarn_orm::driver::Row const& row, std::string_view field);
/// A 64-bit float narrowed to 32 bits; NULL gives 0.
tarn_core::Result<float> read_f32(tarn_orm::driver::Row const& row, std::string_view field);
/// A date "YYYY-MM-DD"; NULL fails.
tarn_core::Result<tarn_core::datetime::Date> read_date(tarn_orm::driver::Row const& row, std::string_view field);
/// A date-time (text without an offset is UTC) with the local offset; NULL fails.
tarn_core::Result<tarn_core::datetime::DateTime> read_datetime(
    tarn_orm::driver::Row const& row, std::string_view field);
/// The text parsed as one JSON document: an object is returned, any other JSON value gives the empty map; NULL and
/// text that is no JSON fail.
tarn_core::Result<tarn_core::json::Map> read_json_map(tarn_orm::driver::Row const& row, std::string_view field);

} // namespace vela_engine::model::row_fields
