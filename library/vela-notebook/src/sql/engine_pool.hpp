#pragma once

// Locked-down databases kept open between SQL runs: opening one costs far more than a small query.

#include <platform/duckdb/database.hpp>

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

/// A database opened and locked down with its settings, and the connection runs use.
struct WarmEngine {
    SandboxSettings settings;
    std::unique_ptr<platform::duckdb::Database> database;
    std::unique_ptr<platform::duckdb::Connection> connection;
    /// The connection's statement that parses a query text (its one parameter) without binding it, prepared once: a
    /// cell's check then costs the parse and no more.
    std::unique_ptr<platform::duckdb::Statement> parse_statement;
    /// The last query text this engine found to be one SELECT, and the tables it reads; the same text need not be
    /// parsed again.
    std::string checked_query;
    std::vector<std::string> checked_tables;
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

    /// An idle engine with `settings`, taken out of the pool; none when no idle one has them.
    std::optional<WarmEngine> take(SandboxSettings const& settings);

    /// Keeps `engine` for a later run.
    void give_back(WarmEngine engine);

    /// How many engines are idle.
    [[nodiscard]] std::size_t idle_count();

    /// Closes every idle engine.
    void clear();

private:
    std::mutex m_mutex;
    std::list<WarmEngine> m_idle; // the most recently returned first
};

/// The pool SQL cells share.
EnginePool& engine_pool();

} // namespace vela_notebook::sql
