#pragma once

#include <tarn_orm/driver/connection.hpp>
#include <tarn_orm/driver/pool.hpp>
#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/manager/connection_pool.hpp>

#include <tarn_core/result.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarn_orm::executor {

using driver::Arguments;
using driver::QueryResult;
using driver::Row;

/// A connection borrowed from a service for several statements in a row; given back when it goes out of scope.
class HeldConnection {
public:
    HeldConnection(manager::ConnectionPool const& service, driver::PooledConnection connection)
        : m_service(&service)
        , m_connection(std::move(connection))
    {
    }

    [[nodiscard]] manager::ConnectionPool const& service() const { return *m_service; }
    [[nodiscard]] driver::Connection& connection() const { return m_connection.connection(); }
    /// Closes the connection when it goes out of scope instead of giving it back.
    void discard() { m_connection.discard(); }

private:
    manager::ConnectionPool const* m_service;
    driver::PooledConnection m_connection;
};

/// Borrows a connection of `service` for the caller to hold. A pool time-out checks every service of its list
/// first; the error is the driver's, made a framework error.
tarn_core::Result<HeldConnection> acquire_connection(manager::ConnectionPool const& service);

/// Where a statement runs: a service (each statement borrows a connection for its length) or a connection that the
/// caller holds (its statements run on it one after another).
class Executor {
public:
    Executor(manager::ConnectionPool const& service) // NOLINT(google-explicit-constructor): cheap and obvious.
        : m_service(&service)
    {
    }
    Executor(HeldConnection& held) // NOLINT(google-explicit-constructor): cheap and obvious.
        : m_service(&held.service())
        , m_held(&held)
    {
    }

    [[nodiscard]] manager::ConnectionPool const& service() const { return *m_service; }
    /// The held connection, or null for a service executor.
    [[nodiscard]] HeldConnection* held() const { return m_held; }

private:
    manager::ConnectionPool const* m_service;
    HeldConnection* m_held { nullptr };
};

/// Runs `operation` as one transaction on one connection of `service`, held for its length: every statement that this
/// thread runs meanwhile through a service of the same list (through a service executor, not a held connection) runs
/// on it, so the operation reads what it wrote and nothing of it is seen or kept before the commit. Commits when the
/// operation succeeds; rolls everything back when it fails or the commit does, and returns that error. Inside an
/// operation on the same list it joins the enclosing transaction. The write lock is taken at the start
/// ("BEGIN IMMEDIATE"), so a busy database fails the operation before any of it runs. Fails like `execute`.
tarn_core::Result<void> in_transaction(
    manager::ConnectionPool const& service, std::function<tarn_core::Result<void>()> const& operation);

/// Has `undo` run if the transaction that this thread runs on `service`'s list rolls back (so that state kept beside
/// the database, such as a table known to be set up, follows it); does nothing outside such a transaction.
void on_rollback(manager::ConnectionPool const& service, std::function<void()> undo);

/// Runs every statement of `sql`. Errors are the driver's as framework errors (SQLite's text); a pool time-out
/// ("pool timed out while waiting for an open connection") first checks every service of the list, in order.
tarn_core::Result<QueryResult> execute(Executor executor, std::string_view sql);

/// Runs `sql` with `arguments` bound as text parameters 1, 2, ...; fails like `execute`.
tarn_core::Result<QueryResult> execute_with_arguments(Executor executor, std::string_view sql, Arguments arguments);

/// The rows of `sql` in result order, at most the list's row limit: a longer result is cut there (the rest is not
/// read) with a WARN "result cut at <n> rows" under `tarn_orm::executor`. Fails like `execute`; rows read before an
/// error are dropped.
tarn_core::Result<std::vector<Row>> fetch(Executor executor, std::string_view sql);

/// Every row of `sql` in result order, whatever the list's row limit: that limit bounds what callers read, never the
/// framework's own reads (the schema set-up's look at a table's live columns). Fails like `execute`.
tarn_core::Result<std::vector<Row>> fetch_all(Executor executor, std::string_view sql);

/// The first row of `sql`, or none; later rows are not read. Fails like `execute`.
tarn_core::Result<std::optional<Row>> fetch_optional(Executor executor, std::string_view sql);

/// The first row of `sql` with `arguments` bound, or none. Fails like `execute`.
tarn_core::Result<std::optional<Row>> fetch_optional_with_arguments(
    Executor executor, std::string_view sql, Arguments arguments);

} // namespace tarn_orm::executor
