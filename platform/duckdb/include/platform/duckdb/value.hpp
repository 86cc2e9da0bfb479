#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform::duckdb {

/// The column types a query result can carry; `Unsupported` is any type this layer does not decode.
enum class ColumnType {
    Boolean,
    TinyInt,
    SmallInt,
    Integer,
    BigInt,
    UTinyInt,
    USmallInt,
    UInteger,
    UBigInt,
    HugeInt,
    UHugeInt,
    Float,
    Double,
    Decimal,
    Varchar,
    Blob,
    Date,
    Time,
    Timestamp,
    TimestampWithTimeZone,
    Null,
    Unsupported,
};

/// The SQL name of a column type ("BIGINT", "VARCHAR", ...).
std::string column_type_name(ColumnType type);

/// SQL NULL.
struct Null {
    friend bool operator==(Null, Null) = default;
};

/// A calendar date as days since 1970-01-01.
struct Date {
    std::int32_t days = 0;
    friend bool operator==(Date, Date) = default;
};

/// A time of day in microseconds since midnight.
struct Time {
    std::int64_t micros = 0;
    friend bool operator==(Time, Time) = default;
};

/// A point in time in microseconds since 1970-01-01 00:00:00 UTC (TIMESTAMP WITH TIME ZONE) or a local wall-clock
/// time counted the same way (TIMESTAMP).
struct Timestamp {
    std::int64_t micros = 0;
    friend bool operator==(Timestamp, Timestamp) = default;
};

/// An exact number too wide for 64 bits or with a fixed scale (HUGEINT, UHUGEINT, DECIMAL), as decimal text.
struct ExactNumber {
    std::string text;
    friend bool operator==(ExactNumber const&, ExactNumber const&) = default;
};

/// Raw bytes of a BLOB.
struct Bytes {
    std::vector<std::uint8_t> data;
    friend bool operator==(Bytes const&, Bytes const&) = default;
};

/// One cell of a query result. Signed integers up to BIGINT are `std::int64_t`, unsigned ones up to UBIGINT
/// `std::uint64_t`, FLOAT and DOUBLE `double`, VARCHAR `std::string`.
using Value = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, ExactNumber, Bytes, Date, Time,
    Timestamp>;

/// Formats a value the way DuckDB casts it to VARCHAR: "NULL" for null, "true"/"false", dates as "2024-02-29",
/// times as "13:45:00" or "13:45:00.25" (fractions without trailing zeros), timestamps as "2024-02-29 13:45:00".
std::string format_value(Value const& value);

/// Formats a date like `format_value`.
std::string format_date(Date date);

/// Formats a time of day like `format_value`.
std::string format_time(Time time);

/// Formats a timestamp like `format_value`.
std::string format_timestamp(Timestamp timestamp);

} // namespace platform::duckdb
