/*
 * Adds to a registry the evaluators whose code lives outside the cell folder: JavaScript is set
 * here directly, and the other modules are handed the registry to enter their own. Entering a kind
 * again replaces its whole entry, so whatever the registry's constructor set for it is gone.
 */
#include "vela_notebook/cell/builtin_evaluators.hpp"

#include "chat/cell.hpp"
#include "file/evaluator.hpp"
#include "schema/evaluate.hpp"
#include "web/evaluator.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/javascript/evaluator.hpp>
#include <vela_notebook/sql/evaluator.hpp>
#include <vela_notebook/typst/evaluator.hpp>

namespace vela_notebook::cell {

void register_builtin_evaluators(EvaluatorRegistry& registry)
{
    // A script waits for its helper process: never on the thread that dispatched it.
    registry.set(InputKind::JavaScript, Evaluation::Awaited, javascript::evaluate_javascript_cell);
    typst::register_typst_evaluator(registry);
    file::register_file_evaluator(registry);
    web::register_web_evaluator(registry);
    chat::register_chat_evaluator(registry);
    sql::register_sql_evaluator(registry);
    schema::register_schema_evaluator(registry);
}

} // namespace vela_notebook::cell
