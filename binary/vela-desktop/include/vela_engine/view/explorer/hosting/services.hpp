#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/result.hpp>

#include <functional>
#include <string>

namespace platform::reactive {
class Scope;
}

namespace vela_engine::view::explorer::hosting {

/// What the hosted-storage explorer reaches outside the page through. The application uses `standard()`; a test
/// provides its own as a context above the explorer, so that the requests go to a store of its choice and no
/// browser opens.
struct HostingServices {
    /// Runs one storage request and blocks until it is done; called on a worker thread with the request's copy.
    std::function<vela_notebook::Result<vela_notebook::value::Value>(vela_notebook::value::Dict request)> run_storage;
    /// Opens an address with the desktop's default application.
    std::function<tarn_core::Result<void>(std::string const& url)> open_url;

    /// The storage cell's asynchronous entry and the desktop's shell open.
    static HostingServices standard();
};

/// The services of the nearest provider above `scope`, else `HostingServices::standard()`.
[[nodiscard]] HostingServices use_hosting_services(platform::reactive::Scope const& scope);

} // namespace vela_engine::view::explorer::hosting
