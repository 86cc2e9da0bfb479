#pragma once

#include <tarn_orm/decode/column_reading.hpp>
#include <tarn_orm/driver/row.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::decode {

/// The kind a result column decodes as, from its declared type: exact names first ("int4", "int8", "bool",
/// "boolean", "date", "time", "datetime", "timestamp"), then by substring ("int"; "char", "clob", "text"; "blob";
/// "real", "floa", "doub"); "NULL" for any other type and for columns without one (their values decode by storage
/// class).
std::string_view column_kind(std::optional<std::string> const& declared_type);

/// One row as a map keyed by result column name (a later column of the same name wins). Values decode by the
/// column's kind: BOOLEAN as true for non-zero, INTEGER and REAL as numbers (non-finite ones as null), TEXT as text or,
/// when it is enclosed in "{}" or "[]" and parses, as that JSON (otherwise, logged at DEBUG, as the text), DATE as
/// "%Y-%m-%d", TIME as "%H:%M:%S%.f", DATETIME as the local "%Y-%m-%d %H:%M:%S%.6f %z", BLOB as parsed JSON, a UUID
/// text (16 bytes) or an array of byte numbers. NULL, empty texts, arrays and maps are left out. A reading that fails
/// (text not UTF-8, a date or time in no accepted form) logs "fail to decode the `<name>` field" (ERROR,
/// `tarn_orm::decode`) and fails with "error occurred while decoding column <name>: <cause>".
tarn_core::Result<tarn_core::json::Map> decode_row(driver::Row const& row);

/// The UUID in the column `field`: the nil UUID when the row has no such column or it is NULL; fails (with a WARN
/// under `tarn_orm::decode`) with "fail to decode the `<field>` field: <reason>" for a text that is no UUID.
tarn_core::Result<tarn_core::uuid::Uuid> decode_uuid_column(driver::Row const& row, std::string_view field);

/// The texts of the JSON list (or comma-separated JSON string) in the column `field`; empty when there is no such
/// column, it is NULL or holds no list. Fails like `decode_row` when the value is not JSON.
tarn_core::Result<std::vector<std::string>> decode_string_list_column(driver::Row const& row, std::string_view field);

/// The JSON object in the column `field`; the empty map when there is no such column or it holds NULL, an empty
/// text or anything but an object. Fails like `decode_row` when the value is not JSON.
tarn_core::Result<tarn_core::json::Map> decode_map_column(driver::Row const& row, std::string_view field);

/// "fail to decode the `<field>` field: <column error>", logged as a WARN under `tarn_orm::decode`; no source.
tarn_core::error::Error column_decode_error(std::string_view field, ColumnError error);

} // namespace tarn_orm::decode
