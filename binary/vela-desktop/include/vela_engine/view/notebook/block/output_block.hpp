#pragma once

#include <vela_notebook/cell/cell_type.hpp>

#include <tarn_core/uuid.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vela_engine::view::notebook::block {

struct OutputBlockProps {
    /// The cell's output-editing flag is set and the cell is not locked.
    bool editing { false };
    /// The notebook is not read-only (a lock does not clear it).
    bool editable { false };
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    tarn_core::uuid::Uuid cell_id;
    std::uint8_t flags { 0 };

    bool operator==(OutputBlockProps const&) const = default;
};

/// A cell's output: its HTML, sanitised, or a progress bar while the run goes on; the output menu at the pointer on a
/// right click; the output editor while `editing`. Nothing while the cell has no output.
platform::reactive::Node OutputBlock(platform::reactive::Scope& scope, OutputBlockProps const& props);

/// A cell's output label and output block (`OutputBlock`), or a single placeholder while the cell has no output and
/// no output editor: a cell never run costs the page one node for both, and its first run creates both at once.
platform::reactive::Node OutputWithLabel(platform::reactive::Scope& scope, OutputBlockProps const& props);

struct EditCellOutputProps {
    tarn_core::uuid::Uuid cell_id;

    bool operator==(EditCellOutputProps const&) const = default;
};

/// The output editor on the output's raw text: each reported change re-renders the output from the text as Markdown,
/// and saving locks the cell so that no run replaces the hand-edited output.
platform::reactive::Node EditCellOutput(platform::reactive::Scope& scope, EditCellOutputProps const& props);

/// How many outputs this thread has rendered and sanitised for an output block, for tests.
[[nodiscard]] std::uint64_t sanitised_output_count();

/// The characters (code points) of the text an output's HTML shows, white space at both ends left out; none when the
/// HTML cannot be read as text.
[[nodiscard]] std::optional<std::uint64_t> output_character_count(std::string_view html);

} // namespace vela_engine::view::notebook::block
