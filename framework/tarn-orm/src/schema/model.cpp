#include "tarn_orm/schema/model.hpp"

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/table.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

namespace tarn_orm::schema {

namespace {

    bool is_probe_count(std::uint64_t count)
    {
        return count >= 3 && (count & (count - 1)) == 0;
    }

} // namespace

Model::Model(ModelDefinition definition, manager::SharedConnectionPools const& pools)
    : m_definition(std::move(definition))
    , m_pools(&pools)
{
}

std::string const& Model::table_name() const
{
    std::call_once(m_table_name_once, [this] { m_table_name = m_pools->table_namespace() + m_definition.name; });
    return m_table_name;
}

std::string_view Model::primary_key_name() const
{
    auto const* column_name = m_definition.primary_key.extra.find("column_name");
    if (column_name != nullptr && column_name->is_string())
        return column_name->as_string();
    return "id";
}

Column const* Model::find_column(std::string_view name) const
{
    for (auto const& column : m_definition.columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

tarn_core::Result<manager::ConnectionPool const*> Model::acquire_reader() const
{
    return acquire(Access::Reader);
}

tarn_core::Result<manager::ConnectionPool const*> Model::acquire_writer() const
{
    return acquire(Access::Writer);
}

tarn_core::Result<manager::ConnectionPool const*> Model::acquire(Access access) const
{
    auto& cell = access == Access::Reader ? m_reader : m_writer;
    auto lookup
        = [&] { return access == Access::Reader ? m_pools->acquire_reader_pool() : m_pools->acquire_writer_pool(); };

    // A kept pool: at once while it is available; while it is not, a probe at the miss counts 4, 8, 16, ... and
    // otherwise a fresh lookup, which counts one more miss against the kept pool.
    auto from_kept = [&](manager::ConnectionPool const* kept) -> manager::ConnectionPool const* {
        if (kept->available())
            return kept;
        if (is_probe_count(kept->missed_count()) && manager::check_availability(*kept))
            return kept;
        auto found = lookup();
        if (found.is_error())
            return kept;
        kept->add_missed();
        return found.value();
    };

    if (auto const* kept = cell.pool.load(std::memory_order_acquire))
        return from_kept(kept);
    std::scoped_lock lock(cell.setup);
    if (auto const* kept = cell.pool.load(std::memory_order_acquire))
        return from_kept(kept);

    auto const* pool = TARN_TRY(lookup());
    enum class Step : std::uint8_t { CreateTable, Synchronize, CreateIndexes };
    auto fail = [&](Step step, tarn_core::error::Error const& error) {
        // A schema error through the writer is no sign of a lost connection, except when not even the table could
        // be created.
        if (access == Access::Reader || step == Step::CreateTable)
            pool->mark_unavailable();
        auto message = fmt::format("503 Service Unavailable: fail to acquire {} for the model `{}`: {}",
            access == Access::Reader ? "reader" : "writer", m_definition.name, error.to_string());
        TARN_WARN(m_definition.module_path, { "message", message });
        return tarn_core::error::Error(std::move(message));
    };
    if (auto created = create_table(*this); created.is_error())
        return fail(Step::CreateTable, created.error());
    if (auto synchronized = synchronize_schema(*this); synchronized.is_error())
        return fail(Step::Synchronize, synchronized.error());
    if (auto indexed = create_indexes(*this); indexed.is_error())
        return fail(Step::CreateIndexes, indexed.error());
    cell.pool.store(pool, std::memory_order_release);
    // A set-up inside a transaction is undone with it; the next call sets the table up again.
    executor::on_rollback(*pool, [&cell] { cell.pool.store(nullptr, std::memory_order_release); });
    return pool;
}

} // namespace tarn_orm::schema
