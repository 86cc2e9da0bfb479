#pragma once

// A loopback stand-in for the chat services: answers every POST with the answer set for it and keeps each request.

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <thread>
#include <vector>

namespace vela_notebook::fakes {

/// One request as the fake service received it.
struct ReceivedRequest {
    std::string path;
    std::string authorization;
    std::string content_type;
    std::string body;

    /// The body parsed as JSON; null JSON when it does not parse.
    [[nodiscard]] tarn_core::json::Value json() const
    {
        auto parsed = tarn_core::json::parse(body);
        return parsed.is_error() ? tarn_core::json::Value() : parsed.release_value();
    }
};

/// What the fake service answers.
struct FakeAnswer {
    int status { 200 };
    std::string body;
    std::string content_type { "application/json" };
    /// When set, the body is this many spaces, streamed in pieces instead of `body`.
    std::optional<std::size_t> streamed_bytes {};
};

class FakeChatService {
public:
    FakeChatService()
    {
        m_server.Post(".*", [this](httplib::Request const& request, httplib::Response& response) {
            FakeAnswer answer;
            {
                std::unique_lock lock(m_mutex);
                m_requests.push_back({ request.path, request.get_header_value("authorization"),
                    request.get_header_value("content-type"), request.body });
                answer = m_answer;
                // A held service answers only once released, so a client's time limit runs out first.
                m_released.wait(lock, [this] { return !m_hold; });
            }
            response.status = answer.status;
            if (answer.streamed_bytes) {
                stream_spaces(response, *answer.streamed_bytes);
                return;
            }
            response.set_content(answer.body, answer.content_type);
        });
        m_server.Get(".*", [this](httplib::Request const& request, httplib::Response& response) {
            std::scoped_lock lock(m_mutex);
            m_requests.push_back({ request.path, {}, {}, {} });
            auto const page = m_pages.find(request.path);
            if (page == m_pages.end()) {
                response.status = 404;
                response.set_content("not here", "text/plain");
                return;
            }
            response.set_content(page->second.body, page->second.content_type);
        });
        // One request per connection, so stopping never waits for an idle keep-alive connection.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) {
            ADD_FAILURE() << "the fake chat service cannot bind a loopback port";
            return;
        }
        m_thread = std::jthread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }

    ~FakeChatService()
    {
        release();
        m_server.stop();
    }

    FakeChatService(FakeChatService const&) = delete;
    FakeChatService& operator=(FakeChatService const&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    void answer(FakeAnswer answer)
    {
        std::scoped_lock lock(m_mutex);
        m_answer = std::move(answer);
    }

    void answer_json(std::string body, int status = 200) { answer({ status, std::move(body), "application/json" }); }

    /// How many bytes of streamed answers the service has handed to the connection.
    [[nodiscard]] std::size_t streamed_bytes() const { return m_streamed_bytes.load(); }

    /// Serves `body` for GET requests of `path`.
    void serve_page(std::string path, std::string body, std::string content_type)
    {
        std::scoped_lock lock(m_mutex);
        m_pages[std::move(path)] = { 200, std::move(body), std::move(content_type) };
    }

    /// Keeps every POST waiting until `release`.
    void hold()
    {
        std::scoped_lock lock(m_mutex);
        m_hold = true;
    }

    void release()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_hold = false;
        }
        m_released.notify_all();
    }

    [[nodiscard]] std::vector<ReceivedRequest> requests() const
    {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }

    /// The only request received; fails the test when there is not exactly one.
    [[nodiscard]] ReceivedRequest only_request() const
    {
        auto const received = requests();
        EXPECT_EQ(received.size(), 1U);
        return received.empty() ? ReceivedRequest {} : received.back();
    }

private:
    // A body of `total` spaces, sent in pieces as the client reads them; it stops when the client hangs up.
    void stream_spaces(httplib::Response& response, std::size_t total)
    {
        response.set_chunked_content_provider("application/json", [this, total](std::size_t, httplib::DataSink& sink) {
            std::string const piece(std::size_t { 64 } << 10, ' ');
            if (m_streamed_bytes.load() >= total) {
                sink.done();
                return true;
            }
            if (!sink.write(piece.data(), piece.size()))
                return false;
            m_streamed_bytes += piece.size();
            return true;
        });
    }

    httplib::Server m_server;
    int m_port { 0 };
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_hold { false };
    std::atomic<std::size_t> m_streamed_bytes { 0 };
    FakeAnswer m_answer;
    std::map<std::string, FakeAnswer> m_pages;
    std::vector<ReceivedRequest> m_requests;
    std::jthread m_thread;
};

} // namespace vela_notebook::fakes
