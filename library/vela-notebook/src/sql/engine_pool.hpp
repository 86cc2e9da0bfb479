#pragma once

// Locked-down databases kept open between SQL runs: opening one costs far more than a small query.

#include <platform/duckdb/database.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vela_notebook::sql {

/// What a database is opened and locked down with. A locked database cannot change these, so a kept one serves only
/// runs that ask for the same.
struct SandboxSettings {
    std::filesystem::path library_path;
    std::size_t threads { 1 };
    std::string memory_limit;
    /// The only files the engine may read, sorted and without repeats.
    std::vector<std::string> allowed_paths;

    friend bool operator==(SandboxSettings const&, SandboxSettings const&) = default;
};

/// What a run does with an engine. A database whose connections serve several runs at once serves only runs that
/// register no table: a table one run registers could otherwise be read by a run beside it.
enum class EngineUse : std::uint8_t {
    RegistersTables,
    RegistersNothing,
};

/// A database opened and locked down with its settings, and the connection runs use.
struct WarmEngine {
    SandboxSettings settings;
    /// Shared with the database's other connections when `shared`.
    std::shared_ptr<platform::duckdb::Database> database;
    std::unique_ptr<platform::duckdb::Connection> connection;
    /// The connection's statement that parses a query text (its one parameter) without binding it, prepared once: a
    /// cell's check then costs the parse and no more.
    std::unique_ptr<platform::duckdb::Statement> parse_statement;
    /// The last query text this engine found to be one SELECT, and the tables it reads; the same text need not be
    /// parsed again.
    std::string checked_query;
    std::vector<std::string> checked_tables;
    /// Whether the database has other connections: such an engine serves only runs that register nothing.
    bool shared { false };
};

/// Idle engines by their settings. An engine serves one run at a time: a run takes it out and gives it back when it
/// has left nothing behind.
class EnginePool {
public:
    /// Engines beyond this many idle ones are closed, the longest idle first: as many as cell runs go on at once
    /// (`platform::base::worker_policy().cell_runs`), and at least four. A run of many SQL cells keeps that many
    /// engines busy; with fewer kept, each run beyond them opened a database and another closed one, which cost more
    /// than a small query itself.
    [[nodiscard]] static std::size_t max_idle();

    /// An idle engine with `settings` fit for `use`, taken out of the pool; none when no idle one is.
    std::optional<WarmEngine> take(SandboxSettings const& settings, EngineUse use);

    /// The database whose connections serve runs with `settings` that register nothing, waiting while another run
    /// opens it. Null when there is none: the caller is then the one to open it and must hand it, or null when it could
    /// not be opened, to `share`; runs that ask meanwhile wait for that.
    std::shared_ptr<platform::duckdb::Database> shared_database(SandboxSettings const& settings);

    /// Keeps `database` as the shared one for `settings` (none when null, and the next run to ask opens one) and
    /// wakes the runs that wait for it.
    void share(SandboxSettings const& settings, std::shared_ptr<platform::duckdb::Database> database);

    /// Keeps `engine` for a later run.
    void give_back(WarmEngine engine);

    /// How many engines are idle.
    [[nodiscard]] std::size_t idle_count();

    /// Closes every idle engine and forgets the shared databases (each closes with its last connection).
    void clear();

private:
    std::mutex m_mutex;
    std::list<WarmEngine> m_idle; // the most recently returned first
    struct SharedDatabase {
        SandboxSettings settings;
        std::shared_ptr<platform::duckdb::Database> database; // null while being opened
    };
    std::condition_variable m_shared_opened;
    std::list<SharedDatabase> m_shared;
};

/// The pool SQL cells share.
EnginePool& engine_pool();

} // namespace vela_notebook::sql
