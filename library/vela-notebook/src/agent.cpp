/*
 * Turns a purpose for an HTTP request into a client with suitable limits, building each distinct
 * client once per cache. A request for a shared client goes from its use to a settings value, then
 * to a process-wide cache that is searched by those settings and filled through the factory on a
 * miss. Callers borrow the resulting pointer and must not delete it.
 */
#include "agent.hpp"

#include <tarn_core/unreachable.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace vela_notebook::agent {

namespace {

    // Compares whole settings values one client after another, so two uses with equal settings
    // would share a client. Call it with the cache's mutex held, since another thread may be
    // appending to the list.
    tarn_core::http::Client const* built_from(
        std::list<tarn_core::http::Client> const& clients, tarn_core::http::ClientSettings const& settings)
    {
        auto const found = std::ranges::find_if(
            clients, [&](tarn_core::http::Client const& client) { return client.settings() == settings; });
        return found == clients.end() ? nullptr : &*found;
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
    // Limits that a case below does not assign keep the defaults of `ClientSettings`.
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
    // Every enumerator returns above, so only a value outside `Use` could get here.
    tarn_core::unreachable();
}

tarn_core::Result<tarn_core::http::Client const*> ClientCache::client(tarn_core::http::ClientSettings const& settings)
{
    {
        // The inner block releases the mutex before the build, so a slow build does not hold up
        // threads whose client already exists.
        std::scoped_lock lock(m_mutex);
        if (auto const* kept = built_from(m_clients, settings))
            return kept;
    }
    // Built outside the lock; when another thread built a client from the same settings meanwhile, its client wins.
    auto created = create(settings);
    if (created.is_error())
        return created.release_error();
    std::scoped_lock lock(m_mutex);
    // Two threads can both miss in the first search. Without this second one, each would add a
    // client and split the connections over two pools; the later thread's own client is discarded
    // here instead.
    if (auto const* kept = built_from(m_clients, settings))
        return kept;
    return &m_clients.emplace_back(created.release_value());
}

tarn_core::Result<tarn_core::http::Client const*> shared(Use use)
{
    // Initialised once, on the first call, even when several threads arrive together.
    static ClientCache cache;
    return cache.client(settings(use));
}

tarn_core::Result<tarn_core::http::Client const*> given_or_shared(tarn_core::http::Client const* given, Use use)
{
    // Handed back as it is and never put in the cache, so its lifetime stays the caller's concern.
    if (given)
        return given;
    return shared(use);
}

} // namespace vela_notebook::agent
