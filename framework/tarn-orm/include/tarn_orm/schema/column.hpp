#pragma once

#include <tarn_core/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::schema {

/// The table and column that a column refers to.
struct Reference {
    std::string table;
    std::string column;
};

/// The description of one stored column of a model.
struct Column {
    /// The model field's name; also the SQL name unless `extra` holds a text `column_name`.
    std::string name;
    /// One identifier of the type-name vocabulary (`u32`, `String`, `DateTime`, `List<String>`, `Map`, ...).
    std::string type_name;
    bool not_null { false };
    /// The default as text; "auto_increment" and "auto_random" are markers, not values.
    std::optional<std::string> default_value;
    /// The kind of index the column asks for ("unique" makes a unique index; any other text a plain one).
    std::optional<std::string> index_type;
    std::optional<Reference> reference;
    /// Attributes: `column_name`, `column_type`, `foreign_key`, `on_delete`, `on_update`, `format`, ...
    tarn_core::json::Map extra;

    /// The SQL name: the text of the attribute `column_name`, else `name`.
    [[nodiscard]] std::string_view sql_name() const;
    /// True for the date and time types, and for `String` whose attribute `format` is "date", "time" or "date-time".
    [[nodiscard]] bool is_datetime_type() const;
};

/// The groups of the type-name vocabulary; every identifier not listed belongs to `Other`.
enum class TypeGroup : std::uint8_t {
    Integer,
    Float,
    Boolean,
    Date,
    Time,
    DateTime,
    Bytes,
    List,
    Map,
    Other,
};

/// The group of a type name (compared exactly, letter case counting).
[[nodiscard]] TypeGroup type_group(std::string_view type_name);

/// The SQL type: the text of the attribute `column_type`, else by group INTEGER, REAL, BOOLEAN, DATE, TIME,
/// DATETIME, BLOB or TEXT.
[[nodiscard]] std::string_view render_column_type(Column const& column);

/// The column's definition in CREATE TABLE: quoted SQL name, type, " PRIMARY KEY" when the SQL name is
/// `primary_key_name`, then " DEFAULT ..." (parenthesised when the value holds "(") or, without default, " NOT NULL".
[[nodiscard]] std::string render_column_definition(Column const& column, std::string_view primary_key_name);

/// A definition that SQLite accepts in ALTER TABLE ... ADD COLUMN on a table that holds rows: as
/// `render_column_definition` without " PRIMARY KEY", " NOT NULL" and a default that is not a constant.
struct AddedColumnDefinition {
    std::string definition;
    /// The parts left out, as they would have been written (" NOT NULL", " PRIMARY KEY", " DEFAULT (...)").
    std::vector<std::string> dropped;
};
[[nodiscard]] AddedColumnDefinition render_added_column_definition(
    Column const& column, std::string_view primary_key_name);

/// The FOREIGN KEY clause of a column with a `reference` and a `foreign_key` attribute (with ON DELETE and ON UPDATE
/// actions in upper-case words); empty otherwise.
[[nodiscard]] std::vector<std::string> render_foreign_keys(Column const& column);

/// A value text read in the column's type: an integer or float text as it stands (else NULL), a boolean TRUE only
/// for "true", named dates and times as SQLite expressions, a list as a json_array call, anything else quoted.
[[nodiscard]] std::string render_default_value(Column const& column, std::string_view value);

/// What a literal is for: a filter condition reads the texts "null" and "not_null" as SQL words; a written value
/// (INSERT values, UPDATE assignments) never does.
enum class LiteralUse : std::uint8_t {
    Condition,
    Write,
};

/// The SQL literal of a JSON value for a column; `value` null stands for no value ("DEFAULT" when the column has a
/// default, else "NULL"; a write leaves such a column out instead). Never fails.
[[nodiscard]] std::string format_value(
    Column const& column, tarn_core::json::Value const* value, LiteralUse use = LiteralUse::Condition);

/// Whether a live column type satisfies the column's SQL type (equal ignoring ASCII case, or one of the known pairs
/// such as TEXT and VARCHAR).
[[nodiscard]] bool is_compatible_type(Column const& column, std::string_view live_type);

} // namespace tarn_orm::schema
