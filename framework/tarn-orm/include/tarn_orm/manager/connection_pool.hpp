#pragma once

#include <tarn_orm/driver/pool.hpp>

#include <tarn_core/result.hpp>
#include <tarn_core/state/config.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarn_orm::manager {

class ConnectionPools;

/// The settings of one database service, as read from its configuration table with every default applied.
struct ServiceSettings {
    std::string name { "main" };
    std::string database;
    bool read_only { false };
    std::size_t statement_cache_capacity { 100 };
    std::uint32_t max_connections { 16 };
    std::uint32_t min_connections { 1 };
    std::chrono::seconds max_lifetime { 86400 };
    std::chrono::seconds idle_timeout { 3600 };
    std::chrono::milliseconds acquire_timeout { std::chrono::seconds(60) };
    std::uint64_t health_check_interval { 60 };
    bool auto_migration { true };
};

/// Reads one service table: every key of the wrong kind or out of range keeps its default (`max-connections` 0 warns
/// and keeps 16; a `min-connections` above `max-connections` warns and is lowered to it). Fails with
/// "field `database` should be a str" when the table has no text `database`.
tarn_core::Result<ServiceSettings> read_service_settings(toml::table const& service);

/// The driver's connection options of a service: the file (as `tarn_core::application::resolve_user_path` reads it:
/// "/" as it stands, "~/" and "$XDG_DATA_HOME/" in the user's folders, any other under `project_directory`), created
/// when missing unless read-only, and the statement cache.
driver::ConnectOptions build_connect_options(
    ServiceSettings const& settings, std::filesystem::path const& project_directory);

/// One configured database service: its name, the configured file, the connection pool and its availability state.
/// A record never moves once its list is built; its state fields are atomics that any thread may change.
class ConnectionPool {
public:
    /// The record of one service table of `owner`'s list; its pool opens no connection yet and checks connections
    /// idle longer than the service's health-check interval with `ping_pool` before handing them out. Fails as
    /// `read_service_settings` does.
    static tarn_core::Result<std::unique_ptr<ConnectionPool>> with_config(toml::table const& service,
        ConnectionPools const& owner, std::filesystem::path const& project_directory,
        std::function<void(std::string_view)> const& statement_observer = {});

    [[nodiscard]] std::string const& name() const { return m_settings.name; }
    /// The `database` value as configured (not the resolved path).
    [[nodiscard]] std::string const& database() const { return m_settings.database; }
    [[nodiscard]] ServiceSettings const& settings() const { return m_settings; }
    [[nodiscard]] driver::Pool& pool() const { return *m_pool; }
    /// The list this record belongs to.
    [[nodiscard]] ConnectionPools const& owner() const { return *m_owner; }

    /// Outcome of the last check; true when built.
    [[nodiscard]] bool available() const { return m_available.load(std::memory_order_relaxed); }
    /// Failed checks and pings since the last success, plus the misses that the model accessors count.
    [[nodiscard]] std::uint64_t missed_count() const { return m_missed_count.load(std::memory_order_relaxed); }
    /// Whether the schema set-up may create and alter tables through this service.
    [[nodiscard]] bool auto_migration() const { return m_auto_migration; }

    /// A check or ping succeeded: available, no misses.
    void mark_available() const;
    /// A check, ping or table set-up failed: unavailable, one more miss.
    void mark_unavailable() const;
    /// Adds one miss without touching the flag; returns the new count.
    std::uint64_t add_missed() const;

private:
    friend class ConnectionPools;
    ConnectionPool(ServiceSettings settings, std::shared_ptr<driver::Pool> pool, ConnectionPools const& owner);

    ServiceSettings m_settings;
    std::shared_ptr<driver::Pool> m_pool;
    ConnectionPools const* m_owner;
    mutable std::atomic<std::uint64_t> m_missed_count { 0 };
    mutable std::atomic<bool> m_available { true };
    bool m_auto_migration;
};

/// The health check before an idle connection is handed out: a connection idle for at most `interval_seconds`
/// whole seconds passes untested, as does one whose service `owner` does not know; otherwise the connection is
/// pinged and the outcome recorded on the service's record. A failed ping logs "fail to ping the database for the
/// `<name>` service: <error>" (ERROR, `tarn_orm::manager`) and is returned, so the pool closes that connection.
tarn_core::Result<void, driver::DriverError> ping_pool(ConnectionPools const& owner, std::string_view name,
    std::uint64_t interval_seconds, driver::Connection& connection, std::chrono::steady_clock::duration idle);

/// Borrows one connection and gives it back. Success logs "acquire a connection for the `<name>` service
/// sucessfully" (INFO, `tarn_orm::manager`) and marks the service available; failure logs "fail to acquire a
/// connection for the `<name>` service: <error>" (ERROR) and marks it unavailable. Never fails.
bool check_availability(ConnectionPool const& pool);

} // namespace tarn_orm::manager
