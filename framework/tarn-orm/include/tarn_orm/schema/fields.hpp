#pragma once

// A stored model described once, as a list of its fields: each field is a column (its name, type and attributes)
// bound to a member of the record type. From that one list come the model's columns, its JSON map of values (the
// row an INSERT writes) and the reading of a result row back into a record.

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/schema/column.hpp>

#include <tarn_core/datetime/date.hpp>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_orm::schema {

/// The JSON number of a 32-bit float in the shortest text that reads back as the same float; null when the value is
/// not finite.
[[nodiscard]] tarn_core::json::Value float_value(float value);

/// The stored text of a date-time ("%Y-%m-%d %H:%M:%S%.6f", UTC clock time) as a JSON text.
[[nodiscard]] tarn_core::json::Value date_time_value(tarn_core::datetime::DateTime const& moment);

// Typed readings of one column of a result row, by name. Every failure is the error the row's reading gives: a
// missing column or a value that does not read goes through `decode::column_decode_error` (a WARN under
// `tarn_orm::decode`, "fail to decode the `<field>` field: <cause>"); a negative value in an unsigned field fails
// with "out of range integral type conversion attempted".
namespace field_reading {

    /// A UUID: nil for a missing column or NULL.
    tarn_core::Result<tarn_core::uuid::Uuid> read_uuid(driver::Row const& row, std::string_view field);
    /// UTF-8 text; NULL gives the empty text, numbers their decimal text.
    tarn_core::Result<std::string> read_text(driver::Row const& row, std::string_view field);
    /// True for a non-zero integer; NULL gives false.
    tarn_core::Result<bool> read_bool(driver::Row const& row, std::string_view field);
    /// A signed 64-bit integer that must not be negative; NULL gives 0.
    tarn_core::Result<std::uint64_t> read_u64(driver::Row const& row, std::string_view field);
    /// A signed 64-bit integer that must fit a signed 32-bit integer and not be negative; NULL gives 0.
    tarn_core::Result<std::uint32_t> read_u32(driver::Row const& row, std::string_view field);
    /// A 64-bit float narrowed to 32 bits; NULL gives 0.
    tarn_core::Result<float> read_f32(driver::Row const& row, std::string_view field);
    /// A date "YYYY-MM-DD"; NULL fails.
    tarn_core::Result<tarn_core::datetime::Date> read_date(driver::Row const& row, std::string_view field);
    /// A date-time (text without an offset is UTC) with the local offset; NULL fails.
    tarn_core::Result<tarn_core::datetime::DateTime> read_datetime(driver::Row const& row, std::string_view field);
    /// The text parsed as one JSON document: an object is returned, any other JSON value gives the empty map; NULL
    /// and text that is no JSON fail.
    tarn_core::Result<tarn_core::json::Map> read_json_map(driver::Row const& row, std::string_view field);
    /// The texts of the JSON list (or comma-separated JSON string); empty for a missing column, NULL or no list.
    tarn_core::Result<std::vector<std::string>> read_text_list(driver::Row const& row, std::string_view field);

} // namespace field_reading

/// How a member of type `T` becomes its JSON value and how it is read from a result row. Defined for the member
/// types stored models use; a member of any other type does not compile.
template<typename T> struct FieldCodec;

template<> struct FieldCodec<tarn_core::uuid::Uuid> {
    static tarn_core::json::Value write(tarn_core::uuid::Uuid const& value) { return value.to_string(); }
    static constexpr auto read = &field_reading::read_uuid;
};
template<> struct FieldCodec<std::string> {
    static tarn_core::json::Value write(std::string const& value) { return value; }
    static constexpr auto read = &field_reading::read_text;
};
template<> struct FieldCodec<bool> {
    static tarn_core::json::Value write(bool value) { return value; }
    static constexpr auto read = &field_reading::read_bool;
};
template<> struct FieldCodec<std::uint32_t> {
    static tarn_core::json::Value write(std::uint32_t value) { return value; }
    static constexpr auto read = &field_reading::read_u32;
};
template<> struct FieldCodec<std::uint64_t> {
    static tarn_core::json::Value write(std::uint64_t value) { return value; }
    static constexpr auto read = &field_reading::read_u64;
};
template<> struct FieldCodec<float> {
    static tarn_core::json::Value write(float value) { return float_value(value); }
    static constexpr auto read = &field_reading::read_f32;
};
template<> struct FieldCodec<tarn_core::datetime::Date> {
    static tarn_core::json::Value write(tarn_core::datetime::Date const& value) { return value.to_string(); }
    static constexpr auto read = &field_reading::read_date;
};
template<> struct FieldCodec<tarn_core::datetime::DateTime> {
    static tarn_core::json::Value write(tarn_core::datetime::DateTime const& value) { return date_time_value(value); }
    static constexpr auto read = &field_reading::read_datetime;
};
template<> struct FieldCodec<tarn_core::json::Map> {
    static tarn_core::json::Value write(tarn_core::json::Map const& value) { return value; }
    static constexpr auto read = &field_reading::read_json_map;
};
template<> struct FieldCodec<std::vector<std::string>> {
    static tarn_core::json::Value write(std::vector<std::string> const& value)
    {
        return tarn_core::json::Array(value.begin(), value.end());
    }
    static constexpr auto read = &field_reading::read_text_list;
};

/// One field of `Record`: its column and the member that holds its value.
template<typename Record> class Field {
public:
    template<typename Member>
    Field(Column column, Member Record::*member) // NOLINT(google-explicit-constructor): a field list's entries
        : m_column(std::move(column))
        , m_write([member](Record const& record) { return FieldCodec<Member>::write(record.*member); })
        , m_read([member](driver::Row const& row, std::string_view name, Record& record) -> tarn_core::Result<void> {
            record.*member = TARN_TRY(FieldCodec<Member>::read(row, name));
            return {};
        })
    {
    }

    [[nodiscard]] Column const& column() const { return m_column; }
    [[nodiscard]] tarn_core::json::Value write(Record const& record) const { return m_write(record); }
    tarn_core::Result<void> read(driver::Row const& row, Record& record) const
    {
        return m_read(row, m_column.name, record);
    }

private:
    Column m_column;
    std::function<tarn_core::json::Value(Record const&)> m_write;
    std::function<tarn_core::Result<void>(driver::Row const&, std::string_view, Record&)> m_read;
};

/// The fields of a stored model in declaration order.
template<typename Record> class FieldList {
public:
    FieldList(std::initializer_list<Field<Record>> fields)
        : m_fields(fields)
    {
    }

    [[nodiscard]] std::vector<Field<Record>> const& fields() const { return m_fields; }

    /// The columns in order, each reference's table with `table_namespace` before its name.
    [[nodiscard]] std::vector<Column> columns(std::string_view table_namespace = {}) const
    {
        std::vector<Column> columns;
        columns.reserve(m_fields.size());
        for (auto const& field : m_fields) {
            columns.push_back(field.column());
            if (auto& reference = columns.back().reference)
                reference->table.insert(0, table_namespace);
        }
        return columns;
    }

    /// The JSON object of every field's value by column name.
    [[nodiscard]] tarn_core::json::Map write(Record const& record) const
    {
        tarn_core::json::Map values;
        for (auto const& field : m_fields)
            values.insert_or_assign(field.column().name, field.write(record));
        return values;
    }

    /// Reads the fields of one result row into `record` by column name, in order, leaving the fields whose column has
    /// the attribute `write_only`; fails with the first field that does not read.
    tarn_core::Result<void> read(driver::Row const& row, Record& record) const
    {
        for (auto const& field : m_fields) {
            if (!field.column().extra.contains("write_only"))
                TARN_TRY(field.read(row, record));
        }
        return {};
    }

    /// The column named `name`; null when there is none.
    [[nodiscard]] Column const* find(std::string_view name) const
    {
        for (auto const& field : m_fields) {
            if (field.column().name == name)
                return &field.column();
        }
        return nullptr;
    }

    /// The names of the columns that have the attribute `attribute`, in order: the fields a service updates together.
    [[nodiscard]] std::vector<std::string_view> names_with(std::string_view attribute) const
    {
        std::vector<std::string_view> names;
        for (auto const& field : m_fields) {
            if (field.column().extra.contains(attribute))
                names.emplace_back(field.column().name);
        }
        return names;
    }

private:
    std::vector<Field<Record>> m_fields;
};

} // namespace tarn_orm::schema
