/*
 * Checks the tracing macros, spans and the stderr writer, mostly by reading back what a
 * CaptureSink collected while it lived. Level, disabled switch and current span are state outside
 * the objects under test, so the tests rely on scopes: a guard makes its span current until its
 * block ends, and a sink puts back the level it found. The writer is tested apart, by calling it
 * directly with stderr redirected to a temporary file.
 */
#include <tarn_core/trace/tracing.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using tarn_core::trace::CaptureSink;
using tarn_core::trace::Level;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Lets a test see whether a macro evaluated its field expressions. It is shared by the process, so
// a test sets it to 0 before counting.
int s_field_builds = 0;

std::string counted_value()
{
    ++s_field_builds;
    return "built";
}

} // namespace

TEST(Tracing, KeepsFieldOrderAndLeavesAbsentFieldsOut)
{
    CaptureSink capture;
    std::optional<std::string> const absent;
    std::optional<int> const present = 7;
    TARN_WARN("tarn_core::plugin", { "message", "plugin `session` loaded" }, { "plugin", absent },
        { "count", present }, { "ok", true }, { "ratio", 0.5 });
    auto const events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, Level::Warn);
    EXPECT_EQ(events[0].target, "tarn_core::plugin");
    // Values arrive as text whatever their type. The empty optional removes the whole `plugin`
    // field, not just its value.
    EXPECT_EQ(events[0].fields,
        (Fields { { "message", "plugin `session` loaded" }, { "count", "7" }, { "ok", "true" }, { "ratio", "0.5" } }));
    // No span is entered here, and 0 stands for none.
    EXPECT_EQ(events[0].span_id, 0u);
}

TEST(Tracing, BuildsNothingBelowTheMaximumLevel)
{
    CaptureSink capture;
    // Must follow the sink, whose construction sets the level to Trace and would undo this.
    tarn_core::trace::set_max_level(Level::Warn);
    s_field_builds = 0;
    // `counted_value()` stays uncalled only because this is a macro; a function would have its
    // arguments evaluated before it could look at the level.
    TARN_INFO("tarn_core::state", { "message", counted_value() });
    TARN_DEBUG("tarn_core::state", { "message", counted_value() });
    auto span = TARN_SPAN(Level::Info, "tarn_core::http", "HTTP request", { "url", counted_value() });
    EXPECT_EQ(s_field_builds, 0);
    // A span that is filtered out has the id 0 and leaves no record in the sink.
    EXPECT_EQ(span.id(), 0u);
    TARN_ERROR("tarn_core::state", { "message", counted_value() });
    EXPECT_EQ(s_field_builds, 1);
    EXPECT_EQ(capture.events().size(), 1u);
    EXPECT_TRUE(capture.spans().empty());

    // The switch drops even an Error, which the level lets through. It is turned back at once so
    // that it does not carry over into later tests.
    tarn_core::trace::set_disabled(true);
    TARN_ERROR("tarn_core::state", { "message", "dropped" });
    tarn_core::trace::set_disabled(false);
    EXPECT_EQ(capture.events().size(), 1u);
}

TEST(Tracing, SpansNestPerThreadAndRecordFieldsLater)
{
    CaptureSink capture;
    EXPECT_FALSE(tarn_core::trace::current_span_id().has_value());
    auto outer = TARN_SPAN(Level::Info, "tarn_core::http", "HTTP request", { "method", "GET" });
    ASSERT_NE(outer.id(), 0u);
    {
        auto outer_guard = outer.enter();
        EXPECT_EQ(tarn_core::trace::current_span_id(), outer.id());
        auto inner = tarn_core::trace::Span::create(Level::Debug, "tarn_core::http", "retry");
        ASSERT_NE(inner.id(), outer.id());
        {
            auto inner_guard = inner.enter();
            EXPECT_EQ(tarn_core::trace::current_span_id(), inner.id());
            TARN_INFO("tarn_core::http", { "message", "inside" });
            // Another thread has its own current span.
            std::optional<std::uint64_t> seen_elsewhere = 1;
            // The variable starts at 1, so the check holds only if the thread really stored an
            // empty optional. The join comes before the read and rules out a data race.
            std::thread([&] { seen_elsewhere = tarn_core::trace::current_span_id(); }).join();
            EXPECT_FALSE(seen_elsewhere.has_value());
        }
        EXPECT_EQ(tarn_core::trace::current_span_id(), outer.id());
        outer.record({ "status", 200 });
    }
    EXPECT_FALSE(tarn_core::trace::current_span_id().has_value());

    auto const events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    auto const spans = capture.spans();
    ASSERT_EQ(spans.size(), 2u);
    // Spans are listed in the order they were created. `outer` has been left but its object still
    // lives, so it is not closed; `inner` was destroyed at the end of its block.
    EXPECT_EQ(spans[0].name, "HTTP request");
    EXPECT_EQ(spans[0].parent_id, 0u);
    EXPECT_EQ(spans[0].fields, (Fields { { "method", "GET" }, { "status", "200" } }));
    EXPECT_FALSE(spans[0].closed);
    EXPECT_EQ(spans[1].parent_id, outer.id());
    EXPECT_TRUE(spans[1].closed);
    // The event belongs to the innermost span entered when it was logged.
    EXPECT_EQ(events[0].span_id, spans[1].id);
}

TEST(Tracing, MovingAnEnteredSpanKeepsItCurrent)
{
    CaptureSink capture;
    auto span = tarn_core::trace::Span::create(Level::Info, "tarn_core::job", "tick");
    auto const id = span.id();
    // Declared outside the block so that the span outlives the guard.
    std::optional<tarn_core::trace::Span> moved;
    {
        auto guard = span.enter();
        // The guard was taken from the object now moved from, yet both it and the new owner must
        // go on referring to the same id.
        moved.emplace(std::move(span));
        EXPECT_EQ(tarn_core::trace::current_span_id(), id);
        EXPECT_EQ(moved->id(), id);
    }
    EXPECT_FALSE(tarn_core::trace::current_span_id().has_value());
}

TEST(Tracing, CaptureRestoresTheLevelItFound)
{
    auto const before = tarn_core::trace::max_level();
    {
        CaptureSink capture;
        EXPECT_EQ(tarn_core::trace::max_level(), Level::Trace);
    }
    EXPECT_EQ(tarn_core::trace::max_level(), before);
}

TEST(Tracing, StderrWriterWritesOneLinePerEvent)
{
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    // Sends text buffered so far to the real stderr; otherwise it could end up in the captured
    // file.
    std::fflush(stderr);
    int const saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(captured), STDERR_FILENO);
    tarn_core::trace::StderrWriter writer;
    writer.on_event({ Level::Warn, "tarn_core::plugin",
        { { "message", "plugin loaded" }, { "name", "session" }, { "path", "a \"b\"" }, { "empty", "" } }, 7,
        "boot" });
    writer.on_event({ Level::Error, "tarn_core::error", { { "message", "fail" } }, 0, "" });
    // Flushed before the descriptor is put back, so that buffered output still reaches the file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    // The duplicated descriptor shares its file offset with `captured`, so the writes have left it
    // at the end.
    std::rewind(captured);
    std::string text;
    char buffer[512];
    while (auto const read = std::fread(buffer, 1, sizeof buffer, captured))
        text.append(buffer, read);
    std::fclose(captured);

    auto const first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    auto const first = text.substr(0, first_end);
    auto const second = text.substr(first_end + 1);
    // "<UTC time>  WARN boot: tarn_core::plugin: plugin loaded name=session ..."
    ASSERT_GE(first.size(), 28u);
    // The time varies, so only its fixed marks are checked. It fills indices 0 to 26, and the rest
    // of the line starts at 27.
    EXPECT_EQ(first[10], 'T');
    EXPECT_EQ(first[26], 'Z');
    // The level is padded to five characters, hence two spaces before WARN and one before ERROR.
    // Values that are empty or contain spaces and quotes are quoted and escaped, while `session`
    // stays bare. The span id 7 is not printed.
    EXPECT_EQ(first.substr(27),
        R"(  WARN boot: tarn_core::plugin: plugin loaded name=session path="a \"b\"" empty="")");
    EXPECT_EQ(second.substr(27), " ERROR tarn_core::error: fail\n");
}
