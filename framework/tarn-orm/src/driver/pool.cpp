/*
 * Lends connections from a bounded set and takes them back when their PooledConnection goes away.
 * acquire() reuses an idle connection, opens one while m_open is below the maximum, or waits on
 * m_released until a deadline. release() puts the entry back into m_idle or closes it. m_mutex
 * guards m_idle, m_open and m_closed, and m_open counts idle, borrowed and still opening
 * connections.
 */
#include <tarn_orm/driver/pool.hpp>

#include <cassert>

namespace tarn_orm::driver {

// Defined only here, so other source files cannot build a Key and must use create_lazy(), although
// make_shared needs an accessible constructor.
struct Pool::Key { };

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Entry> entry)
    : m_pool(std::move(pool))
    , m_entry(std::move(entry))
{
}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept
{
    // Without this check a self-assignment would give the connection back and leave the handle
    // empty.
    if (this != &other) {
        give_back();
        m_pool = std::move(other.m_pool);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

PooledConnection::~PooledConnection()
{
    give_back();
}

void PooledConnection::give_back()
{
    if (m_pool && m_entry)
        m_pool->release(std::move(m_entry), false);
    m_pool.reset();
}

void PooledConnection::discard()
{
    if (m_pool && m_entry)
        m_pool->release(std::move(m_entry), true);
    m_pool.reset();
}

Pool::Pool(Key, ConnectOptions connect_options, PoolOptions options)
    : m_connect_options(std::move(connect_options))
    , m_options(std::move(options))
{
}

std::shared_ptr<Pool> Pool::create_lazy(ConnectOptions connect_options, PoolOptions options)
{
    assert(options.max_connections >= 1 && "a pool needs room for one connection");
    return std::make_shared<Pool>(Key {}, std::move(connect_options), std::move(options));
}

PoolOptions::Clock::time_point Pool::now() const
{
    return m_options.clock ? m_options.clock() : PoolOptions::Clock::now();
}

tarn_core::Result<PooledConnection, DriverError> Pool::acquire()
{
    // Waiting uses the real steady clock; m_options.clock only affects the ages of connections.
    auto const deadline = std::chrono::steady_clock::now() + m_options.acquire_timeout;
    std::unique_lock lock(m_mutex);
    while (true) {
        if (m_closed)
            return DriverError::pool_closed();

        if (!m_idle.empty()) {
            auto entry = std::move(m_idle.back());
            m_idle.pop_back();
            // With min_connections and m_open both at 2, idle time alone does not retire this
            // connection, but max_lifetime still does.
            bool const keep_for_minimum = m_open <= m_options.min_connections;
            lock.unlock();
            auto const current = now();
            auto const idle = current - entry->released_at;
            bool const too_old = m_options.max_lifetime && current - entry->created_at > *m_options.max_lifetime;
            bool const idle_too_long = !keep_for_minimum && m_options.idle_timeout && idle > *m_options.idle_timeout;
            bool accepted = !too_old && !idle_too_long;
            if (accepted && m_options.before_acquire)
                accepted = !m_options.before_acquire(*entry->connection, idle).is_error();
            if (accepted)
                return PooledConnection(shared_from_this(), std::move(entry));
            entry.reset(); // closes the connection outside the lock
            lock.lock();
            m_open -= 1;
            continue;
        }

        if (m_open < m_options.max_connections) {
            // Reserves the slot before unlocking, so that other threads cannot exceed
            // max_connections while this one is busy opening.
            m_open += 1;
            lock.unlock();
            auto opened = Connection::open(m_connect_options);
            if (opened.is_error()) {
                lock.lock();
                m_open -= 1;
                // The slot is free again, so a waiting thread may try it.
                m_released.notify_one();
                return opened.release_error();
            }
            auto const current = now();
            auto entry = std::make_unique<PooledConnection::Entry>(
                PooledConnection::Entry { opened.release_value(), current, current });
            return PooledConnection(shared_from_this(), std::move(entry));
        }

        // A timeout fails only if there is still nothing to take. A connection or slot freed at
        // the last moment is used in the next round, and a closed pool is reported there.
        if (m_released.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty()
            && m_open >= m_options.max_connections && !m_closed)
            return DriverError::pool_timed_out();
    }
}

void Pool::release(std::unique_ptr<PooledConnection::Entry> entry, bool discard)
{
    entry->released_at = now();
    std::unique_lock lock(m_mutex);
    // A connection still borrowed when close() ran ends here instead of returning to m_idle.
    if (discard || m_closed) {
        m_open -= 1;
        lock.unlock();
        entry.reset();
        m_released.notify_one();
        return;
    }
    m_idle.push_back(std::move(entry));
    lock.unlock();
    m_released.notify_one();
}

void Pool::close()
{
    std::vector<std::unique_ptr<PooledConnection::Entry>> closing;
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
        m_open -= m_idle.size();
        closing.swap(m_idle);
    }
    // Wakes all waiters to see m_closed. The idle connections are destroyed with the local vector,
    // after the lock is released.
    m_released.notify_all();
}

bool Pool::is_closed() const
{
    std::scoped_lock lock(m_mutex);
    return m_closed;
}

std::size_t Pool::size() const
{
    std::scoped_lock lock(m_mutex);
    return m_open;
}

std::size_t Pool::idle_count() const
{
    std::scoped_lock lock(m_mutex);
    return m_idle.size();
}

} // namespace tarn_orm::driver
