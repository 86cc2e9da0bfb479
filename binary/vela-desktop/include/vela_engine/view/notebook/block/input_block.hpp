#pragma once

#include <vela_notebook/cell/cell_type.hpp>

#include <tarn_core/uuid.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstdint>
#include <string>

namespace vela_engine::view::notebook::block {

struct InputBlockProps {
    /// The editor's starting text: taken once, when the block is made.
    std::string source;
    /// The finished HTML shown while not editing, for kinds that the highlighter does not colour.
    std::string html;
    /// The highlighter's syntax of the source, for the other kinds (then `html` is empty).
    std::string syntax;
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    /// The cell's input-editing flag.
    bool editing { false };
    tarn_core::uuid::Uuid cell_id;
    /// The notebook is not read-only and the cell is not locked.
    bool editable { false };
    std::uint8_t flags { 0 };

    bool operator==(InputBlockProps const&) const = default;
};

/// A cell's input: its highlighted source, opened in the input editor by a double click when editable, and the
/// input menu at the pointer on a right click.
/// A source to colour shows at once as plain text in the highlighter's block, unless its colours are cached; a
/// worker thread colours it and the block shows the colours when they come back for the source it still shows.
/// Nothing is coloured while the editor is open.
platform::reactive::Node InputBlock(platform::reactive::Scope& scope, InputBlockProps const& props);

} // namespace vela_engine::view::notebook::block
