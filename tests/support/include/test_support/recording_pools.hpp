#pragma once

// For tests that link tarn_orm: SQLite connection pools over a temporary folder of their own.

#include <tarn_orm/manager/connection_pools.hpp>

#include <test_support/temporary_folder.hpp>
#include <toml++/toml.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

/// A pool list of its own, built at first use from the configuration document `document()` returns, over database
/// files in a temporary folder, recording the statements its connections run. The pools close before the folder
/// goes.
class RecordingPools {
public:
    explicit RecordingPools(std::function<toml::table()> document)
        : m_pools([this, document = std::move(document)] {
            return tarn_orm::manager::DatabaseConfig { document(), m_folder.path(),
                [this](std::string_view sql) { record(sql); } };
        })
    {
    }
    RecordingPools(RecordingPools const&) = delete;
    RecordingPools& operator=(RecordingPools const&) = delete;
    ~RecordingPools()
    {
        if (auto pools = m_pools.get(); !pools.is_error())
            pools.value()->close();
    }

    [[nodiscard]] tarn_orm::manager::SharedConnectionPools const& pools() const { return m_pools; }
    [[nodiscard]] std::filesystem::path const& directory() const { return m_folder.path(); }

    /// The statements run since the last call, in order.
    std::vector<std::string> take_statements()
    {
        std::scoped_lock lock(m_mutex);
        return std::exchange(m_statements, {});
    }

private:
    void record(std::string_view sql)
    {
        std::scoped_lock lock(m_mutex);
        m_statements.emplace_back(sql);
    }

    TemporaryFolder m_folder;
    std::mutex m_mutex;
    std::vector<std::string> m_statements;
    tarn_orm::manager::SharedConnectionPools m_pools;
};

} // namespace test_support
