#pragma once

#include <functional>
#include <string>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>

namespace vela_engine::model {
class Tables;
} // namespace vela_engine::model

namespace vela_engine::service {

/// The current local date-time. Services read the time only through it, so that a caller can fix it.
using Clock = std::function<tarn_core::datetime::DateTime()>;

/// What the services run against: the model tables (their pools and table set-up) and the clock.
struct Context {
    model::Tables const* tables;
    Clock clock;

    [[nodiscard]] model::Tables const& models() const { return *tables; }
    [[nodiscard]] tarn_core::datetime::DateTime now() const { return clock(); }
    /// The stored text "%Y-%m-%d %H:%M:%S%.6f" of `now()`, as update maps write date-times.
    [[nodiscard]] std::string now_text() const;

    /// The process-wide tables with the system clock.
    static Context const& shared();
};

} // namespace vela_engine::service
