/*
 * Carries events and spans from the code that emits them to one process-wide sink, which writes
 * lines to stderr until set_sink replaces it. emit and the Span methods fetch the sink anew for
 * each call, so a span may start in one sink and close in another. Each thread keeps a pointer to
 * its entered span; emit and Span::create read it to fill in the enclosing span, and SpanGuard
 * sets and restores it. Guards must therefore end in reverse order, on the thread that made them
 * and before their span closes.
 */
#include <tarn_core/trace/tracing.hpp>

#include <tarn_core/unreachable.hpp>

#include <cassert>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

namespace tarn_core::trace {

namespace detail {
std::atomic<Level> s_max_level { Level::Info };
std::atomic<bool> s_disabled { false };
} // namespace detail

// Held on the heap by its Span, so the address in t_current_span stays valid when the Span object
// is moved.
struct Span::State {
    std::uint64_t id;
    std::string target;
    std::string name;
};

namespace {

std::mutex s_sink_mutex;

std::shared_ptr<Sink>& sink_slot()
{
    // Built on first use, so code that logs during static initialisation already finds a sink.
    static std::shared_ptr<Sink> sink = std::make_shared<StderrWriter>();
    return sink;
}

// The sink is copied out under the lock and called without it, so a sink may log or swap sinks itself.
std::shared_ptr<Sink> current_sink()
{
    std::scoped_lock lock(s_sink_mutex);
    return sink_slot();
}

// Ids start at 1 because 0 means "no span" in events, in parent ids and in Span::id().
std::atomic<std::uint64_t> s_next_span_id { 1 };
thread_local Span::State const* t_current_span = nullptr;

std::vector<Field> present_fields(std::initializer_list<Field> fields)
{
    std::vector<Field> kept;
    kept.reserve(fields.size());
    for (auto const& field : fields) {
        if (field.is_present())
            kept.push_back(field);
    }
    return kept;
}

void append_quoted_if_needed(std::string& line, std::string_view value)
{
    // An empty value is quoted so that "key=" is not left bare. Backslashes are doubled only
    // inside quotes: a\b stays as it is, while a b\c becomes "a b\\c".
    bool const needs_quotes = value.empty() || value.find_first_of(" \t\n\"=") != std::string_view::npos;
    if (!needs_quotes) {
        line.append(value);
        return;
    }
    line.push_back('"');
    for (char const character : value) {
        if (character == '"' || character == '\\')
            line.push_back('\\');
        if (character == '\n') {
            line.append("\\n");
            continue;
        }
        line.push_back(character);
    }
    line.push_back('"');
}

} // namespace

std::string Field::floating_text(double value)
{
    char buffer[32];
    // Gives the shortest text that reads back as the same double, such as "0.1". That takes at
    // most 24 characters, so the buffer cannot run out.
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    }
    unreachable();
}

std::optional<std::string_view> Event::field(std::string_view name) const
{
    // The first match wins, and the returned view points into this event's fields, so it must not
    // outlive them.
    for (auto const& candidate : fields) {
        if (candidate.name() == name)
            return std::string_view(candidate.value());
    }
    return std::nullopt;
}

void StderrWriter::on_event(Event const& event)
{
    auto const now = std::chrono::system_clock::now();
    auto const seconds = std::chrono::system_clock::to_time_t(now);
    // Only the part below one second is kept, so 123 microseconds print as ".000123Z".
    auto const micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros));

    std::string line(stamp);
    line.push_back(' ');
    auto const level = level_name(event.level);
    // Right-aligns the level to five columns, so "INFO" gets one space. A name longer than five
    // characters would wrap this unsigned subtraction to a huge count.
    line.append(5 - level.size(), ' ');
    line.append(level);
    line.push_back(' ');
    if (!event.span_name.empty()) {
        line.append(event.span_name);
        line.append(": ");
    }
    line.append(event.target);
    line.push_back(':');
    if (auto message = event.field("message")) {
        line.push_back(' ');
        line.append(*message);
    }
    for (auto const& field : event.fields) {
        // The message was already written, unquoted, right after the target.
        if (field.name() == "message")
            continue;
        line.push_back(' ');
        line.append(field.name());
        line.push_back('=');
        append_quoted_if_needed(line, field.value());
    }
    line.push_back('\n');
    // One write per line keeps lines of concurrent threads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void set_max_level(Level level)
{
    detail::s_max_level.store(level, std::memory_order_relaxed);
}

Level max_level()
{
    return detail::s_max_level.load(std::memory_order_relaxed);
}

void set_disabled(bool disabled)
{
    detail::s_disabled.store(disabled, std::memory_order_relaxed);
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink)
{
    std::scoped_lock lock(s_sink_mutex);
    // The old sink is handed back instead of destroyed here, so its destructor cannot run under
    // the lock.
    return std::exchange(sink_slot(), std::move(sink));
}

void emit(Level level, std::string_view target, std::initializer_list<Field> fields)
{
    auto const sink = current_sink();
    // A null sink turns output off. The level is not checked here, so whatever reaches emit is
    // delivered.
    if (!sink)
        return;
    Event const event {
        level,
        target,
        present_fields(fields),
        t_current_span ? t_current_span->id : 0,
        t_current_span ? std::string_view(t_current_span->name) : std::string_view(),
    };
    sink->on_event(event);
}

std::optional<std::uint64_t> current_span_id()
{
    if (!t_current_span)
        return std::nullopt;
    return t_current_span->id;
}

Span Span::create(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields)
{
    Span span;
    // A disabled span has no state: its id is 0, and recording, entering and closing it do
    // nothing.
    if (!is_enabled(level))
        return span;
    span.m_state = std::make_unique<State>(
        State { s_next_span_id.fetch_add(1, std::memory_order_relaxed), std::string(target), std::string(name) });
    if (auto const sink = current_sink()) {
        // The parent is the span entered on this thread at creation, not at the time the new span
        // is entered.
        sink->on_span_start(SpanStart { span.m_state->id, t_current_span ? t_current_span->id : 0, level,
            span.m_state->target, span.m_state->name, present_fields(fields) });
    }
    return span;
}

Span::Span() = default;

Span::Span(Span&&) noexcept = default;

Span& Span::operator=(Span&& other) noexcept
{
    if (this == &other)
        return *this;
    // Takes over the old state so that its close is reported when this local ends, after the new
    // state is in place. Plain member assignment would free the old state without telling the
    // sink.
    Span closing(std::move(*this));
    m_state = std::move(other.m_state);
    return *this;
}

Span::~Span()
{
    if (!m_state)
        return;
    // Freeing the state while it is current would leave t_current_span dangling. Only the closing
    // thread's pointer can be checked here; a guard on another thread goes unnoticed.
    assert(t_current_span != m_state.get() && "a span closes while it is entered on this thread");
    if (auto const sink = current_sink())
        sink->on_span_close(m_state->id);
}

std::uint64_t Span::id() const
{
    return m_state ? m_state->id : 0;
}

void Span::record(Field const& field) const
{
    if (!m_state || !field.is_present())
        return;
    if (auto const sink = current_sink())
        sink->on_span_record(m_state->id, field);
}

SpanGuard Span::enter() const
{
    return SpanGuard(m_state.get());
}

SpanGuard::SpanGuard(Span::State const* entered)
    : m_entered(entered)
    , m_previous(t_current_span)
{
    // A disabled span leaves the pointer alone, so events inside it still belong to the enclosing
    // span. With A and then B entered, B's guard restores A and A's guard restores what was there
    // before.
    if (m_entered)
        t_current_span = m_entered;
}

SpanGuard::~SpanGuard()
{
    if (m_entered)
        t_current_span = m_previous;
}

} // namespace tarn_core::trace
