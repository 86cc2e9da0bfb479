#include "jsc.hpp"
#include "limit_error.hpp"
#include "prelude.hpp"
#include "state.hpp"
#include "url.hpp"

#include <platform/javascript/context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace platform::javascript {

namespace {

    // How much script time passes between two checks of the limits at most, in seconds.
    constexpr double limit_check_interval = 0.05;
    // Without a sink, the first check comes this soon and each later one waits twice as long as the one before, up to
    // the interval above: the run waits for its last alarm before its jobs (see `run_script`), and a short script's
    // lands soon after it ends. With a sink nothing waits for it, and the checks start at the interval, as rarely as
    // they can.
    constexpr double first_check_interval = 0.0002;
    // The time the first queued job runs after the script, in seconds, before it and the rest of the queue are dropped.
    // Their work is never seen (the value is exported and the console closed before they run).
    constexpr double job_allowance = 0.0002;

    // Read without the stream layer, which costs more than the read itself here.
    std::size_t resident_bytes()
    {
        int const file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return 0;
        char text[128];
        ssize_t const size = read(file, text, sizeof text - 1);
        close(file);
        if (size <= 0)
            return 0;
        text[size] = '\0';
        unsigned long long total_pages = 0;
        unsigned long long resident_pages = 0;
        if (std::sscanf(text, "%llu %llu", &total_pages, &resident_pages) != 2)
            return 0;
        return static_cast<std::size_t>(resident_pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    }

    Error engine_error(std::string message)
    {
        return Error { ErrorKind::Engine, {}, std::move(message), std::nullopt, {} };
    }

    // The engine refuses a zero limit, so the checks come at least a millisecond apart once they have grown.
    double check_interval(Context::State const& state)
    {
        auto const seconds = std::chrono::duration<double>(state.options.time_limit).count();
        return std::clamp(seconds, 0.001, limit_check_interval);
    }

    bool should_terminate(JSContextRef, void* data);

    // The engine this thread's contexts made with `shared_engine` are made in, until a stop leaves it unable to make
    // another.
    thread_local std::unique_ptr<OpaqueJSContextGroup const, void (*)(JSContextGroupRef)> shared_group(
        nullptr, JSContextGroupRelease);

    // Gives the engine the time limit of the next alarm. Set during a call into the engine, the limit starts its alarm
    // at once; set outside, the alarm starts with the next call. Only called when no alarm is in flight.
    void arm(Context::State& state, double seconds)
    {
        state.alarm_interval = seconds;
        state.alarm_in_flight = true;
        JSContextGroupSetExecutionTimeLimit(state.group, seconds, should_terminate, &state);
    }

    // The engine's callback when an alarm lands; none is in flight while it runs.
    bool should_terminate(JSContextRef, void* data)
    {
        auto& state = *static_cast<Context::State*>(data);
        state.alarm_in_flight = false;
        switch (state.phase) {
        case Phase::Script:
            if (check_limits(state) != Stop::None) {
                state.terminated = true;
                return true;
            }
            arm(state, std::min(state.alarm_interval * 2, check_interval(state)));
            return false;
        case Phase::Jobs:
            state.terminated = true;
            return true;
        case Phase::Idle:
        case Phase::Settling:
            break;
        }
        return false;
    }

    JSValueRef alarm_in_flight(
        JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t, JSValueRef const[], JSValueRef*)
    {
        auto const* state = static_cast<Context::State const*>(JSObjectGetPrivate(function));
        return JSValueMakeBoolean(context, state && state->alarm_in_flight);
    }

    std::string console_text(JSContextRef context, std::size_t count, JSValueRef const arguments[])
    {
        std::string text;
        for (std::size_t index = 0; index < count; ++index) {
            if (index > 0)
                text.push_back(' ');
            JSValueRef const argument = arguments[index];
            bool const plain_object = JSValueIsObject(context, argument)
                && !JSObjectIsFunction(context, JSValueToObject(context, argument, nullptr));
            if (plain_object) {
                JSValueRef exception = nullptr;
                jsc::String json(JSValueCreateJSONString(context, argument, 0, &exception));
                if (json) {
                    text += jsc::to_utf8(json.get());
                    continue;
                }
            }
            text += jsc::value_text(context, argument);
        }
        return text;
    }

    JSValueRef write_console(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t argument_count,
        JSValueRef const arguments[], JSValueRef*)
    {
        auto const* binding = static_cast<ConsoleBinding const*>(JSObjectGetPrivate(function));
        if (!binding || binding->state->finished)
            return JSValueMakeUndefined(context);
        auto const text = console_text(context, argument_count, arguments);
        auto const& sink = binding->state->options.console;
        if (sink) {
            sink(binding->level, text);
            return JSValueMakeUndefined(context);
        }
        std::FILE* stream = binding->level == ConsoleLevel::Error ? stderr : stdout;
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fputc('\n', stream);
        std::fflush(stream);
        return JSValueMakeUndefined(context);
    }

    // Evaluates the script and exports its value inside one call into the engine, which runs the queued jobs once the
    // outermost holder of its lock lets it go (see `Context::evaluate`). Without a sink, `guard` has queued the job
    // that stops them before the script queues any, so no job of the script runs.
    JSValueRef run_script(
        JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t, JSValueRef const[], JSValueRef*)
    {
        auto* const bound = static_cast<Context::State*>(JSObjectGetPrivate(function));
        if (!bound)
            return JSValueMakeUndefined(context);
        auto& state = *bound;
        JSValueRef ignored = nullptr;
        if (!state.ended)
            jsc::call(context, state.helpers.guard, {}, &ignored);
        jsc::String const source(state.code);
        JSValueRef exception = nullptr;
        JSValueRef const value = JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, &exception);
        state.evaluation.finished_at = std::chrono::steady_clock::now();
        if (exception) {
            state.evaluation.completed = false;
            state.evaluation.value = exception_error(state, context, exception);
        } else {
            jsc::Protected const kept(context, value);
            state.evaluation.completed = true;
            state.evaluation.value = export_value(state, context, value);
        }
        state.finished = true;
        state.phase = Phase::Settling;
        if (state.ended) {
            (*state.ended)(state.evaluation);
            return JSValueMakeUndefined(context);
        }
        // The job that stops the others gets an alarm of its own, which must not start while this one is in flight.
        if (state.alarm_in_flight)
            jsc::call(context, state.helpers.settle, { state.alarm_probe.get() }, &ignored);
        return JSValueMakeUndefined(context);
    }

    JSClassRef function_class(char const* name, JSObjectCallAsFunctionCallback callback)
    {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = name;
        definition.callAsFunction = callback;
        return JSClassCreate(&definition);
    }

    JSClassRef runner_class()
    {
        static JSClassRef const runner = function_class("ScriptRunner", run_script);
        return runner;
    }

    JSClassRef alarm_probe_class()
    {
        static JSClassRef const probe = function_class("AlarmProbe", alarm_in_flight);
        return probe;
    }

    JSClassRef console_class()
    {
        static JSClassRef const writer = function_class("ConsoleWriter", write_console);
        return writer;
    }

    Result<void> load_helpers(Context::State& state)
    {
        auto* const context = state.context;
        jsc::String const source(prelude_source);
        JSValueRef exception = nullptr;
        JSValueRef const factory = JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, &exception);
        if (exception || !factory || !JSValueIsObject(context, factory))
            return exception_error(state, context, exception);
        jsc::String const url_name("parseUrl");
        JSObjectRef const url_parser = JSObjectMakeFunctionWithCallback(context, url_name.get(), parse_url);
        JSValueRef const helpers
            = jsc::call(context, JSValueToObject(context, factory, nullptr), { url_parser }, &exception);
        if (exception || !helpers || !JSValueIsObject(context, helpers))
            return exception_error(state, context, exception);
        auto& slots = state.helpers;
        slots.object = jsc::Protected(context, helpers);
        auto const member = [&](char const* name) {
            JSValueRef const value = jsc::get_property(context, slots.object.object(), name, nullptr);
            return JSValueToObject(context, value, nullptr);
        };
        slots.shift = member("shift");
        slots.kind_of = member("kindOf");
        slots.own_keys = member("ownKeys");
        slots.map_entries = member("mapEntries");
        slots.map_iterator_next = member("mapIteratorNext");
        slots.symbol_description = member("symbolDescription");
        slots.is_detached = member("isDetached");
        slots.detach = member("detach");
        slots.new_map = member("newMap");
        slots.map_set = member("mapSet");
        slots.define_global = member("defineGlobal");
        slots.guard = member("guard");
        slots.settle = member("settle");
        slots.make_console = member("makeConsole");
        slots.url = member("URL");
        return {};
    }

    Result<void> define(Context::State& state, char const* name, JSValueRef value)
    {
        jsc::String const key(name);
        JSValueRef exception = nullptr;
        jsc::call(state.context, state.helpers.define_global, { JSValueMakeString(state.context, key.get()), value },
            &exception);
        if (exception)
            return exception_error(state, state.context, exception);
        return {};
    }

    Result<void> install_console(Context::State& state)
    {
        auto* const context = state.context;
        std::array<JSValueRef, 5> writers {};
        ConsoleLevel const levels[] = {
            ConsoleLevel::Log,
            ConsoleLevel::Info,
            ConsoleLevel::Debug,
            ConsoleLevel::Warn,
            ConsoleLevel::Error,
        };
        for (std::size_t index = 0; index < writers.size(); ++index) {
            state.console_bindings[index] = ConsoleBinding { &state, levels[index] };
            writers[index] = JSObjectMake(context, console_class(), &state.console_bindings[index]);
            state.console_writers[index] = jsc::Protected(context, writers[index]);
        }
        JSValueRef exception = nullptr;
        JSValueRef const console = JSObjectCallAsFunction(
            context, state.helpers.make_console, nullptr, writers.size(), writers.data(), &exception);
        if (exception || !console)
            return engine_error("console object does not exist");
        if (define(state, "console", console).is_error())
            return engine_error("console object does not exist");
        return {};
    }

} // namespace

// Built with hidden inline symbols, this instantiation hides the program's copies of the shared-pointer release
// functions (ELF keeps the most restrictive visibility), so the engine keeps calling its own: a sanitized program's
// copy checks the dynamic type of the engine's objects, whose type information it cannot see, and aborts.
void bind_shared_pointer_release_to_engine()
{
    auto const shared = std::make_shared<int>(0);
    std::shared_ptr<int> const copy = shared;
}

std::string Error::display() const
{
    if (kind != ErrorKind::Exception || name.empty())
        return message;
    std::string text = name;
    if (!message.empty())
        text += ": " + message;
    if (line)
        text += " (line " + std::to_string(*line) + ")";
    return text;
}

Context::State::~State()
{
    // A shared engine outlives the context: no alarm of its may call into this state, and neither may the functions
    // bound to it, which a job of this context's left for the engine to run later could still call.
    if (group)
        JSContextGroupClearExecutionTimeLimit(group);
    for (auto* bound : { &runner, &alarm_probe })
        if (bound->get())
            JSObjectSetPrivate(bound->object(), nullptr);
    for (auto& writer : console_writers) {
        if (writer.get())
            JSObjectSetPrivate(writer.object(), nullptr);
        writer.reset();
    }
    helpers.object.reset();
    runner.reset();
    alarm_probe.reset();
    if (context)
        JSGlobalContextRelease(context);
    if (group)
        JSContextGroupRelease(group);
}

Stop check_limits(Context::State& state)
{
    if (state.stop != Stop::None)
        return state.stop;
    if (std::chrono::steady_clock::now() - state.started_at >= state.options.time_limit) {
        state.stop = Stop::TimeLimit;
    } else {
        auto const resident = resident_bytes();
        if (resident > state.baseline_resident_bytes
            && resident - state.baseline_resident_bytes > state.options.memory_limit)
            state.stop = Stop::MemoryLimit;
    }
    return state.stop;
}

Error limit_error(Context::State const& state, Stop stop)
{
    if (stop == Stop::MemoryLimit)
        return memory_limit_error(state.options.memory_limit);
    return time_limit_error(state.options.time_limit);
}

Error exception_error(Context::State& state, JSContextRef context, JSValueRef exception)
{
    if (state.stop != Stop::None)
        return limit_error(state, state.stop);
    return thrown_error(context, exception);
}

Error type_error(std::string message)
{
    return Error { ErrorKind::Exception, "TypeError", std::move(message), std::nullopt, {} };
}

Context::Context(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;
Context::~Context() = default;

Result<Context> Context::create(ContextOptions options)
{
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    if (state->options.shared_engine) {
        if (!shared_group)
            shared_group.reset(JSContextGroupCreate());
        state->group = shared_group ? JSContextGroupRetain(shared_group.get()) : nullptr;
    } else {
        state->group = JSContextGroupCreate();
    }
    if (!state->group)
        return engine_error("fail to create a script engine");
    state->context = JSGlobalContextCreateInGroup(state->group, nullptr);
    if (!state->context)
        return engine_error("fail to create a script context");
    if (auto loaded = load_helpers(*state); loaded.is_error())
        return loaded.release_error();
    if (auto console = install_console(*state); console.is_error())
        return console.release_error();
    if (auto url = define(*state, "URL", state->helpers.url); url.is_error())
        return url.release_error();
    // Made here, the runner and the engine's timer cost a context made ahead of its script nothing when the script
    // comes. The limit is taken back at once, so calls before the run (defining globals) start no alarm.
    state->runner = jsc::Protected(state->context, JSObjectMake(state->context, runner_class(), state.get()));
    state->alarm_probe = jsc::Protected(state->context, JSObjectMake(state->context, alarm_probe_class(), state.get()));
    JSContextGroupSetExecutionTimeLimit(state->group, limit_check_interval, should_terminate, state.get());
    JSContextGroupClearExecutionTimeLimit(state->group);
    return Context(std::move(state));
}

void Context::set_limits(std::chrono::milliseconds time_limit, std::size_t memory_limit)
{
    m_state->options.time_limit = time_limit;
    m_state->options.memory_limit = memory_limit;
}

Result<void> Context::define_global(std::string_view name, ScriptValue const& value)
{
    auto& state = *m_state;
    jsc::String const key(name);
    JSValueRef const built = make_value(state, state.context, value);
    jsc::Protected const kept(state.context, built);
    JSValueRef exception = nullptr;
    jsc::call(
        state.context, state.helpers.define_global, { JSValueMakeString(state.context, key.get()), built }, &exception);
    if (exception)
        return exception_error(state, state.context, exception);
    return {};
}

Evaluation Context::evaluate(std::string_view code)
{
    return evaluate(code, {});
}

Evaluation Context::evaluate(std::string_view code, ScriptEndSink const& ended)
{
    auto& state = *m_state;
    if (state.used) {
        Evaluation evaluation;
        evaluation.finished_at = std::chrono::steady_clock::now();
        evaluation.value = engine_error("a script context runs one script");
        if (ended)
            ended(evaluation);
        return evaluation;
    }
    state.used = true;
    state.ended = ended ? &ended : nullptr;
    state.code = code;
    state.started_at = std::chrono::steady_clock::now();
    state.baseline_resident_bytes = resident_bytes();
    state.finished = false;
    state.stop = Stop::None;
    // Held across the run, the lock keeps the queued jobs from running until the limit for them is set.
    JSLock(state.context);
    state.phase = Phase::Script;
    // Set outside any call into the engine, the limit starts its first alarm when the runner is called.
    arm(state, state.ended ? check_interval(state) : std::min(first_check_interval, check_interval(state)));
    JSValueRef ignored = nullptr;
    JSObjectCallAsFunction(state.context, state.runner.object(), nullptr, 0, nullptr, &ignored);
    if (!state.finished) {
        // The runner never ran (the engine refused the call).
        state.evaluation.finished_at = std::chrono::steady_clock::now();
        state.evaluation.value = engine_error("fail to run the script");
        if (state.ended)
            (*state.ended)(state.evaluation);
    }
    if (state.ended) {
        // The jobs run to their end with no limit, and no call into the engine starts an alarm again; the one in
        // flight, if any, lands unanswered.
        state.phase = Phase::Idle;
        JSContextGroupClearExecutionTimeLimit(state.group);
    } else {
        // The first job's start starts the only alarm (or the one still in flight, should the runner have been
        // unable to wait for it, stops the job).
        state.phase = Phase::Jobs;
        if (!state.alarm_in_flight)
            arm(state, job_allowance);
    }
    JSUnlock(state.context);
    state.phase = Phase::Idle;
    state.ended = nullptr;
    // A stopped engine fails to make the next context; the next one gets an engine of its own.
    if (state.terminated && shared_group.get() == state.group)
        shared_group.reset();
    return std::move(state.evaluation);
}

} // namespace platform::javascript
