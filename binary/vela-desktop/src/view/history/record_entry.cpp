/*
 * Renders one record of a cell's history through the shared record card, leaving the source part
 * empty and taking the clipboard signal from the context.
 */
#include <vela_engine/view/history/record_entry.hpp>
#include <vela_engine/view/prelude.hpp>

namespace vela_engine::view::history {

Node RecordEntry(Scope& scope, record::RecordEntryProps const& props)
{
    return record::render_record_card(scope, props.record,
        record::CardParts {
            .source = Node(),
            .empty_output = record::EmptyOutput::HiddenClass,
            .log_target = history_target,
            .clipboard = scope.use_context<record::ClipboardSignal>(),
        });
}

} // namespace vela_engine::view::history
