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

std::optional<WarmEngine> EnginePool::take(SandboxSettings const& settings)
{
    std::scoped_lock const lock(m_mutex);
    for (auto engine = m_idle.begin(); engine != m_idle.end(); ++engine) {
        if (engine->settings != settings)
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

std::size_t EnginePool::idle_count()
{
    std::scoped_lock const lock(m_mutex);
    return m_idle.size();
}

void EnginePool::clear()
{
    std::list<WarmEngine> closed;
    std::scoped_lock const lock(m_mutex);
    closed.swap(m_idle);
}

EnginePool& engine_pool()
{
    // Never destroyed: at exit the engine library's own static state may be gone before this pool, and closing a
    // database then corrupts the heap. The process's end frees the engines.
    static EnginePool* const pool = std::make_unique<EnginePool>().release();
    return *pool;
}

} // namespace vela_notebook::sql
