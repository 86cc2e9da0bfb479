/*
 * Supplies the calls the hosting views make outward, running a storage operation and opening a
 * URL, as callables that a context can replace. use_hosting_services copies the set a context
 * provides and otherwise builds the standard one.
 */
#include <vela_engine/view/explorer/hosting/services.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/storage/execute.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/webview/desktop_services.hpp>

#include <utility>

namespace vela_engine::view::explorer::hosting {

HostingServices HostingServices::standard()
{
    return HostingServices {
        [](vela_notebook::value::Dict request) -> vela_notebook::Result<vela_notebook::value::Value> {
            // wait() blocks the calling thread until the operation ends, so a caller on the UI
            // thread would stall it.
            auto finished = vela_notebook::storage::execute_storage_operation_async(std::move(request)).wait();
            if (finished.is_error())
                return vela_notebook::error::notebook_error(std::string(finished.error().message()));
            return finished.release_value();
        },
        [](std::string const& url) -> tarn_core::Result<void> {
            auto opened = platform::webview::open_uri(url);
            if (opened.is_error())
                return tarn_core::error::Error(opened.error().message);
            return {};
        },
    };
}

HostingServices use_hosting_services(Scope const& scope)
{
    if (auto const* provided = scope.try_use_context<HostingServices>())
        return *provided;
    return HostingServices::standard();
}

} // namespace vela_engine::view::explorer::hosting
