#pragma once

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/value/value.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vela_engine::view::notebook::action {

/// The props of `OutputExportMenu`: the kind of the cell (only Typst matters) and its id.
struct OutputExportMenuProps {
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    vela_notebook::notebook::CellId cell_id;

    bool operator==(OutputExportMenuProps const&) const = default;
};

/// The export entries of a cell's output menu, as a fragment of two groups each led by a divider: copy and export
/// the code blocks of an answer (or export a tabular output as CSV), and export a Typst cell as PDF, PNG or SVG. A
/// successful export gives the `FolderTreeId` signal a new id; a failure is logged once. The export is written on a
/// worker thread, and its success or failure shown once it is back. Renders the lookup's failure
/// when a label does not translate.
platform::reactive::Node OutputExportMenu(platform::reactive::Scope& scope, OutputExportMenuProps const& props);

/// How many fence marks ("```") `text` holds, counted from its start without overlap.
[[nodiscard]] std::size_t count_fence_marks(std::string_view text);

/// Whether a value reads as a table: a list whose items are all dicts, or a data-frame dict.
[[nodiscard]] bool is_tabular(vela_notebook::value::Value const& value);

/// Which first group an output offers.
enum class OutputExportGroup : std::uint8_t {
    None,
    /// Its `raw_text` holds at least two fence marks.
    Code,
    /// It holds tabular data.
    Dataset,
};

/// The first group of an output, none without one.
[[nodiscard]] OutputExportGroup output_export_group(vela_notebook::cell::Output const* output);

/// What the export entries write.
enum class OutputExport : std::uint8_t {
    Code,
    Dataset,
    Pdf,
    Png,
    Svg,
};

/// Copies the code blocks of the cell's answer to `clipboard`; nothing without an answer text, and a refused copy is
/// logged as "fail to extract the output code: " and the clipboard's error.
void copy_output_code(vela_notebook::workspace::Workspace const& workspace,
    vela_notebook::clipboard::Clipboard& clipboard, vela_notebook::notebook::CellId cell_id);

/// What an export of `cell_id` reads of `notebook`, copied: its paths and id, and that cell with its output alone
/// (none when the notebook has no such cell). An export from it writes what one from the whole notebook writes.
[[nodiscard]] vela_notebook::notebook::Notebook notebook_for_export(
    vela_notebook::notebook::Notebook const& notebook, vela_notebook::notebook::CellId cell_id);

/// Writes the export of the cell in the notebook that holds it beside the notebook's file or in its working folder,
/// on the calling thread (the menu's entries write on a worker thread and report on the UI thread); returns whether
/// it succeeded, the files written having been shown or a failure logged with the export's own prefix.
bool export_output(
    vela_notebook::workspace::Workspace const& workspace, vela_notebook::notebook::CellId cell_id, OutputExport kind);

} // namespace vela_engine::view::notebook::action
