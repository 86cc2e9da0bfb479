#pragma once

#include <platform/javascript/context.hpp>
#include <platform/javascript/script_value.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace platform::javascript {

/// One script for a helper process: its code, the globals it gets and the bounds it runs in.
struct IsolatedRun {
    std::string code;
    std::vector<Entry> globals;
    std::chrono::milliseconds time_limit { std::chrono::seconds(30) };
    std::size_t memory_limit { std::size_t { 2 } << 30 };
    /// Asked to stop when the run is no longer wanted: the helper is killed and the run fails with a `Cancelled` error.
    std::stop_token stop;
    /// Receives the run's console messages once it has answered, as `ContextOptions::console` does (standard error
    /// for `error` and standard output for the rest of this process when empty).
    ConsoleSink console;
};

/// What a helper's run gave. `ran` is false when the script never started (no helper, a stop requested before the
/// run, a global that could not be defined) and `evaluation` holds that error.
struct IsolatedEvaluation {
    bool ran { false };
    Evaluation evaluation;
};

class HelperConnection;

/// Runs scripts in helper processes, each in a fresh context of a helper that serves one run at a time, so that no
/// script can take this process down. A helper holds its data segment to the run's memory limit, so every allocation
/// of the engine counts, a single huge one included; a run that passes it ends its helper and fails with a
/// `MemoryLimit` error. Helpers that finished a run wait for the next ones.
class HelperPool {
public:
    /// Idle helpers beyond this many are ended.
    static constexpr std::size_t max_idle = 4;

    /// Remembers the helper executable; starts nothing yet.
    explicit HelperPool(std::filesystem::path executable);
    /// Ends the idle helpers.
    ~HelperPool();
    HelperPool(HelperPool const&) = delete;
    HelperPool& operator=(HelperPool const&) = delete;

    /// Runs `run` in an idle helper or a new one. Fails (in the evaluation) with the script's own error, a
    /// `TimeLimit` or `MemoryLimit` error as `Context::evaluate` gives them, a `Cancelled` error once a stop is
    /// requested, or an `Engine` error when no helper could start or answer.
    IsolatedEvaluation run(IsolatedRun const& run);

private:
    std::unique_ptr<HelperConnection> take_idle();
    void keep_idle(std::unique_ptr<HelperConnection> helper);

    std::filesystem::path m_executable;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<HelperConnection>> m_idle;
};

} // namespace platform::javascript
