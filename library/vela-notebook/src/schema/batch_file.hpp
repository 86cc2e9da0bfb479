#pragma once

#include "schema/batch_chat.hpp"

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vela_notebook::schema {

/// What a split wrote: the characters (Unicode code points) of all pieces and the number of pieces.
struct SplitCounts {
    std::uint64_t total_chars { 0 };
    std::uint32_t output_files { 0 };

    friend bool operator==(SplitCounts const&, SplitCounts const&) = default;
};

/// The separator a split cuts at unless told otherwise: a line of three or more hyphens with the line breaks around
/// it.
inline constexpr std::string_view default_split_separator = "\\n(\\-{3,})\\n";

/// Runs the batch kind's task named by the table's `task` ("merge", "split", "iterate", "translate", "recognize" or
/// "reassemble") and returns its counts, with `merged_files` added when `auto_merge` is true. Fails with "`task`
/// should be specified", "unsupported task `<task>`", "`<key>` should be specified" for the first missing required
/// key, or the task's or the automatic merge's message.
[[nodiscard]] Result<value::Value> run_file_task(
    value::Dict table, BatchServices const& services = default_batch_services());

/// Cuts the text file `input` into pieces of whole paragraphs of at most `chunk_size` characters (a longer paragraph
/// is a piece of its own), written as `<stem>-<n>.<extension>` into the folder `output`. Fails with "input should be a
/// file", "output should be a directory", "invalid input file stem", "invalid input file extension" or the system's
/// message.
[[nodiscard]] Result<SplitCounts> batch_split_by_size(
    std::filesystem::path const& input, std::filesystem::path const& output, std::uint64_t chunk_size);

/// Cuts the text file `input` at every match of `separator` (else `default_split_separator`), the match dropped,
/// into pieces written as `batch_split_by_size` names them. Fails like it, or with the regular-expression engine's
/// message.
[[nodiscard]] Result<SplitCounts> batch_split_by_separator(
    std::filesystem::path const& input, std::filesystem::path const& output, std::optional<std::string_view> separator);

/// Joins the files of the folder `input` that have the extension of `output` (else "md", compared lower-cased), are
/// not the target file itself and match `file_name_pattern` (ignored when it does not compile), with "\n---\n"
/// between them, into `output` (else "AUTO_MERGE.md" in `input`), and returns how many were joined. Fails with
/// "input should be a directory" or the system's message.
[[nodiscard]] Result<std::uint32_t> batch_merge_markdown(std::filesystem::path const& input,
    std::optional<std::string_view> file_name_pattern, std::optional<std::filesystem::path> const& output);

/// Copies the files of the folder `input` trimmed into the folder `output`, appending a file's opening fragment that
/// begins in lower case (up to its first blank line) to the file written before, and returns how many fragments
/// were joined. Fails with "input should be a directory", "output should be a directory" or the system's message.
[[nodiscard]] Result<std::uint32_t> batch_reassemble_folder(
    std::filesystem::path const& input, std::filesystem::path const& output);

} // namespace vela_notebook::schema
