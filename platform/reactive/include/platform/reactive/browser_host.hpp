#pragma once

#include "platform/reactive/runtime.hpp"
#include "platform/reactive/ui_loop.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace platform::reactive {

/// An extra page of a browser host whose text is made on the UI thread (a test's view of the application state).
struct BrowserRoute {
    std::string path;
    std::string content_type;
    std::function<std::string()> produce;
};

struct BrowserHostOptions {
    /// The page's title.
    std::string title = "Page";
    std::vector<BrowserRoute> routes;
};

/// Serves a runtime's page to a browser on the loopback interface: the index page (with a strict
/// Content-Security-Policy), the page runtime, and the message exchange (events and answers posted by the page,
/// batches fetched by long polling). Every request must carry the per-run token of `url()`. For tests.
class BrowserHost final : public PageConnection {
public:
    /// Listens on 127.0.0.1 at a port the system picks, with a fresh random token; nullptr (and `error`) when the
    /// socket cannot be bound.
    static std::unique_ptr<BrowserHost> start(UiLoop& loop, BrowserHostOptions options, std::string& error);
    /// Stops serving and joins the server thread.
    ~BrowserHost() override;
    BrowserHost(BrowserHost const&) = delete;
    BrowserHost& operator=(BrowserHost const&) = delete;

    /// Routes the page's messages to `runtime` (on the UI thread).
    void attach(Runtime& runtime);
    /// The address of the page: http://127.0.0.1:port/ with the token as query.
    std::string url() const;
    int port() const { return m_port; }

    void send(std::string message) override;

    // Called by the server's threads.
    struct Access;

    /// Only `start` makes hosts.
    class StartKey {
        friend class BrowserHost;
        StartKey() = default;
    };
    BrowserHost(StartKey, UiLoop& loop, BrowserHostOptions options);

private:
    UiLoop& m_loop;
    BrowserHostOptions m_options;
    std::string m_token;
    int m_port = 0;
    std::unique_ptr<httplib::Server> m_server;
    std::jthread m_thread;
    Runtime* m_runtime = nullptr;
    std::shared_ptr<bool> m_alive;

    std::mutex m_mutex;
    std::condition_variable m_outbox_changed;
    std::deque<std::pair<std::uint64_t, std::string>> m_outbox;
    std::uint64_t m_last_sequence = 0;
    std::uint64_t m_ready_sequence = 0;
    bool m_stopping = false;
};

} // namespace platform::reactive
