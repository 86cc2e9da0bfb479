#pragma once

#include <tarn_orm/driver/connection.hpp>
#include <tarn_orm/driver/error.hpp>

#include <tarn_core/result.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarn_orm::driver {

class Pool;

/// Limits and hooks of a pool.
struct PoolOptions {
    using Clock = std::chrono::steady_clock;

    /// At least 1.
    std::uint32_t max_connections { 16 };
    /// Idle connections that are not closed for their idle time-out.
    std::uint32_t min_connections { 1 };
    /// A connection older than this is closed instead of handed out.
    std::optional<Clock::duration> max_lifetime { std::chrono::hours(24) };
    /// A connection idle longer than this is closed instead of handed out (unless within `min_connections`).
    std::optional<Clock::duration> idle_timeout { std::chrono::hours(1) };
    /// The longest wait for a connection.
    Clock::duration acquire_timeout { std::chrono::seconds(60) };
    /// Runs before an idle connection is handed out, with its idle time; an error closes that connection and the
    /// acquisition goes on with another one.
    std::function<tarn_core::Result<void, DriverError>(Connection&, Clock::duration idle)> before_acquire;
    /// The clock that ages connections (the wait for a free connection always uses the steady clock).
    std::function<Clock::time_point()> clock;
};

/// A connection borrowed from a pool; going out of scope gives it back.
class PooledConnection {
public:
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) noexcept;
    PooledConnection(PooledConnection const&) = delete;
    PooledConnection& operator=(PooledConnection const&) = delete;
    ~PooledConnection();

    [[nodiscard]] Connection& connection() const { return *m_entry->connection; }
    Connection* operator->() const { return m_entry->connection.get(); }
    Connection& operator*() const { return *m_entry->connection; }

    /// Closes the connection instead of giving it back.
    void discard();

    /// A pooled connection with its ages.
    struct Entry {
        std::unique_ptr<Connection> connection;
        PoolOptions::Clock::time_point created_at;
        PoolOptions::Clock::time_point released_at;
    };

private:
    friend class Pool;
    PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Entry> entry);
    void give_back();

    std::shared_ptr<Pool> m_pool;
    std::unique_ptr<Entry> m_entry;
};

/// A bounded pool of SQLite connections to one database file, opened on demand (creating a pool opens none).
class Pool : public std::enable_shared_from_this<Pool> {
public:
    /// A pool that opens its connections only when they are asked for. `options.max_connections` must be at least 1.
    static std::shared_ptr<Pool> create_lazy(ConnectOptions connect_options, PoolOptions options);

    /// Hands out an idle connection (checked by `before_acquire`) or opens a new one, waiting at most the acquire
    /// time-out for a free one. Fails with the pool time-out, "pool closed" or SQLite's text when opening fails.
    tarn_core::Result<PooledConnection, DriverError> acquire();

    /// Closes the idle connections and makes every later or waiting acquisition fail; borrowed connections close
    /// when they come back.
    void close();
    [[nodiscard]] bool is_closed() const;

    /// Connections open now, borrowed or idle.
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::size_t idle_count() const;
    [[nodiscard]] ConnectOptions const& connect_options() const { return m_connect_options; }
    [[nodiscard]] PoolOptions const& options() const { return m_options; }

    // Built only through `create_lazy`.
    struct Key;
    Pool(Key, ConnectOptions connect_options, PoolOptions options);

private:
    friend class PooledConnection;
    void release(std::unique_ptr<PooledConnection::Entry> entry, bool discard);
    PoolOptions::Clock::time_point now() const;

    ConnectOptions m_connect_options;
    PoolOptions m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<PooledConnection::Entry>> m_idle;
    std::size_t m_open { 0 };
    bool m_closed { false };
};

} // namespace tarn_orm::driver
