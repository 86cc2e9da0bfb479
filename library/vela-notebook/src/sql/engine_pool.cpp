#include "sql/engine_pool.hpp"

#include <platform/base/workers.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace vela_notebook::sql {

std::size_t EnginePool::max_idle()
{
    return std::max<std::size_t>(platform::base::worker_policy().cell_runs, 4);
}

std::optional<WarmEngine> EnginePool::take(SandboxSettings const& settings, EngineUse use)
{
    std::scoped_lock const lock(m_mutex);
    for (auto engine = m_idle.begin(); engine != m_idle.end(); ++engine) {
        if (engine->settings != settings || (engine->shared && use == EngineUse::RegistersTables))
            continue;
        auto taken = std::move(*engine);
        m_idle.erase(engine);
        return taken;
    }
    return std::nullopt;
}

void EnginePool::give_back(WarmEngine engine)
{
    std::list<WarmEngine> closed;
    {
        std::scoped_lock const lock(m_mutex);
        m_idle.push_front(std::move(engine));
        while (m_idle.size() > max_idle())
            closed.splice(closed.end(), m_idle, std::prev(m_idle.end()));
    }
    // Closing a database waits for its threads; that happens outside the lock.
}

std::shared_ptr<platform::duckdb::Database> EnginePool::shared_database(SandboxSettings const& settings)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto const found = std::find_if(m_shared.begin(), m_shared.end(),
            [&](SharedDatabase const& shared) { return shared.settings == settings; });
        if (found == m_shared.end()) {
            m_shared.push_back(SharedDatabase { settings, nullptr });
            return nullptr;
        }
        if (found->database)
            return found->database;
        // Runs that start together open one database, not one each.
        m_shared_opened.wait(lock);
    }
}

void EnginePool::share(SandboxSettings const& settings, std::shared_ptr<platform::duckdb::Database> database)
{
    {
        std::scoped_lock const lock(m_mutex);
        auto const found = std::find_if(m_shared.begin(), m_shared.end(),
            [&](SharedDatabase const& shared) { return shared.settings == settings; });
        if (!database) {
            if (found != m_shared.end() && !found->database)
                m_shared.erase(found);
        } else if (found == m_shared.end()) {
            m_shared.push_back(SharedDatabase { settings, std::move(database) });
        } else if (!found->database) {
            found->database = std::move(database);
        }
    }
    m_shared_opened.notify_all();
}

std::size_t EnginePool::idle_count()
{
    std::scoped_lock const lock(m_mutex);
    return m_idle.size();
}

void EnginePool::clear()
{
    std::list<WarmEngine> closed;
    std::list<SharedDatabase> forgotten;
    std::scoped_lock const lock(m_mutex);
    closed.swap(m_idle);
    // A database being opened stays claimed: its opener hands it over still, and the runs waiting for it wake then.
    for (auto shared = m_shared.begin(); shared != m_shared.end();) {
        auto const next = std::next(shared);
        if (shared->database)
            forgotten.splice(forgotten.end(), m_shared, shared);
        shared = next;
    }
}

EnginePool& engine_pool()
{
    // Never destroyed: at exit the engine library's own static state may be gone before this pool, and closing a
    // database then corrupts the heap. The process's end frees the engines.
    static EnginePool* const pool = std::make_unique<EnginePool>().release();
    return *pool;
}

} // namespace vela_notebook::sql
