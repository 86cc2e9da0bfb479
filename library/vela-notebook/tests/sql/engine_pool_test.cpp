#include "sql/engine_pool.hpp"

#include <platform/base/workers.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

namespace vela_notebook::sql {
namespace {

    WarmEngine engine_with(SandboxSettings const& settings, std::string checked_query, bool shared = false)
    {
        return WarmEngine { settings, nullptr, nullptr, nullptr, std::move(checked_query), {}, shared };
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
        EXPECT_FALSE(pool.take(other, EngineUse::RegistersNothing));
        // The most recently returned first; the first one returned was closed.
        for (std::size_t index = kept; index >= 1; --index) {
            auto const taken
                = pool.take(settings, index % 2 == 0 ? EngineUse::RegistersTables : EngineUse::RegistersNothing);
            ASSERT_TRUE(taken) << "engine " << index;
            EXPECT_EQ(taken->checked_query, std::to_string(index));
        }
        EXPECT_FALSE(pool.take(settings, EngineUse::RegistersNothing));
    }

    // An engine whose database other connections share serves only runs that register nothing, so that no run can
    // read a table another registers beside it; an engine of its own serves either.
    TEST(EnginePool, GivesAnEngineOfASharedDatabaseOnlyToRunsThatRegisterNothing)
    {
        SandboxSettings const settings { "/lib/engine.so", 1, "1GB", {} };
        EnginePool pool;
        pool.give_back(engine_with(settings, "own"));
        pool.give_back(engine_with(settings, "shared", true));

        auto const registering = pool.take(settings, EngineUse::RegistersTables);
        ASSERT_TRUE(registering);
        EXPECT_EQ(registering->checked_query, "own");
        EXPECT_FALSE(pool.take(settings, EngineUse::RegistersTables)) << "the shared engine went to a registering run";
        auto const reading = pool.take(settings, EngineUse::RegistersNothing);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->checked_query, "shared");

        pool.give_back(engine_with(settings, "own"));
        auto const either = pool.take(settings, EngineUse::RegistersNothing);
        ASSERT_TRUE(either);
        EXPECT_EQ(either->checked_query, "own");
    }

} // namespace
} // namespace vela_notebook::sql
