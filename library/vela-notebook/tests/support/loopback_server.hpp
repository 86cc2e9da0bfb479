#pragma once

// An HTTP server on 127.0.0.1 at a port the system picks, serving on its own thread. Register handlers on `server()`,
// then `start()`; the destructor stops and joins it.

#include <httplib.h>
#include <string>
#include <string_view>
#include <thread>

namespace vela_notebook::testing {

class LoopbackServer {
public:
    LoopbackServer() = default;
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server& server() { return m_server; }

    /// Binds, starts serving and returns once the server accepts connections; false when it could not bind.
    bool start()
    {
        // One request per connection: an idle kept-alive connection would hold `stop()` for the server's keep-alive
        // time.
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
    [[nodiscard]] std::string url(std::string_view path, std::string_view host = "127.0.0.1") const
    {
        return "http://" + std::string(host) + ":" + std::to_string(m_port) + std::string(path);
    }

private:
    httplib::Server m_server;
    std::jthread m_thread;
    int m_port { 0 };
};

} // namespace vela_notebook::testing
