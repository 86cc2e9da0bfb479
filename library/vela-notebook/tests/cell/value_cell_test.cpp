/*
 * Covers evaluate_value_cell, which turns a value cell into a Value. Text in
 * message.resolved_source is read first, then the value parsed earlier is used, and the cell's own
 * text is read when there is neither. Success and failure are reported both in the returned result
 * and in message.success.
 */
#include "cell/value_cell.hpp"

#include <vela_notebook/value/read.hpp>

#include <tarn_core/uuid.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace vela_notebook;
using cell::CellMessage;
using cell::ValueInput;
using value::Value;

TEST(EvaluateValueCell, TakesTheResolvedTextElseTheParsedValue)
{
    struct Case {
        std::string_view name;
        ValueInput input;
        std::optional<std::string> resolved;
        Value value;
    };
    // In the second row both sources are present and the resolved text decides. In the third,
    // "aGk=" is no JSON but is valid base64, so it becomes the bytes "hi".
    Case const cases[] = {
        { "parsed value", { "[1, 2]", Value(value::List { 1, 2 }) }, std::nullopt, Value(value::List { 1, 2 }) },
        { "resolved json wins over the parsed value", { "#{a}", Value("#{a}") }, "{\"k\": 1.5}",
            Value(value::Dict({ { "k", Value(1.5) } })) },
        { "resolved base64", { "#{a}", std::nullopt }, "aGk=", Value(value::Bytes(std::string_view("hi"))) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto message = CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
        message.resolved_source = c.resolved;
        // Set to false first, so the check below proves that the evaluation itself set it.
        message.success = false;
        auto const result = cell::evaluate_value_cell(c.input, message);
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(result.value(), c.value);
        EXPECT_TRUE(message.success);
    }
}

TEST(EvaluateValueCell, FailsWithTheJsonReadersMessage)
{
    struct Case {
        std::string_view name;
        ValueInput input;
        std::optional<std::string> resolved;
        std::string_view read;
    };
    // The second row carries a usable parsed value, yet the broken resolved text still fails:
    // there is no falling back to the older value.
    Case const cases[] = {
        { "own text", { "{ nope", std::nullopt }, std::nullopt, "{ nope" },
        { "resolved text", { "#{a}", Value(1) }, "[1,", "[1," },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto message = CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
        message.resolved_source = c.resolved;
        auto const result = cell::evaluate_value_cell(c.input, message);
        ASSERT_TRUE(result.is_error());
        // The expected message comes from the reader itself, so its wording may change without
        // breaking this test.
        auto const expected = value::value_from_json_text(c.read);
        ASSERT_TRUE(expected.is_error());
        EXPECT_EQ(result.error().to_string(), expected.error().to_string());
        // Two empty messages would also compare equal; this rules that out.
        EXPECT_FALSE(result.error().to_string().empty());
        EXPECT_FALSE(message.success);
    }
}

} // namespace
