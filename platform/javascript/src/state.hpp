#pragma once

// The inside of a context, shared by the sources that run scripts and convert values.

#include "jsc.hpp"

#include <platform/javascript/context.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace platform::javascript {

/// The standard operations taken from a fresh global object before user code runs (see the prelude).
struct Helpers {
    jsc::Protected object;
    JSObjectRef shift { nullptr };
    JSObjectRef kind_of { nullptr };
    JSObjectRef own_keys { nullptr };
    JSObjectRef map_entries { nullptr };
    JSObjectRef map_iterator_next { nullptr };
    JSObjectRef symbol_description { nullptr };
    JSObjectRef is_detached { nullptr };
    JSObjectRef detach { nullptr };
    JSObjectRef new_map { nullptr };
    JSObjectRef map_set { nullptr };
    JSObjectRef define_global { nullptr };
    JSObjectRef guard { nullptr };
    JSObjectRef settle { nullptr };
    JSObjectRef make_console { nullptr };
    JSObjectRef url { nullptr };
};

/// Why the time-limit callback stopped a script.
enum class Stop : std::uint8_t {
    None,
    TimeLimit,
    MemoryLimit,
};

/// Where a run is, as the engine's time-limit callback sees it.
enum class Phase : std::uint8_t {
    /// No run: defining globals, or the run is over.
    Idle,
    /// The script and the export of its value.
    Script,
    /// The script is over; the runner waits for the alarm in flight to land.
    Settling,
    /// The queued jobs; the first one spins until the alarm ends the draining of the queue.
    Jobs,
};

struct ConsoleBinding {
    Context::State* state { nullptr };
    ConsoleLevel level { ConsoleLevel::Log };
};

struct Context::State {
    ContextOptions options;
    JSContextGroupRef group { nullptr };
    JSGlobalContextRef context { nullptr };
    Helpers helpers;
    // The function the script runs inside, made with the context.
    jsc::Protected runner;
    // A function telling whether an alarm of the engine's time limit is in flight.
    jsc::Protected alarm_probe;
    std::array<ConsoleBinding, 5> console_bindings {};
    // The console's writers, each bound to one of the bindings above.
    std::array<jsc::Protected, 5> console_writers {};
    bool used { false };

    // The current run.
    std::string_view code;
    // Receives the evaluation before the queued jobs run, which then run unbounded; none: the jobs get a slice.
    ScriptEndSink const* ended { nullptr };
    std::chrono::steady_clock::time_point started_at;
    std::size_t baseline_resident_bytes { 0 };
    // Set once the script and the export are over: the console writes nothing after it.
    bool finished { false };
    Phase phase { Phase::Idle };
    // The engine's time limit, in seconds, for the alarm in flight or the next one: the engine sends its callback one
    // alarm per limit it is given, and starts that alarm when the limit is set during a call into it or when a call
    // into it begins. A second alarm while one is in flight can end the process (two landing while the first is
    // handled trip an assertion of the engine), so a limit is only ever set while none is in flight.
    double alarm_interval { 0 };
    bool alarm_in_flight { false };
    // Whether an alarm stopped a script or job: the engine then makes no further context (see `shared_engine`).
    bool terminated { false };
    Stop stop { Stop::None };
    Evaluation evaluation;

    State() = default;
    State(State const&) = delete;
    State& operator=(State const&) = delete;
    ~State();
};

/// The limit the run has exceeded, if any (recorded in `state.stop`).
Stop check_limits(Context::State& state);

/// The error of a limit that stopped a script.
Error limit_error(Context::State const& state, Stop stop);

/// The error of an exception: a limit when one stopped the script, an engine error's name, message, line and stack, or
/// a thrown value's text.
Error exception_error(Context::State& state, JSContextRef context, JSValueRef exception);

/// A TypeError raised by a conversion.
Error type_error(std::string message);

/// The completion value `value` as a tree (see `Context::evaluate`).
Result<ScriptValue> export_value(Context::State& state, JSContextRef context, JSValueRef value);

/// `value` built in the context.
JSValueRef make_value(Context::State& state, JSContextRef context, ScriptValue const& value);

} // namespace platform::javascript
