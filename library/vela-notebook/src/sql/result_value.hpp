#pragma once

#include <vela_notebook/value/value.hpp>

#include <platform/duckdb/database.hpp>

namespace vela_notebook::sql {

// The data-frame dict (`columns` in result order, `series` by name) of a query result. Nulls stay nulls; integers
// of every width are integers, except that a UBIGINT or 128-bit column holding a value beyond the signed 64-bit
// range is the text of each value's digits; DECIMAL is its exact text with the type's scale ("1.10"); FLOAT and
// DOUBLE are floats; BLOBs bytes; dates, times and timestamps ISO 8601 text (a timestamp with time
// zone in UTC with "Z").
value::Value data_frame_to_value(platform::duckdb::QueryResult result);

} // namespace vela_notebook::sql
