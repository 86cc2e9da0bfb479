#pragma once

#include <tarn_orm/manager/connection_pool.hpp>

#include <tarn_core/result.hpp>
#include <tarn_core/state/config.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::manager {

/// What the pool list is built from: the configuration document and the folder that relative database paths are
/// taken from.
struct DatabaseConfig {
    tarn_core::state::ConfigTable document;
    std::filesystem::path project_directory;
    /// Given to every connection of every service (`driver::ConnectOptions::statement_observer`).
    std::function<void(std::string_view sql)> statement_observer {};
};

/// The row limit of every fetch when `max-rows` says nothing.
constexpr std::uint64_t default_row_limit = 10000;

/// The table-name prefix of a configuration document: the text of `namespace` in the table `database` followed by
/// "_", or the empty text when that is missing, empty or not a text.
std::string read_table_namespace(tarn_core::state::ConfigTable const& document);

/// The configured database services in configuration order, with the row limit of every fetch.
class ConnectionPools {
public:
    /// Builds the list without opening a connection: the table `database` (`type`, `max-rows`, `auto-migration`),
    /// then one record per table of the array named by the type ("sqlite" by default). Fails with "field `<type>`
    /// should be an array of tables; please use `[[<type>]]` to configure a list of database services" or with the
    /// error of a service table. Logs "connect to database services lazily" (WARN, `tarn_orm`) or, for another type,
    /// "invalid database type `<type>` for the driver `sqlite`" (ERROR).
    static tarn_core::Result<std::unique_ptr<ConnectionPools>> build(DatabaseConfig const& config);

    ConnectionPools(ConnectionPools const&) = delete;
    ConnectionPools& operator=(ConnectionPools const&) = delete;
    ~ConnectionPools();

    [[nodiscard]] std::vector<std::unique_ptr<ConnectionPool>> const& pools() const { return m_pools; }
    [[nodiscard]] std::uint64_t row_limit() const { return m_row_limit; }

    /// The first available service named exactly `name`, else the last service of that name; null when none has it.
    [[nodiscard]] ConnectionPool const* get_pool(std::string_view name) const;

    /// The service "main" for reading. Logs "connection to the database is unavailable" (WARN, `tarn_orm::schema`)
    /// and fails with that text when there is none.
    tarn_core::Result<ConnectionPool const*> acquire_reader_pool() const;
    /// The service "main" for writing; fails like `acquire_reader_pool`.
    tarn_core::Result<ConnectionPool const*> acquire_writer_pool() const;

    /// Checks every service in list order, one after another.
    void check_pools_availability() const;

    /// Closes every service's pool (tests close them before removing their files).
    void close() const;

private:
    ConnectionPools() = default;

    std::vector<std::unique_ptr<ConnectionPool>> m_pools;
    std::uint64_t m_row_limit { default_row_limit };
};

/// A pool list built once, at its first use, from the configuration its loader gives; concurrent first users wait
/// for that one build, and the outcome (the list or the configuration error) never changes afterwards.
class SharedConnectionPools {
public:
    using Loader = std::function<DatabaseConfig()>;

    explicit SharedConnectionPools(Loader loader);
    SharedConnectionPools(SharedConnectionPools const&) = delete;
    SharedConnectionPools& operator=(SharedConnectionPools const&) = delete;
    ~SharedConnectionPools();

    /// The list, or the configuration error that kept it from being built (logged at ERROR under `tarn_orm` once).
    tarn_core::Result<ConnectionPools const*> get() const;

    /// The table-name prefix of the configuration (`read_table_namespace`).
    [[nodiscard]] std::string const& table_namespace() const;

    /// The service "main" for reading: the list's lookup, or the configuration error.
    tarn_core::Result<ConnectionPool const*> acquire_reader_pool() const;
    /// The service "main" for writing: the list's lookup, or the configuration error.
    tarn_core::Result<ConnectionPool const*> acquire_writer_pool() const;
    /// Checks every service in list order; returns at once when there is none.
    void check_pools_availability() const;

private:
    struct Built;
    void ensure_built() const;

    Loader m_loader;
    mutable std::once_flag m_once;
    mutable std::unique_ptr<Built> m_built;
};

/// Sets the configuration that the process-wide pool list is built from; only a call before the list's first use has
/// an effect (returns false after it). Without it the list is built from the framework's shared configuration state
/// and project directory.
bool install_database_config(DatabaseConfig config);

/// The process-wide pool list.
SharedConnectionPools const& shared_connection_pools();

/// The table-name prefix of the process-wide configuration, fixed at its first use.
std::string const& table_namespace();

} // namespace tarn_orm::manager
