/*
 * Builds the view tree of the workspace's auxiliary notebook: a container for each cell found, in
 * the notebook's order, followed by an editor for a new cell unless the notebook is read-only.
 * AuxiliaryNotebook gathers what the cells share into a frame, and render_auxiliary_cell combines
 * it with one cell's flags and input kind to decide what goes into the input and output slots. The
 * handlers keep the workspace signal, the evaluations pointer and a cell id, not a cell, and make
 * their changes inside workspace.update. The new-cell editor stores typed text and the chosen type
 * in the notebook first, so that submitting can run what is already there.
 */
#include "vela_engine/view/panel/auxiliary_notebook.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/action/cell_action.hpp>
#include <vela_engine/view/notebook/block/input_block.hpp>
#include <vela_engine/view/notebook/block/output_block.hpp>
#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/notebook/editor/cell_input_editor.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/notebook/label/input_label.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/schema/input.hpp>

#include <utility>
#include <vector>

namespace vela_engine::view::panel {

using vela_notebook::cell::Cell;
using vela_notebook::cell::CellFlag;
using vela_notebook::cell::CellType;
using vela_notebook::notebook::CellId;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::schema::SchemaKind;
using vela_notebook::workspace::Workspace;
namespace notebook = vela_engine::view::notebook;

namespace {

    // Schema inputs whose output is a document of their own (papers, feeds, batch results).
    bool is_document_schema(vela_notebook::cell::CellInput const& input)
    {
        // get_if gives null for an input that is not a schema, so the kind is compared only after
        // that test. A schema input of a kind not listed here counts as an ordinary cell.
        auto const* schema = input.get_if<vela_notebook::schema::SchemaInput>();
        return schema
            && (schema->kind == SchemaKind::Arxiv || schema->kind == SchemaKind::Inspirehep
                || schema->kind == SchemaKind::Rss || schema->kind == SchemaKind::Batch);
    }

    // A folded cell of these kinds shows its rendered output where its source would be.
    bool is_document_like(vela_notebook::cell::CellInput const& input)
    {
        auto const type = notebook::cell_type_of(input);
        return type == CellType::Raw || type == CellType::Markdown || type == CellType::Typst || type == CellType::Value
            || is_document_schema(input);
    }

    // The cells whose runs are kept as records, and so have a history.
    bool renders_output(vela_notebook::cell::CellInput const& input)
    {
        // This set differs from is_document_like: a chat has a history but folds to its source,
        // while a Markdown cell folds to its output and has no history. Only the document schemas
        // are in both.
        return notebook::cell_type_of(input) == CellType::Chat || is_document_schema(input);
    }

} // namespace

Node render_auxiliary_cell(AuxiliaryCellFrame const& frame, std::size_t position, CellId cell_id, Cell const& cell)
{
    auto const cell_type = notebook::cell_type_of(cell.input);
    bool const locked = cell.has(CellFlag::Locked);
    bool const folded = cell.has(CellFlag::Folded);
    // The lock wins over the editing flag: a locked cell with EditingOutput set is passed on as
    // not being edited. The same props serve the input slot or the output slot, and never both in
    // one render, because the first needs a folded cell and the second an unfolded one.
    notebook::block::OutputBlockProps const output_props { cell.has(CellFlag::EditingOutput) && !locked, frame.editable,
        cell_type, cell_id, cell.flags };

    // Copied out of the frame so that the handlers below capture the signal and the pointer by
    // value. The frame is a local of AuxiliaryNotebook and is gone by the time a click arrives.
    auto workspace = frame.workspace;
    auto* evaluations = frame.evaluations;
    // The notebook is looked up from the cell id when the handler runs, so no reference to a
    // notebook or cell has to stay valid between rendering and the click.
    auto run_cell = reactive::Handler<std::monostate>([workspace, evaluations, cell_id](std::monostate) {
        workspace.update([&](Workspace& open) { open.notebook_of_cell(cell_id).execute_cell(cell_id, *evaluations); });
    });
    // Inserting names no existing cell, so it goes to the auxiliary notebook itself.
    auto insert_cell
        = reactive::Handler<notebook::action::CellInsert>([workspace](notebook::action::CellInsert insert) {
              workspace.update([&](Workspace& open) { open.auxiliary.insert_cell(insert.position, insert.cell_type); });
          });

    // A folded Markdown cell gets its output here and nothing below. A folded chat gets its source
    // here and nothing below. An unfolded cell of either kind gets its source here and its output
    // in the second slot.
    Node input_slot;
    if (folded && is_document_like(cell.input)) {
        input_slot = component(notebook::block::OutputBlock, output_props);
    } else {
        // The three strings are moved out one by one, which leaves cell_type and editing in the
        // same struct still good to read.
        auto input = notebook::highlighted_input(cell);
        input_slot = component(notebook::block::InputBlock,
            notebook::block::InputBlockProps { .source = std::move(input.source),
                .html = std::move(input.html),
                .syntax = std::move(input.syntax),
                .cell_type = input.cell_type,
                .editing = input.editing,
                .cell_id = cell_id,
                .editable = frame.editable && !locked,
                .flags = cell.flags });
    }
    // Stays an empty node for a folded cell, so the tree below can add it without a test.
    Node output_slot;
    if (!folded) {
        output_slot = Element("div")
                          .attribute("class", "output-container")
                          .child(component(notebook::block::OutputWithLabel, output_props))
                          .build();
    }

    // The key is the cell's id and not its position, so inserting a cell at the front leaves the
    // keys of the others unchanged. The action bar gets frame.editable without the lock, unlike
    // the input block, and learns of the lock through the flags.
    return Element("div")
        .key(cell_id.to_string())
        .attribute("class", "cell-container")
        .child(Element("div")
                   .attribute("class", "cell-block")
                   .child(Element("div")
                              .attribute("class", "input-container")
                              .child(component(notebook::label::InputLabel,
                                  notebook::label::InputLabelProps { .cell_id = cell_id,
                                      .on_run = std::move(run_cell),
                                      .cell_type = cell_type,
                                      .schema_kind = notebook::schema_kind_of(cell.input),
                                      .locked = locked }))
                              .child(std::move(input_slot))
                              .build())
                   .child(std::move(output_slot))
                   .build())
        .child(component(notebook::action::CellAction,
            notebook::action::CellActionProps { .cell_id = cell_id,
                .index = position,
                .cell_count = frame.cell_count,
                .on_insert = std::move(insert_cell),
                .flags = cell.flags,
                .cell_type = cell_type,
                .has_history = renders_output(cell.input),
                .editable = frame.editable }))
        .build();
}

Node AuxiliaryNotebook(Scope& scope)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto& evaluations = layout::use_evaluations(scope);
    auto const& auxiliary = workspace.read().auxiliary;
    // The cell count is the length of the order list, so it includes ids that have no entry in the
    // map. With five ids and one gap, four cells are drawn but each is told the count is five.
    AuxiliaryCellFrame const frame { workspace, &evaluations, !auxiliary.has(NotebookFlag::ReadOnly),
        auxiliary.cell_order().size() };

    std::vector<Node> items;
    items.reserve(auxiliary.cell_order().size());
    for (std::size_t position = 0; position < auxiliary.cell_order().size(); ++position) {
        auto const& cell_id = auxiliary.cell_order()[position];
        auto const found = auxiliary.cells().find(cell_id);
        // A gap in the map hides only that id: the cells after it still show.
        if (found == auxiliary.cells().end())
            continue;
        // The position is the index in the order list, and a skipped id still uses up its index.
        // If the id at 1 is missing, the next cell is drawn with position 2, which matches the
        // list that insert positions refer to.
        items.push_back(render_auxiliary_cell(frame, position, cell_id, found->second));
    }
    Node editor;
    if (frame.editable)
        editor = component(AuxiliaryNotebookEditor, AuxiliaryNotebookEditorProps { .new_input = auxiliary.input_text });
    return Node::fragment({ Node::fragment(std::move(items)), std::move(editor) });
}

Node AuxiliaryNotebookEditor(Scope& scope, AuxiliaryNotebookEditorProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto* evaluations = &layout::use_evaluations(scope);
    // The editor's own text signal, seeded from the notebook's input_text. It is separate state:
    // typing reaches the notebook through set_input, and submitting empties this signal directly.
    auto text = scope.use_signal(props.new_input);

    // The run call is given no text or type, so it depends on what set_input and set_input_type
    // have stored in the notebook. The editor's text is cleared only after that call.
    auto submit = reactive::Handler<std::monostate>([workspace, evaluations, text](std::monostate) {
        workspace.update([&](Workspace& open) { open.auxiliary.execute_prepared_cell(*evaluations); });
        text.set(std::string());
    });
    auto set_input = reactive::Handler<std::string>([workspace](std::string typed) {
        workspace.update([&](Workspace& open) { open.auxiliary.input_text = std::move(typed); });
    });
    auto set_input_type = reactive::Handler<CellType>([workspace](CellType type) {
        workspace.update([&](Workspace& open) { open.auxiliary.default_cell_type = type; });
    });

    // Mirrors the structure and classes of a real cell's container. No cell exists yet, so the
    // label and editor get a default CellId and the Auto type. Both get a copy of submit, which is
    // why it is not moved.
    return Element("div")
        .attribute("class", "cell-container")
        .child(Element("div")
                   .attribute("class", "cell-block")
                   .child(Element("div")
                              .attribute("class", "input-container")
                              .child(component(notebook::label::InputLabel,
                                  notebook::label::InputLabelProps { .cell_id = CellId(),
                                      .on_run = submit,
                                      .cell_type = CellType::Auto,
                                      .schema_kind = 0,
                                      .locked = false }))
                              .child(Element("div")
                                         .attribute("class", "input-block")
                                         .child(component(notebook::editor::CellInputEditor,
                                             notebook::editor::CellInputEditorProps { .text = text,
                                                 .on_change = std::move(set_input),
                                                 .on_type = std::move(set_input_type),
                                                 .on_run = submit,
                                                 .cell_type = CellType::Auto,
                                                 .preview = false,
                                                 .cell_id = CellId() }))
                                         .build())
                              .build())
                   .build())
        .build();
}

} // namespace vela_engine::view::panel
