#include "platform/reactive/worker_pool.hpp"

#include <algorithm>

namespace platform::reactive {

WorkerPool::WorkerPool(std::size_t thread_count)
    : m_thread_limit(std::max<std::size_t>(thread_count, 1))
{
}

WorkerPool::~WorkerPool()
{
    std::vector<std::jthread> threads;
    {
        // A running job may still submit: it starts no thread once the threads are taken out.
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
        threads = std::move(m_threads);
    }
    for (auto& thread : threads)
        thread.request_stop();
    m_job_added.notify_all();
    threads.clear();
}

void WorkerPool::submit(std::function<void()> job)
{
    {
        std::scoped_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Each queued job has a waiting thread of its own, as it would with every thread started.
        if (!m_stopping && m_jobs.size() > m_idle_threads && m_threads.size() < m_thread_limit)
            m_threads.emplace_back([this](std::stop_token const& stop) { run(stop); });
    }
    m_job_added.notify_one();
}

void WorkerPool::run(std::stop_token const& stop)
{
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle_threads;
            bool const taken = m_job_added.wait(lock, stop, [this] { return !m_jobs.empty(); });
            --m_idle_threads;
            if (!taken)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job's exception must not end the thread; the job's awaiting task then never resumes.
        }
    }
}

} // namespace platform::reactive
