#pragma once

#include <vela_notebook/cell/input.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::cell {

/// The names a cell asks for before it runs.
struct CellParameters {
    /// Names the cell's kind asks for by itself, in a fixed order ("working_dir", "file_path", SQL table names).
    std::vector<std::string> kind_names;
    /// The interpolation names of the source in order of appearance, then its reference names in order of
    /// appearance; duplicates kept.
    std::vector<std::string> source_names;
    /// True: the context holds only the names asked for, the built-in ones included. False: it holds every entry
    /// of every earlier dict output and no built-in names.
    bool only_named { true };

    /// Whether `name` is one of `kind_names` or `source_names` (compared whole, byte for byte).
    [[nodiscard]] bool asks_for(std::string_view name) const;

    friend bool operator==(CellParameters const&, CellParameters const&) = default;
};

/// Replaces `parameters.source_names` with the names of every "{{ name }}" in `source`, then of every "#{ name }",
/// each group from left to right; a name is ASCII letters, digits, "_" and ".". Never fails.
void extract_parameters(CellParameters& parameters, std::string_view source);

/// "working_dir" and "file_path" as kind names and the names of the Typst source.
[[nodiscard]] CellParameters typst_cell_parameters(TypstInput const& input);

/// "working_dir" and "file_path" as kind names and the names of the path text.
[[nodiscard]] CellParameters file_cell_parameters(FileInput const& input);

/// The parameters of an input by its kind: the names of its source text; the path names for Typst and file cells;
/// every earlier dict entry (`only_named` false) for JavaScript; the table names of SQL queries as kind names
/// (`sql::sql_cell_parameters`).
[[nodiscard]] CellParameters cell_parameters(CellInput const& input);

} // namespace vela_notebook::cell
