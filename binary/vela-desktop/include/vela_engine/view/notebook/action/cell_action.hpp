#pragma once

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook::action {

/// Where the parent is asked to insert a new cell, and of which kind.
struct CellInsert {
    std::size_t position { 0 };
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };

    bool operator==(CellInsert const&) const = default;
};

/// The props of `CellAction`.
struct CellActionProps {
    vela_notebook::notebook::CellId cell_id;
    /// The cell's position in the cell order, from 0.
    std::size_t index { 0 };
    std::size_t cell_count { 0 };
    /// Asks the parent to insert a cell.
    platform::reactive::Handler<CellInsert> on_insert { [](CellInsert) {} };
    /// The cell's flag byte.
    std::uint8_t flags { 0 };
    /// Handed back through `on_insert`.
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    /// Offers the execution history entry.
    bool has_history { false };
    /// Offers the insert and delete entries and lets the strip and the caret fold the cell.
    bool editable { false };

    bool operator==(CellActionProps const&) const = default;
};

/// The action strip beside a cell: a menu of history, lock or unlock, the run entries, insert above and below and
/// delete (after a confirmation); a strip whose tooltip tells the last run's duration; and the fold caret. Its text
/// colour follows the last run. Renders the lookup's failure when a label does not translate.
platform::reactive::Node CellAction(platform::reactive::Scope& scope, CellActionProps const& props);

/// The seconds a completed output's run took, as a 32-bit float; 0 without an output or while it is not completed.
[[nodiscard]] float execution_seconds(vela_notebook::cell::Output const* output);

/// The duration as the strip shows it: above one second "2.500 s", else milliseconds, "1000.000 ms".
[[nodiscard]] std::string execution_time_text(float seconds);

/// The text colour class of a run of `seconds` for a cell's flag byte.
[[nodiscard]] std::string_view execution_time_class(float seconds, std::uint8_t cell_flags);

} // namespace vela_engine::view::notebook::action
