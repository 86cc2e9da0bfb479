#include <vela_engine/service/record.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/action/cell_action.hpp>
#include <vela_engine/view/notebook/active_notebook.hpp>
#include <vela_engine/view/notebook/block/input_block.hpp>
#include <vela_engine/view/notebook/block/output_block.hpp>
#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/notebook/editor/cell_input_editor.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/notebook/label/input_label.hpp>
#include <vela_engine/view/notebook/label/output_label.hpp>
#include <vela_engine/view/notebook/web_content.hpp>

#include <vela_notebook/cell/evaluation_service.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <set>
#include <utility>
#include <vector>

namespace vela_engine::view::notebook {

using platform::reactive::component;
using platform::reactive::Element;
using platform::reactive::Handler;
using platform::reactive::Node;
using platform::reactive::Scope;
using platform::reactive::Signal;
using vela_notebook::cell::Cell;
using vela_notebook::cell::CellFlag;
using vela_notebook::cell::CellType;
using vela_notebook::cell::EvaluationService;
using vela_notebook::cell::InputKind;
using vela_notebook::notebook::CellId;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

Node render_cell(CellItemFrame const& frame, std::size_t position, CellId cell_id, Cell const& cell)
{
    auto const cell_type = cell_type_of(cell.input);
    bool const locked = cell.has(CellFlag::Locked);
    bool const folded = cell.has(CellFlag::Folded);
    block::OutputBlockProps const output_props { cell.has(CellFlag::EditingOutput) && !locked, frame.editable,
        cell_type, cell_id, cell.flags };

    auto workspace = frame.workspace;
    auto* evaluations = frame.evaluations;
    auto run_cell = Handler<std::monostate>([workspace, evaluations, cell_id](std::monostate) {
        workspace.update([&](Workspace& open) { open.notebook_of_cell(cell_id).execute_cell(cell_id, *evaluations); });
    });
    auto insert_cell = Handler<action::CellInsert>([workspace](action::CellInsert insert) {
        workspace.update(
            [&](Workspace& open) { open.active_notebook().insert_cell(insert.position, insert.cell_type); });
    });

    Node input_slot;
    if (folded && vela_notebook::cell::shows_output_when_folded(cell.input)) {
        input_slot = component(block::OutputBlock, output_props);
    } else {
        auto input = highlighted_input(cell);
        input_slot = component(block::InputBlock,
            block::InputBlockProps { std::move(input.source), std::move(input.html), std::move(input.syntax),
                input.cell_type, input.editing, cell_id, frame.editable && !locked, cell.flags });
    }
    auto output_slot = Node::placeholder();
    if (!folded) {
        output_slot = Element("div")
                          .attribute("class", "output-container")
                          .child(component(label::OutputLabel, label::OutputLabelProps { cell_id }))
                          .child(component(block::OutputBlock, output_props))
                          .build();
    }

    auto input_label = component(label::InputLabel,
        label::InputLabelProps { cell_id, std::move(run_cell), cell_type, schema_kind_of(cell.input), locked });
    auto cell_action = component(action::CellAction,
        action::CellActionProps { cell_id, position, frame.cell_count, std::move(insert_cell), cell.flags, cell_type,
            service::record::is_recorded_input(cell.input), frame.editable });
    return Element("div")
        .key(cell_id.to_string())
        .attribute("class", "cell-container")
        .child(Element("div")
                   .attribute("class", fmt::format("cell-block {}", frame.multi_column ? "is-flex" : ""))
                   .child(Element("div")
                              .attribute("class", "input-container")
                              .child(std::move(input_label))
                              .child(std::move(input_slot))
                              .build())
                   .child(std::move(output_slot))
                   .build())
        .child(std::move(cell_action))
        .build();
}

Node ActiveNotebook(Scope& scope)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto& evaluations = layout::use_evaluations(scope);
    // Ids already reported missing, so that each is logged once, not at every render.
    auto& reported_missing = scope.use_hook<std::set<CellId>>([] { return std::set<CellId>(); });

    auto const& notebook = workspace.read().active_notebook();
    CellItemFrame const frame { workspace, &evaluations, notebook.has(NotebookFlag::MultiColumn),
        !notebook.has(NotebookFlag::ReadOnly), notebook.cell_order().size() };

    std::vector<Node> items;
    items.reserve(notebook.cell_order().size());
    for (std::size_t position = 0; position < notebook.cell_order().size(); ++position) {
        auto const& cell_id = notebook.cell_order()[position];
        auto const found = notebook.cells().find(cell_id);
        if (found == notebook.cells().end()) {
            // The cells after it may still be running and saving: they stay in view.
            if (reported_missing.insert(cell_id).second)
                TARN_WARN(notebook_target,
                    { "message",
                        fmt::format("skip the cell `{}` of the cell order: it has no cell", cell_id.to_string()) });
            continue;
        }
        items.push_back(render_cell(frame, position, cell_id, found->second));
    }

    auto new_input = Node::placeholder();
    if (frame.editable)
        new_input = component(ActiveNotebookEditor, ActiveNotebookEditorProps { notebook.input_text });
    return Node::fragment({ component(WebContentNotice), Node::fragment(std::move(items)), std::move(new_input) });
}

Node ActiveNotebookEditor(Scope& scope, ActiveNotebookEditorProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto* evaluations = &layout::use_evaluations(scope);
    auto editor_text = scope.use_signal(props.new_input);

    auto store_new_input = Handler<std::string>([workspace](std::string text) {
        workspace.update([&](Workspace& open) { open.active_notebook().input_text = std::move(text); });
    });
    auto store_new_input_type = Handler<CellType>([workspace](CellType type) {
        workspace.update([&](Workspace& open) { open.active_notebook().default_cell_type = type; });
    });
    auto run_new_input = Handler<std::monostate>([workspace, evaluations, editor_text](std::monostate) {
        workspace.update([&](Workspace& open) { open.active_notebook().execute_prepared_cell(*evaluations); });
        editor_text.set(std::string());
    });

    auto input_label
        = component(label::InputLabel, label::InputLabelProps { CellId(), run_new_input, CellType::Auto, 0, false });
    auto input_editor = component(editor::CellInputEditor,
        editor::CellInputEditorProps { editor_text, std::move(store_new_input), std::move(store_new_input_type),
            run_new_input, CellType::Auto, false, CellId() });
    return Element("div")
        .attribute("class", "cell-container")
        .child(
            Element("div")
                .attribute("class", "cell-block")
                .child(
                    Element("div")
                        .attribute("class", "input-container")
                        .child(std::move(input_label))
                        .child(Element("div").attribute("class", "input-block").child(std::move(input_editor)).build())
                        .build())
                .build())
        .build();
}

} // namespace vela_engine::view::notebook
