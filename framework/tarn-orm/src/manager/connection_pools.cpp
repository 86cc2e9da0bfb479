/*
 * Builds the list of connection pools from the configuration and hands out pools by service name.
 * `ConnectionPools` holds the pools of one configuration, while `SharedConnectionPools` delays
 * loading and building until first use and then keeps the outcome, whether it is a list or an
 * error. The process-wide instance takes its configuration from an installed one if present, else
 * from the application. Installing must therefore happen before anything asks that instance for a
 * pool or for the table namespace.
 */
#include <tarn_orm/manager/connection_pools.hpp>

#include <tarn_core/application/application.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

namespace tarn_orm::manager {

namespace {

    constexpr std::string_view pools_target = "tarn_orm";
    constexpr std::string_view schema_target = "tarn_orm::schema";
    constexpr std::string_view default_type = "sqlite";

    // Reader and writer requests both end up here, so they get the same `main` service. The
    // returned pointer is owned by the list and must not outlive it.
    tarn_core::Result<ConnectionPool const*> lookup_main(ConnectionPools const& pools)
    {
        if (auto const* pool = pools.get_pool("main"))
            return pool;
        TARN_WARN(schema_target, { "message", "connection to the database is unavailable" });
        return tarn_core::error::Error("connection to the database is unavailable");
    }

} // namespace

std::string read_table_namespace(tarn_core::state::ConfigTable const& document)
{
    auto const* database = document.get_as<toml::table>("database");
    if (database == nullptr)
        return {};
    auto const* name = database->get_as<std::string>("namespace");
    if (name == nullptr || name->get().empty())
        return {};
    // `app` becomes `app_`. A missing or empty namespace returns an empty string above, so table
    // names don't get a lone underscore in front.
    return name->get() + "_";
}

ConnectionPools::~ConnectionPools() = default;

tarn_core::Result<std::unique_ptr<ConnectionPools>> ConnectionPools::build(DatabaseConfig const& config)
{
    // The list is created on the heap before its pools, because each pool stores the list's
    // address. Moving the `unique_ptr` out at the end does not change that address.
    std::unique_ptr<ConnectionPools> list(new ConnectionPools());
    std::string type(default_type);
    bool clear_auto_migration = false;
    if (auto const* database = config.document.get_as<toml::table>("database")) {
        if (auto const* configured = database->get_as<std::string>("type"))
            type = configured->get();
        // A negative `max-rows` is ignored, which leaves the member's default limit in place.
        if (auto const* max_rows = database->get_as<std::int64_t>("max-rows"); max_rows && max_rows->get() >= 0)
            list->m_row_limit = static_cast<std::uint64_t>(max_rows->get());
        // Works only as an off switch: `false` here overrides the setting of each service, while
        // `true` leaves the services' own values alone.
        if (auto const* auto_migration = database->get_as<bool>("auto-migration"))
            clear_auto_migration = !auto_migration->get();
    }

    // The configured type is also the key of the service array, so type `sqlite` reads the
    // `[[sqlite]]` tables.
    auto const* services = config.document.get_as<toml::array>(type);
    if (services == nullptr) {
        return tarn_core::error::Error(fmt::format(
            "field `{}` should be an array of tables; please use `[[{}]]` to configure a list of database services",
            type, type));
    }
    for (auto const& element : *services) {
        auto const* service = element.as_table();
        if (service == nullptr)
            continue;
        auto pool = TARN_TRY(
            ConnectionPool::with_config(*service, *list, config.project_directory, config.statement_observer));
        if (clear_auto_migration)
            pool->m_auto_migration = false;
        list->m_pools.push_back(std::move(pool));
    }

    if (type == default_type) {
        TARN_WARN(pools_target, { "message", "connect to database services lazily" });
    } else {
        TARN_ERROR(pools_target,
            { "message", fmt::format("invalid database type `{}` for the driver `{}`", type, default_type) });
    }
    return list;
}

// Several services may share a name. The first available one is chosen; if none is available, the
// last one with that name is returned, so callers can still try it and a later success can mark it
// available again. Null means that no service has the name.
ConnectionPool const* ConnectionPools::get_pool(std::string_view name) const
{
    ConnectionPool const* last = nullptr;
    for (auto const& pool : m_pools) {
        if (pool->name() != name)
            continue;
        if (pool->available())
            return pool.get();
        last = pool.get();
    }
    return last;
}

tarn_core::Result<ConnectionPool const*> ConnectionPools::acquire_reader_pool() const
{
    return lookup_main(*this);
}

tarn_core::Result<ConnectionPool const*> ConnectionPools::acquire_writer_pool() const
{
    return lookup_main(*this);
}

void ConnectionPools::check_pools_availability() const
{
    for (auto const& pool : m_pools)
        check_availability(*pool);
}

void ConnectionPools::close() const
{
    for (auto const& pool : m_pools)
        pool->pool().close();
}

// Keeps the namespace beside the result, so the namespace can be read even when building the pools
// failed.
struct SharedConnectionPools::Built {
    std::string table_namespace;
    tarn_core::Result<std::unique_ptr<ConnectionPools>> pools;
};

SharedConnectionPools::SharedConnectionPools(Loader loader)
    : m_loader(std::move(loader))
{
}

// Defined after `Built`, because destroying the pointer to it needs the complete type.
SharedConnectionPools::~SharedConnectionPools() = default;

void SharedConnectionPools::ensure_built() const
{
    // Threads that arrive together wait for one build. An error result is stored like a success,
    // so it is logged once and not tried again; only an exception from the loader leaves the flag
    // unset for another attempt.
    std::call_once(m_once, [this] {
        auto const config = m_loader();
        auto pools = ConnectionPools::build(config);
        if (pools.is_error())
            TARN_ERROR(pools_target, { "message", pools.error().message() });
        m_built = std::make_unique<Built>(Built { read_table_namespace(config.document), std::move(pools) });
    });
}

tarn_core::Result<ConnectionPools const*> SharedConnectionPools::get() const
{
    ensure_built();
    if (m_built->pools.is_error())
        return m_built->pools.error();
    // The plain pointer is valid as long as this object, since `m_built` is not replaced after the
    // first build.
    return static_cast<ConnectionPools const*>(m_built->pools.value().get());
}

std::string const& SharedConnectionPools::table_namespace() const
{
    ensure_built();
    return m_built->table_namespace;
}

tarn_core::Result<ConnectionPool const*> SharedConnectionPools::acquire_reader_pool() const
{
    auto const* pools = TARN_TRY(get());
    return pools->acquire_reader_pool();
}

tarn_core::Result<ConnectionPool const*> SharedConnectionPools::acquire_writer_pool() const
{
    auto const* pools = TARN_TRY(get());
    return pools->acquire_writer_pool();
}

void SharedConnectionPools::check_pools_availability() const
{
    auto pools = get();
    // Returns quietly, because the error was already logged when the build failed.
    if (pools.is_error())
        return;
    pools.value()->check_pools_availability();
}

namespace {

    struct InstalledConfig {
        std::mutex mutex;
        std::optional<DatabaseConfig> config;
        // Set once the shared pools have asked for their configuration, after which installing
        // another has no effect and is refused.
        bool used { false };
    };

    InstalledConfig& installed_config()
    {
        // A static inside the function is created on first call, so installing also works while
        // other static objects are still being initialised.
        static InstalledConfig installed;
        return installed;
    }

} // namespace

// Returns false once the configuration has been used. Before that, a second call replaces the
// configuration from the first.
bool install_database_config(DatabaseConfig config)
{
    auto& installed = installed_config();
    std::scoped_lock lock(installed.mutex);
    if (installed.used)
        return false;
    installed.config = std::move(config);
    return true;
}

SharedConnectionPools const& shared_connection_pools()
{
    // Creating the static only stores this loader; it runs at the first real request for pools or
    // the namespace. Calling `shared_connection_pools` alone therefore does not yet close the door
    // to `install_database_config`.
    static SharedConnectionPools const shared([] {
        auto& installed = installed_config();
        {
            std::scoped_lock lock(installed.mutex);
            // Set under the same lock that reads the configuration, so an install in another
            // thread either comes first and is used, or gets false. The lock is released before
            // the application is asked for its state.
            installed.used = true;
            if (installed.config)
                return std::move(*installed.config);
        }
        return DatabaseConfig { tarn_core::application::Application::shared_state().config(),
            tarn_core::application::Application::project_dir(), {} };
    });
    return shared;
}

std::string const& table_namespace()
{
    return shared_connection_pools().table_namespace();
}

} // namespace tarn_orm::manager
