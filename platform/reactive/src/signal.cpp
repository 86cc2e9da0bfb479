#include "platform/reactive/signal.hpp"

namespace platform::reactive::detail {

namespace {

thread_local Observer* t_current_observer = nullptr;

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

TrackingGuard::TrackingGuard(Observer* observer) : m_previous(t_current_observer)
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

} // namespace platform::reactive::detail
