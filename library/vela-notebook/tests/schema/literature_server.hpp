#pragma once

#include <vela_notebook/schema/input.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>

#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/result.hpp>

#include <mutex>
#include <string>
#include <thread>

namespace vela_notebook::schema_testing {

/// A loopback server standing in for the literature services: it answers every GET with the body set last and keeps
/// the request target (path and raw query) and user agent of the latest request.
class LiteratureServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.Get(".*", [this](httplib::Request const& request, httplib::Response& response) {
            std::scoped_lock lock(m_mutex);
            m_target = request.target;
            m_user_agent = request.get_header_value("User-Agent");
            response.status = m_status;
            response.set_content(m_body, m_content_type.c_str());
        });
        // One request per connection, so stopping never waits for an idle keep-alive connection.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::jthread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
    }

    void TearDown() override
    {
        m_server.stop();
        m_thread.join();
    }

    void answer(std::string body, std::string content_type, int status = 200)
    {
        std::scoped_lock lock(m_mutex);
        m_body = std::move(body);
        m_content_type = std::move(content_type);
        m_status = status;
    }

    [[nodiscard]] std::string target() const
    {
        std::scoped_lock lock(m_mutex);
        return m_target;
    }

    [[nodiscard]] std::string user_agent() const
    {
        std::scoped_lock lock(m_mutex);
        return m_user_agent;
    }

    [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    [[nodiscard]] tarn_core::http::Client const& client() const { return *m_client; }

    /// The table of a TOML source, as a schema cell's run reads it.
    [[nodiscard]] static value::Dict table(std::string const& source)
    {
        auto input = schema::schema_kind_of_source(source);
        EXPECT_TRUE(input.table.has_value()) << source;
        return input.table.value_or(value::Dict());
    }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::jthread m_thread;
    std::optional<tarn_core::http::Client> m_client;
    mutable std::mutex m_mutex;
    std::string m_body;
    std::string m_content_type { "text/plain" };
    int m_status { 200 };
    std::string m_target;
    std::string m_user_agent;
};

} // namespace vela_notebook::schema_testing
