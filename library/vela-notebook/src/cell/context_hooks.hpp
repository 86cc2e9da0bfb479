#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::cell {

/// Hands `context` to `input` by kind: file, web and vela inputs take it as their context dict, SQL inputs load it
/// (`sql::load_sql_context`), Typst inputs take their display settings from it (`typst::apply_typst_context`),
/// JavaScript inputs add its entries to theirs, a schema input with a parameter table stores it under "context"
/// (replacing one written in the source), a chat input takes the list of role and content dicts under "messages" as
/// its conversation (keeping its own when that entry is missing or malformed), and the other kinds drop it. Never
/// fails.
void update_cell_context(CellInput& input, value::Dict context);

} // namespace vela_notebook::cell
