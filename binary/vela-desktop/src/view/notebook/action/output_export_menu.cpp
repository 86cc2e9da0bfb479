/*
 * Offers the exports that suit a cell's output and carries them out. The output's content decides
 * between code and dataset entries, and a Typst cell adds PDF, PNG and SVG. A click copies what
 * the export needs on the UI thread, writes the files on a worker and posts the result back to the
 * UI thread, where it is shown. On success a new folder tree id is set as well. The direct route
 * writes and reports on the calling thread instead.
 */
#include "vela_engine/view/notebook/action/output_export_menu.hpp"

#include "view/notebook/action/menu_entry.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/notebook/default_services.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/value/data_frame.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/reactive/ui_loop.hpp>
#include <platform/reactive/worker_pool.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::Output;
using vela_notebook::notebook::CellId;
using vela_notebook::notebook::DocumentFormat;
using vela_notebook::value::Value;
using vela_notebook::workspace::Workspace;

namespace {

    // Gives the start of the message that report_export completes with the error's text.
    std::string_view failure_prefix(OutputExport kind)
    {
        switch (kind) {
        case OutputExport::Code:
            return "fail to export the output code as a file: ";
        case OutputExport::Dataset:
            return "fail to export the output dataset as a file: ";
        case OutputExport::Pdf:
            return "fail to export a PDF file: ";
        case OutputExport::Png:
            return "fail to export a PNG file: ";
        case OutputExport::Svg:
            return "fail to export a SVG file: ";
        }
        // Each kind returns from the switch, so this is reached only by a value outside the
        // enumeration.
        tarn_core::unreachable();
    }

    using Paths = std::vector<std::filesystem::path>;

    // Fits the exports that write a single file to the list that a code export returns, so that
    // reporting handles one type. An error passes through unchanged.
    vela_notebook::Result<Paths> one_file(vela_notebook::Result<std::filesystem::path> written)
    {
        if (written.is_error())
            return written.release_error();
        return Paths { written.release_value() };
    }

    vela_notebook::Result<Paths> write_export(
        vela_notebook::notebook::Notebook const& notebook, CellId cell_id, OutputExport kind)
    {
        // The three document kinds differ only in the format they pass, so they share this call
        // and its file services.
        auto const document = [&](DocumentFormat format) {
            return one_file(
                notebook.export_document(cell_id, format, vela_notebook::notebook::default_file_services()));
        };
        switch (kind) {
        case OutputExport::Code:
            return notebook.export_cell_code(cell_id);
        case OutputExport::Dataset:
            return one_file(notebook.export_dataset(cell_id));
        case OutputExport::Pdf:
            return document(DocumentFormat::Pdf);
        case OutputExport::Png:
            return document(DocumentFormat::Png);
        case OutputExport::Svg:
            return document(DocumentFormat::Svg);
        }
        tarn_core::unreachable();
    }

} // namespace

// Makes a notebook of one cell that can be handed to a worker. It carries over the paths, the ids
// and the canvas width, and keeps the cell under its own id, so an export finds it as it would in
// the full notebook. If the cell is absent, the copy has no cells.
vela_notebook::notebook::Notebook notebook_for_export(vela_notebook::notebook::Notebook const& notebook, CellId cell_id)
{
    vela_notebook::notebook::Notebook copy;
    copy.working_dir = notebook.working_dir;
    copy.file_path = notebook.file_path;
    copy.document_url = notebook.document_url;
    copy.notebook_id = notebook.notebook_id;
    copy.canvas_width = notebook.canvas_width;
    if (auto const* cell = notebook.find_cell(cell_id)) {
        // Stays empty for a cell that has no output; the cell is still added.
        std::optional<Output> output;
        if (auto const* found = notebook.find_output(cell_id))
            output = *found;
        copy.add_cell(cell_id, *cell, std::move(output));
    }
    return copy;
}

// Counts fences without overlap by resuming after each match. A block opened and closed once gives
// 2, six backticks in a row also give 2, and four give 1.
std::size_t count_fence_marks(std::string_view text)
{
    constexpr std::string_view fence = "```";
    std::size_t count = 0;
    for (auto found = text.find(fence); found != std::string_view::npos; found = text.find(fence, found + fence.size()))
        ++count;
    return count;
}

// Accepts a list made up of dictionaries or a dictionary that is a data frame. An empty list
// passes too, because all_of holds when there is nothing to test.
bool is_tabular(Value const& value)
{
    if (value.is_list()) {
        auto const& items = value.as_list();
        return std::all_of(items.begin(), items.end(), [](Value const& item) { return item.is_dict(); });
    }
    return value.is_dict() && vela_notebook::value::is_data_frame(value.as_dict());
}

OutputExportGroup output_export_group(Output const* output)
{
    if (!output)
        return OutputExportGroup::None;
    // Code is tested first, so an output that has both fenced code and tabular data is offered as
    // code. Two marks are the least that can open and close a block; a single stray fence falls
    // through to the dataset test.
    auto const* raw_text = output->extra.find("raw_text");
    if (raw_text && raw_text->is_string() && count_fence_marks(raw_text->as_string()) >= 2)
        return OutputExportGroup::Code;
    auto const* data = output->value();
    if (data && is_tabular(*data))
        return OutputExportGroup::Dataset;
    return OutputExportGroup::None;
}

void copy_output_code(Workspace const& workspace, vela_notebook::clipboard::Clipboard& clipboard, CellId cell_id)
{
    // Reads the cell's text at the click; if there is none, the clipboard keeps what it had.
    auto const code = workspace.notebook_of_cell(cell_id).cell_raw_text(cell_id);
    if (!code)
        return;
    if (auto copied = clipboard.set_text(*code); copied.is_error())
        report_failure("fail to extract the output code: ", copied.error().to_string());
}

namespace {

    // Shows the files an export wrote, or logs why it failed; whether it succeeded.
    bool report_export(OutputExport kind, vela_notebook::Result<Paths> const& written)
    {
        if (!written.is_error()) {
            layout::show_exported(written.value());
            return true;
        }
        report_failure(failure_prefix(kind), written.error().to_string());
        return false;
    }

    // The export is written on a worker from a copy of the cell and the notebook's paths as they stand at the click
    // (a PDF or a picture of a long document takes a while to make, and a copy of a whole notebook of thousands of
    // cells would hold the UI thread) and reported on the UI thread. Not a task of the menu's own: the
    // menu closes at the click, and what the export wrote must still be shown.
    void export_on_worker(Scope& scope, Workspace const& workspace,
        Signal<extension::file::FolderTreeId> folder_tree_id, CellId cell_id, OutputExport kind)
    {
        // Made, called and let go on the UI thread: the worker only passes it on.
        auto report = std::make_shared<std::function<void(vela_notebook::Result<Paths> const&)>>(
            [folder_tree_id, kind](vela_notebook::Result<Paths> const& written) {
                // A fresh id gives the signal a new value after each successful export, so its
                // readers learn of the change. A failed export leaves it alone.
                if (report_export(kind, written))
                    folder_tree_id.set(extension::file::FolderTreeId { tarn_core::uuid::Uuid::now_v7() });
            });
        // The captures are evaluated here, on the UI thread, so the worker gets its own notebook
        // and never reads the workspace. The loop is held by pointer and must outlive the job.
        scope.worker_pool().submit(
            [loop = &scope.loop(), notebook = notebook_for_export(workspace.notebook_of_cell(cell_id), cell_id),
                cell_id, kind, report]() mutable {
                auto written = write_export(notebook, cell_id, kind);
                // Moving the shared pointer, rather than copying it, leaves the worker with no
                // reference, so the callback and the signal in it are released on the UI thread.
                loop->post([report = std::move(report), written = std::move(written)] { (*report)(written); });
            });
    }

} // namespace

// Blocks until the files are written and tells the caller whether it worked. It takes no copy of
// the cell and does not touch the folder tree id.
bool export_output(Workspace const& workspace, CellId cell_id, OutputExport kind)
{
    return report_export(kind, write_export(workspace.notebook_of_cell(cell_id), cell_id, kind));
}

Node OutputExportMenu(Scope& scope, OutputExportMenuProps const& props)
{
    namespace bootstrap = tarn_ui::icon::bootstrap;
    auto folder_tree_id = layout::use_signal<extension::file::FolderTreeId>(scope);
    auto clipboard = layout::use_signal<layout::ClipboardHandle>(scope);
    auto workspace = layout::use_signal<Workspace>(scope);

    auto const labels = TARN_MUST(
        Texts::translate({ "output-action.extract-code", "output-action.export-code", "output-action.export-dataset",
            "output-action.export-pdf", "output-action.export-png", "output-action.export-svg" }));
    auto const& label = labels;

    auto const cell_id = props.cell_id;
    // The handler outlives this render, so it copies the signals, the id and the kind. It refers
    // to the scope itself, which must still exist at the click.
    auto const export_entry = [&](Node icon, std::string text, OutputExport kind) {
        return menu_entry(std::move(icon), std::move(text), [&scope, workspace, folder_tree_id, cell_id, kind](Event&) {
            export_on_worker(scope, workspace.peek(), folder_tree_id, cell_id, kind);
        });
    };

    std::vector<Node> first;
    // The output is classified anew at each render. Each case that adds entries starts with its
    // own divider, so an output with nothing to offer adds no rule to the menu.
    switch (output_export_group(workspace.read().find_output(cell_id))) {
    case OutputExportGroup::None:
        break;
    case OutputExportGroup::Code:
        first.push_back(menu_divider());
        first.push_back(menu_entry(entry_icon<bootstrap::Clipboard2Check>(), label["output-action.extract-code"],
            [workspace, clipboard, cell_id](
                Event&) { copy_output_code(workspace.peek(), *clipboard.peek(), cell_id); }));
        first.push_back(
            export_entry(entry_icon<bootstrap::FileCode>(), label["output-action.export-code"], OutputExport::Code));
        break;
    case OutputExportGroup::Dataset:
        first.push_back(menu_divider());
        first.push_back(export_entry(
            entry_icon<bootstrap::FileSpreadsheet>(), label["output-action.export-dataset"], OutputExport::Dataset));
        break;
    }

    std::vector<Node> typst;
    // Depends on the cell's type alone, so these entries can appear below a code or dataset group,
    // and also when the cell has no output.
    if (props.cell_type == vela_notebook::cell::CellType::Typst) {
        typst.push_back(menu_divider());
        typst.push_back(
            export_entry(entry_icon<bootstrap::FilePdf>(), label["output-action.export-pdf"], OutputExport::Pdf));
        typst.push_back(
            export_entry(entry_icon<bootstrap::FileImage>(), label["output-action.export-png"], OutputExport::Png));
        typst.push_back(
            export_entry(entry_icon<bootstrap::FileCode>(), label["output-action.export-svg"], OutputExport::Svg));
    }
    return Node::fragment({ Node::fragment(std::move(first)), Node::fragment(std::move(typst)) });
}

} // namespace vela_engine::view::notebook::action
