#include "javascript/conversion.hpp"
#include "support/print_value.hpp"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace vela_notebook::javascript {
namespace {

    namespace script = platform::javascript;
    using value::Value;

    TEST(JavaScriptConversion, HandsNotebookValuesToScripts)
    {
        struct Case {
            char const* name;
            Value value;
            script::ScriptValue expected;
        };
        Case const cases[] = {
            { "null", Value(), nullptr },
            { "bool", Value(true), true },
            { "small integer", Value(5), std::int32_t { 5 } },
            { "lowest 32-bit integer", Value(std::int64_t { -2147483648 }), std::int32_t { -2147483647 - 1 } },
            { "past 32 bits", Value(std::int64_t { 3000000000 }), script::BigInt { 3000000000 } },
            { "lowest integer", Value(std::numeric_limits<std::int64_t>::min()),
                script::BigInt { std::numeric_limits<std::int64_t>::min() } },
            { "float", Value(2.0), 2.0 },
            { "infinity", Value(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity() },
            { "string", Value("s\xC3\xA9"), std::string("s\xC3\xA9") },
            { "bytes", Value(value::Bytes(std::string_view("\x01\x02", 2))), script::Bytes { { 1, 2 } } },
            { "list", Value(value::List { Value(1), Value("a") }),
                script::Array { { std::int32_t { 1 }, std::string("a") } } },
            { "dict in key order",
                Value(value::Dict({ { "b", Value(1) }, { "a", Value(value::List { Value(2.5) }) } })),
                script::Map { { { "a", script::Array { { 2.5 } } }, { "b", std::int32_t { 1 } } } } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(value_to_js(c.value), c.expected);
        }
        auto const nan = value_to_js(Value(std::numeric_limits<double>::quiet_NaN()));
        ASSERT_NE(nan.get_if<double>(), nullptr);
        EXPECT_TRUE(std::isnan(*nan.get_if<double>()));
    }

    TEST(JavaScriptConversion, TurnsExportedScriptValuesIntoNotebookValues)
    {
        struct Case {
            char const* name;
            script::ScriptValue value;
            Value expected;
        };
        Case const cases[] = {
            { "undefined", script::Undefined {}, Value() },
            { "null", nullptr, Value() },
            { "integer form", std::int32_t { -7 }, Value(-7) },
            { "float form", 3.0, Value(3.0) },
            { "negative zero", -0.0, Value(-0.0) },
            { "big integer", script::BigInt { -1 }, Value(-1) },
            { "symbol", script::Symbol { "k" }, Value("Symbol(k)") },
            { "symbol without description", script::Symbol {}, Value("Symbol()") },
            { "bytes", script::Bytes { { 1, 2, 3 } }, Value(value::Bytes(std::string_view("\x01\x02\x03", 3))) },
            { "array", script::Array { { true, script::Undefined {} } }, Value(value::List { Value(true), Value() }) },
            { "object keys in byte order",
                script::Object { { { "b", std::int32_t { 1 } }, { "a", std::int32_t { 2 } }, { "10", std::string("x") },
                    { "9", std::string("y") } } },
                Value(
                    value::Dict({ { "10", Value("x") }, { "9", Value("y") }, { "a", Value(2) }, { "b", Value(1) } })) },
            { "a later key of the same text replaces an earlier one",
                script::Object { { { "Symbol(s)", std::int32_t { 1 } }, { "Symbol(s)", std::int32_t { 2 } } } },
                Value(value::Dict({ { "Symbol(s)", Value(2) } })) },
            { "map", script::Map { { { "k", script::Map {} } } },
                Value(value::Dict({ { "k", Value(value::Dict()) } })) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const converted = js_value_to_value(c.value);
            EXPECT_EQ(converted, c.expected);
            if (converted.is_float()) {
                EXPECT_EQ(std::signbit(converted.as_float()), std::signbit(c.expected.as_float()));
            }
        }
    }

} // namespace
} // namespace vela_notebook::javascript
