#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/signal.hpp"
#include "platform/reactive/task.hpp"
#include "platform/reactive/worker_pool.hpp"

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::reactive {

class Runtime;
class UiLoop;

namespace detail {

    struct HookSlot {
        virtual ~HookSlot() = default;
    };

    template<typename T> struct HookSlotOf final : HookSlot {
        explicit HookSlotOf(T initial)
            : value(std::move(initial))
        {
        }
        T value;
    };

    /// A task spawned in a scope, with the callable that made it (whose captures the task may use).
    struct SpawnedTask {
        std::shared_ptr<void> callable;
        Task<void> task; // declared after `callable`, so destroyed before it
        bool done = false;
    };

    /// A resource as the runtime's restart queue sees it.
    class Restartable {
    public:
        virtual ~Restartable() = default;
        virtual void restart_queued() = 0;
    };

    class ResourceRestarter {
    public:
        virtual ~ResourceRestarter() = default;
        virtual void queue_restart(std::weak_ptr<Restartable> resource) = 0;
    };

    template<typename T> class ResourceState final : public Source, public Observer, public Restartable {
    public:
        ResourceState(ResourceRestarter& restarter, std::function<Task<T>()> factory)
            : m_restarter(restarter)
            , m_factory(std::move(factory))
        {
        }
        ~ResourceState() override { m_running.reset(); }

        // Cancels the running run (destroying its task) and starts a new one. Signals read before the task's first
        // suspension are its dependencies.
        void restart(std::weak_ptr<Restartable> self)
        {
            m_self = std::move(self);
            m_running.reset();
            clear_sources();
            bool was_pending = m_pending;
            m_pending = true;
            if (!was_pending)
                notify();
            TrackingGuard guard(this);
            m_running = m_factory();
            m_running.start([this] {
                m_value = std::move(m_running.result());
                m_pending = false;
                notify();
            });
        }

        void on_source_changed() override { m_restarter.queue_restart(m_self); }
        void restart_queued() override { restart(m_self); }
        void set_factory(std::function<Task<T>()> factory) { m_factory = std::move(factory); }
        /// Restarts at the next flush (not inside the render that asks).
        void queue_restart() { m_restarter.queue_restart(m_self); }

        std::optional<T> const& value() const { return m_value; }
        bool pending() const { return m_pending; }

    private:
        ResourceRestarter& m_restarter;
        std::function<Task<T>()> m_factory;
        std::weak_ptr<Restartable> m_self;
        std::optional<T> m_value;
        bool m_pending = true;
        Task<T> m_running;
    };

} // namespace detail

/// The result of an asynchronous computation owned by a component. It restarts, cancelling the running run, when
/// a signal that the run read before its first suspension changes; readers rerun when a run finishes.
template<typename T> class Resource {
public:
    explicit Resource(std::shared_ptr<detail::ResourceState<T>> state)
        : m_state(std::move(state))
    {
    }

    /// The value of the last finished run (kept while a new run is under way), subscribing the reader.
    std::optional<T> const& read() const
    {
        m_state->track();
        return m_state->value();
    }
    /// Whether a run is under way, subscribing the reader.
    bool pending() const
    {
        m_state->track();
        return m_state->pending();
    }
    void restart() const { m_state->restart(m_state); }
    bool operator==(Resource const& other) const { return m_state == other.m_state; }

    /// Makes later runs call `factory` (a render's function, with that render's captures).
    void set_factory(std::function<Task<T>()> factory) const { m_state->set_factory(std::move(factory)); }
    /// Restarts the resource at the next flush.
    void queue_restart() const { m_state->queue_restart(); }

private:
    std::shared_ptr<detail::ResourceState<T>> m_state;
};

namespace detail {

    /// A document key-down listener of a mounted instance; unregistered with the instance.
    class DocumentListenerRegistration {
    public:
        DocumentListenerRegistration(Runtime& runtime, std::uint64_t id)
            : m_runtime(runtime)
            , m_id(id)
        {
        }
        DocumentListenerRegistration(DocumentListenerRegistration const&) = delete;
        DocumentListenerRegistration& operator=(DocumentListenerRegistration const&) = delete;
        ~DocumentListenerRegistration();

        Runtime& runtime() const { return m_runtime; }
        std::uint64_t id() const { return m_id; }

    private:
        Runtime& m_runtime;
        std::uint64_t m_id;
    };

} // namespace detail

/// A mounted component instance: its state cells (hooks, in the order of its first render), its contexts and its
/// tasks. Everything here lives until the instance is removed; removing it cancels its tasks.
class Scope final : public detail::Observer {
public:
    Scope(Runtime& runtime, Scope* parent, std::uint64_t id, std::size_t depth);
    ~Scope() override;

    /// The state cell at the next position of this render, made by `initialize()` at the first render. Every render
    /// asks for the same cells in the same order; a render that does not fails in every build: it gets a throwaway
    /// cell, and its output is replaced by a failure placeholder (shown by the nearest error boundary's fallback).
    template<typename T, typename Initialize> T& use_hook(Initialize&& initialize)
    {
        if (!render_failed()) {
            if (m_hook_index == m_hooks.size() && !m_rendered_once) {
                m_hooks.push_back(std::make_unique<detail::HookSlotOf<T>>(std::forward<Initialize>(initialize)()));
                return static_cast<detail::HookSlotOf<T>&>(*m_hooks[m_hook_index++]).value;
            }
            if (m_hook_index < m_hooks.size()) {
                if (auto* slot = dynamic_cast<detail::HookSlotOf<T>*>(m_hooks[m_hook_index].get())) {
                    ++m_hook_index;
                    return slot->value;
                }
            }
            fail_state_order(m_hook_index);
        }
        auto scratch = std::make_unique<detail::HookSlotOf<T>>(std::forward<Initialize>(initialize)());
        auto& value = scratch->value;
        extras().scratch_hooks.push_back(std::move(scratch));
        return value;
    }

    /// A signal of this instance, holding `initial` from the first render on.
    template<typename T> Signal<T> use_signal(T initial)
    {
        return use_hook<Signal<T>>([&] { return Signal<T>(std::move(initial)); });
    }

    /// A memo of this instance, computed at the first render. Each render hands its `compute`, so that a
    /// recomputation (when a signal it read changes) sees that render's values.
    template<typename Compute> auto use_memo(Compute compute)
    {
        using T = std::invoke_result_t<Compute&>;
        bool first = is_first_use();
        auto& memo = use_hook<Memo<T>>([&] { return Memo<T>(std::function<T()>(compute)); });
        if (!first)
            memo.set_compute(std::function<T()>(std::move(compute)));
        return memo;
    }

    /// A memo that also computes again when `dependencies` (values of this render that `compute` uses, compared
    /// with `==`) differ from the previous render's.
    template<typename Dependencies, typename Compute> auto use_memo(Dependencies dependencies, Compute compute)
    {
        auto memo = use_memo(std::move(compute));
        auto& previous = use_hook<Dependencies>([&] { return dependencies; });
        if (!(previous == dependencies)) {
            previous = std::move(dependencies);
            memo.recompute();
        }
        return memo;
    }

    /// A resource of this instance, started at the first render. Each render hands its `factory`, so that a restart
    /// sees that render's values.
    template<typename Factory> auto use_resource(Factory factory)
    {
        using TaskType = std::invoke_result_t<Factory&>;
        using T = std::remove_cvref_t<decltype(std::declval<TaskType&>().result())>;
        bool first = is_first_use();
        auto& resource = use_hook<Resource<T>>([&] {
            auto state = std::make_shared<detail::ResourceState<T>>(restarter(), std::function<Task<T>()>(factory));
            Resource<T> made(state);
            made.restart();
            return made;
        });
        if (!first)
            resource.set_factory(std::function<Task<T>()>(std::move(factory)));
        return resource;
    }

    /// A resource that also restarts (at the next flush) when `dependencies` differ from the previous render's.
    template<typename Dependencies, typename Factory> auto use_resource(Dependencies dependencies, Factory factory)
    {
        auto resource = use_resource(std::move(factory));
        auto& previous = use_hook<Dependencies>([&] { return dependencies; });
        if (!(previous == dependencies)) {
            previous = std::move(dependencies);
            resource.queue_restart();
        }
        return resource;
    }

    /// Makes `value` the context of type T for this instance and every component below it.
    template<typename T> void provide_context(T value)
    {
        extras().contexts[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
    }

    /// Provides a context made by `initialize()` at the first render, and gives it back at every render.
    template<typename Initialize> auto use_context_provider(Initialize&& initialize)
    {
        using T = std::invoke_result_t<Initialize&>;
        auto& value = use_hook<T>(std::forward<Initialize>(initialize));
        if (!m_extras || !m_extras->contexts.contains(std::type_index(typeid(T))))
            provide_context<T>(value);
        return value;
    }

    /// The context of type T of the nearest instance (this one or an ancestor) that provides one, or nullptr.
    template<typename T> T const* try_use_context() const
    {
        for (auto const* scope = this; scope; scope = scope->m_parent) {
            if (!scope->m_extras)
                continue;
            auto const& contexts = scope->m_extras->contexts;
            auto found = contexts.find(std::type_index(typeid(T)));
            if (found != contexts.end())
                return static_cast<T const*>(found->second.get());
        }
        return nullptr;
    }

    /// A copy of the context of type T (signals are handles, so a copy reaches the shared value). A missing
    /// context is a programming error and asserts.
    template<typename T> T use_context() const
    {
        auto const* value = try_use_context<T>();
        assert(value && "the context is provided by an ancestor");
        return *value;
    }

    /// Starts the task that `make()` returns, owned by this instance: it is cancelled when the instance is removed.
    /// `make` is kept as long as the task, so a coroutine lambda may use its captures.
    template<typename Make> void spawn(Make make)
    {
        prune_finished_tasks();
        auto owned = std::make_shared<Make>(std::move(make));
        auto spawned = std::make_unique<detail::SpawnedTask>();
        auto* raw = spawned.get();
        raw->callable = owned;
        raw->task = (*owned)();
        extras().tasks.push_back(std::move(spawned));
        raw->task.start([raw] { raw->done = true; });
    }

    /// Listens to key-downs at document level while this instance is mounted: a key pressed anywhere in the page,
    /// also with nothing focused, reaches `callback` after the listeners of the focused element and its ancestors,
    /// unless one of them stops the event. `prevented_keys` are the window's shortcuts (Ctrl+s): the page prevents
    /// their default, and they reach `callback` even when an element (an editor) stopped them. The callback and
    /// chords of the latest render apply; listeners mounted later hear a key first, and may stop it for the rest.
    void use_document_key_down(std::function<void(Event&)> callback, std::vector<KeyChord> prevented_keys = {});

    /// Runs `work` (which owns copies of its inputs) on the runtime's worker pool; awaiting the result resumes the
    /// task on the UI thread, and a task cancelled meanwhile never sees it. The runtime must have a pool (asserts).
    template<typename Work> auto run_on_worker(Work work) const
    {
        return platform::reactive::run_on_worker(loop(), worker_pool(), std::move(work));
    }

    /// Renders this instance again at the next flush.
    void mark_dirty();

    Runtime& runtime() const { return m_runtime; }
    UiLoop& loop() const;
    WorkerPool& worker_pool() const;
    Scope* parent() const { return m_parent; }
    std::uint64_t id() const { return m_id; }
    std::size_t depth() const { return m_depth; }
    std::size_t running_task_count() const;

    /// Makes this instance an error boundary: a failed render below it sets `failure`, once.
    void set_boundary(Signal<std::optional<std::string>> failure) { extras().boundary = std::move(failure); }
    std::optional<Signal<std::optional<std::string>>> const& boundary() const
    {
        static std::optional<Signal<std::optional<std::string>>> const none;
        return m_extras ? m_extras->boundary : none;
    }

    // Runtime side.
    void on_source_changed() override;
    void begin_render();
    /// Ends a render: the message of a state-order failure, if the render had one.
    std::optional<std::string> end_render();
    bool failure_logged() const { return m_failure_logged; }
    void set_failure_logged(bool logged) { m_failure_logged = logged; }
    bool dirty() const { return m_dirty; }
    void set_dirty(bool dirty) { m_dirty = dirty; }
    detail::PropsHolder const* props() const { return m_props ? m_props.get() : m_first_node.data().props(); }
    /// The node that mounted this instance, whose props it shares until an update needs a copy of its own.
    void set_props(Node node) { m_first_node = std::move(node); }
    /// Brings the props up to date from `fresh` (see `PropsHolder::memoize`) and says whether they were equal.
    bool memoize_props(detail::PropsHolder const& fresh)
    {
        if (!m_props) {
            m_props = m_first_node.data().props()->clone();
            m_first_node = Node();
        }
        return m_props->memoize(fresh);
    }

private:
    detail::ResourceRestarter& restarter() const;
    void prune_finished_tasks();
    void fail_state_order(std::size_t position);
    bool is_first_use() const { return !m_rendered_once && !render_failed() && m_hook_index == m_hooks.size(); }
    bool render_failed() const { return m_extras && m_extras->render_error; }

    // What few instances have: a failed render, contexts, a boundary, tasks. Held apart, so that every other instance
    // is that much smaller.
    struct Extras {
        std::optional<std::string> render_error;
        // Throwaway cells handed out after a state-order failure, kept until the next render.
        std::vector<std::unique_ptr<detail::HookSlot>> scratch_hooks;
        std::optional<Signal<std::optional<std::string>>> boundary;
        std::unordered_map<std::type_index, std::shared_ptr<void>> contexts;
        // Cancelled (cleared) before the state cells they may refer to are destroyed.
        std::vector<std::unique_ptr<detail::SpawnedTask>> tasks;
    };
    Extras& extras()
    {
        if (!m_extras)
            m_extras = std::make_unique<Extras>();
        return *m_extras;
    }

    Runtime& m_runtime;
    Scope* m_parent;
    std::uint64_t m_id;
    std::size_t m_depth;
    Node m_first_node;
    std::unique_ptr<detail::PropsHolder> m_props;
    std::vector<std::unique_ptr<detail::HookSlot>> m_hooks;
    std::size_t m_hook_index = 0;
    bool m_dirty = false;
    bool m_rendered_once = false;
    bool m_failure_logged = false;
    // Declared last: destroyed first, after the destructor has cancelled the tasks and dropped the state cells.
    std::unique_ptr<Extras> m_extras;
};

} // namespace platform::reactive
