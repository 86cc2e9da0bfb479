#pragma once

#include <tarn_core/trace/tracing.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_core::trace {

/// A recorded event, owning its texts.
struct CapturedEvent {
    Level level;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::uint64_t span_id;

    /// The value of the named field, when the event has it.
    [[nodiscard]] std::optional<std::string> field(std::string_view name) const;
};

/// A recorded span: its fields at creation followed by the ones recorded later.
struct CapturedSpan {
    std::uint64_t id;
    std::uint64_t parent_id;
    Level level;
    std::string target;
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;
    bool closed;

    /// The value last given to the named field, when the span has it.
    [[nodiscard]] std::optional<std::string> field(std::string_view name) const;
};

/// For tests: while it lives, every event and span of the process (all levels on) is recorded here instead of
/// written out; on destruction the previous sink and level come back. One capture at a time.
class CaptureSink {
public:
    CaptureSink();
    CaptureSink(CaptureSink const&) = delete;
    CaptureSink& operator=(CaptureSink const&) = delete;
    ~CaptureSink();

    [[nodiscard]] std::vector<CapturedEvent> events() const;
    /// The events whose target is `target`.
    [[nodiscard]] std::vector<CapturedEvent> events_of(std::string_view target) const;
    [[nodiscard]] std::vector<CapturedSpan> spans() const;
    void clear();

private:
    class Recorder;
    std::shared_ptr<Recorder> m_recorder;
    std::shared_ptr<Sink> m_previous_sink;
    Level m_previous_level;
};

} // namespace tarn_core::trace
