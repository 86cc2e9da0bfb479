/*
 * Mounts a single block on a page and lets a test change its cell while it is shown.
 * `BlockFixture` stores a cell under a fresh id and mounts `CellHost` with that id; `CellHost`
 * looks the cell up in the shared workspace and turns it into the props of an input or output
 * block. A test then acts on the page or calls `change_notebook`, and the block is fed again from
 * the changed cell.
 */
#pragma once

// Test support of the block tests: a block fed from one cell of the active notebook the way a cell item feeds it,
// below the layout's shared state.

#include "support/layout_host.hpp"

#include <vela_engine/view/notebook/block/input_block.hpp>
#include <vela_engine/view/notebook/block/output_block.hpp>
#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>

#include <optional>
#include <string>

namespace vela_engine::view::notebook::block::testing {

enum class Shown {
    Input,
    Output,
};

struct CellHostProps {
    tarn_core::uuid::Uuid cell_id;
    Shown shown { Shown::Input };

    bool operator==(CellHostProps const&) const = default;
};

inline Node CellHost(Scope& scope, CellHostProps const& props)
{
    using vela_notebook::cell::CellFlag;
    auto const& workspace = layout::use_signal<vela_notebook::workspace::Workspace>(scope).read();
    auto const& notebook = workspace.notebook_of_cell(props.cell_id);
    // An id that the notebook does not hold gives an empty placeholder instead of a block.
    auto const found = notebook.cells().find(props.cell_id);
    if (found == notebook.cells().end())
        return Node::placeholder();
    auto const& cell = found->second;
    bool const editable = !notebook.has(vela_notebook::notebook::NotebookFlag::ReadOnly);
    bool const locked = cell.has(CellFlag::Locked);
    // A lock closes the output editor here, while `editable` still reports the state of the
    // notebook alone.
    if (props.shown == Shown::Output) {
        return component(OutputBlock,
            OutputBlockProps { .editing = cell.has(CellFlag::EditingOutput) && !locked,
                .editable = editable,
                .cell_type = cell_type_of(cell.input),
                .cell_id = props.cell_id,
                .flags = cell.flags });
    }
    // For the input, a lock works through `editable`: `editing` is passed on as
    // `highlighted_input` gives it, without a check of the lock here.
    auto input = highlighted_input(cell);
    return component(InputBlock,
        InputBlockProps { .source = std::move(input.source),
            .html = std::move(input.html),
            .syntax = std::move(input.syntax),
            .cell_type = input.cell_type,
            .editing = input.editing,
            .cell_id = props.cell_id,
            .editable = editable && !locked,
            .flags = cell.flags });
}

/// One cell of `type` and `source` in the active notebook (read-only when asked), shown by a block.
struct BlockFixture {
    BlockFixture(vela_notebook::cell::CellType type, std::string source, Shown shown, bool read_only = false)
    {
        // `source` is moved out when the seed callback runs, so the callback is good for a single
        // run, which has to happen before the constructor returns.
        host.emplace(
            component(CellHost, CellHostProps { .cell_id = cell_id, .shown = shown }), [&](layout::LayoutSeed& seed) {
                auto& notebook = seed.workspace.active_notebook();
                notebook.add_cell(cell_id, vela_notebook::cell::CellInput::from_kind(type, std::move(source)));
                if (read_only)
                    notebook.set(vela_notebook::notebook::NotebookFlag::ReadOnly);
            });
    }

    reactive::TestPage& page() { return host->page(); }
    reactive::FakeNode* query(std::string_view selector) { return host->page().query(selector); }
    std::string html() { return host->page().render_to_html(); }
    vela_notebook::notebook::Notebook const& notebook() { return host->contexts().workspace.peek().active_notebook(); }
    vela_notebook::cell::Cell const& cell() { return notebook().cells().at(cell_id); }
    // Applies `change` to the active notebook inside a signal update and settles the page, so the
    // caller can query the new markup as soon as this returns.
    template<typename Change> void change_notebook(Change change)
    {
        host->contexts().workspace.update(
            [&](vela_notebook::workspace::Workspace& workspace) { change(workspace.active_notebook()); });
        host->page().settle();
    }
    void settle() { host->page().settle(); }

    // Set by its initialiser before the constructor body runs, so the mounted host and the seeded
    // cell get the same id.
    tarn_core::uuid::Uuid cell_id { tarn_core::uuid::Uuid::now_v7() };
    std::optional<vela_engine::testing::LayoutHost> host;
};

} // namespace vela_engine::view::notebook::block::testing
