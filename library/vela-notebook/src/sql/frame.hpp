#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vela_notebook::sql {

/// The type of a frame column, as the SQL engine stores it: BOOLEAN, BIGINT, DOUBLE or VARCHAR.
enum class ColumnType : std::uint8_t {
    Boolean,
    Integer,
    Float,
    Text,
};

/// One named column; every value is null or of the column type's kind (Bool, Integer, Float or String).
struct Column {
    std::string name;
    ColumnType type { ColumnType::Text };
    value::List values;

    friend bool operator==(Column const&, Column const&) = default;
};

/// A table built from values of other cells, handed to the SQL engine; all columns have one length.
struct Frame {
    std::vector<Column> columns;

    /// The length of the columns, 0 without columns.
    [[nodiscard]] std::size_t row_count() const { return columns.empty() ? 0 : columns.front().values.size(); }

    friend bool operator==(Frame const&, Frame const&) = default;
};

/// An unnamed column of `values`, typed by the first value that is not null: a boolean, an integer, a float or
/// text (also for bytes, lists and dicts). Integers in a float column and floats in an integer column make it a float
/// column; in a text column a value of another kind becomes its text form; a boolean column keeps only booleans (other
/// kinds become null). Nulls stay nulls. Only values are none or all null: such a list gives a text column of nulls,
/// the empty list nothing.
[[nodiscard]] std::optional<Column> values_to_column(value::List values);

/// The frame of a list of row dicts: one column per key of any row, in key order, a row lacking a key giving null
/// there. None when an element is not a dict; an empty list gives a frame without columns.
[[nodiscard]] std::optional<Frame> data_frame_from_values(value::List rows);

/// Splits a dict into column names and series: a data-frame dict (a `columns` list beside a `series` dict) gives the
/// text items of `columns` and the `series`; any other dict, after dropping a `columns` entry, gives its keys in order
/// and itself.
[[nodiscard]] std::pair<std::vector<std::string>, value::Dict> format_columns(value::Dict dict);

/// The frame of the lists in `series` under `names`, in that order (a missing or non-list entry, or a name given
/// twice, is left out); fails with "columns of different lengths: `<a>` has <n> values, `<b>` has <m>".
[[nodiscard]] Result<Frame> data_frame_from_columns(std::vector<std::string> const& names, value::Dict series);

/// The frame of a value: a list of row dicts by `data_frame_from_values` (a list holding a non-dict gives a frame
/// without columns), a dict by `format_columns` and `data_frame_from_columns`, anything else a frame without columns;
/// fails only as `data_frame_from_columns` does.
[[nodiscard]] Result<Frame> value_to_data_frame(value::Value value);

} // namespace vela_notebook::sql
