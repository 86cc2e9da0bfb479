#pragma once

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>

#include <cstdint>
#include <string_view>

namespace vela_engine::view::notebook {

/// The cell type an input was built as: Raw for a raw input ... Value for a value input. Auto and Python never arise.
[[nodiscard]] vela_notebook::cell::CellType cell_type_of(vela_notebook::cell::CellInput const& input);

/// The schema kind code of a schema input; 0 for every other input.
[[nodiscard]] std::uint8_t schema_kind_of(vela_notebook::cell::CellInput const& input);

/// The name a cell type is shown under in labels and the type list ("Auto", "SQL", "JavaScript", ...); never
/// translated. A code without a kind of its own shows as "Chat", the kind such codes build.
[[nodiscard]] std::string_view cell_type_display_name(vela_notebook::cell::CellType type);

} // namespace vela_engine::view::notebook
