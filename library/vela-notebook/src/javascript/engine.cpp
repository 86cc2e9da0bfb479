/*
 * Keeps one process-wide helper pool and the chosen helper path behind a single mutex. The pool is
 * built on demand from the current path; setting a path drops it, so the next request builds
 * another.
 */
#include "javascript/engine.hpp"

#include "javascript/helper_pool.hpp"

#include <vela_notebook/resources.hpp>

#include <mutex>
#include <optional>
#include <utility>

namespace vela_notebook::javascript {

namespace {

    struct SharedPool {
        std::mutex mutex;
        std::optional<std::filesystem::path> chosen;
        std::shared_ptr<platform::javascript::HelperPool> pool;
    };

    SharedPool& shared()
    {
        static SharedPool pool;
        return pool;
    }

    // Reads `chosen`, so the caller must hold the mutex.
    std::filesystem::path path_of(SharedPool const& held)
    {
        return held.chosen ? *held.chosen : process_resources().javascript_helper;
    }

} // namespace

std::filesystem::path helper_path()
{
    auto& held = shared();
    std::scoped_lock const lock(held.mutex);
    return path_of(held);
}

void set_helper_path(std::filesystem::path path)
{
    auto& held = shared();
    // Declared before the lock and so destroyed after it: if this is the last reference, the old
    // pool is torn down with the mutex already released.
    std::shared_ptr<platform::javascript::HelperPool> replaced;
    std::scoped_lock const lock(held.mutex);
    held.chosen = std::move(path);
    replaced = std::exchange(held.pool, nullptr);
}

std::shared_ptr<platform::javascript::HelperPool> helper_pool()
{
    auto& held = shared();
    std::scoped_lock const lock(held.mutex);
    if (!held.pool)
        held.pool = std::make_shared<platform::javascript::HelperPool>(path_of(held));
    return held.pool;
}

} // namespace vela_notebook::javascript
