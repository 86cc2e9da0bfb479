/*
 * Words a JSON value for type errors, quoting the content of booleans, numbers and strings but
 * giving only the kind of arrays and maps.
 */
#include "chat/json_kind.hpp"

#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

namespace vela_notebook::chat {

std::string describe_json(tarn_core::json::Value const& value)
{
    using tarn_core::json::Kind;
    switch (value.kind()) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Number: {
        auto const text = value.as_number().text();
        // The spelling decides, not the value: `1.0` and `1e3` count as floating point, while `5`
        // is an integer.
        bool const fraction = text.find_first_of(".eE") != std::string_view::npos;
        return std::string(fraction ? "floating point `" : "integer `") + std::string(text) + "`";
    }
    case Kind::String:
        return "string \"" + value.as_string() + "\"";
    case Kind::Array:
        return "sequence";
    case Kind::Map:
        return "map";
    }
    tarn_core::unreachable();
}

} // namespace vela_notebook::chat
