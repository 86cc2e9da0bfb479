#pragma once

#include <platform/duckdb/database.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::sql {

// The data-frame dict (`columns` in result order, `series` by name) of a query result. Nulls stay nulls; integers
// of every width are integers, an unsigned or 128-bit one beyond the signed 64-bit range the text of its digits;
// DECIMAL, FLOAT and DOUBLE are floats; BLOBs bytes; dates, times and timestamps ISO 8601 text (a timestamp with time
// zone in UTC with "Z").
value::Value data_frame_to_value(platform::duckdb::QueryResult result);

} // namespace vela_notebook::sql
