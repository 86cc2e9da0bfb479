#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_core::trace {

/// A 128-bit trace id, as its high and low 64 bits.
struct TraceId {
    std::uint64_t high { 0 };
    std::uint64_t low { 0 };

    friend bool operator==(TraceId const&, TraceId const&) = default;
};

/// The trace context of a request: the parts of a `traceparent` header and the span it was read under.
struct TraceContext {
    /// The span current where the context was made, or a random number when none was.
    std::uint64_t span_id { 0 };
    std::uint8_t version { 0 };
    TraceId trace_id;
    std::optional<std::uint64_t> parent_id;
    std::uint8_t trace_flags { 0 };
    std::vector<std::pair<std::string, std::string>> trace_state;

    /// Reads "version-traceid-parentid-flags": exactly four parts, each an unsigned hexadecimal number (optional
    /// "+", digits of either case, leading zeros allowed) that fits 8, 128, 64 and 8 bits. None when it does not.
    static std::optional<TraceContext> from_traceparent(std::string_view text);
};

} // namespace tarn_core::trace
