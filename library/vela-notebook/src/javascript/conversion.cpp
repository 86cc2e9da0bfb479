/*
 * Converts notebook values to script values and back, copying whole trees. Going out,
 * `value_to_js` switches on the kind and passes the typed content to the matching `ToScript`
 * overload; coming back, `js_value_to_value` visits the script variant with `ToValue`. Lists,
 * arrays, dicts, maps and objects call those two functions again for their elements, so the
 * recursion is as deep as the nesting. A round trip need not give back the same script type:
 * undefined returns as null, a symbol as a string and an object as a map.
 */
#include "javascript/conversion.hpp"

#include <limits>
#include <string>
#include <tarn_core/unreachable.hpp>
#include <utility>
#include <variant>
#include <vector>

namespace vela_notebook::javascript {

namespace script = platform::javascript;

namespace {

    struct ToScript {
        script::ScriptValue operator()(std::nullptr_t) const { return nullptr; }
        script::ScriptValue operator()(bool value) const { return value; }
        // Goes through `int_to_js` so that an integer beyond 32 bits becomes a big integer and
        // keeps its exact value.
        script::ScriptValue operator()(std::int64_t value) const { return int_to_js(value); }
        script::ScriptValue operator()(double value) const { return value; }
        script::ScriptValue operator()(std::string const& value) const { return value; }
        script::ScriptValue operator()(value::Bytes const& value) const
        {
            auto const bytes = value.span();
            // The bytes are copied into a vector of their own, so the script value does not refer
            // to the notebook value's storage.
            return script::Bytes { std::vector<std::uint8_t>(bytes.begin(), bytes.end()) };
        }
        script::ScriptValue operator()(value::List const& list) const
        {
            script::Array array;
            array.elements.reserve(list.size());
            for (auto const& element : list)
                array.elements.push_back(value_to_js(element));
            return array;
        }
        script::ScriptValue operator()(value::Dict const& dict) const
        {
            script::Map map;
            map.entries.reserve(dict.size());
            for (auto const& entry : dict)
                map.entries.push_back(script::Entry { entry.key, value_to_js(entry.value) });
            return map;
        }
    };

    // Shared by objects and maps. Entries go in one after the other in their script order, which
    // decides which of two equal keys comes last.
    value::Dict entries_to_dict(std::vector<script::Entry> const& entries)
    {
        value::Dict dict;
        for (auto const& entry : entries)
            dict.insert(entry.key, js_value_to_value(entry.value));
        return dict;
    }

    struct ToValue {
        value::Value operator()(script::Undefined) const { return {}; }
        value::Value operator()(std::nullptr_t) const { return {}; }
        value::Value operator()(bool value) const { return value; }
        // Widening loses nothing. A 32-bit 5 and a big integer 5 both become the integer 5, and
        // `int_to_js` picks the script form anew from the range on the way back.
        value::Value operator()(std::int32_t value) const { return std::int64_t { value }; }
        value::Value operator()(double value) const { return value; }
        value::Value operator()(script::BigInt value) const { return value.value; }
        value::Value operator()(std::string const& value) const { return value; }
        value::Value operator()(script::Symbol const& symbol) const
        {
            // A symbol without a description gives "Symbol()".
            return "Symbol(" + symbol.description.value_or("") + ")";
        }
        value::Value operator()(script::Bytes const& bytes) const { return value::Bytes(bytes.data); }
        value::Value operator()(script::Array const& array) const
        {
            value::List list;
            list.reserve(array.elements.size());
            for (auto const& element : array.elements)
                list.push_back(js_value_to_value(element));
            return list;
        }
        value::Value operator()(script::Object const& object) const { return entries_to_dict(object.properties); }
        value::Value operator()(script::Map const& map) const { return entries_to_dict(map.entries); }
    };

} // namespace

script::ScriptValue int_to_js(std::int64_t integer)
{
    // Both bounds belong to the range: 2147483647 stays a 32-bit number, 2147483648 becomes a big
    // integer. The check is what makes the narrowing cast below lossless.
    if (integer >= std::numeric_limits<std::int32_t>::min() && integer <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(integer);
    return script::BigInt { integer };
}

script::ScriptValue value_to_js(value::Value const& value)
{
    // There is no default case, so a compiler that checks enum switches can point here when a kind
    // is added. Each case returns, and control must not get past the switch.
    switch (value.kind()) {
    case value::Kind::Null:
        return ToScript {}(nullptr);
    case value::Kind::Bool:
        return ToScript {}(value.as_bool());
    case value::Kind::Integer:
        return ToScript {}(value.as_integer());
    case value::Kind::Float:
        return ToScript {}(value.as_float());
    case value::Kind::String:
        return ToScript {}(value.as_string());
    case value::Kind::Bytes:
        return ToScript {}(value.as_bytes());
    case value::Kind::List:
        return ToScript {}(value.as_list());
    case value::Kind::Dict:
        return ToScript {}(value.as_dict());
    }
    tarn_core::unreachable();
}

value::Value js_value_to_value(script::ScriptValue const& value)
{
    // `std::visit` needs `ToValue` to be callable with every alternative of the variant; one that
    // no overload accepts fails to compile.
    return std::visit(ToValue {}, value.variant());
}

} // namespace vela_notebook::javascript
