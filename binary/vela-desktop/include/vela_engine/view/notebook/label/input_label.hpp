#pragma once

#include <vela_notebook/cell/cell_type.hpp>

#include <tarn_core/uuid.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstdint>
#include <string_view>
#include <variant>

namespace vela_engine::view::notebook::label {

/// The target of the labels' log events.
constexpr std::string_view label_target = "vela_engine::view::notebook::label";

/// A kind's icon: the cell type and, for schema cells, the schema kind code (ignored for every other type).
struct InputLabelIconProps {
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    std::uint8_t schema_kind { 0 };

    bool operator==(InputLabelIconProps const&) const = default;
};

/// The icon of a cell kind, 14 pixels wide, with no element around it.
platform::reactive::Node InputLabelIcon(platform::reactive::Scope& scope, InputLabelIconProps const& props);

/// The kind icon in a neutral tag, dark in the dark window mode and light otherwise.
platform::reactive::Node InputLabelTag(platform::reactive::Scope& scope, InputLabelIconProps const& props);

struct InputLabelProps {
    /// The nil id for a label without a cell (the new-input area); only a locked label's copy uses it.
    tarn_core::uuid::Uuid cell_id {};
    platform::reactive::Handler<std::monostate> on_run;
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    std::uint8_t schema_kind { 0 };
    bool locked { false };
};

/// The clickable label beside a cell's input: an unlocked label runs the cell through `on_run`; a locked one copies
/// the cell's source to the clipboard instead. A failed tooltip lookup fails the render with its error.
platform::reactive::Node InputLabel(platform::reactive::Scope& scope, InputLabelProps const& props);

} // namespace vela_engine::view::notebook::label
