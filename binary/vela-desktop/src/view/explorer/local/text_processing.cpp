/*
 * Builds the menu entries that make something new out of a file, as a fragment for a larger menu.
 * Two entries start agent actions: they open a new notebook, append the cells made for the file
 * and run them if an evaluation service is at hand. For Typst files three more export to PDF, PNG
 * or SVG, then refresh the folder trees and announce the result. The click handlers hold copies of
 * the signals and the path, and run_agent_action and run_export do the work.
 */
#include "vela_engine/view/explorer/local/text_processing.hpp"

#include <vela_engine/extension/agent/actions.hpp>
#include <vela_engine/service/path_text.hpp>
#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/typst/compile.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <vector>

namespace vela_engine::view::explorer::local {

using tarn_ui::icon::SvgIcon;
using vela_notebook::workspace::Workspace;
namespace bootstrap = tarn_ui::icon::bootstrap;
namespace lucide = tarn_ui::icon::lucide;

namespace {

    using AgentCells = tarn_core::Result<extension::agent::ActionCells> (*)(
        std::filesystem::path const&, extension::KeptTranslations&);
    using Export = vela_notebook::Result<void> (*)(std::filesystem::path const&);

    // A new notebook with the action's cells, each started as it is appended (the chat cell does not wait for the
    // file cell's output). A prompt that cannot be translated leaves the new notebook empty.
    void run_agent_action(Signal<Workspace> const& workspace, vela_notebook::cell::EvaluationService* evaluations,
        std::filesystem::path const& path, AgentCells make_cells)
    {
        workspace.update([](Workspace& open) { open.new_notebook(); });
        auto cells = make_cells(path, extension::KeptTranslations::shared());
        if (cells.is_error()) {
            TARN_ERROR(local_target, { "message", cells.error().to_string() });
            return;
        }
        for (auto& cell : cells.release_value()) {
            vela_notebook::notebook::CellId id;
            // The id is set inside this update and used in the next one to find the notebook that
            // holds the cell, so appending must come first.
            workspace.update([&](Workspace& open) { id = open.append_cell(std::move(cell)); });
            if (evaluations)
                workspace.update([&](Workspace& open) { open.notebook_of_cell(id).execute_cell(id, *evaluations); });
        }
    }

    void run_export(Signal<extension::file::FolderTreeId> const& tree_id, std::filesystem::path const& path,
        Export export_file, std::string_view failure, std::string_view extension)
    {
        // Runs within the click itself and not on a worker, so the outcome is known before the
        // trees are refreshed. A failure leaves the trees as they are.
        auto exported = export_file(path);
        if (exported.is_error()) {
            layout::show_failure(local_target, fmt::format("{}{}", failure, exported.error().message()), path);
            return;
        }
        refresh_folder_trees(tree_id);
        // The exporter returns no path, so the one to announce is derived by swapping the last
        // extension: "a.b.typ" with ".pdf" gives "a.b.pdf". This needs a copy, since
        // replace_extension changes the path in place.
        auto written = path;
        layout::show_exported({ written.replace_extension(extension) });
    }

} // namespace

bool TextProcessingProps::operator==(TextProcessingProps const& other) const
{
    return service::same_path(path, other.path);
}

Node TextProcessing(Scope& scope, TextProcessingProps const& props)
{
    auto const tree_id = scope.use_context<Signal<extension::file::FolderTreeId>>();
    auto const workspace = scope.use_context<Signal<Workspace>>();
    // Taken without asserting: a layout that runs no cells still renders the menu; its cells are then only added.
    auto const* provided = scope.try_use_context<layout::Evaluations>();
    auto* const evaluations = provided ? provided->service : nullptr;
    // Matches case exactly, so "a.TYP" gets no export entries.
    bool const typst = props.path.extension() == ".typ";
    auto const labels = TARN_MUST(Texts::translate({ "local-file.translate", "local-file.generate-slides",
        "local-file.export-pdf", "local-file.export-png", "local-file.export-svg" }));
    auto const& label = labels;

    // The helper borrows by reference and is used only during this render; the click handler it
    // makes runs later and so copies what it needs.
    auto const agent_entry = [&](auto icon, std::string const& text, AgentCells make_cells) {
        return menu_entry(icon, text, [workspace, evaluations, path = props.path, make_cells](auto&) {
            run_agent_action(workspace, evaluations, path, make_cells);
        });
    };
    // failure and extension are views that the click handler keeps, so callers must pass text that
    // outlives the menu, such as string literals.
    auto const export_entry = [&](auto icon, std::string const& text, Export export_file, std::string_view failure,
                                  std::string_view extension) {
        return menu_entry(icon, text, [tree_id, path = props.path, export_file, failure, extension](auto&) {
            run_export(tree_id, path, export_file, failure, extension);
        });
    };

    // For "a.typ" the fragment ends up with seven nodes: two agent entries, a divider, three
    // exports and the closing divider. For "a.md" it has three.
    std::vector<Node> entries {
        agent_entry(
            &SvgIcon<lucide::Languages>, label["local-file.translate"], &extension::agent::translate_text_cells),
        agent_entry(
            &SvgIcon<lucide::Rows3>, label["local-file.generate-slides"], &extension::agent::generate_slides_cells),
    };
    if (typst) {
        entries.push_back(menu_divider());
        entries.push_back(export_entry(&SvgIcon<bootstrap::FilePdf>, label["local-file.export-pdf"],
            &vela_notebook::typst::export_cell_pdf, "fail to export a PDF file: ", ".pdf"));
        entries.push_back(export_entry(&SvgIcon<bootstrap::FileImage>, label["local-file.export-png"],
            &vela_notebook::typst::export_cell_png, "fail to export a PNG file: ", ".png"));
        entries.push_back(export_entry(&SvgIcon<bootstrap::FileCode>, label["local-file.export-svg"],
            &vela_notebook::typst::export_cell_svg, "fail to export a SVG file: ", ".svg"));
    }
    // Added in both cases, so whatever the surrounding menu places next is set apart from this
    // group.
    entries.push_back(menu_divider());
    return Node::fragment(std::move(entries));
}

} // namespace vela_engine::view::explorer::local
