/*
 * Parses a traceparent string of four hexadecimal parts joined by "-" into a TraceContext:
 * version, trace id, parent id and flags. from_traceparent splits the text and hands each part to
 * read_hex with its width in bits; any part that fails makes the whole result empty. The context's
 * own span id does not come from the text but from the current span, or from a random generator
 * when there is none.
 */
#include <tarn_core/trace/trace_context.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/base/text/hex.hpp>

#include <random>

namespace tarn_core::trace {

namespace {

    // An unsigned hexadecimal number of at most `bits` bits (a multiple of 4, up to 128): optional "+", one or more
    // digits, leading zeros free.
    std::optional<TraceId> read_hex(std::string_view text, unsigned bits)
    {
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        if (text.empty())
            return std::nullopt;
        TraceId value;
        unsigned significant_digits = 0;
        for (char const character : text) {
            auto const digit = platform::base::text::hex_digit_value(character);
            if (digit < 0)
                return std::nullopt;
            // Leading zeros do not count towards the width, so with 8 bits "00ff" gives 255 while
            // "1ff" fails on its third significant digit.
            if (significant_digits == 0 && digit == 0)
                continue;
            if (++significant_digits > bits / 4)
                return std::nullopt;
            // Shifts the 128-bit value left by one digit; the top 4 bits of low must move into
            // high before low is shifted.
            value.high = (value.high << 4) | (value.low >> 60);
            value.low = (value.low << 4) | static_cast<std::uint64_t>(digit);
        }
        return value;
    }

    std::uint64_t random_span_id()
    {
        // One generator per thread needs no lock; it is seeded on the thread's first use.
        thread_local std::mt19937_64 generator { std::random_device {}() };
        return generator();
    }

} // namespace

std::optional<TraceContext> TraceContext::from_traceparent(std::string_view text)
{
    TraceContext context;
    context.span_id = current_span_id().value_or(0);
    if (context.span_id == 0)
        context.span_id = random_span_id();

    // Widths in bits of the four parts, in text order.
    constexpr unsigned widths[] = { 8, 128, 64, 8 };
    std::optional<TraceId> parts[4];
    std::size_t part_count = 0;
    std::size_t start = 0;
    for (;;) {
        auto const dash = text.find('-', start);
        auto const part = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        // Checked before parts is indexed, which keeps a fifth part from being written past the
        // array. A trailing "-" also counts as a fifth part, though an empty one.
        if (part_count == 4)
            return std::nullopt; // a fifth part
        parts[part_count] = read_hex(part, widths[part_count]);
        if (!parts[part_count])
            return std::nullopt;
        ++part_count;
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    if (part_count != 4)
        return std::nullopt;
    // The narrowing loses nothing, since read_hex has already held this part to 8 bits.
    context.version = static_cast<std::uint8_t>(parts[0]->low);
    context.trace_id = *parts[1];
    context.parent_id = parts[2]->low;
    context.trace_flags = static_cast<std::uint8_t>(parts[3]->low);
    return context;
}

} // namespace tarn_core::trace
