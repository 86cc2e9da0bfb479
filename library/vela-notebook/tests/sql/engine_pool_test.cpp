#include "sql/engine_pool.hpp"

#include <platform/base/workers.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

namespace vela_notebook::sql {
namespace {

    WarmEngine engine_with(SandboxSettings const& settings, std::string checked_query)
    {
        return WarmEngine { settings, nullptr, nullptr, nullptr, std::move(checked_query), {} };
    }

    // As many runs as go on at once each give their engine back and find one kept for their next run; past them the
    // longest idle is closed, and an engine serves only runs of its own settings.
    TEST(EnginePool, KeepsAnEngineForEachRunThatGoesOnAtOnce)
    {
        auto const runs = platform::base::worker_policy().cell_runs;
        ASSERT_GE(EnginePool::max_idle(), runs);
        SandboxSettings const settings { "/lib/engine.so", 1, "1GB", {} };
        EnginePool pool;
        auto const kept = EnginePool::max_idle();
        for (std::size_t index = 0; index <= kept; ++index)
            pool.give_back(engine_with(settings, std::to_string(index)));

        auto other = settings;
        other.allowed_paths = { "/data/a.csv" };
        EXPECT_FALSE(pool.take(other));
        // The most recently returned first; the first one returned was closed.
        for (std::size_t index = kept; index >= 1; --index) {
            auto const taken = pool.take(settings);
            ASSERT_TRUE(taken) << "engine " << index;
            EXPECT_EQ(taken->checked_query, std::to_string(index));
        }
        EXPECT_FALSE(pool.take(settings));
    }

} // namespace
} // namespace vela_notebook::sql
