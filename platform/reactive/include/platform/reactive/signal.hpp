#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::reactive {

namespace detail {

    class Source;

    /// Something that reruns when a source it read changes: a component scope, a memo, a resource.
    class Observer {
    public:
        Observer() = default;
        Observer(Observer const&) = delete;
        Observer& operator=(Observer const&) = delete;
        virtual ~Observer();

        /// Called on the UI thread when a source read during the observer's last run has been written.
        virtual void on_source_changed() = 0;

        /// Forgets every source, before a rerun reads them afresh.
        void clear_sources();

    private:
        friend class Source;

        // A source read, and where this observer stands in its list of observers.
        struct SourceLink {
            Source const* source_address;
            std::weak_ptr<Source> source;
            std::size_t position;
        };
        std::vector<SourceLink> m_sources;
    };

    /// Something observers read: a signal, a memo, a resource. Each observer and each source keep where they stand
    /// in the other's list, so that an observer leaves its sources without searching them: a source read by
    /// thousands of components loses one as cheaply as a source read by one.
    class Source : public std::enable_shared_from_this<Source> {
    public:
        Source() = default;
        Source(Source const&) = delete;
        Source& operator=(Source const&) = delete;
        virtual ~Source() = default;

        /// Subscribes the observer that is running now (a render, a memo, a resource), if any.
        void track();
        /// Tells every subscriber that the value changed, in the order they subscribed.
        void notify();

        /// Subscribes `observer` (once, however often it reads).
        void add_observer(Observer* observer);
        std::size_t observer_count() const { return m_observers.size() - m_holes; }

    private:
        friend class Observer;

        // An observer, and where this source stands in its list of sources; a removed observer leaves a hole that
        // keeps the others' order until the list is compacted.
        struct ObserverLink {
            Observer* observer;
            std::size_t back;
        };
        bool has_observer(Observer const* observer) const;
        void unlink(std::size_t position);
        // Drops the holes at the end, and compacts the list once holes are half of it.
        void tidy();
        void compact();

        std::vector<ObserverLink> m_observers;
        std::size_t m_holes = 0;
        // Notifications running: the list keeps its positions meanwhile (holes stay).
        std::size_t m_notifying = 0;
    };

    /// The observer that reads are attributed to while it runs; restored when the guard ends.
    class TrackingGuard {
    public:
        explicit TrackingGuard(Observer* observer);
        TrackingGuard(TrackingGuard const&) = delete;
        TrackingGuard& operator=(TrackingGuard const&) = delete;
        ~TrackingGuard();

    private:
        Observer* m_previous;
    };

    Observer* current_observer();

    template<typename T> class SignalState final : public Source {
    public:
        explicit SignalState(T initial)
            : value(std::move(initial))
        {
        }
        T value;
    };

} // namespace detail

/// A reactive value owned by the UI thread. Reading it while a component renders (or a memo or resource runs)
/// subscribes that reader; writing it reruns every subscriber. Copies are handles on the same value and compare
/// equal only to each other.
template<typename T> class Signal {
public:
    explicit Signal(T initial)
        : m_state(std::make_shared<detail::SignalState<T>>(std::move(initial)))
    {
    }

    /// The value, subscribing the running observer.
    T const& read() const
    {
        m_state->track();
        return m_state->value;
    }
    /// A copy of the value, subscribing the running observer.
    T get() const { return read(); }
    /// The value without subscribing.
    T const& peek() const { return m_state->value; }

    /// Replaces the value and reruns the subscribers (also when the value is equal).
    void set(T value) const
    {
        m_state->value = std::move(value);
        m_state->notify();
    }
    /// Changes the value in place through `change(T&)`, then reruns the subscribers.
    template<typename Change> void update(Change&& change) const
    {
        std::forward<Change>(change)(m_state->value);
        m_state->notify();
    }
    /// Changes the value in place without rerunning anyone: for state that no render reads.
    template<typename Change> void update_silently(Change&& change) const
    {
        std::forward<Change>(change)(m_state->value);
    }

    std::size_t subscriber_count() const { return m_state->observer_count(); }
    bool operator==(Signal const& other) const { return m_state == other.m_state; }

    /// Subscribes `observer` for as long as it lives (or until it clears its sources): it hears every write at once,
    /// inside the writer's notification, for state kept beside this value.
    void watch(detail::Observer& observer) const { m_state->add_observer(&observer); }

private:
    std::shared_ptr<detail::SignalState<T>> m_state;
};

namespace detail {

    /// The part of a memo that the flush sees: a memo whose sources changed is stale, and recomputes when it is read
    /// or, while someone reads it, once at the next flush (`refresh_stale_memos`).
    class MemoBase : public Source, public Observer {
    public:
        void on_source_changed() override;
        /// Recomputes a stale memo now, telling its readers when the value differs.
        virtual void refresh() = 0;
        bool stale() const { return m_stale; }

    protected:
        bool m_stale = false;
    };

    /// Recomputes every stale memo that has readers (memos made stale meanwhile too) and returns how many recomputed;
    /// the runtime calls it at each round of its flush, before rendering.
    std::size_t refresh_stale_memos();
    /// Whether a memo waits for `refresh_stale_memos`.
    bool stale_memos_waiting();

    /// Called when a memo with readers becomes stale, so that a flush follows; one per runtime of the thread.
    class StaleMemoListener {
    public:
        StaleMemoListener(StaleMemoListener const&) = delete;
        StaleMemoListener& operator=(StaleMemoListener const&) = delete;
        virtual void on_stale_memo() = 0;

    protected:
        StaleMemoListener();
        ~StaleMemoListener();
    };

    /// How many times memos have computed their value on this thread, for tests.
    std::uint64_t memo_computation_count();
    void count_memo_computation();

    template<typename T> class MemoState final : public MemoBase {
    public:
        explicit MemoState(std::function<T()> compute)
            : m_compute(std::move(compute))
        {
        }

        void initialize()
        {
            TrackingGuard guard(this);
            count_memo_computation();
            m_value.emplace(m_compute());
        }

        void refresh() override
        {
            m_stale = false;
            clear_sources();
            std::optional<T> next;
            {
                TrackingGuard guard(this);
                count_memo_computation();
                next.emplace(m_compute());
            }
            if (*next == *m_value)
                return;
            m_value = std::move(next);
            notify();
        }

        T const& value()
        {
            if (m_stale)
                refresh();
            return *m_value;
        }
        void set_compute(std::function<T()> compute) { m_compute = std::move(compute); }
        /// Computes again now (with the current function), telling readers when the value differs.
        void recompute() { refresh(); }

    private:
        std::function<T()> m_compute;
        std::optional<T> m_value;
    };

} // namespace detail

/// A value computed from signals. A write to one of them makes it stale: it computes again when it is read, or at the
/// next flush while a render, memo or resource reads it; several writes before then cost one computation, and a memo
/// that nobody reads computes nothing. Its readers rerun only when the result differs from the previous one.
template<typename T> class Memo {
public:
    explicit Memo(std::function<T()> compute)
        : m_state(std::make_shared<detail::MemoState<T>>(std::move(compute)))
    {
        m_state->initialize();
    }

    T const& read() const
    {
        m_state->track();
        return m_state->value();
    }
    T get() const { return read(); }
    T const& peek() const { return m_state->value(); }
    bool operator==(Memo const& other) const { return m_state == other.m_state; }

    /// Makes later recomputations call `compute` (a render's function, with that render's captures).
    void set_compute(std::function<T()> compute) const { m_state->set_compute(std::move(compute)); }
    /// Computes the value again now; readers rerun when it differs.
    void recompute() const { m_state->recompute(); }

private:
    std::shared_ptr<detail::MemoState<T>> m_state;
};

} // namespace platform::reactive
