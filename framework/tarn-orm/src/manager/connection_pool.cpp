/*
 * Reads the settings of one database service from its TOML table and wraps a driver pool together
 * with an availability state. Settings flow from the table into `ServiceSettings`, and from there
 * into the driver's pool and connect options. The pool gets a hook that pings a connection which
 * has been idle for too long and records the outcome on the wrapper found by service name in the
 * owning list. An explicit check that acquires a connection updates the same two atomics, which
 * the list reads when it chooses a pool.
 */
#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/manager/connection_pools.hpp>

#include <tarn_core/application/user_path.hpp>
#include <tarn_core/extension/toml_table.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <limits>

namespace tarn_orm::manager {

namespace {

    constexpr std::string_view manager_target = "tarn_orm::manager";
    constexpr std::string_view pools_target = "tarn_orm";

    std::optional<std::int64_t> integer_of(toml::table const& table, std::string_view key)
    {
        if (auto const* value = table.get_as<std::int64_t>(key))
            return value->get();
        return std::nullopt;
    }

    std::optional<std::uint32_t> connection_count_of(toml::table const& table, std::string_view key)
    {
        auto const value = integer_of(table, key);
        // Compared as 64-bit values before the narrowing cast, so -1 or 4294967296 is rejected
        // instead of turning into some other count. The caller then keeps its default.
        if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::uint32_t>(*value);
    }

    std::optional<std::chrono::milliseconds> duration_of(toml::table const& table, std::string_view key)
    {
        auto const duration = tarn_core::extension::TomlTableExt::parse_duration(table, key);
        if (!duration)
            return std::nullopt;
        return duration->as_milliseconds();
    }

    // Drops the fraction: 1500 ms becomes 1 s, and anything under a second becomes 0.
    std::chrono::seconds whole_seconds(std::chrono::milliseconds duration)
    {
        return std::chrono::duration_cast<std::chrono::seconds>(duration);
    }

} // namespace

// `database` is the one field that must be present with the right type. The other fields read here
// keep the default from `ServiceSettings` when they are missing, have another type or are out of
// range.
tarn_core::Result<ServiceSettings> read_service_settings(toml::table const& service)
{
    ServiceSettings settings;
    if (auto const* name = service.get_as<std::string>("name"))
        settings.name = name->get();
    auto const* database = service.get_as<std::string>("database");
    if (database == nullptr)
        return tarn_core::error::Error("field `database` should be a str");
    settings.database = database->get();
    if (auto const* read_only = service.get_as<bool>("read-only"))
        settings.read_only = read_only->get();
    if (auto const capacity = integer_of(service, "statement-cache-capacity"); capacity && *capacity >= 0)
        settings.statement_cache_capacity = static_cast<std::size_t>(*capacity);
    if (auto const maximum = connection_count_of(service, "max-connections")) {
        // A pool without room for a connection could never serve a statement.
        if (*maximum == 0) {
            TARN_WARN(pools_target,
                { "message",
                    fmt::format("`max-connections` of the `{}` service is 0; the default {} is used", settings.name,
                        settings.max_connections) });
        } else {
            settings.max_connections = *maximum;
        }
    }
    // Must run after `max-connections` is settled, because the clamp below compares against the
    // final maximum. With a minimum of 10 and a maximum of 4, the minimum becomes 4.
    if (auto const minimum = connection_count_of(service, "min-connections"))
        settings.min_connections = *minimum;
    if (settings.min_connections > settings.max_connections) {
        TARN_WARN(pools_target,
            { "message",
                fmt::format("`min-connections` of the `{}` service exceeds `max-connections`; {} is used",
                    settings.name, settings.max_connections) });
        settings.min_connections = settings.max_connections;
    }
    if (auto const lifetime = duration_of(service, "max-lifetime"))
        settings.max_lifetime = whole_seconds(*lifetime);
    if (auto const idle = duration_of(service, "idle-timeout"))
        settings.idle_timeout = whole_seconds(*idle);
    // Kept in milliseconds, unlike the two durations above, so a timeout below one second is not
    // rounded down to zero.
    if (auto const timeout = duration_of(service, "acquire-timeout"))
        settings.acquire_timeout = *timeout;
    if (auto const interval = integer_of(service, "health-check-interval"); interval && *interval >= 0)
        settings.health_check_interval = static_cast<std::uint64_t>(*interval);
    if (auto const* auto_migration = service.get_as<bool>("auto-migration"))
        settings.auto_migration = auto_migration->get();
    return settings;
}

driver::ConnectOptions build_connect_options(
    ServiceSettings const& settings, std::filesystem::path const& project_directory)
{
    driver::ConnectOptions options;
    options.filename = tarn_core::application::resolve_user_path(
        settings.database, project_directory, tarn_core::state::process_variables());
    options.read_only = settings.read_only;
    // Creating the file is tied to write access: a read-only service does not ask the driver to
    // create a missing database.
    options.create_if_missing = !settings.read_only;
    options.statement_cache_capacity = settings.statement_cache_capacity;
    return options;
}

// Reads `m_settings` for the migration flag because the parameter has been moved from by then,
// which requires `m_settings` to be declared before `m_auto_migration`. The owner is kept as a
// plain pointer, so the list must outlive the pool and stay at the same address.
ConnectionPool::ConnectionPool(
    ServiceSettings settings, std::shared_ptr<driver::Pool> pool, ConnectionPools const& owner)
    : m_settings(std::move(settings))
    , m_pool(std::move(pool))
    , m_owner(&owner)
    , m_auto_migration(m_settings.auto_migration)
{
}

tarn_core::Result<std::unique_ptr<ConnectionPool>> ConnectionPool::with_config(toml::table const& service,
    ConnectionPools const& owner, std::filesystem::path const& project_directory,
    std::function<void(std::string_view)> const& statement_observer)
{
    auto settings = TARN_TRY(read_service_settings(service));
    driver::PoolOptions options;
    options.max_connections = settings.max_connections;
    options.min_connections = settings.min_connections;
    options.max_lifetime = settings.max_lifetime;
    options.idle_timeout = settings.idle_timeout;
    options.acquire_timeout = settings.acquire_timeout;
    // The hook takes its own copies of the name and the interval, since `settings` is moved away
    // at the end of this method. It also holds the owner's address and looks the pool up when
    // called, because the `ConnectionPool` object does not exist yet at this point.
    options.before_acquire = [owner = &owner, name = settings.name, interval = settings.health_check_interval](
                                 driver::Connection& connection, std::chrono::steady_clock::duration idle) {
        return ping_pool(*owner, name, interval, connection, idle);
    };
    auto connect_options = build_connect_options(settings, project_directory);
    connect_options.statement_observer = statement_observer;
    auto pool = driver::Pool::create_lazy(std::move(connect_options), std::move(options));
    return std::unique_ptr<ConnectionPool>(new ConnectionPool(std::move(settings), std::move(pool), owner));
}

// This is const, although it changes state, because callers reach pools through const pointers.
// The two stores are separate relaxed operations, so another thread may briefly see the pool as
// available with the old missed count.
void ConnectionPool::mark_available() const
{
    m_available.store(true, std::memory_order_relaxed);
    m_missed_count.store(0, std::memory_order_relaxed);
}

void ConnectionPool::mark_unavailable() const
{
    m_available.store(false, std::memory_order_relaxed);
    m_missed_count.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t ConnectionPool::add_missed() const
{
    // `fetch_add` returns the value before the addition, so one is added to report the new count:
    // with 2 stored, the result is 3.
    return m_missed_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Runs as the pool's hook before a connection is handed out. Success is returned without a ping
// when the connection was used recently or the owner knows no pool of that name; a failed ping
// marks the pool and passes the driver's error back.
tarn_core::Result<void, driver::DriverError> ping_pool(ConnectionPools const& owner, std::string_view name,
    std::uint64_t interval_seconds, driver::Connection& connection, std::chrono::steady_clock::duration idle)
{
    auto const idle_seconds = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
    // Idle time is cut to whole seconds and must exceed the interval: with 60, an idle time of
    // 60.9 s is not pinged but 61 s is. Testing for zero or less first keeps a negative number
    // from becoming a huge one in the unsigned cast.
    if (idle_seconds <= 0 || static_cast<std::uint64_t>(idle_seconds) <= interval_seconds)
        return {};
    auto const* record = owner.get_pool(name);
    if (record == nullptr)
        return {};
    auto pinged = connection.ping();
    if (!pinged.is_error()) {
        // A successful ping also clears the missed count, so a pool marked unavailable earlier
        // comes back into use here.
        record->mark_available();
        return {};
    }
    record->mark_unavailable();
    TARN_ERROR(manager_target,
        { "message",
            fmt::format("fail to ping the database for the `{}` service: {}", name, pinged.error().message()) });
    return pinged.release_error();
}

// Tries to acquire a real connection and sets the pool's state from the outcome either way. The
// connection is held only until this function returns.
bool check_availability(ConnectionPool const& pool)
{
    auto connection = pool.pool().acquire();
    if (connection.is_error()) {
        TARN_ERROR(manager_target,
            { "message",
                fmt::format("fail to acquire a connection for the `{}` service: {}", pool.name(),
                    connection.error().message()) });
        pool.mark_unavailable();
        return false;
    }
    TARN_INFO(manager_target,
        { "message", fmt::format("acquire a connection for the `{}` service sucessfully", pool.name()) });
    pool.mark_available();
    return true;
}

} // namespace tarn_orm::manager
