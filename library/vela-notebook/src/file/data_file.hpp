#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vela_notebook::file {

/// The most records or lines of a CSV, TSV or JSON lines file that a loaded value holds.
constexpr std::size_t data_file_sample_rows = 100;

/// Files above this size are loaded only when they are CSV, TSV or JSON lines files (which are sampled).
constexpr std::uintmax_t data_file_size_limit = 268435456;

/// The value of a data file, by its extension (compared exactly): a folder's regular files as stem to path (with
/// "/" for "\"); js, py and sql files as their text; csv and tsv files (tsv without quoting) as a data-frame dict of
/// their records (`columns` in header order, `series`), or beyond 100 records as `samples` (the first 100) and
/// `total_rows` (the number of records, the header not counted); json and geojson files as the document's value
/// (an array of integers from 0 to 255 as bytes); jsonl and ndjson files as the list of their lines' values, or
/// beyond 100 lines as `samples` and `total_rows`; any other file of a text MIME type as `mime_type` and `content`
/// text, of an image, audio or video type as `mime_type` and `content` bytes. Fails with "unknown file extension for
/// `<path>`", "file is too large" (a file of another kind above 256 MiB), "unsupported file extension `<ext>`",
/// "unsupported MIME type `<type>`", or the file system's, CSV reader's or JSON parser's message.
[[nodiscard]] Result<value::Value> load_data_file(std::filesystem::path const& path);

} // namespace vela_notebook::file
