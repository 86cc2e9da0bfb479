#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/conversion.hpp>

#include <filesystem>
#include <string>

namespace vela_notebook::notebook {

struct Notebook;
struct FileServices;

/// Fills `notebook` from the text of a notebook file: its id and format version when the file holds valid ones (the
/// nil id is neither taken nor replaced), and, when the file has a `cells` array, all of its cells and outputs (file
/// path, modified and read-only bits cleared; a repeated cell id names its first cell, a later one gets a new id).
/// Malformed cells are skipped or defaulted. Fails with the TOML reader's message, the notebook then unchanged.
[[nodiscard]] Result<void> parse_notebook_toml(Notebook& notebook, std::string text, FileServices const& services);

/// The text of a path with every backslash turned into a forward slash (characters that do not convert are
/// replaced).
[[nodiscard]] std::string slash_path(std::filesystem::path const& path);

/// Text content as it is; bytes as their standard base64 text.
[[nodiscard]] std::string base64_text(value::MediaContent const& content);

} // namespace vela_notebook::notebook
