#pragma once

// Our declarations of the parts of DuckDB's C API that this layer calls. libduckdb.so is opened with dlopen, so
// nothing here is linked; every function is looked up by name into a pointer of the matching type. The layouts and
// enum values below are the library's ABI and must not change.

#include "platform/duckdb/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform::duckdb::c_api {

using Index = std::uint64_t; // idx_t

// Handles are pointers to small structs owned by the library; only their identity matters here.
struct DatabaseObject;
struct ConnectionObject;
struct ConfigObject;
struct PreparedObject;
struct AppenderObject;
struct DataChunkObject;
struct VectorObject;
struct LogicalTypeObject;
struct ExtractedObject;
struct ReplacementScanInfoObject;
struct ValueObject;

using DatabaseHandle = DatabaseObject*;
using ConnectionHandle = ConnectionObject*;
using ConfigHandle = ConfigObject*;
using PreparedHandle = PreparedObject*;
using AppenderHandle = AppenderObject*;
using DataChunkHandle = DataChunkObject*;
using VectorHandle = VectorObject*;
using LogicalTypeHandle = LogicalTypeObject*;
using ExtractedHandle = ExtractedObject*;
using ReplacementScanInfoHandle = ReplacementScanInfoObject*;
using ValueHandle = ValueObject*;
using ReplacementCallback = void (*)(ReplacementScanInfoHandle, char const*, void*);
using DeleteCallback = void (*)(void*);

enum State : int {
    success = 0,
    failure = 1,
};

// The library's type ids (duckdb_type); a C enum, so int-sized.
enum TypeId : int {
    type_invalid = 0,
    type_boolean = 1,
    type_tinyint = 2,
    type_smallint = 3,
    type_integer = 4,
    type_bigint = 5,
    type_utinyint = 6,
    type_usmallint = 7,
    type_uinteger = 8,
    type_ubigint = 9,
    type_float = 10,
    type_double = 11,
    type_timestamp = 12,
    type_date = 13,
    type_time = 14,
    type_interval = 15,
    type_hugeint = 16,
    type_varchar = 17,
    type_blob = 18,
    type_decimal = 19,
    type_timestamp_s = 20,
    type_timestamp_ms = 21,
    type_timestamp_ns = 22,
    type_enum = 23,
    type_list = 24,
    type_struct = 25,
    type_map = 26,
    type_uuid = 27,
    type_union = 28,
    type_bit = 29,
    type_time_tz = 30,
    type_timestamp_tz = 31,
    type_uhugeint = 32,
    type_array = 33,
    type_any = 34,
    type_bignum = 35,
    type_sqlnull = 36,
};

// duckdb_result: six pointer-sized fields, passed by pointer to most functions and by value to fetch_chunk.
struct ResultData {
    Index deprecated_column_count;
    Index deprecated_row_count;
    Index deprecated_rows_changed;
    void* deprecated_columns;
    char* deprecated_error_message;
    void* internal_data;
};
static_assert(sizeof(ResultData) == 48);

// duckdb_string_t: a 32-bit length, then either up to 12 inlined bytes or a 4-byte prefix and a pointer at offset 8.
struct alignas(8) StringData {
    std::uint32_t length;
    char bytes[12];
};
static_assert(sizeof(StringData) == 16);
inline constexpr std::uint32_t string_inline_limit = 12;

// duckdb_hugeint and duckdb_uhugeint.
struct HugeIntData {
    std::uint64_t lower;
    std::int64_t upper;
};
struct UHugeIntData {
    std::uint64_t lower;
    std::uint64_t upper;
};

// The functions this layer calls, resolved from one loaded library that stays loaded for the process's life.
struct Api {
    char const* (*library_version)();
    void (*free)(void*);

    State (*create_config)(ConfigHandle*);
    State (*set_config)(ConfigHandle, char const*, char const*);
    void (*destroy_config)(ConfigHandle*);
    State (*open_ext)(char const*, DatabaseHandle*, ConfigHandle, char**);
    void (*close)(DatabaseHandle*);
    State (*connect)(DatabaseHandle, ConnectionHandle*);
    void (*disconnect)(ConnectionHandle*);
    void (*interrupt)(ConnectionHandle);

    State (*query)(ConnectionHandle, char const*, ResultData*);
    void (*destroy_result)(ResultData*);
    char const* (*result_error)(ResultData*);
    Index (*column_count)(ResultData*);
    char const* (*column_name)(ResultData*, Index);
    TypeId (*column_type)(ResultData*, Index);
    LogicalTypeHandle (*column_logical_type)(ResultData*, Index);

    std::uint8_t (*decimal_width)(LogicalTypeHandle);
    std::uint8_t (*decimal_scale)(LogicalTypeHandle);
    TypeId (*decimal_internal_type)(LogicalTypeHandle);
    void (*destroy_logical_type)(LogicalTypeHandle*);

    DataChunkHandle (*fetch_chunk)(ResultData);
    void (*destroy_data_chunk)(DataChunkHandle*);
    Index (*data_chunk_get_size)(DataChunkHandle);
    VectorHandle (*data_chunk_get_vector)(DataChunkHandle, Index);
    void* (*vector_get_data)(VectorHandle);
    std::uint64_t* (*vector_get_validity)(VectorHandle);

    State (*prepare)(ConnectionHandle, char const*, PreparedHandle*);
    char const* (*prepare_error)(PreparedHandle);
    Index (*nparams)(PreparedHandle);
    State (*bind_null)(PreparedHandle, Index);
    State (*bind_boolean)(PreparedHandle, Index, bool);
    State (*bind_int64)(PreparedHandle, Index, std::int64_t);
    State (*bind_double)(PreparedHandle, Index, double);
    State (*bind_varchar_length)(PreparedHandle, Index, char const*, Index);
    State (*execute_prepared)(PreparedHandle, ResultData*);
    void (*destroy_prepare)(PreparedHandle*);
    int (*prepared_statement_type)(PreparedHandle); // duckdb_statement_type, a C enum

    Index (*extract_statements)(ConnectionHandle, char const*, ExtractedHandle*);
    char const* (*extract_statements_error)(ExtractedHandle);
    State (*prepare_extracted_statement)(ConnectionHandle, ExtractedHandle, Index, PreparedHandle*);
    void (*destroy_extracted)(ExtractedHandle*);

    void (*add_replacement_scan)(DatabaseHandle, ReplacementCallback, void*, DeleteCallback);
    void (*replacement_scan_set_function_name)(ReplacementScanInfoHandle, char const*);
    void (*replacement_scan_add_parameter)(ReplacementScanInfoHandle, ValueHandle);
    ValueHandle (*create_varchar_length)(char const*, Index);
    void (*destroy_value)(ValueHandle*);

    State (*appender_create)(ConnectionHandle, char const*, char const*, AppenderHandle*);
    char const* (*appender_error)(AppenderHandle);
    State (*append_null)(AppenderHandle);
    State (*append_bool)(AppenderHandle, bool);
    State (*append_int64)(AppenderHandle, std::int64_t);
    State (*append_double)(AppenderHandle, double);
    State (*append_varchar_length)(AppenderHandle, char const*, Index);
    State (*appender_end_row)(AppenderHandle);
    State (*appender_close)(AppenderHandle);
    State (*appender_destroy)(AppenderHandle*);
};

/// The API of the library at `path`, loaded on first use and shared afterwards; fails with dlopen's or dlsym's
/// message.
Result<std::shared_ptr<Api const>> load_api(std::filesystem::path const& path);

} // namespace platform::duckdb::c_api
