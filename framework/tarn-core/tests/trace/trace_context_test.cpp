/*
 * Checks how TraceContext::from_traceparent splits a text at its hyphens into version, trace id,
 * parent id and flags, and which texts it refuses with an empty optional. The span id does not
 * come from the text: it is that of the span entered at the time, or a fresh value when there is
 * none.
 */
#include <tarn_core/trace/trace_context.hpp>

#include <tarn_core/trace/capture.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using tarn_core::trace::TraceContext;
using tarn_core::trace::TraceId;

TEST(TraceContext, ReadsTraceparentParts)
{
    struct Expected {
        std::uint8_t version;
        TraceId trace_id;
        std::uint64_t parent_id;
        std::uint8_t flags;
    };
    // The 32 digits of the trace id become two 64-bit halves, the first sixteen digits in the
    // first half.
    Expected const sample { 0, { 0x4bf92f3577b34da6, 0xa3ce929d0e0e4736 }, 0x00f067aa0ba902b7, 1 };
    struct Case {
        std::string_view text;
        std::optional<Expected> expected;
    };
    // Parts are judged by value, not by width: `+ff` is 255 and fits the version, while `100` is
    // 256 and does not. Likewise extra leading zeros pass, but 33 digits starting with 1 exceed
    // 128 bits. All-zero ids are accepted. A leading hyphen only adds an empty part in front,
    // which makes five.
    Case const cases[] = {
        { "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", sample },
        { "00-4BF92F3577B34DA6A3CE929D0E0E4736-00F067AA0BA902B7-01", sample },
        { "+ff-1-0-+ff", Expected { 0xff, { 0, 1 }, 0, 0xff } },
        { "000-0000000000000000000000000000000000000001-00000000000000000002-0003",
            Expected { 0, { 0, 1 }, 2, 3 } }, // leading zeros beyond the width
        { "00-00000000000000000000000000000000-0000000000000000-00", Expected { 0, { 0, 0 }, 0, 0 } },
        { "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-00", std::nullopt }, // five parts
        { "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7", std::nullopt },        // three parts
        { "00-14bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", std::nullopt },   // 33 digits
        { "100-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", std::nullopt },  // version over 8 bits
        { "00-4bf92f3577b34da6a3ce929d0e0e4736-10f067aa0ba902b7aa-01", std::nullopt }, // parent over 64 bits
        { "00--00f067aa0ba902b7-01", std::nullopt },                                    // empty part
        { "00-4bf92f3577b34da6a3ce929d0e0e473g-00f067aa0ba902b7-01", std::nullopt },   // not hexadecimal
        { "00-+-00f067aa0ba902b7-01", std::nullopt },                                   // sign alone
        { "-00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", std::nullopt },  // no minus sign
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const context = TraceContext::from_traceparent(c.text);
        // Both must agree before the optionals are dereferenced below.
        ASSERT_EQ(context.has_value(), c.expected.has_value());
        if (!c.expected)
            continue;
        EXPECT_EQ(context->version, c.expected->version);
        EXPECT_EQ(context->trace_id, c.expected->trace_id);
        EXPECT_EQ(context->parent_id, c.expected->parent_id);
        EXPECT_EQ(context->trace_flags, c.expected->flags);
        EXPECT_TRUE(context->trace_state.empty());
    }
}

TEST(TraceContext, TakesTheCurrentSpanIdOrARandomOne)
{
    constexpr std::string_view text = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";
    // A live sink puts the maximum level at Trace, so the Info span below is really created and
    // has an id to compare.
    tarn_core::trace::CaptureSink capture;
    auto span = tarn_core::trace::Span::create(tarn_core::trace::Level::Info, "tarn_core::http", "HTTP request");
    {
        auto guard = span.enter();
        EXPECT_EQ(TraceContext::from_traceparent(text)->span_id, span.id());
    }
    // The guard has gone with its block, so no span is current here although `span` itself still
    // exists.
    auto const first = TraceContext::from_traceparent(text)->span_id;
    auto const second = TraceContext::from_traceparent(text)->span_id;
    EXPECT_NE(first, second); // drawn afresh, not a fixed value
}
