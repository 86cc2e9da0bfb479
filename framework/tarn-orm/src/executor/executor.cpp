#include <tarn_orm/executor/executor.hpp>

#include <tarn_orm/manager/connection_pools.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace tarn_orm::executor {

namespace {

    constexpr std::string_view executor_target = "tarn_orm::executor";

    tarn_core::error::Error fail(manager::ConnectionPool const& service, driver::DriverError error)
    {
        if (error.is_pool_timeout())
            service.owner().check_pools_availability();
        return driver::from_database_error(std::move(error));
    }

    // Runs `run` on a connection: the held one, or one borrowed from the service for this call only.
    template<typename Run>
    auto on_connection(Executor const& executor, Run&& run)
        -> tarn_core::Result<typename std::invoke_result_t<Run, driver::Connection&>::ValueType>
    {
        using Value = typename std::invoke_result_t<Run, driver::Connection&>::ValueType;
        auto finish = [&](auto result) -> tarn_core::Result<Value> {
            if (result.is_error())
                return fail(executor.service(), result.release_error());
            if constexpr (std::is_void_v<Value>)
                return {};
            else
                return result.release_value();
        };
        if (auto* held = executor.held())
            return finish(run(held->connection()));
        auto borrowed = executor.service().pool().acquire();
        if (borrowed.is_error())
            return fail(executor.service(), borrowed.release_error());
        return finish(run(borrowed.value().connection()));
    }

} // namespace

tarn_core::Result<HeldConnection> acquire_connection(manager::ConnectionPool const& service)
{
    auto borrowed = service.pool().acquire();
    if (borrowed.is_error())
        return fail(service, borrowed.release_error());
    return HeldConnection(service, borrowed.release_value());
}

tarn_core::Result<QueryResult> execute(Executor executor, std::string_view sql)
{
    return execute_with_arguments(executor, sql, {});
}

tarn_core::Result<QueryResult> execute_with_arguments(Executor executor, std::string_view sql, Arguments arguments)
{
    return on_connection(executor, [&](driver::Connection& connection) { return connection.execute(sql, arguments); });
}

tarn_core::Result<std::vector<Row>> fetch(Executor executor, std::string_view sql)
{
    auto const limit = executor.service().owner().row_limit();
    auto fetched = TARN_TRY(
        on_connection(executor, [&](driver::Connection& connection) { return connection.fetch(sql, {}, limit); }));
    if (fetched.cut)
        TARN_WARN(executor_target, { "message", fmt::format("result cut at {} rows", limit) });
    return std::move(fetched.rows);
}

tarn_core::Result<std::vector<Row>> fetch_all(Executor executor, std::string_view sql)
{
    auto fetched = TARN_TRY(on_connection(executor, [&](driver::Connection& connection) {
        return connection.fetch(sql, {}, std::numeric_limits<std::uint64_t>::max());
    }));
    return std::move(fetched.rows);
}

tarn_core::Result<std::optional<Row>> fetch_optional(Executor executor, std::string_view sql)
{
    return fetch_optional_with_arguments(executor, sql, {});
}

tarn_core::Result<std::optional<Row>> fetch_optional_with_arguments(
    Executor executor, std::string_view sql, Arguments arguments)
{
    return on_connection(
        executor, [&](driver::Connection& connection) { return connection.fetch_optional(sql, arguments); });
}

} // namespace tarn_orm::executor
