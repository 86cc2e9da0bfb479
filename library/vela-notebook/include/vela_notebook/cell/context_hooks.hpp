#pragma once

#include <functional>
#include <string>
#include <vector>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::cell {

/// What a kind's evaluator adds to the resolution of its cells' parameters.
struct ContextHooks {
    /// The names the kind asks for by itself (the SQL kind: its table names); none when empty.
    std::function<std::vector<std::string>(CellInput const& input)> kind_names;
    /// Hands a resolved context to an input of the kind, replacing the default hand-over of `update_cell_context`.
    std::function<void(CellInput& input, value::Dict context)> load_context;
};

/// Sets the process-wide hooks of `kind`; safe to call from any thread.
void register_context_hooks(InputKind kind, ContextHooks hooks);

/// A copy of the hooks registered for `kind` (empty functions when none are).
[[nodiscard]] ContextHooks registered_context_hooks(InputKind kind);

/// Hands `context` to `input` by kind: the kind's `load_context` hook when one is registered; otherwise file, web,
/// vela, SQL and Typst inputs take it as their context dict, JavaScript inputs add its entries to theirs, a schema
/// input with a parameter table stores it under "context" (replacing one written in the source), a chat input takes
/// the list of role and content dicts under "messages" as its conversation (keeping its own when that entry is
/// missing or malformed), and the other kinds drop it. Never fails.
void update_cell_context(CellInput& input, value::Dict context);

} // namespace vela_notebook::cell
