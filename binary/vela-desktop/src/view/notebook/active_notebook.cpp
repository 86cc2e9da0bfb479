#include "vela_engine/view/notebook/active_notebook.hpp"

#include <vela_engine/service/record.hpp>
#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/action/cell_action.hpp>
#include <vela_engine/view/notebook/block/input_block.hpp>
#include <vela_engine/view/notebook/block/output_block.hpp>
#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/notebook/editor/cell_input_editor.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/notebook/label/input_label.hpp>
#include <vela_engine/view/notebook/web_content.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/evaluation_service.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vela_engine::view::notebook {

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
    auto run_cell = reactive::Handler<std::monostate>([workspace, evaluations, cell_id](std::monostate) {
        workspace.update([&](Workspace& open) { open.notebook_of_cell(cell_id).execute_cell(cell_id, *evaluations); });
    });
    auto insert_cell = reactive::Handler<action::CellInsert>([workspace](action::CellInsert insert) {
        workspace.update(
            [&](Workspace& open) { open.active_notebook().insert_cell(insert.position, insert.cell_type); });
    });

    Node input_slot;
    if (folded && vela_notebook::cell::shows_output_when_folded(cell.input)) {
        input_slot = component(block::OutputBlock, output_props);
    } else {
        auto input = highlighted_input(cell);
        input_slot = component(block::InputBlock,
            block::InputBlockProps { .source = std::move(input.source),
                .html = std::move(input.html),
                .syntax = std::move(input.syntax),
                .cell_type = input.cell_type,
                .editing = input.editing,
                .cell_id = cell_id,
                .editable = frame.editable && !locked,
                .flags = cell.flags });
    }
    auto output_slot = Node::placeholder();
    if (!folded) {
        output_slot = Element("div")
                          .attribute("class", "output-container")
                          .child(component(block::OutputWithLabel, output_props))
                          .build();
    }

    auto input_label = component(label::InputLabel,
        label::InputLabelProps { .cell_id = cell_id,
            .on_run = std::move(run_cell),
            .cell_type = cell_type,
            .schema_kind = schema_kind_of(cell.input),
            .locked = locked });
    auto cell_action = component(action::CellAction,
        action::CellActionProps { .cell_id = cell_id,
            .index = position,
            .cell_count = frame.cell_count,
            .on_insert = std::move(insert_cell),
            .flags = cell.flags,
            .cell_type = cell_type,
            .has_history = service::record::is_recorded_input(cell.input),
            .editable = frame.editable });
    auto const key = cell_id.to_string();
    return Element("div")
        .key(key)
        .attribute("class", "cell-container")
        .attribute("data-view-key", key)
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

    // What tells a shape from the previous one without copying the order: read at every write of the workspace,
    // it looks at no cell.
    struct ShapeKey {
        CellId notebook_id;
        std::uint64_t order_stamp { 0 };
        std::uint8_t flags { 0 };

        bool operator==(ShapeKey const&) const = default;
    };

    ShapeKey shape_key_of(vela_notebook::notebook::Notebook const& notebook)
    {
        auto const shown
            = static_cast<std::uint8_t>(NotebookFlag::MultiColumn) | static_cast<std::uint8_t>(NotebookFlag::ReadOnly);
        return ShapeKey { notebook.notebook_id, notebook.cell_order_stamp(),
            static_cast<std::uint8_t>(notebook.flags() & shown) };
    }

    NotebookShape shape_of(vela_notebook::notebook::Notebook const& notebook)
    {
        return NotebookShape { notebook.notebook_id, notebook.cell_order(), notebook.has(NotebookFlag::MultiColumn),
            !notebook.has(NotebookFlag::ReadOnly) };
    }

    // The cells painted before the page has told where the view is: a screen of cells of a few lines each. The
    // page's first report follows in the next frame and fills the view and a screen around it.
    constexpr std::size_t first_screen_cells = 20;
    // The cells painted beyond those the page named around the view, on either side.
    constexpr std::size_t painted_margin = 2;
    // The most placeholders one element of the page holds.
    constexpr std::size_t rows_per_run = 100;
    // The height of a cell never painted, until some of the notebook's cells have been measured.
    constexpr double default_cell_height = 120;
    // While the view stands still, the placeholders keep the height they were given until the mean of the measured
    // cells moves from it by more than this share of it: cells growing by their outputs where the user looks would
    // otherwise reshape every placeholder away from the view, one more layout of the whole page for rows nobody sees.
    // A view that moves takes the mean as it is.
    constexpr double estimate_tolerance = 1.0 / 3.0;

    // Which cells of a notebook are painted: those between the first and the last the page named in and around
    // its view. Nil ids: the page has not told yet.
    struct PaintedWindow {
        CellId notebook_id;
        CellId first;
        CellId last;

        bool operator==(PaintedWindow const&) const = default;
    };

    // What the page told of each notebook's view, kept for when the notebook shows again, and the height each cell
    // had when it was last painted.
    struct ViewMemory {
        std::map<CellId, PaintedWindow> windows;
        std::map<CellId, double> scroll_tops;
        // Where each notebook's view last stood among its cells: the cell at its top edge and how far into it.
        std::map<CellId, std::pair<std::string, double>> view_tops;
        std::map<CellId, double> heights;
        double height_sum = 0;
        std::vector<bool> painted;
        CellId painted_notebook;
        std::vector<CellId> order;
        // Each cell's position in `order`.
        std::map<CellId, std::size_t> positions;

        void use_order(std::vector<CellId> const& shown)
        {
            if (shown == order)
                return;
            order = shown;
            positions.clear();
            for (std::size_t position = 0; position < order.size(); ++position)
                positions.emplace(order[position], position);
        }

        std::size_t position_of(CellId const& cell_id, std::size_t fallback) const
        {
            if (cell_id.is_nil())
                return fallback;
            auto const found = positions.find(cell_id);
            return found == positions.end() ? fallback : found->second;
        }

        // The position of the cell the page names: by its id, or as "id#index", the cell `index` places after that
        // one (within a run of placeholders, whose other cells the page knows by their places). None for a key
        // that names no cell of the order.
        std::optional<std::size_t> position_of_item(std::string_view key) const
        {
            std::size_t after = 0;
            auto const mark = key.rfind('#');
            if (mark != std::string_view::npos) {
                auto const digits = key.substr(mark + 1);
                auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), after);
                if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
                    return std::nullopt;
                key = key.substr(0, mark);
            }
            auto const cell_id = CellId::parse(key);
            if (cell_id.is_error())
                return std::nullopt;
            auto const found = positions.find(cell_id.value());
            if (found == positions.end() || after >= order.size() - found->second)
                return std::nullopt;
            return found->second + after;
        }

        // The height each notebook gives its cells never painted: the mean of the measured ones, as last taken
        // while it showed. Another notebook's view leaves it as it was, so that a notebook shown again stands as it
        // was left and its view comes back to the same cells.
        std::map<CellId, double> estimates;

        double estimated_height(CellId const& notebook_id) const
        {
            auto const found = estimates.find(notebook_id);
            return found == estimates.end() ? default_cell_height : found->second;
        }
        double measured_mean() const
        {
            return heights.empty() ? default_cell_height : height_sum / static_cast<double>(heights.size());
        }
        // Takes the mean of the measured cells for the notebook's placeholders when its view moved or when the mean
        // is far from the height they have.
        void reestimate(CellId const& notebook_id, bool view_moved)
        {
            if (heights.empty())
                return;
            auto const mean = measured_mean();
            auto const [estimate, fresh] = estimates.try_emplace(notebook_id, mean);
            if (fresh)
                return;
            if (view_moved || std::abs(mean - estimate->second) > estimate->second * estimate_tolerance)
                estimate->second = mean;
        }
        void measure(CellId cell_id, double height)
        {
            auto [entry, fresh] = heights.try_emplace(cell_id, height);
            if (!fresh)
                height_sum -= entry->second;
            entry->second = height;
            height_sum += height;
        }
    };

    // The cells whose editors are open, in the order of their ids: they stay painted wherever the view is, since an
    // open editor holds the focus, the caret and the text being typed; one that opens away from the view is painted
    // and takes the focus there. The cell revisions follow them write by write; without them (a view mounted alone)
    // every write walks the cells once without looking any up.
    std::vector<CellId> open_editors(vela_notebook::notebook::Notebook const& notebook)
    {
        std::vector<CellId> editing;
        for (auto const& [cell_id, cell] : notebook.cells()) {
            if (cell.has(CellFlag::Editing) || cell.has(CellFlag::EditingOutput))
                editing.push_back(cell_id);
        }
        return editing;
    }

    // A run of cells away from the view, in one of two forms. Beside painted cells, each cell is an empty row of
    // the height it had when painted (one element whose rows the page makes from their markup), so that the cells
    // near the view stand in the page as cells; the rows of cells never painted take the estimate from the element's
    // style, so that a change of the estimate leaves their markup as it was. Farther away, the run is one empty element
    // of the rows' whole height that names its first cell and the heights of its rows in order, those of one height in
    // a row as one count: a run of cells never painted is a few bytes whatever its length, and so is the change of
    // their estimate. The page knows its other cells by their places after the first. The runs carry their cells' ids
    // (hexadecimal digits and dashes) and heights, nothing typed by a user.
    struct PlaceholderRun {
        CellId first;
        std::string text;
        double height = 0;
        std::size_t rows = 0;
        bool as_rows = false;
        // The far form's last heights not yet written: how many rows in a row have `repeated_height`.
        double repeated_height = 0;
        std::size_t repeats = 0;

        // The height of the rows of cells never painted.
        double estimate = default_cell_height;

        // A cell of the height it had when painted, or of the estimate.
        void add(CellId cell_id, std::optional<double> measured)
        {
            // Whole pixels, so that the rows add up to the element's height in the page.
            auto const whole = std::nearbyint(measured.value_or(estimate));
            if (rows++ == 0)
                first = cell_id;
            height += whole;
            if (as_rows) {
                text.append(R"(<div class="cell-container cell-placeholder" data-view-key=")");
                text.append(cell_id.to_string());
                if (measured)
                    text.append(fmt::format(R"(" style="height:{:.0f}px"></div>)", whole));
                else
                    text.append(R"("></div>)");
                return;
            }
            if (repeats != 0 && whole == repeated_height) {
                ++repeats;
                return;
            }
            write_repeats();
            repeated_height = whole;
            repeats = 1;
        }

        void write_repeats()
        {
            if (repeats == 1)
                text.append(fmt::format(" {:.0f}", repeated_height));
            else if (repeats > 1)
                text.append(fmt::format(" {}*{:.0f}", repeats, repeated_height));
            repeats = 0;
        }

        Node take()
        {
            Element run("div");
            if (as_rows) {
                run.key("rows " + first.to_string())
                    .attribute("class", "cell-placeholders")
                    .attribute("style", fmt::format("--vela-placeholder-height:{:.0f}px", std::nearbyint(estimate)))
                    .inner_html(std::exchange(text, {}));
            } else {
                write_repeats();
                run.key("run " + first.to_string())
                    .attribute("class", "cell-placeholder")
                    .attribute("data-view-run", first.to_string() + std::exchange(text, {}))
                    .attribute("style", fmt::format("height:{:.0f}px", height));
            }
            rows = 0;
            height = 0;
            return run.build();
        }
    };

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
    auto shape_key = scope.use_memo([workspace] { return shape_key_of(workspace.read().active_notebook()); });
    auto shape = scope.use_memo([workspace, shape_key] {
        shape_key.read();
        return shape_of(workspace.peek().active_notebook());
    });
    auto* revisions = layout::use_cell_revisions(scope);
    auto editors = scope.use_memo([workspace, revisions] {
        return revisions ? revisions->read_open_editors() : open_editors(workspace.read().active_notebook());
    });
    // Only the cells in and around the view are painted; every other cell is a placeholder of the height it had when
    // last painted (or of the notebook's mean height), so that the page scrolls over the whole notebook. The page
    // tells where the view stands as it scrolls; the window of painted cells follows it.
    auto window = scope.use_signal(PaintedWindow {});
    auto memory = scope.use_hook<std::shared_ptr<ViewMemory>>([] { return std::make_shared<ViewMemory>(); });

    auto const& notebook_shape = shape.read();
    auto const& order = notebook_shape.cell_order;
    auto const count = order.size();
    auto const notebook_id = notebook_shape.notebook_id;
    if (window.peek().notebook_id != notebook_id) {
        auto kept = memory->windows.find(notebook_id);
        auto fresh = kept != memory->windows.end() ? kept->second : PaintedWindow { notebook_id, {}, {} };
        window.update_silently([&](PaintedWindow& shown) { shown = fresh; });
    }
    auto const& painted_window = window.read();
    memory->painted_notebook = notebook_id;
    memory->use_order(order);
    std::size_t first = 0;
    std::size_t last = std::min(count, first_screen_cells);
    if (!painted_window.first.is_nil()) {
        first = memory->position_of(painted_window.first, 0);
        last = memory->position_of(painted_window.last, first + first_screen_cells) + 1;
        first = first > painted_margin ? first - painted_margin : 0;
        last = std::min(count, std::max(last, first) + painted_margin);
    }

    auto const& open = workspace.peek().active_notebook();
    auto const& editing = editors.read();
    memory->painted.assign(count, false);
    auto const estimate = memory->estimated_height(notebook_id);
    std::vector<Node> items;
    // Which cells are painted, and which stretches of `rows_per_run` cells hold one: their other cells stand in as
    // rows, those of the other stretches as one element each.
    std::vector<bool> stretch_painted(count / rows_per_run + 1, false);
    for (std::size_t position = 0; position < count; ++position) {
        bool const painted = (position >= first && position < last)
            || std::binary_search(editing.begin(), editing.end(), order[position]);
        memory->painted[position] = painted;
        if (painted)
            stretch_painted[position / rows_per_run] = true;
    }
    PlaceholderRun run;
    run.estimate = estimate;
    for (std::size_t position = 0; position < count; ++position) {
        auto const cell_id = order[position];
        if (!memory->painted[position]) {
            // Runs end at fixed places, so that a window moving through the notebook leaves the runs away from
            // its edges as they were: the page is sent only those that changed.
            if (run.rows != 0 && position % rows_per_run == 0)
                items.push_back(run.take());
            if (run.rows == 0)
                run.as_rows = stretch_painted[position / rows_per_run];
            auto const height = memory->heights.find(cell_id);
            run.add(cell_id,
                height != memory->heights.end() ? std::optional<double>(height->second) : std::optional<double>());
            continue;
        }
        if (run.rows != 0)
            items.push_back(run.take());
        items.push_back(component(CellItem,
            CellItemProps { .cell_id = cell_id,
                .position = position,
                .cell_count = count,
                .multi_column = notebook_shape.multi_column,
                .editable = notebook_shape.editable },
            cell_id.to_string()));
    }
    if (run.rows != 0)
        items.push_back(run.take());

    auto new_input = Node::placeholder();
    if (notebook_shape.editable) {
        // The area takes the text once, when it is made: typing into it changes no shape of the notebook. Keyed by
        // its notebook, it is made anew for another notebook instead of being handed its props, so each notebook
        // keeps its own draft.
        new_input = component(ActiveNotebookEditor,
            ActiveNotebookEditorProps { .new_input = open.input_text, .notebook_id = open.notebook_id },
            open.notebook_id.to_string());
    }

    auto on_view = [window, memory, notebook_id](Event& event) {
        auto const& view = event.view();
        if (memory->painted_notebook != notebook_id)
            return;
        // A view that stands where it was last reported among its cells has not scrolled: its cells changed their
        // heights, and the page kept the cell at its top in place, moving the scroll offset by what grew above it.
        // A page that names no cell at the top tells by the offset alone. The cell at the top is kept by its id,
        // which stays when the page paints the placeholder it stood in, where the page's name for it changes.
        auto const top_position = memory->position_of_item(view.top_key);
        bool moved = true;
        if (top_position) {
            auto top_key = memory->order[*top_position].to_string();
            auto const reported = memory->view_tops.find(notebook_id);
            moved = reported == memory->view_tops.end() || reported->second.first != top_key
                || std::abs(reported->second.second - view.top_offset) >= 1;
            memory->view_tops[notebook_id] = { std::move(top_key), view.top_offset };
        } else {
            auto const reported = memory->scroll_tops.find(notebook_id);
            moved = reported == memory->scroll_tops.end() || reported->second != view.scroll_top;
            memory->view_tops.erase(notebook_id);
        }
        memory->scroll_tops[notebook_id] = view.scroll_top;
        for (auto const& [key, height] : view.sizes) {
            auto const position = memory->position_of_item(key);
            if (position && *position < memory->painted.size() && memory->painted[*position])
                memory->measure(memory->order[*position], height);
        }
        memory->reestimate(notebook_id, moved);
        auto const first_position = memory->position_of_item(view.first);
        auto const last_position = memory->position_of_item(view.last);
        if (!first_position || !last_position)
            return;
        PaintedWindow const fresh { notebook_id, memory->order[*first_position], memory->order[*last_position] };
        memory->windows[notebook_id] = fresh;
        if (window.peek() != fresh)
            window.set(fresh);
    };
    // Keyed by its notebook: another notebook's cells start where that notebook's view was left.
    auto cells = Element("div").key(notebook_id.to_string()).attribute("class", "notebook-cells");
    if (auto const top = memory->scroll_tops.find(notebook_id); top != memory->scroll_tops.end())
        cells.attribute("data-view-top", fmt::format("{:.0f}", top->second));
    cells.on(EventType::Viewport, std::move(on_view))
        .child(Node::fragment(std::move(items)))
        .child(Node::fragment({ std::move(new_input) }));
    // Alone in its fragment, the keyed element is made anew for another notebook rather than updated in place.
    return Node::fragment({ component(WebContentNotice), Node::fragment({ cells.build() }) });
}

Node ActiveNotebookEditor(Scope& scope, ActiveNotebookEditorProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto* evaluations = &layout::use_evaluations(scope);
    auto editor_text = scope.use_signal(props.new_input);

    auto store_new_input
        = reactive::Handler<std::string>([workspace, notebook_id = props.notebook_id](std::string text) {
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
    auto store_new_input_type = reactive::Handler<CellType>([workspace](CellType type) {
        workspace.update([&](Workspace& open) { open.active_notebook().default_cell_type = type; });
    });
    auto run_new_input = reactive::Handler<std::monostate>([workspace, evaluations, editor_text](std::monostate) {
        workspace.update([&](Workspace& open) { open.active_notebook().execute_prepared_cell(*evaluations); });
        editor_text.set(std::string());
    });

    auto input_label = component(label::InputLabel,
        label::InputLabelProps { .cell_id = CellId(),
            .on_run = run_new_input,
            .cell_type = CellType::Auto,
            .schema_kind = 0,
            .locked = false });
    auto input_editor = component(editor::CellInputEditor,
        editor::CellInputEditorProps { .text = editor_text,
            .on_change = std::move(store_new_input),
            .on_type = std::move(store_new_input_type),
            .on_run = run_new_input,
            .cell_type = CellType::Auto,
            .preview = false,
            .cell_id = CellId() });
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
