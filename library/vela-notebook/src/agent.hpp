#pragma once

#include <tarn_core/http/client.hpp>
#include <tarn_core/result.hpp>

#include <cstdint>
#include <list>
#include <mutex>

namespace vela_notebook::agent {

/// What the notebook library sends HTTP requests for; each use has its own limits on one set of common settings.
enum class Use : std::uint8_t {
    /// Fetched web resources and SQL over remote files: idle connections kept 15 s, at most 3 per host.
    Fetch,
    /// The schema kinds' requests (http, rss, arXiv, INSPIRE): 30 s to connect, at most 10 redirects, a transfer
    /// below 1 byte a second for 120 s given up.
    Schema,
    /// Web cells: 30 s to connect, 2 minutes for a whole request, at most 10 redirects, a transfer stalled for 30 s
    /// given up, idle connections kept 15 s, at most 3 per host.
    Web,
    /// The chat services: 30 s to connect, idle connections kept 15 s, at most 3 per host.
    Chat,
    /// Link checks of rendered Markdown: no redirect followed (the checker follows them itself, so every hop passes
    /// its address filter), idle connections kept 15 s, at most 10 per host.
    LinkCheck,
};

/// The settings of the client for `use`: user agent "VelaAgent/1.0", every status an answer, TLS verified, and the
/// limits of `use`.
[[nodiscard]] tarn_core::http::ClientSettings settings(Use use);

/// A client built from `settings`; fails with "fail to create the HTTP agent: <reason>", the client's own error kept
/// as the source, when it cannot be built.
[[nodiscard]] tarn_core::Result<tarn_core::http::Client> create(tarn_core::http::ClientSettings settings);

/// Clients kept by the settings they were built from, for the life of the cache: asked for settings it has built a
/// client from, it hands out that client (and its connection pool) again; other settings build another client. A
/// failed build is not kept, so the next call tries again. Many threads may use one cache at once.
class ClientCache {
public:
    [[nodiscard]] tarn_core::Result<tarn_core::http::Client const*> client(
        tarn_core::http::ClientSettings const& settings);

private:
    std::mutex m_mutex;
    // A list, so that the clients handed out stay where they are while others are added.
    std::list<tarn_core::http::Client> m_clients;
};

/// The client for `use` built from `settings(use)` as they are at the call, shared by all threads for the life of the
/// process; fails with the error `create` gives when it cannot be built.
[[nodiscard]] tarn_core::Result<tarn_core::http::Client const*> shared(Use use);

/// `given` when it is not null, else `shared(use)`.
[[nodiscard]] tarn_core::Result<tarn_core::http::Client const*> given_or_shared(
    tarn_core::http::Client const* given, Use use);

} // namespace vela_notebook::agent
