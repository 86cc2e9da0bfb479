/*
 * Runs an httplib server on a system-chosen loopback port and keeps a copy of the requests its
 * handlers receive. The constructor binds, starts the accept loop on a thread and waits for it;
 * after that each handled request is recorded first and then passed to the responder. The recorded
 * list is shared between server threads and the test, so a mutex guards it.
 */
#pragma once

// A loopback HTTP server for tests that records every request it gets and answers each with what the test's
// responder returns. The server hands over header values percent-decoded.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Params params;
    httplib::Headers headers;
    std::string body;

    std::string header(std::string const& name) const
    {
        // Header names match regardless of case; an absent header and an empty one both give an
        // empty string.
        auto const found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    // Tells an absent parameter from an empty one, which `param` can't.
    bool has_param(std::string const& name) const { return params.find(name) != params.end(); }
    std::string param(std::string const& name) const
    {
        auto const found = params.find(name);
        return found == params.end() ? std::string() : found->second;
    }
};

class RecordingServer {
public:
    using Responder = std::function<void(RecordedRequest const& request, httplib::Response& response)>;

    explicit RecordingServer(Responder responder)
        : m_responder(std::move(responder))
    {
        // Runs on httplib's worker threads, possibly several at once, so a responder with state of
        // its own must synchronise it.
        auto handle = [this](httplib::Request const& request, httplib::Response& response) {
            RecordedRequest recorded { request.method, request.path, request.params, request.headers, request.body };
            {
                // The lock ends before the responder runs, so a responder may call `requests()`
                // without deadlocking.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(recorded);
            }
            m_responder(recorded, response);
        };
        m_server.Get(".*", handle);
        m_server.Put(".*", handle);
        m_server.Post(".*", handle);
        m_server.Patch(".*", handle);
        m_server.Delete(".*", handle);
        // Binding before the thread starts means the port is known once the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only takes effect once the accept loop runs.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    ~RecordingServer()
    {
        m_server.stop();
        // No thread exists when binding failed.
        if (m_thread.joinable())
            m_thread.join();
    }

    RecordingServer(RecordingServer const&) = delete;
    RecordingServer& operator=(RecordingServer const&) = delete;

    int port() const { return m_port; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<RecordedRequest> requests() const
    {
        // Returns a copy, so the caller can inspect it while further requests arrive.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    Responder m_responder;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

} // namespace test_support
