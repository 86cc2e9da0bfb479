#pragma once

// Test support: a temporary folder per test, configuration documents from TOML text and captured log lines.

#include <tarn_orm/manager/connection_pools.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>
#include <toml++/toml.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarn_orm::testing {

using ::test_support::TemporaryFolder;

/// The TOML document of `text`; a parse error fails the test and gives an empty table.
inline toml::table parse_config(std::string_view text)
{
    try {
        return toml::parse(text);
    } catch (toml::parse_error const& error) {
        ADD_FAILURE() << "invalid TOML in the test: " << error.description();
        return {};
    }
}

/// "LEVEL target message" for every captured event whose target starts with `target_prefix`.
inline std::vector<std::string> event_lines(
    tarn_core::trace::CaptureSink const& capture, std::string_view target_prefix)
{
    std::vector<std::string> lines;
    for (auto const& event : capture.events()) {
        if (!std::string_view(event.target).starts_with(target_prefix))
            continue;
        std::string line(tarn_core::trace::level_name(event.level));
        line.append(" ").append(event.target).append(" ").append(event.field("message").value_or("(no message)"));
        lines.push_back(std::move(line));
    }
    return lines;
}

/// A pool list built from `toml` with `directory` as the project folder; closes its pools when it goes.
class PoolsFixture {
public:
    PoolsFixture(std::string_view toml, std::filesystem::path const& directory)
    {
        auto built = manager::ConnectionPools::build({ parse_config(toml), directory });
        if (built.is_error()) {
            ADD_FAILURE() << "pools not built: " << built.error().message();
            return;
        }
        m_pools = built.release_value();
    }
    PoolsFixture(PoolsFixture const&) = delete;
    PoolsFixture& operator=(PoolsFixture const&) = delete;
    ~PoolsFixture()
    {
        if (m_pools)
            m_pools->close();
    }

    [[nodiscard]] bool built() const { return m_pools != nullptr; }
    [[nodiscard]] manager::ConnectionPools const& pools() const { return *m_pools; }
    [[nodiscard]] manager::ConnectionPool const& pool(std::size_t index) const { return *m_pools->pools()[index]; }

private:
    std::unique_ptr<manager::ConnectionPools> m_pools;
};

} // namespace tarn_orm::testing
