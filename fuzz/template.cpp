// Template language: any source renders or reports an error, over a context with every kind of value.
#include <platform/template/engine.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using platform::template_engine::Value;
    static Value::Map const context {
        { "name", Value(std::string("cell")) },
        { "count", Value(std::int64_t { 3 }) },
        { "ratio", Value(0.5) },
        { "flag", Value(true) },
        { "items", Value(Value::List { Value(std::string("a")), Value(std::int64_t { 2 }) }) },
        { "map", Value(Value::Map { { "key", Value(std::string("value")) }, { "nested", Value(Value::List {}) } }) },
        { "none", Value() },
    };
    (void)platform::template_engine::render(std::string_view(reinterpret_cast<char const*>(data), size), context);
    return 0;
}
