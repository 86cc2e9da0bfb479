#pragma once

#include "chat/cell.hpp"

#include <vela_notebook/chat/token_stats.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::schema {

/// What the batch tasks that ask the chat service call on; `recognize` asserts that the storage members are set.
struct BatchServices {
    /// The chat service, the loader of attached local files and the fetch of attached pages.
    chat::ChatCellServices chat;
    /// Runs one storage request (the upload of `recognize`).
    std::function<Result<value::Value>(value::Dict request)> run_storage;
    /// The address the chat service reads a stored object from, given the object's path and the storage request;
    /// none when the request's options give no address.
    std::function<std::optional<std::string>(std::string_view path, value::Dict const& request)> object_link;
};

/// The services of the program: `default_chat_cell_services()`, `execute_storage_operation` and, as object links, a
/// presigned URL valid for 15 minutes where the request's service signs one (`presigned_object_url`), else the
/// store's public object URL (`object_url`).
[[nodiscard]] BatchServices default_batch_services();

/// The records of a data file in file order, each a dict of its fields: "csv" (comma-separated, quoted fields), "tsv"
/// (tab-separated, quotes are ordinary characters), "json" (one array of objects) and "jsonl" or "ndjson" (one object
/// on every line, an empty line included), the extension compared exactly. Fails with "unknown file extension for
/// `<path>`", "unsupported file extension `<ext>`", "expected a JSON array of objects", "expected a JSON object on
/// line <n>", or the CSV reader's, JSON parser's or system's message.
[[nodiscard]] Result<std::vector<value::Dict>> read_records(std::filesystem::path const& path);

/// The folder that an `iterate` output template's rendered paths must stay in: the folder part of `output` up to the
/// first component that holds template syntax; empty when there is none.
[[nodiscard]] std::filesystem::path iterate_output_folder(std::string_view output);

/// Asks the chat service once per record of the data file `input` with `prompt` rendered from the record (its
/// fields and `index`, counted from 1) and writes each answer to `output` rendered the same way, skipping records
/// whose output exists. Fails with "input should be a file", "output path escapes the output folder: <path>", the
/// template engine's, record reader's, chat service's, token counts' or system's message; files written before
/// remain.
[[nodiscard]] Result<chat::TokenStats> batch_iterate_records(
    std::string_view prompt, std::string_view input, std::string_view output, BatchServices const& services);

/// Asks the chat service about the file `input` (attached as the file cell loads it) with `prompt` and writes the
/// answer to `output` unless that exists. Fails with "output should be a file", the loader's, chat service's, token
/// counts' or system's message.
[[nodiscard]] Result<chat::TokenStats> batch_translate_file(std::filesystem::path const& input,
    std::filesystem::path const& output, std::string_view prompt, BatchServices const& services);

/// `batch_translate_file` for every file of the folder `input` whose name does not begin with "AUTO_MERGE", each
/// into the file of the same name in the folder `output` (made with its parents). Fails with "output should be a
/// directory" or the first failure of a file.
[[nodiscard]] Result<chat::TokenStats> batch_translate_folder(std::filesystem::path const& input,
    std::filesystem::path const& output, std::string_view prompt, BatchServices const& services);

/// Uploads the file `input` into `remote_dir` through `request` and asks the chat service to recognize it by its
/// address with `prompt`, writing the answer to `output` unless that exists (then nothing is uploaded). Fails with
/// "output should be a file", "invalid file name" (no file name, or no address from the request), the storage
/// request's, page fetch's, chat service's, token counts' or system's message.
[[nodiscard]] Result<chat::TokenStats> batch_recognize_file(value::Dict request, std::string_view remote_dir,
    std::filesystem::path const& input, std::filesystem::path const& output, std::string_view prompt,
    BatchServices const& services);

/// `batch_recognize_file` for every file of the folder `input`, each into the folder `output` (made with its
/// parents) under its name with the extension "md". Fails with "output should be a directory", "`<a>` and `<b>`
/// both give the output file `<name>`" before anything is uploaded, or the first failure of a file.
[[nodiscard]] Result<chat::TokenStats> batch_recognize_folder(value::Dict request, std::string_view remote_dir,
    std::filesystem::path const& input, std::filesystem::path const& output, std::string_view prompt,
    BatchServices const& services);

} // namespace vela_notebook::schema
