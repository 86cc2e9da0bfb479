#include "agent.hpp"

#include <tarn_core/unreachable.hpp>

#include <chrono>
#include <string>
#include <utility>

namespace vela_notebook::agent {

namespace {

    // One client per use, built once; a function-local static is built thread-safely on first call.
    template<Use use> tarn_core::Result<tarn_core::http::Client const*> shared_for()
    {
        static tarn_core::Result<tarn_core::http::Client> const created = create(settings(use));
        if (created.is_error())
            return created.error();
        return &created.value();
    }

} // namespace

tarn_core::Result<tarn_core::http::Client> create(tarn_core::http::ClientSettings settings)
{
    auto created = tarn_core::http::Client::create(std::move(settings));
    if (created.is_error()) {
        auto reason = created.release_error();
        // Built before `reason` is moved into the error: arguments are evaluated in no set order.
        auto message = "fail to create the HTTP agent: " + std::string(reason.message());
        return tarn_core::error::Error(std::move(message), std::move(reason));
    }
    return created;
}

tarn_core::http::ClientSettings settings(Use use)
{
    using namespace std::chrono_literals;
    tarn_core::http::ClientSettings common;
    common.user_agent = "VelaAgent/1.0";
    switch (use) {
    case Use::Fetch:
        common.pool_idle_timeout = 15s;
        common.pool_max_idle_per_host = 3;
        return common;
    case Use::Schema:
        common.max_redirects = 10;
        common.connect_timeout = 30s;
        common.low_speed_time = 120s;
        common.low_speed_bytes_per_second = 1;
        return common;
    case Use::Web:
        common.connect_timeout = 30s;
        common.request_timeout = 2min;
        common.max_redirects = 10;
        common.low_speed_time = 30s;
        common.pool_idle_timeout = 15s;
        common.pool_max_idle_per_host = 3;
        return common;
    case Use::Chat:
        common.connect_timeout = 30s;
        common.pool_idle_timeout = 15s;
        common.pool_max_idle_per_host = 3;
        return common;
    case Use::LinkCheck:
        common.max_redirects = 0;
        common.pool_idle_timeout = 15s;
        common.pool_max_idle_per_host = 10;
        return common;
    }
    tarn_core::unreachable();
}

tarn_core::Result<tarn_core::http::Client const*> shared(Use use)
{
    switch (use) {
    case Use::Fetch:
        return shared_for<Use::Fetch>();
    case Use::Schema:
        return shared_for<Use::Schema>();
    case Use::Web:
        return shared_for<Use::Web>();
    case Use::Chat:
        return shared_for<Use::Chat>();
    case Use::LinkCheck:
        return shared_for<Use::LinkCheck>();
    }
    tarn_core::unreachable();
}

tarn_core::Result<tarn_core::http::Client const*> given_or_shared(tarn_core::http::Client const* given, Use use)
{
    if (given)
        return given;
    return shared(use);
}

} // namespace vela_notebook::agent
