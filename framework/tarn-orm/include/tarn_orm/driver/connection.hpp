#pragma once

#include <tarn_orm/driver/error.hpp>
#include <tarn_orm/driver/row.hpp>

#include <tarn_core/result.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarn_orm::driver {

/// How a connection opens its database file.
struct ConnectOptions {
    std::filesystem::path filename;
    /// Create the file when it does not exist (ignored when read-only).
    bool create_if_missing { true };
    bool read_only { false };
    /// Prepared statements kept per connection; 0 prepares every statement afresh.
    std::size_t statement_cache_capacity { 100 };
    /// How long a statement waits on a locked database before it fails.
    std::chrono::milliseconds busy_timeout { 5000 };
    /// Called with the text of every statement as SQLite starts to run it (a statement of several is reported one by
    /// one); for tracing and tests.
    std::function<void(std::string_view sql)> statement_observer {};
};

/// The outcome of one executed statement, as SQLite reports it.
struct QueryResult {
    std::uint64_t rows_affected { 0 };
    std::int64_t last_insert_rowid { 0 };
};

/// Whether a row visitor wants more rows.
enum class RowControl : std::uint8_t {
    Continue,
    Stop,
};

/// Receives the rows of a query one at a time.
class RowVisitor {
public:
    virtual ~RowVisitor() = default;
    virtual RowControl on_row(Row&& row) = 0;
};

/// Text parameters bound to a statement, the first to parameter 1.
using Arguments = std::span<std::string_view const>;

/// One open SQLite connection with its cache of prepared statements. Serves one thread at a time. Every connection
/// enforces foreign keys, knows the aggregates `stddev` and `variance` (sample standard deviation and variance) and the
/// `REGEXP` operator (PCRE2 syntax, UTF-8; true when the pattern matches anywhere in the text).
class Connection {
public:
    /// Opens the database file; a file it creates gets mode 0600, in folders it creates with mode 0700. Fails with
    /// SQLite's text and the path ("unable to open database file: <path>"), or the reason a folder or the file
    /// could not be created.
    static tarn_core::Result<std::unique_ptr<Connection>, DriverError> open(ConnectOptions const& options);

    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    ~Connection();

    /// Runs every statement of `sql` (the arguments bind to the first one); the affected-row counts are added up.
    /// Fails with SQLite's text; statements before the failing one stay done.
    tarn_core::Result<QueryResult, DriverError> execute(std::string_view sql, Arguments arguments = {});

    /// Runs `sql` and hands its rows to `visitor` until it answers Stop or the rows end. Fails with SQLite's text.
    tarn_core::Result<void, DriverError> query(std::string_view sql, Arguments arguments, RowVisitor& visitor);

    /// The rows of `sql`, at most `limit` of them; `cut` tells that a further row was there (it is not read).
    struct FetchedRows {
        std::vector<Row> rows;
        bool cut { false };
    };
    /// Runs `sql` and keeps its first `limit` rows. Fails with SQLite's text.
    tarn_core::Result<FetchedRows, DriverError> fetch(std::string_view sql, Arguments arguments, std::uint64_t limit);

    /// The first row of `sql`, or none; later rows are not read.
    tarn_core::Result<std::optional<Row>, DriverError> fetch_optional(std::string_view sql, Arguments arguments = {});

    /// Reads the database header, so a file that vanished or is no database any more fails.
    tarn_core::Result<void, DriverError> ping();

    /// Prepared statements held in the cache.
    [[nodiscard]] std::size_t cached_statement_count() const;
    /// How many times this connection has asked SQLite to prepare a statement.
    [[nodiscard]] std::uint64_t prepare_count() const;

    /// Opaque to callers.
    struct State;

private:
    explicit Connection(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace tarn_orm::driver
