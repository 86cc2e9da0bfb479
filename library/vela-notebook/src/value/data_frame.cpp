/*
 * Recognises data frames inside plain dictionaries, reads their parts and writes them as CSV. A
 * frame is either a dictionary of equally long lists or such a dictionary under `series`, with the
 * names in order under `columns`. `data_frame_columns` and `data_frame_series` hide that
 * difference from the other functions, and `data_frame_shape` decides whether a dictionary counts
 * as a frame. The CSV path checks the value first, builds the whole text and then writes the file.
 */
#include "vela_notebook/value/data_frame.hpp"

#include <platform/base/file.hpp>

#include <cstdio>
#include <set>
#include <string>
#include <system_error>

namespace vela_notebook::value {

namespace {

    // Null for a missing key and for a value of another type alike, so callers need one check.
    List const* list_entry(Dict const& dict, std::string_view key)
    {
        auto const* entry = dict.find(key);
        return entry ? entry->if_list() : nullptr;
    }

    Dict const* dict_entry(Dict const& dict, std::string_view key)
    {
        auto const* entry = dict.find(key);
        return entry ? entry->if_dict() : nullptr;
    }

    void append_csv_field(std::string& output, std::string_view field)
    {
        // A field with none of these characters is written bare. Otherwise it is put in quotes and
        // its own quotes are doubled: `a"b,c` becomes `"a""b,c"`.
        if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
            output.append(field);
            return;
        }
        output.push_back('"');
        for (char const character : field) {
            if (character == '"')
                output.push_back('"');
            output.push_back(character);
        }
        output.push_back('"');
    }

    void append_csv_cell(std::string& output, Value const* cell)
    {
        // Keeps the columns aligned when a row or column has no value at this place.
        if (!cell) {
            output.append("null");
            return;
        }
        if (auto const* text = cell->if_string()) {
            append_csv_field(output, *text);
            return;
        }
        // The text form of a nested value can hold commas and quotes, so it goes through the same
        // quoting.
        append_csv_field(output, cell->to_string());
    }

    template<typename Names> void append_csv_header(std::string& output, Names const& names)
    {
        bool first = true;
        for (auto const& name : names) {
            if (!first)
                output.push_back(',');
            first = false;
            append_csv_field(output, name);
        }
        output.push_back('\n');
    }

    // Expects each row to be a dictionary, which `data_frame_csv_text` checks beforehand.
    std::string rows_csv(List const& rows)
    {
        // The union of the keys of all rows, sorted by name whatever their order in the rows. `{b:
        // 1}` and `{a: 2}` give the lines `a,b`, `null,1` and `2,null`. The views point into the
        // rows, which must not change meanwhile.
        std::set<std::string_view> column_set;
        for (auto const& row : rows) {
            for (auto const& entry : row.as_dict())
                column_set.insert(entry.key);
        }
        std::string output;
        append_csv_header(output, column_set);
        for (auto const& row : rows) {
            bool first = true;
            for (auto const& column : column_set) {
                if (!first)
                    output.push_back(',');
                first = false;
                append_csv_cell(output, row.as_dict().find(column));
            }
            output.push_back('\n');
        }
        return output;
    }

    std::string frame_csv(Dict const& frame, FrameShape shape)
    {
        // The names set the column order; the cells are looked up by name, so the order inside
        // `series` does not matter.
        auto const columns = data_frame_columns(frame);
        auto const& series = data_frame_series(frame);
        std::string output;
        append_csv_header(output, columns);
        for (std::size_t row = 0; row < shape.rows; ++row) {
            bool first = true;
            for (auto const& column : columns) {
                if (!first)
                    output.push_back(',');
                first = false;
                auto const* cells = list_entry(series, column);
                append_csv_cell(output, cells && cells->size() > row ? &(*cells)[row] : nullptr);
            }
            output.push_back('\n');
        }
        return output;
    }

} // namespace

std::optional<FrameShape> data_frame_shape(Dict const& dict)
{
    Dict const* frame = &dict;
    // Goes down through `columns` and `series` levels until a dictionary lacks one of them; that
    // one has to hold the cells. At each level the number of names has to match the number of
    // series. `{columns: [a, b], series: {a: [1, 2], b: [3, 4]}}` takes one step down and gives 2
    // columns and 2 rows.
    while (true) {
        auto const* columns = list_entry(*frame, "columns");
        auto const* series = dict_entry(*frame, "series");
        if (!columns || !series)
            break;
        if (columns->size() != series->size())
            return std::nullopt;
        frame = series;
    }
    // Empty until the first column is seen, which sets the length the others must match. An empty
    // dictionary passes with 0 columns and 0 rows, so callers that treat it differently have to
    // test for it first.
    std::optional<std::size_t> rows;
    for (auto const& entry : *frame) {
        auto const* cells = entry.value.if_list();
        if (!cells)
            return std::nullopt;
        if (rows && *rows != cells->size())
            return std::nullopt;
        rows = cells->size();
    }
    return FrameShape { frame->size(), rows.value_or(0) };
}

bool is_data_frame(Dict const& dict)
{
    return data_frame_shape(dict).has_value();
}

// Gives the names under `columns`, or the dictionary's own keys when there is no such list. Names
// that are not strings are skipped. The views point into `dict`, which has to outlive them.
std::vector<std::string_view> data_frame_columns(Dict const& dict)
{
    std::vector<std::string_view> names;
    if (auto const* columns = list_entry(dict, "columns")) {
        names.reserve(columns->size());
        for (auto const& item : *columns) {
            if (auto const* name = item.if_string())
                names.emplace_back(*name);
        }
        return names;
    }
    names.reserve(dict.size());
    for (auto const& entry : dict)
        names.emplace_back(entry.key);
    return names;
}

Dict const& data_frame_series(Dict const& dict)
{
    auto const* series = dict_entry(dict, "series");
    return series ? *series : dict;
}

// The result has `columns` and `series` even when the input was a bare dictionary of lists. A
// series that is not a list is dropped, though its name stays in `columns`.
Dict data_frame_head(Dict const& dict)
{
    List columns;
    for (auto const& name : data_frame_columns(dict))
        columns.emplace_back(name);
    Dict::Entries series;
    for (auto const& entry : data_frame_series(dict)) {
        auto const* cells = entry.value.if_list();
        if (!cells)
            continue;
        // Shorter columns are kept whole; the limit also keeps the end iterator within the list.
        auto const count = std::min(cells->size(), table_sample_rows);
        series.push_back(
            DictEntry { entry.key, Value(List(cells->begin(), cells->begin() + static_cast<long>(count))) });
    }
    Dict head;
    head.insert("columns", Value(std::move(columns)));
    head.insert("series", Value(Dict(std::move(series))));
    return head;
}

Result<std::string> data_frame_csv_text(Value const& value)
{
    if (auto const* rows = value.if_list()) {
        // All rows are checked before any text is built, since `rows_csv` reads each one as a
        // dictionary.
        for (auto const& row : *rows) {
            if (!row.is_dict())
                return error::Error("invalid value");
        }
        return rows_csv(*rows);
    }
    if (auto const* frame = value.if_dict()) {
        auto const shape = data_frame_shape(*frame);
        if (!shape)
            return error::Error("invalid data frame");
        return frame_csv(*frame, *shape);
    }
    return error::Error("invalid value");
}

Result<void> format_data_frame_csv(Value const& value, std::filesystem::path const& path)
{
    // The text is complete before the file is touched, so a value that is no table leaves an
    // existing file as it was.
    auto const text = TARN_TRY(data_frame_csv_text(value));
    auto written = platform::base::replace_file(path, text);
    if (written.is_error())
        return error::Error(written.error().message);
    return {};
}

} // namespace vela_notebook::value
