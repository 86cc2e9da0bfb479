#include "platform/reactive/signal.hpp"

#include <algorithm>
#include <cassert>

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

void Observer::clear_sources()
{
    for (auto const& link : m_sources) {
        if (auto source = link.source.lock())
            source->unlink(link.position);
    }
    m_sources.clear();
}

bool Source::has_observer(Observer const* observer) const
{
    // The shorter of the two lists: a component reads few sources, a workspace is read by many components.
    if (observer->m_sources.size() <= observer_count()) {
        // A source that is gone may have left its address to this one, which is alive.
        return std::any_of(observer->m_sources.begin(), observer->m_sources.end(),
            [&](auto const& link) { return link.source_address == this && !link.source.expired(); });
    }
    return std::any_of(
        m_observers.begin(), m_observers.end(), [&](auto const& link) { return link.observer == observer; });
}

void Source::add_observer(Observer* observer)
{
    if (has_observer(observer))
        return;
    m_observers.push_back({ observer, observer->m_sources.size() });
    observer->m_sources.push_back({ this, weak_from_this(), m_observers.size() - 1 });
}

void Source::unlink(std::size_t position)
{
    assert(position < m_observers.size() && m_observers[position].observer && "a subscribed observer's place");
    m_observers[position].observer = nullptr;
    ++m_holes;
    if (m_notifying == 0)
        tidy();
}

void Source::tidy()
{
    while (!m_observers.empty() && !m_observers.back().observer) {
        m_observers.pop_back();
        --m_holes;
    }
    if (m_holes * 2 > m_observers.size())
        compact();
}

void Source::compact()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_observers.size(); ++i) {
        auto const link = m_observers[i];
        if (!link.observer)
            continue;
        if (kept != i) {
            m_observers[kept] = link;
            link.observer->m_sources[link.back].position = kept;
        }
        ++kept;
    }
    m_observers.resize(kept);
    m_holes = 0;
}

void Source::track()
{
    if (auto* observer = t_current_observer)
        add_observer(observer);
}

void Source::notify()
{
    // By position: an observer that unsubscribes meanwhile leaves a hole and hears nothing more; one that subscribes
    // meanwhile hears the next write.
    ++m_notifying;
    std::size_t const count = m_observers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (auto* observer = m_observers[i].observer)
            observer->on_source_changed();
    }
    --m_notifying;
    if (m_notifying == 0 && m_holes > 0)
        tidy();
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
