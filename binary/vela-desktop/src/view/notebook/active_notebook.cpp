#include <vela_engine/service/record.hpp>
#include <vela_engine/view/layout/cell_revisions.hpp>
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

#include <algorithm>
#include <chrono>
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

namespace {

    // What the list of cell items depends on: which cells, in which order, and the notebook's flags that every item
    // shows. The cells' content is each item's own business.
    struct NotebookShape {
        CellId notebook_id;
        std::vector<CellId> cell_order;
        bool multi_column { false };
        bool editable { false };

        bool operator==(NotebookShape const&) const = default;
    };

    NotebookShape shape_of(vela_notebook::notebook::Notebook const& notebook)
    {
        return NotebookShape { notebook.notebook_id, notebook.cell_order(), notebook.has(NotebookFlag::MultiColumn),
            !notebook.has(NotebookFlag::ReadOnly) };
    }

    // The cells of a notebook's first screen (a few more than a tall window shows), and of each slice after it: about
    // 15 ms and 25 ms of the UI thread in a Release build.
    constexpr std::size_t first_screen_cells = 30;
    constexpr std::size_t cells_per_slice = 50;
    // The pause before each slice: a frame, so that the web view applies and paints what came before.
    constexpr std::chrono::milliseconds slice_pause { 16 };

    void report_missing_cell(CellId cell_id)
    {
        TARN_WARN(notebook_target,
            { "message", fmt::format("skip the cell `{}` of the cell order: it has no cell", cell_id.to_string()) });
    }

} // namespace

Node CellItem(Scope& scope, CellItemProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto& evaluations = layout::use_evaluations(scope);
    auto* revisions = layout::use_cell_revisions(scope);
    auto& reported_missing = scope.use_hook<bool>([] { return false; });

    // With the cell revisions, this item renders again when its own cell changes; without, at every write.
    Workspace const* open = nullptr;
    if (revisions) {
        revisions->read_cell(props.cell_id);
        open = &workspace.peek();
    } else {
        open = &workspace.read();
    }
    auto const* cell = open->active_notebook().find_cell(props.cell_id);
    if (!cell) {
        // The cells after it may still be running and saving: they stay in view.
        if (!reported_missing)
            report_missing_cell(props.cell_id);
        reported_missing = true;
        return Node::placeholder();
    }
    reported_missing = false;
    CellItemFrame const frame { workspace, &evaluations, props.multi_column, props.editable, props.cell_count };
    return render_cell(frame, props.position, props.cell_id, *cell);
}

Node ActiveNotebook(Scope& scope)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto shape = scope.use_memo([workspace] { return shape_of(workspace.read().active_notebook()); });
    // How many cells are in the page: a notebook comes in with its first screen, the rest in slices a frame apart,
    // so that the window paints and answers in between. Counted anew for every notebook shown.
    auto shown = scope.use_signal(first_screen_cells);
    auto& shown_notebook = scope.use_hook<CellId>([] { return CellId(); });

    auto const& notebook_shape = shape.read();
    if (shown_notebook != notebook_shape.notebook_id) {
        shown_notebook = notebook_shape.notebook_id;
        shown.update_silently([](std::size_t& count) { count = first_screen_cells; });
    }
    auto const count = notebook_shape.cell_order.size();
    auto const in_page = std::min(count, shown.read());
    if (in_page < count) {
        // A timer, not posted work: posted work runs before the loop's other sources, and the web view needs a
        // moment to apply and paint each batch.
        scope.loop().start_timer(slice_pause, [shown] { shown.set(shown.peek() + cells_per_slice); });
    }
    std::vector<Node> items;
    items.reserve(in_page);
    for (std::size_t position = 0; position < in_page; ++position) {
        auto const cell_id = notebook_shape.cell_order[position];
        items.push_back(component(CellItem,
            CellItemProps { cell_id, position, count, notebook_shape.multi_column, notebook_shape.editable },
            cell_id.to_string()));
    }

    auto new_input = Node::placeholder();
    if (notebook_shape.editable && in_page == count) {
        // The area takes the text once, when it is made: typing into it changes no shape of the notebook. Keyed by
        // its notebook, it is made anew for another notebook instead of being handed its props, so each notebook
        // keeps its own draft.
        auto const& active = workspace.peek().active_notebook();
        new_input = component(ActiveNotebookEditor, ActiveNotebookEditorProps { active.input_text, active.notebook_id },
            active.notebook_id.to_string());
    }
    return Node::fragment(
        { component(WebContentNotice), Node::fragment(std::move(items)), Node::fragment({ std::move(new_input) }) });
}

Node ActiveNotebookEditor(Scope& scope, ActiveNotebookEditorProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto* evaluations = &layout::use_evaluations(scope);
    auto editor_text = scope.use_signal(props.new_input);

    auto store_new_input = Handler<std::string>([workspace, notebook_id = props.notebook_id](std::string text) {
        workspace.update([&](Workspace& open) {
            // The notebook the text was typed in, also when another became active meanwhile.
            for (std::size_t index = 0; auto* notebook = open.notebook_at(index); ++index) {
                if (notebook->notebook_id == notebook_id) {
                    notebook->input_text = std::move(text);
                    return;
                }
            }
        });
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
