/*
 * Builds the `Error` values reported for a failed script: fixed messages for the time and memory
 * limits, and a description read from the value a script threw. The thrown value is under the
 * script's control, so its properties are read one at a time, and one that is missing, throws or
 * has the wrong type is left out or makes the whole value fall back to its text.
 */
#include "limit_error.hpp"

#include <optional>
#include <string>

namespace platform::javascript {

namespace {

    std::string limit_text(std::chrono::milliseconds limit)
    {
        // Whole seconds are shortened: 2000 gives "2 s", while 1500 stays "1500 ms".
        if (limit.count() % 1000 == 0)
            return std::to_string(limit.count() / 1000) + " s";
        return std::to_string(limit.count()) + " ms";
    }

} // namespace

Error time_limit_error(std::chrono::milliseconds limit)
{
    return Error { ErrorKind::TimeLimit, {}, "the script ran longer than " + limit_text(limit) + " and was stopped",
        std::nullopt, {} };
}

Error memory_limit_error(std::size_t limit)
{
    // The shift divides by 1048576 and rounds down, so 268435456 bytes read as 256 MiB and
    // anything under one MiB reads as 0.
    return Error { ErrorKind::MemoryLimit, {},
        "the script used more than " + std::to_string(limit >> 20) + " MiB of memory and was stopped", std::nullopt,
        {} };
}

Error thrown_error(JSContextRef context, JSValueRef exception)
{
    if (!exception)
        return Error { ErrorKind::Engine, {}, "the engine failed without an exception", std::nullopt, {} };
    Error error;
    if (!JSValueIsObject(context, exception)) {
        error.message = jsc::value_text(context, exception);
        return error;
    }
    JSObjectRef const object = JSValueToObject(context, exception, nullptr);
    // Takes whatever a throwing getter raises and is never read; the null result of `get_property`
    // already tells that the read failed.
    JSValueRef ignored = nullptr;
    JSValueRef const message = jsc::get_property(context, object, "message", &ignored);
    JSValueRef const name = jsc::get_property(context, object, "name", &ignored);
    // The shape decides, not the class: a plain object with string `name` and `message` counts as
    // an error. Anything else is reported by its text, so `throw { a: 1 }` gives "[object
    // Object]".
    if (!message || !JSValueIsString(context, message) || !name || !JSValueIsString(context, name)) {
        error.message = jsc::value_text(context, exception);
        return error;
    }
    error.name = jsc::value_text(context, name);
    error.message = jsc::value_text(context, message);
    JSValueRef const line = jsc::get_property(context, object, "line", &ignored);
    if (line && JSValueIsNumber(context, line)) {
        double const number = JSValueToNumber(context, line, nullptr);
        // Checked before the cast, because converting a double outside the range of `unsigned` is
        // undefined. NaN fails both comparisons, and the line then stays unset.
        if (number >= 1 && number < 4294967296.0)
            error.line = static_cast<unsigned>(number);
    }
    JSValueRef const stack = jsc::get_property(context, object, "stack", &ignored);
    if (stack && JSValueIsString(context, stack))
        error.stack = jsc::value_text(context, stack);
    return error;
}

} // namespace platform::javascript
