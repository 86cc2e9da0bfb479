#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::value {

/// The number of columns and rows of a data frame.
struct FrameShape {
    std::size_t columns { 0 };
    std::size_t rows { 0 };

    friend bool operator==(FrameShape const&, FrameShape const&) = default;
};

/// The most rows that saved outputs and HTML tables show of a long table.
constexpr std::size_t table_sample_rows = 100;

/// The shape of a data-frame dict: a dict with a `columns` list and a `series` dict of as many entries takes the
/// shape of its `series`; otherwise every entry must be a list of one common length. None when the dict is no frame.
/// Copies nothing.
[[nodiscard]] std::optional<FrameShape> data_frame_shape(Dict const& dict);

/// Whether `data_frame_shape` gives the dict a shape (the empty dict is a frame).
[[nodiscard]] bool is_data_frame(Dict const& dict);

/// The column names: the text items of a `columns` list, else the keys in key order. The texts borrow from the dict.
[[nodiscard]] std::vector<std::string_view> data_frame_columns(Dict const& dict);

/// The cells of a frame: its `series` entry when that is a dict, else the frame itself.
[[nodiscard]] Dict const& data_frame_series(Dict const& dict);

/// A new dict of `columns` (the column names as strings) and `series` (each list entry of the series cut to its
/// first 100 items; other entries left out).
[[nodiscard]] Dict data_frame_head(Dict const& dict);

/// Writes a list of row dicts or a data-frame dict as a CSV file (comma separator, fields quoted only when needed,
/// header first, every record ending in a line feed). The file is written beside `path` under a temporary name and
/// renamed over it once complete, so a failure never leaves a partial file. Fails with "invalid value" (any other
/// value, or a list holding a non-dict), "invalid data frame" (a dict without a frame shape) or the file system's
/// error text; the first two create no file.
[[nodiscard]] Result<void> format_data_frame_csv(Value const& value, std::filesystem::path const& path);

/// The CSV text that `format_data_frame_csv` writes, or its "invalid value" and "invalid data frame" errors.
[[nodiscard]] Result<std::string> data_frame_csv_text(Value const& value);

} // namespace vela_notebook::value
