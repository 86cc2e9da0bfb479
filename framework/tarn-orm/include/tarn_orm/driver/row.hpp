#pragma once

#include <tarn_orm/driver/value.hpp>

#include <cassert>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::driver {

/// One result column: its result name (the alias when the statement gives one) and the type it was declared with
/// in its table, when it is taken straight from a table column.
struct ColumnInfo {
    std::string name;
    std::optional<std::string> declared_type;
};

/// The columns of one result, shared by all its rows.
using ColumnList = std::vector<ColumnInfo>;

/// The values of one or more rows of a result, row after row, with the columns they share.
struct RowBlock {
    std::shared_ptr<ColumnList const> columns;
    std::vector<SqlValue> values;
};

/// One result row: the result's columns and one owned value per column. The rows of one fetch share one block of
/// values, so a large result costs no allocation per row beyond its texts.
class Row {
public:
    /// A row of its own.
    Row(std::shared_ptr<ColumnList const> columns, std::vector<SqlValue> values)
        : m_block(std::make_shared<RowBlock const>(RowBlock { std::move(columns), std::move(values) }))
    {
        assert(m_block->columns && m_block->columns->size() == m_block->values.size()
            && "a row holds one value per column");
    }

    /// The row that starts at value `first` of `block`.
    Row(std::shared_ptr<RowBlock const> block, std::size_t first)
        : m_block(std::move(block))
        , m_first(first)
    {
        assert(m_first + m_block->columns->size() <= m_block->values.size() && "a row lies inside its block");
    }

    [[nodiscard]] std::size_t size() const { return m_block->columns->size(); }
    [[nodiscard]] ColumnList const& columns() const { return *m_block->columns; }
    /// The column at `index`; asserts that it exists.
    [[nodiscard]] ColumnInfo const& column(std::size_t index) const
    {
        assert(index < size() && "column index out of range");
        return (*m_block->columns)[index];
    }
    /// The value at `index`; asserts that it exists.
    [[nodiscard]] SqlValue const& value(std::size_t index) const
    {
        assert(index < size() && "column index out of range");
        return m_block->values[m_first + index];
    }
    /// The position of the first column named exactly `name`; none when no column has that name.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;
    /// The value of the first column named exactly `name`; null when no column has that name.
    [[nodiscard]] SqlValue const* value_of(std::string_view name) const;

private:
    std::shared_ptr<RowBlock const> m_block;
    std::size_t m_first { 0 };
};

} // namespace tarn_orm::driver
