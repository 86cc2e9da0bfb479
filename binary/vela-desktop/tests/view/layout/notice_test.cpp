/*
 * Raises four failures of two kinds against one mounted notice board, and after each compares the
 * board's count of raised notices and its latest text with the expected ones. The log is counted
 * once at the end.
 */
#include "vela_engine/view/layout/notice.hpp"

#include "view/layout/layout_view_fixture.hpp"

#include <vela_engine/view/prelude.hpp>

#include <string>

namespace vela_engine::view::layout {
namespace {

    using vela_engine::testing::LayoutViewTest;
    using vela_engine::view::layout::current_notices;
    using vela_engine::view::layout::NoticeBoard;
    using vela_engine::view::layout::show_failure_once;

    // A failure of a timer's work (the session record, the backups) comes back every round: the user is told once for
    // each kind, the log keeps every round.
    class NoticeBoardTest : public LayoutViewTest { };

    TEST_F(NoticeBoardTest, ARepeatingFailureIsShownOnceForEachKindAndLoggedEveryTime)
    {
        mount(component(NoticeBoard));
        struct Case {
            std::string_view kind;
            std::string text;
            std::uint64_t raised;
            std::string shown;
        };
        // The rows build on each other, because the board is mounted once before the loop. The
        // count goes 1, 1, 2, 2. Row two brings a new text under a known kind and the first text
        // stays, so the kind decides and not the text; row four repeats a kind that is no longer
        // the latest and leaves the backup notice in place.
        Case const cases[] = {
            { "session", "fail to record session data: disk I/O error", 1,
                "fail to record session data: disk I/O error" },
            { "session", "fail to record session data: database or disk is full", 1,
                "fail to record session data: disk I/O error" },
            { "backup", "fail to backup unsaved notebooks: File too large", 2,
                "fail to backup unsaved notebooks: File too large" },
            { "session", "fail to record session data: disk I/O error", 2,
                "fail to backup unsaved notebooks: File too large" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            show_failure_once("vela_engine::view::layout::test", c.kind, c.text);
            page().settle();
            auto const shown = current_notices();
            ASSERT_TRUE(shown && shown->latest);
            EXPECT_EQ(shown->raised, c.raised);
            EXPECT_EQ(shown->latest->text, c.shown);
            EXPECT_EQ(shown->latest->color, "danger");
        }
        // Four calls gave two notices but four log entries.
        EXPECT_EQ(errors_of("vela_engine::view::layout::test").size(), 4U);
    }

} // namespace
} // namespace vela_engine::view::layout
