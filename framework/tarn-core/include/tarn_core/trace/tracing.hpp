#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarn_core::trace {

/// Severity of an event or span, from the most verbose to the most severe.
enum class Level : std::uint8_t {
    Trace,
    Debug,
    Info,
    Warn,
    Error,
};

/// The upper-case name of a level ("TRACE" ... "ERROR").
std::string_view level_name(Level level);

/// One named field of an event or span. Its value is kept as text; an absent optional value makes an absent field,
/// which is left out of the event.
class Field {
public:
    Field(std::string_view name, std::string value)
        : m_name(name)
        , m_value(std::move(value))
    {
    }
    Field(std::string_view name, std::string_view value)
        : m_name(name)
        , m_value(value)
    {
    }
    Field(std::string_view name, char const* value)
        : m_name(name)
        , m_value(value)
    {
    }
    Field(std::string_view name, bool value)
        : m_name(name)
        , m_value(value ? "true" : "false")
    {
    }
    template<typename Number>
        requires(std::is_arithmetic_v<Number> && !std::is_same_v<Number, bool> && !std::is_same_v<Number, char>)
    Field(std::string_view name, Number value)
        : m_name(name)
        , m_value(number_text(value))
    {
    }
    template<typename Value>
    Field(std::string_view name, std::optional<Value> const& value)
        : m_name(name)
        , m_present(value.has_value())
    {
        if (value)
            m_value = Field(name, *value).m_value;
    }

    [[nodiscard]] std::string_view name() const { return m_name; }
    [[nodiscard]] std::string const& value() const { return m_value; }
    [[nodiscard]] bool is_present() const { return m_present; }

private:
    static std::string integer_text(long long value) { return std::to_string(value); }
    static std::string integer_text(unsigned long long value) { return std::to_string(value); }
    static std::string floating_text(double value);
    template<typename Number>
    static std::string number_text(Number value)
    {
        if constexpr (std::is_floating_point_v<Number>)
            return floating_text(static_cast<double>(value));
        else if constexpr (std::is_signed_v<Number>)
            return integer_text(static_cast<long long>(value));
        else
            return integer_text(static_cast<unsigned long long>(value));
    }

    std::string_view m_name;
    std::string m_value;
    bool m_present { true };
};

/// An event as sinks see it: fields in the order they were given, absent ones left out.
struct Event {
    Level level;
    std::string_view target;
    std::vector<Field> fields;
    /// The span current on the emitting thread; 0 when none.
    std::uint64_t span_id;
    /// The name of that span; empty when none.
    std::string_view span_name;

    /// The value of the named field, when the event has it.
    [[nodiscard]] std::optional<std::string_view> field(std::string_view name) const;
};

/// What a sink learns of a new span.
struct SpanStart {
    std::uint64_t id;
    /// The span that was current on the creating thread; 0 when none.
    std::uint64_t parent_id;
    Level level;
    std::string_view target;
    std::string_view name;
    std::vector<Field> fields;
};

/// Receives events and span notices, from any thread at once.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void on_event(Event const& event) = 0;
    virtual void on_span_start(SpanStart const&) { }
    virtual void on_span_record(std::uint64_t /*span_id*/, Field const&) { }
    virtual void on_span_close(std::uint64_t /*span_id*/) { }
};

/// Writes one line per event to standard error: UTC time, level, span, target, message, then the other fields.
class StderrWriter final : public Sink {
public:
    void on_event(Event const& event) override;
};

namespace detail {
extern std::atomic<Level> s_max_level;
extern std::atomic<bool> s_disabled;
} // namespace detail

/// Whether events of `level` are built at all; one relaxed atomic load.
inline bool is_enabled(Level level)
{
    return !detail::s_disabled.load(std::memory_order_relaxed)
        && level >= detail::s_max_level.load(std::memory_order_relaxed);
}

/// Sets the least severe level that is built (INFO at start).
void set_max_level(Level level);
[[nodiscard]] Level max_level();

/// Turns all events and spans off, or back on.
void set_disabled(bool disabled);

/// Replaces the process-wide sink (a `StderrWriter` at start; null drops everything); returns the previous one.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

/// Sends an event to the sink; callers check `is_enabled` first (the `TARN_EVENT` macros do).
void emit(Level level, std::string_view target, std::initializer_list<Field> fields);

/// The identifier of the span current on this thread, when there is one.
[[nodiscard]] std::optional<std::uint64_t> current_span_id();

class SpanGuard;

/// A span: a named stretch of work with fields (some recorded later) and a non-zero id. A span whose level is off
/// is disabled: it has the id 0 and its operations do nothing. Closing (destroying) the span tells the sink.
class Span {
public:
    /// A disabled span.
    Span();
    Span(Span&&) noexcept;
    Span& operator=(Span&&) noexcept;
    Span(Span const&) = delete;
    Span& operator=(Span const&) = delete;
    ~Span();

    /// A new span under the span current on this thread, or a disabled span when `level` is off.
    static Span create(Level level, std::string_view target, std::string_view name,
        std::initializer_list<Field> fields = {});

    /// The non-zero id of an enabled span; 0 for a disabled one.
    [[nodiscard]] std::uint64_t id() const;

    /// Records a field on the span after its creation.
    void record(Field const& field) const;

    /// Makes the span current on this thread until the guard is dropped. The span must outlive the guard.
    [[nodiscard]] SpanGuard enter() const;

    /// Opaque to callers; kept on the heap so that moving a span leaves an entered span in place.
    struct State;

private:
    std::unique_ptr<State> m_state;
};

/// Keeps a span current on this thread; dropping it restores the span that was current before.
class SpanGuard {
public:
    SpanGuard(SpanGuard const&) = delete;
    SpanGuard& operator=(SpanGuard const&) = delete;
    ~SpanGuard();

private:
    friend class Span;
    explicit SpanGuard(Span::State const* entered);
    Span::State const* m_entered;
    Span::State const* m_previous;
};

} // namespace tarn_core::trace

// Emits an event when its level is on; the fields are built only then. Fields are `{ "name", value }` pairs.
#define TARN_EVENT(level, target, ...)                                                      \
    do {                                                                                    \
        auto const tarn_event_level_ = (level);                                             \
        if (::tarn_core::trace::is_enabled(tarn_event_level_))                              \
            ::tarn_core::trace::emit(tarn_event_level_, (target), { __VA_ARGS__ });         \
    } while (false)

#define TARN_TRACE_EVENT(target, ...) TARN_EVENT(::tarn_core::trace::Level::Trace, target, __VA_ARGS__)
#define TARN_DEBUG(target, ...) TARN_EVENT(::tarn_core::trace::Level::Debug, target, __VA_ARGS__)
#define TARN_INFO(target, ...) TARN_EVENT(::tarn_core::trace::Level::Info, target, __VA_ARGS__)
#define TARN_WARN(target, ...) TARN_EVENT(::tarn_core::trace::Level::Warn, target, __VA_ARGS__)
#define TARN_ERROR(target, ...) TARN_EVENT(::tarn_core::trace::Level::Error, target, __VA_ARGS__)

// A span whose fields are built only when its level is on.
#define TARN_SPAN(level, target, name, ...)                                                                  \
    (::tarn_core::trace::is_enabled(level)                                                                   \
            ? ::tarn_core::trace::Span::create((level), (target), (name) __VA_OPT__(, { __VA_ARGS__ }))      \
            : ::tarn_core::trace::Span())
