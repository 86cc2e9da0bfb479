#include "view/explorer/hosting/actions.hpp"

#include <vela_engine/view/explorer/hosting/request.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/uuid.hpp>

#include <platform/reactive/runtime.hpp>
#include <platform/reactive/worker_pool.hpp>

#include <utility>

namespace vela_engine::view::explorer::hosting::detail {

using platform::reactive::Element;
using platform::reactive::EventType;
using platform::reactive::Node;

RequestRunner RequestRunner::of(platform::reactive::Scope& scope)
{
    return RequestRunner { &scope.loop(), &scope.worker_pool(), use_hosting_services(scope).run_storage };
}

void renew_folder_tree(platform::reactive::Signal<extension::file::FolderTreeId> const& folder_tree_id)
{
    folder_tree_id.set(extension::file::FolderTreeId { tarn_core::uuid::Uuid::now_v7() });
}

void log_failure(std::string_view failure, std::string_view error)
{
    std::string message(failure);
    message.append(": ").append(error);
    TARN_ERROR(log_target, { "message", message });
}

platform::reactive::Task<bool> send_request(RequestRunner runner, vela_notebook::value::Dict request,
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree_id, std::string failure)
{
    auto call = platform::reactive::run_on_worker(*runner.loop, *runner.pool,
        [run = runner.run, request = std::move(request)]() mutable { return run(std::move(request)); });
    auto outcome = co_await call;
    if (outcome.is_error()) {
        log_failure(failure, outcome.error().message());
        co_return false;
    }
    renew_folder_tree(folder_tree_id);
    co_return true;
}

Node menu_entry(Node icon, std::string label, std::function<void(platform::reactive::Event&)> on_click)
{
    auto text = Element("span").child(Node::text(std::move(label))).build();
    return Element("a")
        .attribute("class", "dropdown-item")
        .on(EventType::Click, std::move(on_click))
        .child(platform::reactive::component(
            &tarn_ui::icon::IconText, tarn_ui::icon::IconTextProps::build(Node::fragment({ std::move(icon), text }))))
        .build();
}

Node menu_divider()
{
    return Element("hr").attribute("class", "dropdown-divider").build();
}

} // namespace vela_engine::view::explorer::hosting::detail
