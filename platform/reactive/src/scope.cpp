/*
 * Keeps a component's state cells across renders by matching them to the order in which they are
 * asked for. A render runs between begin_render, which rewinds the cell index and drops the last
 * error and subscriptions, and end_render, which returns an error if the order broke. A change in
 * a subscribed source marks the scope dirty through the runtime.
 */
#include "platform/reactive/scope.hpp"

#include "platform/reactive/runtime.hpp"

#include <algorithm>
#include <cassert>
#include <string>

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
    if (m_extras)
        m_extras->tasks.clear();
    m_hooks.clear();
}

namespace {

    std::vector<std::string> chord_texts(std::vector<KeyChord> const& chords)
    {
        std::vector<std::string> texts;
        texts.reserve(chords.size());
        for (auto const& chord : chords)
            texts.push_back(key_chord_text(chord.key, chord.modifiers));
        // std::unique drops only neighbouring duplicates, hence the sort; the same chords in
        // another order give the same list.
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        return texts;
    }

} // namespace

detail::DocumentListenerRegistration::~DocumentListenerRegistration()
{
    // The hook cell owns the registration, so clearing the scope's hooks also removes its
    // listener.
    m_runtime.remove_document_listener(m_id);
}

void Scope::use_document_key_down(std::function<void(Event&)> callback, std::vector<KeyChord> prevented_keys)
{
    auto keys = chord_texts(prevented_keys);
    bool first = is_first_use();
    auto& registration = use_hook<std::unique_ptr<detail::DocumentListenerRegistration>>([&] {
        auto id = m_runtime.add_document_listener(callback, keys);
        return std::make_unique<detail::DocumentListenerRegistration>(m_runtime, id);
    });
    // Later renders keep the registration and its id but take the new callback, which may capture
    // newer values.
    if (!first)
        m_runtime.update_document_listener(registration->id(), std::move(callback), std::move(keys));
}

void Scope::mark_dirty()
{
    m_runtime.mark_dirty(*this);
}

UiLoop& Scope::loop() const
{
    return m_runtime.loop();
}

WorkerPool& Scope::worker_pool() const
{
    auto* pool = m_runtime.worker_pool();
    assert(pool && "the host gives the runtime a worker pool");
    return *pool;
}

std::size_t Scope::running_task_count() const
{
    if (!m_extras)
        return 0;
    // Finished tasks stay listed until the next begin_render, so the list's size would count too
    // many.
    auto const& tasks = m_extras->tasks;
    return static_cast<std::size_t>(
        std::count_if(tasks.begin(), tasks.end(), [](auto const& task) { return !task->done; }));
}

void Scope::on_source_changed()
{
    m_runtime.mark_dirty(*this);
}

void Scope::begin_render()
{
    m_hook_index = 0;
    if (m_extras) {
        m_extras->render_error.reset();
        m_extras->scratch_hooks.clear();
    }
    // Sources the coming render no longer reads must not mark this scope dirty.
    clear_sources();
    prune_finished_tasks();
}

std::optional<std::string> Scope::end_render()
{
    // Catches a render that stops short: with 3 cells and only 2 asked for, the index is 2 and the
    // error names cell 3 of 3.
    if (!render_failed() && m_rendered_once && m_hook_index != m_hooks.size())
        fail_state_order(m_hook_index);
    if (!render_failed()) {
        m_rendered_once = true;
        return std::nullopt;
    }
    return m_extras->render_error;
}

void Scope::fail_state_order(std::size_t position)
{
    // The first error of a render is kept.
    if (render_failed())
        return;
    extras().render_error = "the component asked for its state in a different order than at its first render (cell "
        + std::to_string(position + 1) + " of " + std::to_string(m_hooks.size()) + ")";
}

detail::ResourceRestarter& Scope::restarter() const
{
    return m_runtime.restarter();
}

void Scope::prune_finished_tasks()
{
    if (m_extras)
        std::erase_if(m_extras->tasks, [](auto const& task) { return task->done; });
}

} // namespace platform::reactive
