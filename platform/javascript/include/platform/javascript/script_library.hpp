#pragma once

#include <platform/javascript/result.hpp>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace platform::javascript {

/// How a library's calls run.
struct LibraryOptions {
    /// Wall-clock time after which one call is stopped.
    std::chrono::milliseconds call_time_limit { std::chrono::seconds(2) };
};

/// A script loaded once into a context of its own, whose global functions are then called many times with texts,
/// answering a text: for a pure library too large to load for every use. The context has the standard built-ins
/// only (no console, no URL class, no access to files, the network or the process). Use it on one thread.
class ScriptLibrary {
public:
    /// Evaluates `source` in a fresh context; fails with its exception, or with an `Engine` error when the engine
    /// cannot make a context.
    static Result<ScriptLibrary> load(std::string_view source, LibraryOptions options = {});

    ScriptLibrary(ScriptLibrary&&) noexcept;
    ScriptLibrary& operator=(ScriptLibrary&&) noexcept;
    ScriptLibrary(ScriptLibrary const&) = delete;
    ScriptLibrary& operator=(ScriptLibrary const&) = delete;
    ~ScriptLibrary();

    /// Calls the global function `function` with `arguments` as strings and answers its value as a string (String()
    /// of it). Fails with the exception the call threw (a deep recursion throws RangeError), a `TimeLimit` error when
    /// it ran past the limit, or an `Exception` error when `function` is not a function. The context stays usable
    /// after a failed call.
    Result<std::string> call(std::string_view function, std::initializer_list<std::string_view> arguments);

    struct State;

private:
    explicit ScriptLibrary(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace platform::javascript
