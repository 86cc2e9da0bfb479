#pragma once

#include <vela_notebook/media/media_type.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace vela_notebook::media {

/// Asks a server for the content type of a URL, by an HTTP HEAD request with a short time limit.
class HeadRequester {
public:
    virtual ~HeadRequester() = default;

    /// The Content-Type header of the answer (any status); none when the request failed or the answer has none.
    [[nodiscard]] virtual std::optional<std::string> content_type(std::string const& url) = 0;
};

/// The media kinds of URLs by their servers' content types, asked once per URL and cached for the life of the object.
/// Look-ups that do not wait are answered from the cache and queue the URL for a worker thread, which calls
/// `on_resolved` (on the worker) once the answer is known, so a view can render again. Safe to use from any thread.
class UrlMediaTypes {
public:
    using ResolvedCallback = std::function<void(std::string const& url)>;

    explicit UrlMediaTypes(std::unique_ptr<HeadRequester> requester, ResolvedCallback on_resolved = {});
    /// Stops the worker after the request it is making, and joins it.
    ~UrlMediaTypes();

    UrlMediaTypes(UrlMediaTypes const&) = delete;
    UrlMediaTypes& operator=(UrlMediaTypes const&) = delete;

    /// The kind the server's content type gives (parameters ignored), or none when the request failed, the type does
    /// not parse, or (with `Wait::No`) the answer is not known yet.
    [[nodiscard]] std::optional<MediaType> lookup(std::string const& url, Wait wait);

    /// Whether the answer for `url` is cached.
    [[nodiscard]] bool is_known(std::string const& url) const;

private:
    std::optional<MediaType> ask(std::string const& url);
    void store(std::string const& url, std::optional<MediaType> kind);
    void work(std::stop_token stop);

    std::unique_ptr<HeadRequester> m_requester;
    ResolvedCallback m_on_resolved;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_queued;
    std::map<std::string, std::optional<MediaType>, std::less<>> m_known;
    std::set<std::string, std::less<>> m_pending;
    std::deque<std::string> m_queue;
    // Declared last: the worker starts after, and is joined before, the members it uses.
    std::jthread m_worker;
};

} // namespace vela_notebook::media
