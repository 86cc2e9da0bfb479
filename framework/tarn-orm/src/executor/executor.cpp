/*
 * Runs SQL on a connection chosen per call: the one the executor holds, else that of this thread's
 * active transaction, else one borrowed from the pool. The execute and fetch functions share
 * on_connection() for this, which also turns driver errors into general ones. in_transaction()
 * publishes its connection through the thread-local s_active_transaction, so statements inside the
 * operation join it without being handed the connection. Work moved to another thread does not
 * join.
 */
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

    // The transaction this thread runs, if any: the list whose statements it takes over, its connection and what to
    // undo beside the database if it rolls back.
    struct ActiveTransaction {
        manager::ConnectionPools const* owner;
        HeldConnection* held;
        std::vector<std::function<void()>> undo {};
    };
    thread_local ActiveTransaction* s_active_transaction = nullptr;

    // Matches by the address of the owning list, so a service from the same list joins the
    // transaction and one from another list gets null.
    HeldConnection* transaction_connection(manager::ConnectionPool const& service)
    {
        if (s_active_transaction == nullptr || s_active_transaction->owner != &service.owner())
            return nullptr;
        return s_active_transaction->held;
    }

    tarn_core::error::Error fail(manager::ConnectionPool const& service, driver::DriverError error)
    {
        // On a pool timeout the owner checks its pools before the error is passed on.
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
        if (auto* held = transaction_connection(executor.service()))
            return finish(run(held->connection()));
        // The borrowed connection lives until the return, so it goes back only after finish() has
        // built the result.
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

tarn_core::Result<void> in_transaction(
    manager::ConnectionPool const& service, std::function<tarn_core::Result<void>()> const& operation)
{
    // A nested call joins the outer transaction and commits nothing itself. Its error undoes the
    // work only if the outer operation returns an error too.
    if (transaction_connection(service) != nullptr)
        return operation();
    auto held = TARN_TRY(acquire_connection(service));
    // IMMEDIATE asks for the write lock at once, so a competing writer is noticed before the
    // operation runs.
    TARN_TRY(execute(held, "BEGIN IMMEDIATE;"));
    ActiveTransaction active { &service.owner(), &held };
    s_active_transaction = &active;
    auto outcome = operation();
    // Cleared because it points into this stack frame; the statements below name the held
    // connection directly.
    s_active_transaction = nullptr;
    if (!outcome.is_error()) {
        auto committed = execute(held, "COMMIT;");
        if (!committed.is_error())
            return {};
        // A failed COMMIT counts as a failed operation: a rollback follows and the commit's error
        // is returned.
        outcome = committed.release_error();
    }
    // A connection whose transaction could not be ended must not serve anyone else.
    if (execute(held, "ROLLBACK;").is_error())
        held.discard();
    // The callbacks run in registration order, even if ROLLBACK failed. No transaction is active
    // by then, so statements they issue are not part of one.
    for (auto const& undo : active.undo)
        undo();
    return outcome;
}

void on_rollback(manager::ConnectionPool const& service, std::function<void()> undo)
{
    // Outside a transaction the callback is dropped without being run.
    if (transaction_connection(service) != nullptr)
        s_active_transaction->undo.push_back(std::move(undo));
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
    // A result over the limit still counts as success; the caller gets the shortened rows and only
    // the log tells.
    if (fetched.cut)
        TARN_WARN(executor_target, { "message", fmt::format("result cut at {} rows", limit) });
    return std::move(fetched.rows);
}

tarn_core::Result<std::vector<Row>> fetch_all(Executor executor, std::string_view sql)
{
    // Passes the largest possible limit, so row_limit() does not apply here.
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
