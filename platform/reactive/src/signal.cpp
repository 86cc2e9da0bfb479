#include "platform/reactive/signal.hpp"

namespace platform::reactive::detail {

namespace {

    thread_local Observer* t_current_observer = nullptr;
    thread_local std::vector<std::weak_ptr<Source>> t_stale_memos;
    thread_local std::vector<StaleMemoListener*> t_stale_listeners;
    thread_local std::uint64_t t_memo_computations = 0;

} // namespace

Observer::~Observer()
{
    clear_sources();
}

void Observer::add_source(std::shared_ptr<Source> const& source)
{
    m_sources.push_back(source);
}

void Observer::clear_sources()
{
    for (auto const& weak : m_sources) {
        if (auto source = weak.lock())
            source->remove_observer(this);
    }
    m_sources.clear();
}

void Source::add_observer(Observer* observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        return;
    m_observers.push_back(observer);
    observer->add_source(shared_from_this());
}

void Source::track()
{
    if (auto* observer = t_current_observer)
        add_observer(observer);
}

void Source::notify()
{
    // A copy: an observer may unsubscribe and subscribe again while it reruns.
    auto observers = m_observers;
    for (auto* observer : observers) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->on_source_changed();
    }
}

TrackingGuard::TrackingGuard(Observer* observer)
    : m_previous(t_current_observer)
{
    t_current_observer = observer;
}

TrackingGuard::~TrackingGuard()
{
    t_current_observer = m_previous;
}

Observer* current_observer()
{
    return t_current_observer;
}

void MemoBase::on_source_changed()
{
    if (m_stale)
        return;
    m_stale = true;
    if (observer_count() == 0)
        return;
    t_stale_memos.push_back(weak_from_this());
    for (auto* listener : t_stale_listeners)
        listener->on_stale_memo();
    // Without a runtime on this thread nobody flushes: the readers learn of the change at once, as they did before.
    if (t_stale_listeners.empty())
        refresh_stale_memos();
}

std::size_t refresh_stale_memos()
{
    std::size_t refreshed = 0;
    // A refresh may make more memos stale (those that read this one): they join the list and refresh in turn.
    while (!t_stale_memos.empty()) {
        auto waiting = std::move(t_stale_memos);
        t_stale_memos.clear();
        for (auto const& weak : waiting) {
            auto source = weak.lock();
            auto* memo = static_cast<MemoBase*>(source.get());
            if (!memo || !memo->stale())
                continue;
            memo->refresh();
            ++refreshed;
        }
    }
    return refreshed;
}

bool stale_memos_waiting()
{
    return !t_stale_memos.empty();
}

StaleMemoListener::StaleMemoListener()
{
    t_stale_listeners.push_back(this);
}

StaleMemoListener::~StaleMemoListener()
{
    std::erase(t_stale_listeners, this);
}

std::uint64_t memo_computation_count()
{
    return t_memo_computations;
}

void count_memo_computation()
{
    ++t_memo_computations;
}

} // namespace platform::reactive::detail
