#pragma once

#include <platform/javascript/result.hpp>
#include <platform/javascript/script_value.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace platform::javascript {

/// The console method a message was written with.
enum class ConsoleLevel : std::uint8_t {
    Log,
    Info,
    Debug,
    Warn,
    Error,
};

/// Receives every console message of a script: the arguments' texts joined by blanks, without a line break.
using ConsoleSink = std::function<void(ConsoleLevel level, std::string_view message)>;

/// How a context runs its script.
struct ContextOptions {
    /// Wall-clock time after which a running script is stopped (checked every few milliseconds of script time).
    std::chrono::milliseconds time_limit { std::chrono::seconds(30) };
    /// Growth of the process's resident memory, in bytes, after which a running script is stopped.
    std::size_t memory_limit { std::size_t { 2 } << 30 };
    /// Where console messages go; when empty, `error` writes to standard error and the other methods to standard
    /// output, one line per message.
    ConsoleSink console;
    /// Whether the context is made in the engine this thread keeps for such contexts (made with the first and kept for
    /// the thread's life) rather than in an engine of its own: it is made in a fraction of the time, as the engine and
    /// its compiled prelude are there already. Each context keeps its own globals and built-in objects, so one
    /// context's script never sees another's. Only for a thread that runs one context's script at a time, as the
    /// limits are the engine's.
    bool shared_engine { false };
};

struct Evaluation;

/// Receives what a run gave as soon as the script has ended and its value is exported, before any job it queued runs;
/// it may take the value out of it.
using ScriptEndSink = std::function<void(Evaluation& evaluation)>;

/// What evaluating a script gave.
struct Evaluation {
    /// Whether the script itself ran to its end: false when it failed to parse, threw or was stopped.
    bool completed { false };
    /// When the script ended, before its value was exported.
    std::chrono::steady_clock::time_point finished_at;
    /// The completion value as a tree, or the error of the script or of the export.
    Result<ScriptValue> value { ScriptValue() };
};

/// One fresh script engine context with its own heap: a global object with the standard built-ins, a `console` that
/// writes to the options' sink and a `URL` class, and nothing else (no file, network or process access). It runs one
/// script. Use it on one thread.
class Context {
public:
    /// A new context; fails with an `Engine` error when the engine cannot make one, or with the error raised while
    /// installing `URL`.
    static Result<Context> create(ContextOptions options = {});

    Context(Context&&) noexcept;
    Context& operator=(Context&&) noexcept;
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;
    ~Context();

    /// Changes the bounds the script runs in (as `ContextOptions` gives them) before `evaluate`: a context can be made
    /// before the script and its bounds are known.
    void set_limits(std::chrono::milliseconds time_limit, std::size_t memory_limit);

    /// Defines the global property `name` (writable, enumerable, configurable) holding `value` built in this context:
    /// a `Map` for maps, a `Uint8Array` over a copy for bytes, a big integer for big integers. Fails with the engine's
    /// TypeError for names it keeps fixed (`undefined`, `NaN`, `Infinity`).
    Result<void> define_global(std::string_view name, ScriptValue const& value);

    /// Evaluates `code` as a classic script (not a module) and exports its completion value. Promise reactions and
    /// async continuations the script queues never run: the first job after the script is one of the context's own,
    /// which spins until the time limit stops it a moment later, and that drops the queue behind it. The
    /// export empties arrays (element by element, with the standard `shift`), detaches the buffers of `Uint8Array`s,
    /// reads own properties of ordinary objects (getters run) and iterates maps; it fails with TypeError "object is not
    /// a Map" for other objects, "ArrayBuffer was already detached", "object is not an ArrayBuffer", "object is not an
    /// Array", "cyclic object cannot be converted" for an object or map inside itself, and "object is nested too deeply
    /// to be converted" beyond 512 levels. A script running past the limits ends with a `TimeLimit` or `MemoryLimit`
    /// error. A context evaluates once; a second call fails with an `Engine` error.
    Evaluation evaluate(std::string_view code);

    /// As `evaluate`, but hands the evaluation to `ended` as soon as the script has ended and its value is exported
    /// (`evaluate` then returns what `ended` left of it), and then lets the queued jobs run to their end with no limit
    /// of this context: their work is never seen, and the caller, which has its answer already, bounds them itself (a
    /// helper process ends itself when they run too long).
    Evaluation evaluate(std::string_view code, ScriptEndSink const& ended);

    /// The most levels of arrays, objects and maps an export descends.
    static constexpr std::size_t max_export_depth = 512;

    struct State;

private:
    explicit Context(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace platform::javascript
