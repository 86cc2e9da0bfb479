#include "platform/reactive/worker_pool.hpp"

namespace platform::reactive {

WorkerPool::WorkerPool(std::size_t thread_count)
{
    if (thread_count == 0)
        thread_count = 1;
    m_threads.reserve(thread_count);
    for (std::size_t i = 0; i < thread_count; ++i)
        m_threads.emplace_back([this](std::stop_token const& stop) { run(stop); });
}

WorkerPool::~WorkerPool()
{
    for (auto& thread : m_threads)
        thread.request_stop();
    m_job_added.notify_all();
    m_threads.clear();
}

void WorkerPool::submit(std::function<void()> job)
{
    {
        std::scoped_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_job_added.notify_one();
}

void WorkerPool::run(std::stop_token const& stop)
{
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            if (!m_job_added.wait(lock, stop, [this] { return !m_jobs.empty(); }))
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
