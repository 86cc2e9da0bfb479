#pragma once

#include "platform/duckdb/result.hpp"
#include "platform/duckdb/value.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::duckdb {

namespace c_api {
    struct Api;
    struct ConnectionObject;
} // namespace c_api

namespace detail {
    struct DatabaseHandle;
    struct ConnectionHandle;
    struct StatementHandle;
    struct TableFunctionMapping;
} // namespace detail

/// Where the pinned npm package keeps libduckdb.so below a node_modules folder.
std::filesystem::path default_library_path(std::filesystem::path const& npm_modules_dir);

/// The version text of the DuckDB library at `library_path` ("v1.2.3"), or the error of loading it.
Result<std::string> library_version(std::filesystem::path const& library_path);

/// One configuration option set before the database opens (name and value as DuckDB's SET takes them).
struct ConfigOption {
    std::string name;
    std::string value;
};

/// One result column: its name and type.
struct Column {
    std::string name;
    ColumnType type = ColumnType::Unsupported;
    friend bool operator==(Column const&, Column const&) = default;
};

/// A fully read query result: its columns and its rows, each row holding one value per column.
struct QueryResult {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;

    /// The number of rows.
    std::size_t row_count() const { return rows.size(); }
};

/// A value bound to a parameter of a prepared statement or appended to a table.
using Parameter = std::variant<Null, bool, std::int64_t, double, std::string>;

/// What kind of statement an SQL text is, as DuckDB classifies it; the values are DuckDB's statement type ids.
enum class StatementType {
    Invalid = 0,
    Select = 1,
    Insert = 2,
    Update = 3,
    Explain = 4,
    Delete = 5,
    Prepare = 6,
    Create = 7,
    Execute = 8,
    Alter = 9,
    Transaction = 10,
    Copy = 11,
    Analyze = 12,
    VariableSet = 13,
    CreateFunction = 14,
    Drop = 15,
    Export = 16,
    Pragma = 17,
    Vacuum = 18,
    Call = 19,
    Set = 20,
    Load = 21,
    Relation = 22,
    Extension = 23,
    LogicalPlan = 24,
    Attach = 25,
    Detach = 26,
    Multi = 27,
};

/// The call of a table function (or table macro) by name with text arguments.
struct TableFunctionCall {
    std::string function;
    std::vector<std::string> text_arguments;
};

/// When a running statement is interrupted: at a deadline, or when a stop is requested, whichever comes first. The
/// default waits for neither.
struct QueryLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;
};

/// The message of a statement interrupted by its deadline.
inline constexpr std::string_view timed_out_message = "the query ran past its time limit and was stopped";
/// The message of a statement interrupted by a stop request.
inline constexpr std::string_view stopped_message = "the query was cancelled";

class Connection;
class Statement;

/// An in-memory DuckDB database. Extension auto-install and auto-load are always switched off, so a query never
/// reaches the network for an extension.
class Database {
public:
    /// Loads the library at `library_path` (once per process) and opens an in-memory database with the fixed
    /// extension settings plus `options`; fails with the loader's or DuckDB's message.
    static Result<std::unique_ptr<Database>> open_in_memory(
        std::filesystem::path const& library_path, std::vector<ConfigOption> const& options = {});

    /// Construction is left to `open_in_memory`; the key cannot be made elsewhere.
    class Key {
        friend class Database;
        Key() = default;
    };
    Database(Key, std::shared_ptr<c_api::Api const> api, std::unique_ptr<detail::DatabaseHandle> handle);
    ~Database();
    Database(Database const&) = delete;
    Database& operator=(Database const&) = delete;

    /// Opens a connection; fails with DuckDB's message. A connection keeps the database's engine alive.
    Result<std::unique_ptr<Connection>> connect();

    /// Lets a query name a table that the catalog does not hold and read a table function instead: `table_functions`
    /// maps an unqualified table name, as the query writes it, to the call of a table function or table macro. The
    /// call is bound only where a query names the table, so a file reader behind it detects the file's layout once
    /// per query (a view would do so also when it is made). DuckDB's own file-name scans come first: a name ending in
    /// a file extension such as ".csv" is read as that file. A later call replaces the mapping for the statements that
    /// start after it, so a database kept open serves each run its own tables. Never fails.
    void set_table_functions(std::map<std::string, TableFunctionCall> table_functions);

private:
    std::shared_ptr<c_api::Api const> m_api;
    std::unique_ptr<detail::DatabaseHandle> m_handle;
    /// The mapping the library owns once the first call has installed it; it lives as long as the library's database.
    detail::TableFunctionMapping* m_table_functions { nullptr };
};

/// A connection of one `Database`; used by one thread at a time.
class Connection {
public:
    /// Construction is left to `Database::connect`; the key cannot be made elsewhere.
    class Key {
        friend class Database;
        Key() = default;
    };
    Connection(Key, std::shared_ptr<c_api::Api const> api, std::unique_ptr<detail::ConnectionHandle> handle);
    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    /// Runs one SQL text and reads its whole result; fails with DuckDB's message, or when a column has a type this
    /// layer does not decode (cast such a column to VARCHAR in the query). A run that passes `limits` is interrupted
    /// and fails with `timed_out_message` or `stopped_message`.
    Result<QueryResult> query(std::string_view sql, QueryLimits const& limits = {});

    /// Prepares `sql`, binds `parameters` to its `?`/`$n` placeholders in order, runs it and reads its whole result;
    /// fails with DuckDB's message (also for a parameter count that does not match), or as `query` past `limits`.
    Result<QueryResult> execute(
        std::string_view sql, std::vector<Parameter> const& parameters, QueryLimits const& limits = {});

    /// Parses and prepares `sql` without running it, so that its type can be checked before it runs; fails with
    /// DuckDB's message, or with "expected exactly one SQL statement, but the text holds <n>" unless the text holds
    /// exactly one. The statement belongs to this connection and must not outlive it.
    Result<std::unique_ptr<Statement>> prepare_single(std::string_view sql);

    /// Appends `rows` to the existing table `table` (in the default schema) in one appender session; fails with
    /// DuckDB's message, and rows appended before a failure may be lost.
    Result<void> append_rows(std::string_view table, std::vector<std::vector<Parameter>> const& rows);

private:
    std::shared_ptr<c_api::Api const> m_api;
    std::unique_ptr<detail::ConnectionHandle> m_handle;
};

/// One prepared statement of a `Connection`, prepared once and run as often as asked.
class Statement {
public:
    /// Construction is left to `Connection::prepare_single`; the key cannot be made elsewhere.
    class Key {
        friend class Connection;
        Key() = default;
    };
    Statement(Key, std::shared_ptr<c_api::Api const> api, std::unique_ptr<detail::StatementHandle> handle,
        c_api::ConnectionObject* connection);
    ~Statement();
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;

    /// The statement's type as DuckDB classified it when preparing.
    StatementType type() const;

    /// Runs the statement and reads its whole result; fails like `Connection::query`.
    Result<QueryResult> run(QueryLimits const& limits = {});

    /// Binds `parameters` to the statement's placeholders in order (replacing the values of an earlier run), runs it
    /// and reads its whole result: a statement prepared once serves many runs without being parsed and planned again.
    /// Fails like `Connection::execute`.
    Result<QueryResult> execute(std::vector<Parameter> const& parameters, QueryLimits const& limits = {});

private:
    std::shared_ptr<c_api::Api const> m_api;
    std::unique_ptr<detail::StatementHandle> m_handle;
    c_api::ConnectionObject* m_connection;
};

} // namespace platform::duckdb
