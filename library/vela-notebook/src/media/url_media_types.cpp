/*
 * Finds the media kind of URLs by their Content-Type and remembers the answers. A lookup either
 * asks on the calling thread or queues the URL for a single worker, which stores the answer and
 * then reports the URL through the callback. The mutex guards the known answers, the pending set
 * and the queue, and is not held during requests or callbacks.
 */
#include "media/url_media_types.hpp"

#include <vela_notebook/media/mime.hpp>

#include <utility>

namespace vela_notebook::media {

// The worker may run before the constructor returns, so whatever work uses must be initialized
// before m_worker.
UrlMediaTypes::UrlMediaTypes(std::unique_ptr<HeadRequester> requester, ResolvedCallback on_resolved)
    : m_requester(std::move(requester))
    , m_on_resolved(std::move(on_resolved))
    , m_worker([this](std::stop_token stop) { work(std::move(stop)); })
{
}

UrlMediaTypes::~UrlMediaTypes()
{
    m_worker.request_stop();
    m_queued.notify_all();
}

std::optional<MediaType> UrlMediaTypes::lookup(std::string const& url, Wait wait)
{
    {
        std::scoped_lock lock(m_mutex);
        // A stored answer may itself be none, which means the URL was asked without a usable
        // result; it is not asked again. is_known tells this case from one still pending.
        if (auto const known = m_known.find(url); known != m_known.end())
            return known->second;
        if (wait == Wait::No) {
            // The insertion fails while the URL is queued or being asked, so repeated lookups do
            // not queue it twice.
            if (m_pending.insert(url).second) {
                m_queue.push_back(url);
                m_queued.notify_one();
            }
            return std::nullopt;
        }
    }
    // A waiting caller asks on its own thread; should the worker ask the same URL meanwhile, both answers agree.
    auto kind = ask(url);
    store(url, kind);
    return kind;
}

bool UrlMediaTypes::is_known(std::string const& url) const
{
    std::scoped_lock lock(m_mutex);
    return m_known.contains(url);
}

std::optional<MediaType> UrlMediaTypes::ask(std::string const& url)
{
    auto const content_type = m_requester->content_type(url);
    if (!content_type)
        return std::nullopt;
    auto mime = Mime::parse(*content_type);
    if (mime.is_error())
        return std::nullopt;
    return MediaType::from_mime(mime.value());
}

void UrlMediaTypes::store(std::string const& url, std::optional<MediaType> kind)
{
    std::scoped_lock lock(m_mutex);
    // Both changes happen under one lock, so no lookup can find the URL neither known nor pending
    // and queue it again.
    m_known.insert_or_assign(url, kind);
    m_pending.erase(url);
}

void UrlMediaTypes::work(std::stop_token stop)
{
    while (true) {
        std::string url;
        {
            std::unique_lock lock(m_mutex);
            // Wakes for a new URL or a stop request. Stop is tested first, so URLs still queued
            // are dropped at shutdown.
            m_queued.wait(lock, stop, [this] { return !m_queue.empty(); });
            if (stop.stop_requested())
                return;
            url = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A requester or callback that throws must not end the process from this thread; the URL then stays
        // unknown and renders as a link.
        try {
            // The answer is stored before the callback runs, so a lookup made from the callback
            // finds it.
            store(url, ask(url));
            if (m_on_resolved)
                m_on_resolved(url);
        } catch (...) {
            std::scoped_lock lock(m_mutex);
            // After a failed request this lets a later lookup queue the URL again.
            m_pending.erase(url);
        }
    }
}

} // namespace vela_notebook::media
