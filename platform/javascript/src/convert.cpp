// Script values to trees and back.

#include "jsc.hpp"
#include "state.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace platform::javascript {

namespace {

    // How many elements or entries an export converts between two checks of the limits.
    constexpr std::size_t limit_check_stride = 1024;

    // Picks the integer alternative when no information is lost by it, else keeps the double. 3.0
    // becomes the int32 3, while 3.5 and 2147483648 stay doubles. NaN fails the truncation test
    // because it never equals itself, and an infinity passes that test but fails the range test.
    ScriptValue number_value(double number)
    {
        bool const integral = std::trunc(number) == number;
        bool const in_range
            = number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max();
        // Negative zero compares equal to 0 and would lose its sign as an integer, so it stays a
        // double.
        bool const negative_zero = number == 0 && std::signbit(number);
        if (integral && in_range && !negative_zero)
            return static_cast<std::int32_t>(number);
        return number;
    }

    // Walks one script value recursively: convert() dispatches on the type, the container methods
    // call convert() again with depth + 1, and the first error ends the whole walk. An instance
    // carries the ancestors of a single walk, so a new export needs a new instance.
    class Exporter {
    public:
        Exporter(Context::State& state, JSContextRef context)
            : m_state(state)
            , m_context(context)
        {
        }

        // `depth` is the number of containers around `value`, 0 for the outermost. It matters to
        // objects alone: a primitive found at the depth limit still converts.
        Result<ScriptValue> convert(JSValueRef value, std::size_t depth)
        {
            switch (JSValueGetType(m_context, value)) {
            case kJSTypeUndefined:
                return ScriptValue(Undefined {});
            case kJSTypeNull:
                return ScriptValue(nullptr);
            case kJSTypeBoolean:
                return ScriptValue(JSValueToBoolean(m_context, value));
            case kJSTypeNumber:
                return number_value(JSValueToNumber(m_context, value, nullptr));
            case kJSTypeString:
                return ScriptValue(jsc::value_text(m_context, value));
            case kJSTypeBigInt: {
                JSValueRef exception = nullptr;
                auto const integer = JSValueToInt64(m_context, value, &exception);
                // The exception slot is what tells a failed conversion from a genuine 0, so it is
                // looked at before the integer is used.
                if (exception)
                    return failure(exception);
                return ScriptValue(BigInt { integer });
            }
            case kJSTypeSymbol:
                return symbol(value);
            case kJSTypeObject:
                return object(JSValueToObject(m_context, value, nullptr), depth);
            }
            // Reached just for a type the switch does not list.
            return type_error("object is not a Map");
        }

    private:
        Error failure(JSValueRef exception) { return exception_error(m_state, m_context, exception); }

        // Turns a reached limit into an error the loops can return. They call it once per stride,
        // so a long conversion can still be stopped without paying for a check at each element.
        Result<void> within_limits()
        {
            if (auto const stop = check_limits(m_state); stop != Stop::None)
                return limit_error(m_state, stop);
            return {};
        }

        // Reads the description through a helper that may throw. Each return that is not an error
        // holds a Symbol, and key_text() depends on that.
        Result<ScriptValue> symbol(JSValueRef value)
        {
            JSValueRef exception = nullptr;
            JSValueRef const description
                = jsc::call(m_context, m_state.helpers.symbol_description, { value }, &exception);
            if (exception)
                return failure(exception);
            // An undefined description stays absent rather than becoming empty text, so a symbol
            // made without a description can be told from one whose description is "".
            if (!description || JSValueIsUndefined(m_context, description))
                return ScriptValue(Symbol {});
            return ScriptValue(Symbol { jsc::value_text(m_context, description) });
        }

        // Property keys are strings in the exported tree, so a symbol key is written as text: a
        // symbol described as "id" gives "Symbol(id)". A string key spelled the same way gives the
        // same text, so texts are not unique within one object.
        Result<std::string> key_text(JSValueRef key)
        {
            if (!JSValueIsSymbol(m_context, key))
                return jsc::value_text(m_context, key);
            auto described = symbol(key);
            if (described.is_error())
                return described.release_error();
            // The pointer needs no null check, since symbol() yields a Symbol whenever it is not
            // an error. A missing description prints as "Symbol()", just like an empty one.
            auto const& description = described.value().get_if<Symbol>()->description;
            return "Symbol(" + description.value_or("") + ")";
        }

        // Sorts objects by kind, with the cheap engine queries first and the helper call last.
        // Typed arrays and arrays leave before the ancestor test, so they are never put on the
        // ancestor list; for arrays the depth limit alone bounds the recursion.
        Result<ScriptValue> object(JSObjectRef object, std::size_t depth)
        {
            // Tested before anything else is done with the object, so recursion is bounded
            // whatever its kind. With a limit of 3, objects at depths 0, 1 and 2 convert and one
            // at depth 3 is refused.
            if (depth >= Context::max_export_depth)
                return type_error("object is nested too deeply to be converted");
            auto const typed_array = JSValueGetTypedArrayType(m_context, object, nullptr);
            if (typed_array == kJSTypedArrayTypeUint8Array)
                return bytes(object);
            // An ArrayBuffer passed directly also has a typed array type here, so it is refused
            // along with the element types other than Uint8.
            if (typed_array != kJSTypedArrayTypeNone)
                return type_error("object is not a Map");
            if (JSValueIsArray(m_context, object))
                return array(object, depth);
            JSValueRef exception = nullptr;
            // The helper answers with a number: 0 is refused, 1 goes to ordinary() and anything
            // else goes to map(). A new kind needs its own branch below, or it would be treated as
            // a map.
            JSValueRef const kind = jsc::call(m_context, m_state.helpers.kind_of, { object }, &exception);
            if (exception)
                return failure(exception);
            auto const code = JSValueToNumber(m_context, kind, nullptr);
            if (code == 0)
                return type_error("object is not a Map");
            // Only objects still being converted count. In { a: s, b: s } the shared `s` has been
            // popped before `b` is reached, so it converts twice; an object that holds itself is
            // refused.
            if (is_ancestor(object))
                return type_error("cyclic object cannot be converted");
            m_ancestors.emplace_back(m_context, object);
            // Errors come back as values, so the pop below also runs after a failed conversion and
            // keeps pushes and pops paired.
            auto converted = code == 1 ? ordinary(object, depth) : map(object, depth);
            m_ancestors.pop_back();
            return converted;
        }

        // Strict equality on objects compares identity, so two separate objects with equal
        // contents do not count as a cycle. The scan is linear, but the list can't grow past the
        // depth limit.
        bool is_ancestor(JSObjectRef object) const
        {
            for (auto const& ancestor : m_ancestors) {
                if (JSValueIsStrictEqual(m_context, ancestor.get(), object))
                    return true;
            }
            return false;
        }

        // Exporting bytes has a lasting effect on the script: its buffer is detached afterwards.
        // The checks therefore come before the transfer, so that a refused value keeps its buffer.
        Result<ScriptValue> bytes(JSObjectRef view)
        {
            JSValueRef exception = nullptr;
            JSObjectRef const buffer = JSObjectGetTypedArrayBuffer(m_context, view, &exception);
            if (exception)
                return failure(exception);
            if (!buffer || JSValueGetTypedArrayType(m_context, buffer, nullptr) != kJSTypedArrayTypeArrayBuffer)
                return type_error("object is not an ArrayBuffer");
            // A buffer that an earlier export has transferred ends here, which gives a clear
            // message instead of whatever the transfer would report.
            JSValueRef const detached = jsc::call(m_context, m_state.helpers.is_detached, { buffer }, &exception);
            if (exception)
                return failure(exception);
            if (JSValueToBoolean(m_context, detached))
                return type_error("ArrayBuffer was already detached");
            // Transferring detaches the script's buffer and hands its bytes to a new one.
            JSValueRef const moved = jsc::call(m_context, m_state.helpers.detach, { buffer }, &exception);
            if (exception)
                return failure(exception);
            JSObjectRef const moved_buffer = JSValueToObject(m_context, moved, nullptr);
            // The pointer belongs to the moved buffer, so the bytes are copied into the result
            // before returning. A null pointer leaves the result empty.
            auto const* data
                = static_cast<std::uint8_t const*>(JSObjectGetArrayBufferBytesPtr(m_context, moved_buffer, nullptr));
            auto const length = JSObjectGetArrayBufferByteLength(m_context, moved_buffer, nullptr);
            Bytes result;
            if (data)
                result.data.assign(data, data + length);
            return ScriptValue(std::move(result));
        }

        // Takes the elements from front to back through the `shift` helper. The length is read
        // once, before the loop, so the number of steps is fixed even if converting an element
        // runs script that changes the array.
        Result<ScriptValue> array(JSObjectRef array, std::size_t depth)
        {
            JSValueRef exception = nullptr;
            JSValueRef const length_value = jsc::get_property(m_context, array, "length", &exception);
            if (exception)
                return failure(exception);
            double const length_number = JSValueToNumber(m_context, length_value, &exception);
            if (exception)
                return failure(exception);
            // NaN, zero and negative lengths fail the comparison and leave 0. The cap keeps the
            // cast to an unsigned integer defined for an infinite or huge number.
            std::uint64_t length = 0;
            if (length_number > 0)
                length = static_cast<std::uint64_t>(std::min(length_number, 9007199254740991.0));
            Array result;
            // Reserves room for at most 65536 elements, so a script that merely sets a huge length
            // does not cause a huge allocation up front. Longer arrays grow as elements arrive.
            result.elements.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 16)));
            for (std::uint64_t index = 0; index < length; ++index) {
                // True at indexes 1023, 2047 and so on; an array of fewer than 1024 elements is
                // not checked here. Nested containers count their own steps.
                if (index % limit_check_stride == limit_check_stride - 1) {
                    if (auto checked = within_limits(); checked.is_error())
                        return checked.release_error();
                }
                // The helper is given no index, so the calls must be made once per step and in
                // order.
                JSValueRef const element = jsc::call(m_context, m_state.helpers.shift, { array }, &exception);
                if (exception)
                    return failure(exception);
                auto converted = convert(element, depth + 1);
                if (converted.is_error())
                    return converted.release_error();
                result.elements.push_back(converted.release_value());
            }
            return ScriptValue(std::move(result));
        }

        // Takes the list of keys first and then reads the values one by one, so the result follows
        // the order of that list. Keys with the same text are kept as separate entries.
        Result<ScriptValue> ordinary(JSObjectRef object, std::size_t depth)
        {
            JSValueRef exception = nullptr;
            JSValueRef const keys_value = jsc::call(m_context, m_state.helpers.own_keys, { object }, &exception);
            if (exception)
                return failure(exception);
            JSObjectRef const keys = JSValueToObject(m_context, keys_value, nullptr);
            JSValueRef const count_value = jsc::get_property(m_context, keys, "length", nullptr);
            auto const count = static_cast<std::size_t>(JSValueToNumber(m_context, count_value, nullptr));
            Object result;
            result.properties.reserve(count);
            for (std::size_t index = 0; index < count; ++index) {
                if (index % limit_check_stride == limit_check_stride - 1) {
                    if (auto checked = within_limits(); checked.is_error())
                        return checked.release_error();
                }
                // The keys come from the helper's own list rather than from the script's object,
                // so no exception is collected for these reads.
                JSValueRef const key
                    = JSObjectGetPropertyAtIndex(m_context, keys, static_cast<unsigned>(index), nullptr);
                auto text = key_text(key);
                if (text.is_error())
                    return text.release_error();
                // Looks the value up by the original key, not by its text, because a symbol key
                // can't be found by a string. The read may run a getter, which can throw.
                JSValueRef const value = JSObjectGetPropertyForKey(m_context, object, key, &exception);
                if (exception)
                    return failure(exception);
                auto converted = convert(value, depth + 1);
                if (converted.is_error())
                    return converted.release_error();
                result.properties.push_back(Entry { text.release_value(), converted.release_value() });
            }
            return ScriptValue(std::move(result));
        }

        // Drives the map's iterator by hand. Entries whose key is not a string are left out
        // without an error: a map of "a" to 1 and 2 to "b" exports one entry, "a".
        Result<ScriptValue> map(JSObjectRef map, std::size_t depth)
        {
            JSValueRef exception = nullptr;
            JSValueRef const iterator = jsc::call(m_context, m_state.helpers.map_entries, { map }, &exception);
            if (exception)
                return failure(exception);
            // Converting a value can run script and allocate, so the iterator is protected from
            // collection for the whole loop.
            jsc::Protected const kept(m_context, iterator);
            Map result;
            bool more = true;
            for (std::size_t step = 0; more; ++step) {
                // Steps are counted rather than stored entries, so a long map full of skipped keys
                // still reaches the checks.
                if (step % limit_check_stride == limit_check_stride - 1) {
                    if (auto checked = within_limits(); checked.is_error())
                        return checked.release_error();
                }
                JSValueRef const next
                    = jsc::call(m_context, m_state.helpers.map_iterator_next, { iterator }, &exception);
                if (exception)
                    return failure(exception);
                if (!JSValueIsObject(m_context, next))
                    break;
                JSObjectRef const next_object = JSValueToObject(m_context, next, nullptr);
                JSValueRef const done = jsc::get_property(m_context, next_object, "done", &exception);
                if (exception)
                    return failure(exception);
                // A `done` that is not a boolean leaves the loop running. When it is true, this
                // step is still finished: the usual last result has an undefined value, so the
                // `continue` below leads to the loop's end.
                if (JSValueIsBoolean(m_context, done))
                    more = !JSValueToBoolean(m_context, done);
                JSValueRef const entry_value = jsc::get_property(m_context, next_object, "value", &exception);
                if (exception)
                    return failure(exception);
                if (!JSValueIsObject(m_context, entry_value))
                    continue;
                if (!JSValueIsArray(m_context, entry_value))
                    return type_error("object is not an Array");
                // The first call yields the key and the second, on the same entry, the value, so
                // their order must not change.
                JSValueRef const key = jsc::call(m_context, m_state.helpers.shift, { entry_value }, &exception);
                if (exception)
                    return failure(exception);
                if (!JSValueIsString(m_context, key))
                    continue;
                JSValueRef const value = jsc::call(m_context, m_state.helpers.shift, { entry_value }, &exception);
                if (exception)
                    return failure(exception);
                auto converted = convert(value, depth + 1);
                if (converted.is_error())
                    return converted.release_error();
                result.entries.push_back(Entry { jsc::value_text(m_context, key), converted.release_value() });
            }
            return ScriptValue(std::move(result));
        }

        // Held by reference: the state must outlive the exporter, which it does because
        // export_value() uses the exporter as a temporary.
        Context::State& m_state;
        JSContextRef m_context;
        // The ordinary objects and maps being converted, innermost last; held here, they are kept from collection.
        std::vector<jsc::Protected> m_ancestors;
    };

    // The reverse of Exporter: build() picks an overload by the alternative held, and the
    // container overloads call build() for their children. It has no way to report an error, so
    // values that cannot be made become undefined and exceptions from property writes are dropped.
    class Builder {
    public:
        Builder(Context::State& state, JSContextRef context)
            : m_state(state)
            , m_context(context)
        {
        }

        JSValueRef build(ScriptValue const& value)
        {
            // Overload resolution does the dispatch. A new alternative in the variant needs an
            // overload of its own type, since a number type without one could convert implicitly
            // or be ambiguous.
            return std::visit(
                [this](auto const& alternative) { return build_alternative(alternative); }, value.variant());
        }

    private:
        JSValueRef build_alternative(Undefined) { return JSValueMakeUndefined(m_context); }
        JSValueRef build_alternative(std::nullptr_t) { return JSValueMakeNull(m_context); }
        JSValueRef build_alternative(bool value) { return JSValueMakeBoolean(m_context, value); }
        JSValueRef build_alternative(std::int32_t value) { return JSValueMakeNumber(m_context, value); }
        JSValueRef build_alternative(double value) { return JSValueMakeNumber(m_context, value); }
        JSValueRef build_alternative(BigInt value)
        {
            // A null result means that the engine could not create the integer; undefined takes
            // its place so that callers never get a null reference.
            JSValueRef const big = JSBigIntCreateWithInt64(m_context, value.value, nullptr);
            return big ? big : JSValueMakeUndefined(m_context);
        }
        JSValueRef build_alternative(std::string const& value)
        {
            jsc::String const text(value);
            return JSValueMakeString(m_context, text.get());
        }
        JSValueRef build_alternative(Symbol const& value)
        {
            // A null description makes a symbol without one, which keeps the distinction drawn on
            // export. Each call makes a new symbol, so a symbol that goes out and back is not
            // equal to the original.
            if (!value.description)
                return JSValueMakeSymbol(m_context, nullptr);
            jsc::String const description(*value.description);
            return JSValueMakeSymbol(m_context, description.get());
        }
        JSValueRef build_alternative(Bytes const& value)
        {
            JSValueRef exception = nullptr;
            JSObjectRef const view
                = JSObjectMakeTypedArray(m_context, kJSTypedArrayTypeUint8Array, value.data.size(), &exception);
            if (exception || !view)
                return JSValueMakeUndefined(m_context);
            // An empty array may have no storage, so the pointer is neither fetched nor tested;
            // otherwise a valid empty view could turn into undefined.
            if (!value.data.empty()) {
                void* target = JSObjectGetTypedArrayBytesPtr(m_context, view, nullptr);
                if (!target)
                    return JSValueMakeUndefined(m_context);
                std::memcpy(target, value.data.data(), value.data.size());
            }
            return view;
        }
        JSValueRef build_alternative(Array const& value)
        {
            JSObjectRef const array = JSObjectMakeArray(m_context, 0, nullptr, nullptr);
            // Building the elements allocates and may start a collection, so the unfinished array
            // is protected until it is filled.
            jsc::Protected const kept(m_context, array);
            unsigned index = 0;
            for (auto const& element : value.elements)
                JSObjectSetPropertyAtIndex(m_context, array, index++, build(element), nullptr);
            return array;
        }
        JSValueRef build_alternative(Object const& value)
        {
            JSObjectRef const object = JSObjectMake(m_context, nullptr, nullptr);
            jsc::Protected const kept(m_context, object);
            // Properties are set in order, so of two entries with the same key the later one wins.
            // A symbol key that was exported as "Symbol(id)" comes back as a plain string key.
            for (auto const& property : value.properties) {
                jsc::String const key(property.key);
                JSObjectSetProperty(
                    m_context, object, key.get(), build(property.value), kJSPropertyAttributeNone, nullptr);
            }
            return object;
        }
        // Keys are made as strings, matching the string keys that the export keeps. Nested values
        // are built before the entry is added, which is why the map is protected meanwhile.
        JSValueRef build_alternative(Map const& value)
        {
            JSValueRef const map = jsc::call(m_context, m_state.helpers.new_map, {}, nullptr);
            jsc::Protected const kept(m_context, map);
            for (auto const& entry : value.entries) {
                jsc::String const key(entry.key);
                JSValueRef const key_value = JSValueMakeString(m_context, key.get());
                JSValueRef const element = build(entry.value);
                jsc::call(m_context, m_state.helpers.map_set, { map, key_value, element }, nullptr);
            }
            return map;
        }

        Context::State& m_state;
        JSContextRef m_context;
    };

} // namespace

// Starts at depth 0 with no ancestors. The conversion may call script code and detaches exported
// buffers, so the script's value should not be taken as unchanged afterwards.
Result<ScriptValue> export_value(Context::State& state, JSContextRef context, JSValueRef value)
{
    return Exporter(state, context).convert(value, 0);
}

// Hands back an unprotected reference: the protections taken while building end with it, so a
// caller that stores the value beyond the stack must protect it.
JSValueRef make_value(Context::State& state, JSContextRef context, ScriptValue const& value)
{
    return Builder(state, context).build(value);
}

} // namespace platform::javascript
