#pragma once

#include <cstdint>
#include <vela_notebook/cell/input.hpp>

namespace vela_notebook::cell {

/// The bits of a cell's flag byte.
enum class CellFlag : std::uint8_t {
    /// The input is collapsed; only the output shows.
    Folded = 1,
    /// Executing the cell does nothing.
    Locked = 2,
    /// The input editor is open.
    Editing = 4,
    /// The cell was dispatched and its output has not arrived.
    Running = 8,
    /// The last evaluation finished.
    Completed = 16,
    /// The stored output is null, bytes, an error or a non-text resource.
    OutputKind = 32,
    /// The output editor is open.
    EditingOutput = 64,
};

/// A typed input and its flag byte.
struct Cell {
    CellInput input;
    std::uint8_t flags { 0 };

    [[nodiscard]] bool has(CellFlag flag) const { return (flags & static_cast<std::uint8_t>(flag)) != 0; }
    void set(CellFlag flag) { flags = static_cast<std::uint8_t>(flags | static_cast<std::uint8_t>(flag)); }
    void clear(CellFlag flag) { flags = static_cast<std::uint8_t>(flags & ~static_cast<std::uint8_t>(flag)); }

    friend bool operator==(Cell const&, Cell const&) = default;
};

} // namespace vela_notebook::cell
