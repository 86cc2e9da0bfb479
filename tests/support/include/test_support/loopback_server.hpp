#pragma once

// An HTTP server on 127.0.0.1 at a port the system picks, serving on its own thread. Register handlers on `server()`,
// then `start()`; the destructor stops and joins it.

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace test_support {

/// Whether the server keeps a connection open for further requests.
enum class KeepAlive : std::uint8_t {
    /// One request per connection: an idle kept-alive connection would hold `stop()` for the server's keep-alive
    /// time.
    No,
    /// For tests of a client's connection reuse.
    Yes,
};

class LoopbackServer {
public:
    explicit LoopbackServer(KeepAlive keep_alive = KeepAlive::No)
        : m_keep_alive(keep_alive)
    {
    }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server& server() { return m_server; }

    /// Binds, starts serving and returns once the server accepts connections; false when it could not bind.
    bool start()
    {
        if (m_keep_alive == KeepAlive::No)
            m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        m_thread = std::jthread([this] { m_server.listen_after_bind(); });
        // The socket already listens, so connections made before the loop runs wait in its queue.
        while (!m_server.is_running())
            std::this_thread::yield();
        return true;
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_server.stop();
        m_thread.join();
    }

    [[nodiscard]] int port() const { return m_port; }

    /// The address of `path` on this server, reached through `host`.
    [[nodiscard]] std::string url(std::string_view path, std::string_view host = "127.0.0.1") const
    {
        return "http://" + std::string(host) + ":" + std::to_string(m_port) + std::string(path);
    }

private:
    KeepAlive m_keep_alive;
    httplib::Server m_server;
    std::jthread m_thread;
    int m_port { 0 };
};

} // namespace test_support
