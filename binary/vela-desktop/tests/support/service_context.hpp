#pragma once

// Test support: a service context over a test database whose clock starts at a fixed moment and moves on by one
// millisecond at every reading, so that every time stamp differs and orders by its reading.

#include <vela_engine/service/context.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/result.hpp>

#include <support/database.hpp>
#include <test_support/result.hpp>

#include <cstdint>
#include <memory>

namespace vela_engine::testing {

/// A clock that reads `start` first, then one millisecond later at every reading.
class SteppingClock {
public:
    explicit SteppingClock(std::int64_t start_unix_seconds = 1767225600) // 2026-01-01 00:00:00 UTC
        : m_next(std::make_shared<std::int64_t>(start_unix_seconds * 1000))
    {
    }

    tarn_core::datetime::DateTime operator()() const
    {
        auto const millis = (*m_next)++;
        return tarn_core::datetime::DateTime(millis / 1000, static_cast<std::uint32_t>(millis % 1000) * 1000000U, 0);
    }

    /// Moves the next reading `seconds` further.
    void advance(std::int64_t seconds) const { *m_next += seconds * 1000; }

private:
    std::shared_ptr<std::int64_t> m_next;
};

/// The value of `result`, or, after failing the test with the error chain, a default-built value; for helpers that
/// return a value, where `TARN_ASSERT_OK` cannot stand.
template<typename T> T value_or_fail(tarn_core::Result<T> result)
{
    if (result.is_error()) {
        ADD_FAILURE() << test_support::describe_error_chain(result.error());
        return T {};
    }
    return result.release_value();
}

/// The tables of a test database with a stepping clock.
struct ServiceFixture {
    DatabaseFixture database;
    SteppingClock clock;
    service::Context context { &database.tables(), clock };
};

} // namespace vela_engine::testing
