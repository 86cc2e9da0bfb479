/*
 * Runs the calls of a wrapped service through an executor while the calling thread waits for the
 * result. The overrides that touch stored data pack the matching public call of the inner service
 * into a job for `run_on`, which keeps the result on the waiting thread's stack. Listings are
 * wrapped too, so their later steps go the same way. The scheme and presigned URLs are answered
 * directly on the calling thread.
 */
#include <condition_variable>
#include <mutex>
#include <optional>
#include <platform/storage/open.hpp>

namespace platform::storage {

namespace {

    // Runs `job` through `executor` and waits for its result on the calling thread.
    template<typename Job> auto run_on(Executor const& executor, Job&& job) -> decltype(job())
    {
        using Outcome = decltype(job());
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Outcome> outcome;
        // The mutex is not held here: an executor that runs the work at once on this thread would
        // otherwise block on the lock inside it. The captured references stay valid because this
        // function does not return before the result is stored.
        executor([&] {
            auto result = job();
            // Notified under the lock: the waiter owns these variables and may return as soon as it sees the result.
            std::scoped_lock lock(mutex);
            outcome.emplace(std::move(result));
            finished.notify_one();
        });
        std::unique_lock lock(mutex);
        // The predicate also covers work that finished before this wait began, whose notification
        // nobody heard. An executor that drops the work leaves the caller waiting forever.
        finished.wait(lock, [&] { return outcome.has_value(); });
        return std::move(*outcome);
    }

    class BlockingLister final : public Lister {
    public:
        BlockingLister(std::unique_ptr<Lister> inner, Executor const& executor)
            : m_inner(std::move(inner))
            , m_executor(executor)
        {
        }

        Result<std::optional<Entry>> next() override
        {
            return run_on(m_executor, [&] { return m_inner->next(); });
        }

    private:
        std::unique_ptr<Lister> m_inner;
        Executor m_executor;
    };

    class BlockingService final : public Service {
    public:
        BlockingService(std::unique_ptr<Service> inner, Executor executor)
            : m_inner(std::move(inner))
            , m_executor(std::move(executor))
        {
        }

        std::string_view scheme() const override { return m_inner->scheme(); }

    protected:
        Result<Metadata> do_stat(std::string const& key) override
        {
            // `do_stat` is protected and cannot be called through a `Service` pointer, so the
            // already normalized key goes in by the public method again.
            return run_on(m_executor, [&] { return m_inner->stat(key); });
        }
        Result<std::string> do_read(std::string const& key) override
        {
            return run_on(m_executor, [&] { return m_inner->read(key); });
        }
        Result<void> do_write(std::string const& key, std::string_view bytes, WriteOptions const& options) override
        {
            return run_on(m_executor, [&] { return m_inner->write(key, bytes, options); });
        }
        Result<void> do_copy(std::string const& source, std::string const& target) override
        {
            return run_on(m_executor, [&] { return m_inner->copy(source, target); });
        }
        Result<void> do_rename(std::string const& source, std::string const& target) override
        {
            return run_on(m_executor, [&] { return m_inner->rename(source, target); });
        }
        Result<void> do_remove(std::string const& key) override
        {
            return run_on(m_executor, [&] { return m_inner->remove(key); });
        }
        Result<void> do_remove_all(std::string const& key) override
        {
            return run_on(m_executor, [&] { return m_inner->remove_all(key); });
        }
        Result<void> do_create_dir(std::string const& key) override
        {
            return run_on(m_executor, [&] { return m_inner->create_dir(key); });
        }
        Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options) override
        {
            auto listed = run_on(m_executor, [&] { return m_inner->list(key, options); });
            if (listed.is_error())
                return listed;
            // Wrapped so that each later `next` runs through the executor as well, not just the
            // opening of the listing.
            return std::unique_ptr<Lister>(std::make_unique<BlockingLister>(listed.release_value(), m_executor));
        }
        // Presigning is computed locally and needs no trip through the executor.
        Result<std::string> do_presign_read(std::string const& key, std::chrono::seconds expires) override
        {
            return m_inner->presign_read(key, expires);
        }

    private:
        std::unique_ptr<Service> m_inner;
        Executor m_executor;
    };

} // namespace

// `inner` must not be null, as the calls use it unchecked. The executor needs a thread free for
// the work while the caller blocks: a call made from a pool's only worker would wait for itself.
std::unique_ptr<Service> make_blocking_service(std::unique_ptr<Service> inner, Executor executor)
{
    return std::make_unique<BlockingService>(std::move(inner), std::move(executor));
}

} // namespace platform::storage
