#include "platform/reactive/scope.hpp"

#include "platform/reactive/runtime.hpp"

#include <algorithm>

namespace platform::reactive {

Scope::Scope(Runtime& runtime, Scope* parent, std::uint64_t id, std::size_t depth)
    : m_runtime(runtime)
    , m_parent(parent)
    , m_id(id)
    , m_depth(depth)
{
}

Scope::~Scope()
{
    // Tasks first: a cancelled task's frame may refer to this instance's state cells.
    m_tasks.clear();
    m_hooks.clear();
}

void Scope::mark_dirty()
{
    m_runtime.mark_dirty(*this);
}

UiLoop& Scope::loop() const
{
    return m_runtime.loop();
}

std::size_t Scope::running_task_count() const
{
    return static_cast<std::size_t>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [](auto const& task) { return !task->done; }));
}

void Scope::on_source_changed()
{
    m_runtime.mark_dirty(*this);
}

void Scope::begin_render()
{
    m_hook_index = 0;
    clear_sources();
    prune_finished_tasks();
}

detail::ResourceRestarter& Scope::restarter() const
{
    return m_runtime.restarter();
}

void Scope::prune_finished_tasks()
{
    std::erase_if(m_tasks, [](auto const& task) { return task->done; });
}

} // namespace platform::reactive
