/*
 * Converts notebook values for the template engine by mutual recursion: the value converter hands
 * a dict to the dict converter, which calls back for each entry, so the call depth follows the
 * nesting depth.
 */
#include "value/template.hpp"

#include <tarn_core/unreachable.hpp>

namespace vela_notebook::value {

namespace engine = platform::template_engine;

engine::Value value_to_template(Value const& value)
{
    switch (value.kind()) {
    case Kind::Null:
        return engine::Value();
    case Kind::Bool:
        return engine::Value(value.as_bool());
    case Kind::Integer:
        return engine::Value(value.as_integer());
    case Kind::Float:
        return engine::Value(value.as_float());
    case Kind::String:
        return engine::Value(value.as_string());
    case Kind::Bytes:
        return engine::Value::undefined();
    case Kind::List: {
        engine::Value::List list;
        list.reserve(value.as_list().size());
        for (auto const& item : value.as_list())
            list.push_back(value_to_template(item));
        return engine::Value(std::move(list));
    }
    case Kind::Dict:
        return engine::Value(dict_to_template(value.as_dict()));
    }
    // Each listed kind returns inside the switch, so a kind added to the enum needs a case here.
    tarn_core::unreachable();
}

engine::Value::Map dict_to_template(Dict const& dict)
{
    engine::Value::Map map;
    map.reserve(dict.size());
    // Entries are appended in the dict's own iteration order.
    for (auto const& entry : dict)
        map.emplace_back(entry.key, value_to_template(entry.value));
    return map;
}

} // namespace vela_notebook::value
