#include <vela_engine/view/history/record_entry.hpp>

namespace vela_engine::view::history {

platform::reactive::Node RecordEntry(platform::reactive::Scope& scope, record::RecordEntryProps const& props)
{
    return record::render_record_card(props.record,
        record::CardParts {
            .source = platform::reactive::Node(),
            .empty_output = record::EmptyOutput::HiddenClass,
            .log_target = history_target,
            .clipboard = scope.use_context<record::ClipboardSignal>(),
        });
}

} // namespace vela_engine::view::history
