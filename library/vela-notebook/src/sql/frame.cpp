/*
 * Turns notebook values into typed columns for the SQL engine. `value_to_data_frame` picks the
 * route by the value's kind: a list is pivoted from row dicts into columns, a dict is split into
 * names and series and read column by column. Both routes end in `values_to_column`, which settles
 * one type per column and converts each cell to it. Values are moved along the way, so the input
 * is consumed. Unsuitable input mostly gives nulls, skipped columns or an empty frame; differing
 * column lengths are the one error.
 */
#include "sql/frame.hpp"

#include <tarn_core/unreachable.hpp>

#include <algorithm>
#include <set>
#include <string_view>

namespace vela_notebook::sql {

namespace {

    // Expects the first non-null value of a column; later values are fitted to the type chosen
    // here.
    ColumnType column_type_of(value::Value const& first)
    {
        switch (first.kind()) {
        case value::Kind::Bool:
            return ColumnType::Boolean;
        case value::Kind::Integer:
            return ColumnType::Integer;
        case value::Kind::Float:
            return ColumnType::Float;
        case value::Kind::Null:
        case value::Kind::String:
        case value::Kind::Bytes:
        case value::Kind::List:
        case value::Kind::Dict:
            return ColumnType::Text;
        }
        tarn_core::unreachable();
    }

    bool holds_float(value::List const& values)
    {
        return std::any_of(values.begin(), values.end(), [](value::Value const& item) { return item.is_float(); });
    }

    // Nulls pass through untouched, so they stay nulls instead of turning into their text form.
    value::Value as_text(value::Value item)
    {
        if (item.is_null() || item.is_string())
            return item;
        return item.to_string();
    }

    // A boolean or string becomes null here, since only integers and floats count as numbers.
    value::Value as_float(value::Value item)
    {
        if (item.is_integer())
            return static_cast<double>(item.as_integer());
        if (item.is_float())
            return item;
        return nullptr;
    }

    value::Value of_kind(value::Value item, value::Kind kind)
    {
        if (item.kind() == kind)
            return item;
        return nullptr;
    }

} // namespace

std::optional<Column> values_to_column(value::List values)
{
    if (values.empty())
        return std::nullopt;
    auto const first
        = std::find_if(values.begin(), values.end(), [](value::Value const& item) { return !item.is_null(); });
    // Worked case: [null, 2, 0.5, true] starts as Integer because of the 2, widens to Float
    // because of the 0.5, and ends as [null, 2.0, 0.5, null].
    auto type = first == values.end() ? ColumnType::Text : column_type_of(*first);
    // Mixed numbers keep every value: the column widens to floats instead of dropping the odd ones.
    if (type == ColumnType::Integer && holds_float(values))
        type = ColumnType::Float;

    // Converting in place keeps the length and order, which keeps cells of one row aligned across
    // columns.
    for (auto& item : values) {
        switch (type) {
        case ColumnType::Boolean:
            item = of_kind(std::move(item), value::Kind::Bool);
            break;
        case ColumnType::Integer:
            item = of_kind(std::move(item), value::Kind::Integer);
            break;
        case ColumnType::Float:
            item = as_float(std::move(item));
            break;
        case ColumnType::Text:
            item = as_text(std::move(item));
            break;
        }
    }
    return Column { {}, type, std::move(values) };
}

std::optional<Frame> data_frame_from_values(value::List rows)
{
    if (!std::all_of(rows.begin(), rows.end(), [](value::Value const& row) { return row.is_dict(); }))
        return std::nullopt;
    // Names are gathered from all rows before any cell is taken, because `take` below empties the
    // rows.
    std::set<std::string, std::less<>> names;
    for (auto const& row : rows) {
        for (auto const& entry : row.as_dict())
            names.insert(entry.key);
    }

    // One list per name, matched by position in the set's sorted order; the later loops walk the
    // set the same way. Rows {a: 1} and {b: 2} give a = [1, null] and b = [null, 2].
    std::vector<value::List> cells(names.size());
    for (auto& row : rows) {
        auto& dict = row.as_dict();
        std::size_t index = 0;
        for (auto const& name : names) {
            auto taken = dict.take(name);
            cells[index++].push_back(taken ? std::move(*taken) : value::Value {});
        }
    }

    Frame frame;
    std::size_t index = 0;
    for (auto const& name : names) {
        auto column = values_to_column(std::move(cells[index++]));
        if (!column)
            continue;
        column->name = name;
        frame.columns.push_back(std::move(*column));
    }
    return frame;
}

std::pair<std::vector<std::string>, value::Dict> format_columns(value::Dict dict)
{
    auto columns = dict.take("columns");
    if (columns && columns->is_list()) {
        auto series = dict.take("series");
        if (series && series->is_dict()) {
            std::vector<std::string> names;
            for (auto& item : columns->as_list()) {
                // Items that are not strings cannot name a series and are skipped.
                if (item.is_string())
                    names.push_back(std::move(item.as_string()));
            }
            return { std::move(names), std::move(series->as_dict()) };
        }
    }
    std::vector<std::string> names;
    names.reserve(dict.size());
    for (auto const& entry : dict)
        names.push_back(entry.key);
    return { std::move(names), std::move(dict) };
}

Result<Frame> data_frame_from_columns(std::vector<std::string> const& names, value::Dict series)
{
    Frame frame;
    for (auto const& name : names) {
        auto entry = series.take(name);
        if (!entry || !entry->is_list())
            continue;
        auto column = values_to_column(std::move(entry->as_list()));
        if (!column)
            continue;
        column->name = name;
        // The first column kept sets the length. Empty lists were skipped above, so lengths 3, 0,
        // 3 give two columns, while 3, 2 fails.
        if (!frame.columns.empty() && column->values.size() != frame.row_count()) {
            auto const& first = frame.columns.front();
            return error::Error("columns of different lengths: `" + first.name + "` has "
                + std::to_string(first.values.size()) + " values, `" + column->name + "` has "
                + std::to_string(column->values.size()));
        }
        frame.columns.push_back(std::move(*column));
    }
    return frame;
}

Result<Frame> value_to_data_frame(value::Value value)
{
    if (value.is_list()) {
        auto frame = data_frame_from_values(std::move(value.as_list()));
        return frame ? std::move(*frame) : Frame {};
    }
    if (value.is_dict()) {
        auto [names, series] = format_columns(std::move(value.as_dict()));
        return data_frame_from_columns(names, std::move(series));
    }
    return Frame {};
}

} // namespace vela_notebook::sql
