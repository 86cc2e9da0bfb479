#pragma once

#include <string>
#include <string_view>
#include <tarn_core/json/value.hpp>
#include <tarn_orm/schema/column.hpp>

namespace vela_engine::model {

/// Builds one column record of a model's column list, attribute by attribute, in the order a model declares them.
class ColumnBuilder {
public:
    /// A nullable column without default, index, reference or attributes.
    ColumnBuilder(std::string_view name, std::string_view type_name);

    /// Sets the not-null flag.
    ColumnBuilder& not_null();
    /// Sets the default value and repeats it as the attribute `default`.
    ColumnBuilder& default_value(std::string_view value);
    /// Sets the index type ("hash", "btree", ...).
    ColumnBuilder& index(std::string_view index_type);
    /// Refers to the column `id` of the table `table`.
    ColumnBuilder& reference(std::string_view table);
    /// Sets the attribute `key` to true.
    ColumnBuilder& flag(std::string_view key);
    /// Sets the attribute `key` to `value`.
    ColumnBuilder& attribute(std::string_view key, tarn_core::json::Value value);

    [[nodiscard]] tarn_orm::schema::Column build() const { return m_column; }
    operator tarn_orm::schema::Column() const { return m_column; } // NOLINT(google-explicit-constructor)

private:
    tarn_orm::schema::Column m_column;
};

/// The primary-key column that every model shares: `id` of type "Uuid", not null, attributes `primary_key` and
/// `constructor` true.
[[nodiscard]] tarn_orm::schema::Column primary_key_column();

/// `extra` of type "Map", the JSON object of further fields.
[[nodiscard]] tarn_orm::schema::Column extra_column();
/// `created_at`: "DateTime", default "now", index "btree", `read_only` and `reserved`.
[[nodiscard]] tarn_orm::schema::Column created_at_column();
/// `updated_at`: "DateTime", default "now", index "btree", `reserved`.
[[nodiscard]] tarn_orm::schema::Column updated_at_column();
/// `version`: "u64", default "0".
[[nodiscard]] tarn_orm::schema::Column version_column();

} // namespace vela_engine::model
