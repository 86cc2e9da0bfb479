/*
 * Shows the recorded runs of the cell whose id the `CellHistory` signal holds. A resource keyed by
 * that id loads the records on a worker; the view renders nothing until they arrive, then either a
 * modal card with the list or a notification with the error. Closing either one puts a default id
 * back into the signal, which is how the view tells the rest of the layout that it is done.
 */
#include "vela_engine/view/history/view_cell_history.hpp"

#include <vela_engine/extension/history/cell_history.hpp>
#include <vela_engine/service/record.hpp>
#include <vela_engine/view/history/record_entry.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/feedback/modal.hpp>
#include <tarn_ui/feedback/notification.hpp>

#include <platform/reactive/task.hpp>

#include <string>
#include <utility>

namespace vela_engine::view::history {

using extension::history::CellHistory;
using model::record::Record;

namespace {

    using LoadedRecords = tarn_core::Result<std::vector<Record>>;

    // A coroutine of its own (not a lambda's body): the resource replaces its factory at every render while a load
    // may still be running.
    reactive::Task<LoadedRecords> load_records(Scope& scope, service::Context context, tarn_core::uuid::Uuid cell_id)
    {
        // The worker's job holds its own copy of the context and the id, so it does not depend on
        // the render that started it. It is named before it is awaited, as elsewhere in the view
        // code.
        auto load
            = scope.run_on_worker([context, cell_id] { return service::record::list_cell_records(cell_id, context); });
        co_return co_await load;
    }

} // namespace

// Keeps the order of the loaded records; a cell without records gives an empty list, and the modal
// then shows only its title.
std::vector<Node> history_record_list(std::vector<Record> const& records)
{
    std::vector<Node> entries;
    entries.reserve(records.size());
    for (auto const& record : records)
        entries.push_back(component(RecordEntry, record::RecordEntryProps { .record = record }));
    return entries;
}

Node ViewCellHistory(Scope& scope)
{
    auto cell_history = layout::use_signal<CellHistory>(scope);
    auto const& context = layout::use_services(scope);
    auto modal_visible = scope.use_signal(true);
    // Reading the signal subscribes the view, so asking for another cell renders it again with a
    // new key for the resource.
    auto const cell_id = cell_history.read().cell_id;
    // `context` is a reference here, but the factory captures it by value, and `load_records`
    // takes it by value as well.
    auto records
        = scope.use_resource(cell_id, [&scope, context, cell_id] { return load_records(scope, context, cell_id); });

    // Shared by the notification and the modal. It resets only the id and leaves `modal_visible`
    // alone.
    auto close = [cell_history](Event&) {
        cell_history.update([](CellHistory& history) { history.cell_id = tarn_core::uuid::Uuid(); });
    };

    if (records.pending())
        return Node();
    auto const& loaded = records.read();
    // Tests whether there is a result at all, which must come before `loaded->is_error()` looks
    // inside it.
    if (!loaded)
        return Node();
    if (loaded->is_error()) {
        auto message = TARN_MUST(
            localize("cell-record.error", tarn_core::i18n::Arguments { { "message", loaded->error().to_string() } }));
        // The notice stays until it is closed: closing it is what lets the user ask for a history again.
        auto props = tarn_ui::feedback::NotificationProps { .delay = 0,
            .color = "danger",
            .on_close = tarn_ui::EventHandler(close),
            .children = Node::text(std::move(message)) };
        return component(tarn_ui::feedback::Notification, std::move(props));
    }

    auto title = TARN_MUST(localize("cell-record.view"));
    auto props = tarn_ui::feedback::ModalCardProps { .visible = modal_visible,
        .size = "medium",
        .title = std::move(title),
        .on_close = tarn_ui::EventHandler(close),
        .children = Node::fragment(history_record_list(loaded->value())) };
    return component(tarn_ui::feedback::ModalCard, std::move(props));
}

} // namespace vela_engine::view::history
