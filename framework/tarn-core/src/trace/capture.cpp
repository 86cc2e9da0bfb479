/*
 * Records trace events and spans in memory while a CaptureSink object lives. Its constructor
 * installs a shared Recorder as the process-wide sink and raises the level to Trace; its
 * destructor puts the earlier level and sink back, so overlapping captures must end in reverse
 * order. The tracing code calls the Recorder from whatever thread emits, so one mutex guards both
 * lists, and readers receive copies.
 */
#include <tarn_core/trace/capture.hpp>

#include <mutex>

namespace tarn_core::trace {

namespace {

// The incoming fields belong to the running call, so names and values are copied into strings that
// outlive it.
std::vector<std::pair<std::string, std::string>> owned_fields(std::vector<Field> const& fields)
{
    std::vector<std::pair<std::string, std::string>> owned;
    owned.reserve(fields.size());
    for (auto const& field : fields)
        owned.emplace_back(std::string(field.name()), field.value());
    return owned;
}

// The last match wins, because on_span_record appends instead of replacing: recording status=1 and
// then status=2 yields "2".
std::optional<std::string> last_field(
    std::vector<std::pair<std::string, std::string>> const& fields, std::string_view name)
{
    std::optional<std::string> found;
    for (auto const& [field_name, value] : fields) {
        if (field_name == name)
            found = value;
    }
    return found;
}

} // namespace

class CaptureSink::Recorder final : public Sink {
public:
    void on_event(Event const& event) override
    {
        // The copy is built before the lock is taken, which keeps string allocation out of the
        // critical section.
        CapturedEvent captured { event.level, std::string(event.target), owned_fields(event.fields), event.span_id };
        std::scoped_lock lock(m_mutex);
        m_events.push_back(std::move(captured));
    }

    void on_span_start(SpanStart const& start) override
    {
        CapturedSpan captured { start.id, start.parent_id, start.level, std::string(start.target),
            std::string(start.name), owned_fields(start.fields), false };
        std::scoped_lock lock(m_mutex);
        m_spans.push_back(std::move(captured));
    }

    void on_span_record(std::uint64_t span_id, Field const& field) override
    {
        std::scoped_lock lock(m_mutex);
        // A span that began before this capture or was dropped by clear() is not in the list, so
        // its record is ignored.
        if (auto* span = find_span(span_id))
            span->fields.emplace_back(std::string(field.name()), field.value());
    }

    void on_span_close(std::uint64_t span_id) override
    {
        std::scoped_lock lock(m_mutex);
        if (auto* span = find_span(span_id))
            span->closed = true;
    }

    std::vector<CapturedEvent> events() const
    {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }

    std::vector<CapturedSpan> spans() const
    {
        std::scoped_lock lock(m_mutex);
        return m_spans;
    }

    void clear()
    {
        std::scoped_lock lock(m_mutex);
        m_events.clear();
        m_spans.clear();
    }

private:
    // The caller must hold m_mutex for as long as it uses the pointer, since a push_back or clear
    // on m_spans would invalidate it.
    CapturedSpan* find_span(std::uint64_t span_id)
    {
        for (auto& span : m_spans) {
            if (span.id == span_id)
                return &span;
        }
        return nullptr;
    }

    mutable std::mutex m_mutex;
    std::vector<CapturedEvent> m_events;
    std::vector<CapturedSpan> m_spans;
};

std::optional<std::string> CapturedEvent::field(std::string_view name) const
{
    return last_field(fields, name);
}

std::optional<std::string> CapturedSpan::field(std::string_view name) const
{
    return last_field(fields, name);
}

CaptureSink::CaptureSink()
    : m_recorder(std::make_shared<Recorder>())
    , m_previous_level(max_level())
{
    // The sink is swapped before the level is raised, so the extra trace output goes to the
    // recorder and not to the previous sink. The destructor undoes the two in reverse for the same
    // reason.
    m_previous_sink = set_sink(m_recorder);
    set_max_level(Level::Trace);
}

CaptureSink::~CaptureSink()
{
    set_max_level(m_previous_level);
    set_sink(std::move(m_previous_sink));
}

std::vector<CapturedEvent> CaptureSink::events() const
{
    return m_recorder->events();
}

std::vector<CapturedEvent> CaptureSink::events_of(std::string_view target) const
{
    // This is already a private copy, so matching events can be moved out of it without touching
    // the recorder.
    auto all = m_recorder->events();
    std::vector<CapturedEvent> matching;
    for (auto& event : all) {
        if (event.target == target)
            matching.push_back(std::move(event));
    }
    return matching;
}

std::vector<CapturedSpan> CaptureSink::spans() const
{
    return m_recorder->spans();
}

void CaptureSink::clear()
{
    m_recorder->clear();
}

} // namespace tarn_core::trace
