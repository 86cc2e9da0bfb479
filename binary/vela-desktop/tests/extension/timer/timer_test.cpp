/*
 * Checks a timer that adds up how long the window had focus within one session. The caller passes
 * the time into each event, so the tests use made-up instants and never wait. Losing focus or
 * closing banks the stretch since `start` and pauses the timer; regaining focus moves `start` and
 * resumes it.
 */
#include <vela_engine/extension/timer/timer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vela_engine::extension::timer::Instant;
using vela_engine::extension::timer::Timer;

enum class Event { FocusGained, FocusLost, CloseRequested };

// `at` counts from the test's origin, not from the step before.
struct Step {
    std::chrono::seconds at;
    Event event;
};

TEST(Timer, BanksOnlyFocusedStretches)
{
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::chrono::seconds duration;
        bool paused;
        std::chrono::seconds start;
    };
    // For "close while focused", 30 s are banked at the first loss, the 20 s without focus are
    // skipped, and closing adds 80 - 50 = 30 s, which makes 60 s. An event that finds the timer
    // already paused banks nothing, so a repeated loss at 20 s leaves 10 s.
    std::vector<Case> const cases {
        { "no event", {}, 0s, false, 0s },
        { "focus lost after 90 s", { { 90s, Event::FocusLost } }, 90s, true, 0s },
        { "lost and regained", { { 30s, Event::FocusLost }, { 50s, Event::FocusGained } }, 30s, false, 50s },
        { "close while focused",
            { { 30s, Event::FocusLost }, { 50s, Event::FocusGained }, { 80s, Event::CloseRequested } }, 60s, true,
            50s },
        { "close while unfocused adds nothing", { { 40s, Event::FocusLost }, { 100s, Event::CloseRequested } }, 40s,
            true, 0s },
        { "a second loss adds nothing", { { 10s, Event::FocusLost }, { 20s, Event::FocusLost } }, 10s, true, 0s },
    };
    // Not zero, so a timer that ignored `start` and measured from zero would give wrong durations.
    Instant const origin { 1000s };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // Sets `start` alone; the timer begins running, with nothing banked and an id of its own.
        Timer timer { .start = origin };
        auto const id = timer.session_id;
        for (auto const& step : test.steps) {
            switch (step.event) {
            case Event::FocusGained:
                timer.focus_gained(origin + step.at);
                break;
            case Event::FocusLost:
                timer.focus_lost(origin + step.at);
                break;
            case Event::CloseRequested:
                timer.close_requested(origin + step.at);
                break;
            }
        }
        EXPECT_EQ(timer.duration, test.duration);
        EXPECT_EQ(timer.paused, test.paused);
        // `start` moves when focus returns, not when it is lost or the window closes.
        EXPECT_EQ(timer.start, origin + test.start);
        EXPECT_EQ(timer.session_id, id) << "the session id never changes";
        auto const reading = timer.reading();
        EXPECT_EQ(reading.session_id, id);
        EXPECT_EQ(reading.usage_duration, test.duration);
        EXPECT_EQ(reading.paused, test.paused);
    }
}

TEST(Timer, CarriesNanosecondsIntoSeconds)
{
    Instant const origin { 5s };
    Timer timer { .start = origin };
    timer.focus_lost(origin + 700ms);
    timer.focus_gained(origin + 1s);
    timer.focus_lost(origin + 1s + 600ms);
    // 700 ms and 600 ms add up to 1300 ms, and the 300 ms between them are left out. Rounding each
    // stretch down to seconds first would give 0 instead of 1 s.
    EXPECT_EQ(timer.duration, 1300ms);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(timer.duration), 1s);
}

// The id comes from default construction, so two timers made in a row must already differ.
TEST(Timer, EachTimerIsANewSession)
{
    Timer const first;
    Timer const second;
    EXPECT_NE(first.session_id, second.session_id);
    EXPECT_FALSE(first.paused);
    EXPECT_EQ(first.duration, std::chrono::nanoseconds(0));
}

} // namespace
