/*
 * Evaluates a source once in an engine context of its own, then calls the functions it defined by
 * name, passing strings and returning the result as text. `load` builds a `State` and hands it to
 * the library; globals the source sets persist from one call to the next. Script runs are
 * bracketed by `arm` and the clearing of the limit, and `stop_call` records in `State` that the
 * limit struck, so that `call_error` can tell a stopped script from one that threw. The engine
 * holds a raw pointer to the `State` meanwhile, which stays valid when the library is moved
 * because the `State` lives on the heap.
 */
#include "jsc.hpp"
#include "limit_error.hpp"

#include <platform/javascript/script_library.hpp>

#include <vector>

namespace platform::javascript {

struct ScriptLibrary::State {
    LibraryOptions options;
    JSContextGroupRef group { nullptr };
    JSGlobalContextRef context { nullptr };
    bool stopped { false };

    State() = default;
    State(State const&) = delete;
    State& operator=(State const&) = delete;
    // Either handle is null when `load` gave up before creating it. The context goes before the
    // group it belongs to.
    ~State()
    {
        if (context)
            JSGlobalContextRelease(context);
        if (group)
            JSContextGroupRelease(group);
    }
};

namespace {

    Error engine_error(std::string message)
    {
        return Error { ErrorKind::Engine, {}, std::move(message), std::nullopt, {} };
    }

    // Returning true makes the engine end the script. The flag is needed because the caller
    // otherwise sees just a failed call.
    bool stop_call(JSContextRef, void* data)
    {
        static_cast<ScriptLibrary::State*>(data)->stopped = true;
        return true;
    }

    Error call_error(ScriptLibrary::State const& state, JSContextRef context, JSValueRef exception)
    {
        // The flag comes first, since a stopped script also leaves an exception, which would be
        // described as if the script had thrown it.
        if (state.stopped)
            return time_limit_error(state.options.call_time_limit);
        return thrown_error(context, exception);
    }

    void arm(ScriptLibrary::State& state)
    {
        // Cleared for each run, or a timeout in an earlier call would be reported for this one's
        // exception.
        state.stopped = false;
        auto const seconds = std::chrono::duration<double>(state.options.call_time_limit).count();
        // The limit is at least one millisecond: 0 or a negative setting gives 0.001 s, while 50
        // ms gives 0.05 s.
        JSContextGroupSetExecutionTimeLimit(state.group, seconds > 0.001 ? seconds : 0.001, stop_call, &state);
    }

} // namespace

ScriptLibrary::ScriptLibrary(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// Defaulted here, where `State` is complete, because deleting it through the `unique_ptr` needs
// its full definition.
ScriptLibrary::ScriptLibrary(ScriptLibrary&&) noexcept = default;
ScriptLibrary& ScriptLibrary::operator=(ScriptLibrary&&) noexcept = default;
ScriptLibrary::~ScriptLibrary() = default;

Result<ScriptLibrary> ScriptLibrary::load(std::string_view source, LibraryOptions options)
{
    auto state = std::make_unique<State>();
    state->options = options;
    state->group = JSContextGroupCreate();
    if (!state->group)
        return engine_error("fail to create a script engine");
    state->context = JSGlobalContextCreateInGroup(state->group, nullptr);
    if (!state->context)
        return engine_error("fail to create a script context");
    jsc::String const code(source);
    JSValueRef exception = nullptr;
    arm(*state);
    // The completion value is ignored; what counts is what the source leaves on the global object.
    // `call` looks names up there, so it finds a top-level `function f` but not a `const f`.
    JSEvaluateScript(state->context, code.get(), nullptr, nullptr, 1, &exception);
    // Done before the result is examined, so the limit is lifted on failure too.
    JSContextGroupClearExecutionTimeLimit(state->group);
    if (exception)
        return call_error(*state, state->context, exception);
    return ScriptLibrary(std::move(state));
}

// Needs a library that has not been moved from, since the state is dereferenced at once.
Result<std::string> ScriptLibrary::call(std::string_view function, std::initializer_list<std::string_view> arguments)
{
    auto& state = *m_state;
    auto* const context = state.context;
    // The lookup takes a null-terminated name, which a `string_view` does not promise.
    std::string const name(function);
    JSValueRef exception = nullptr;
    JSValueRef const callee = jsc::get_property(context, JSContextGetGlobalObject(context), name.c_str(), &exception);
    if (exception)
        return call_error(state, context, exception);
    // A missing global reads as undefined and ends here. The object test comes first, so the
    // conversion after it is only given objects.
    if (!callee || !JSValueIsObject(context, callee)
        || !JSObjectIsFunction(context, JSValueToObject(context, callee, nullptr)))
        return Error { ErrorKind::Exception, "TypeError", name + " is not a function", std::nullopt, {} };

    // The elements of `values` lie on the heap, where the collector does not look, and making a
    // later string may start a collection. These entries keep the earlier ones alive until the
    // call returns.
    std::vector<jsc::Protected> kept;
    std::vector<JSValueRef> values;
    kept.reserve(arguments.size());
    values.reserve(arguments.size());
    for (auto const argument : arguments) {
        jsc::String const text(argument);
        values.push_back(JSValueMakeString(context, text.get()));
        kept.emplace_back(context, values.back());
    }
    arm(state);
    JSValueRef const value = JSObjectCallAsFunction(
        context, JSValueToObject(context, callee, nullptr), nullptr, values.size(), values.data(), &exception);
    JSContextGroupClearExecutionTimeLimit(state.group);
    // A null result without an exception still counts as a failure; unless the limit struck,
    // `thrown_error` turns it into an `Engine` error.
    if (exception || !value)
        return call_error(state, context, exception);
    // Any result is accepted and converted as by `String(value)`: 42 gives "42", and a function
    // that returns nothing gives "undefined".
    return jsc::value_text(context, value);
}

} // namespace platform::javascript
