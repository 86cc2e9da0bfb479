/*
 * Drives the operation result box through a small form whose simulated save takes 100 ms. The
 * resource in SaveForm feeds the box, which shows a pending, success or error message, waits for
 * its delay, then hides itself and calls the outcome handler. Test, form and box share the signals
 * in SaveFormProps: the tests set run, fail and visible, and read the order of the handler calls
 * from log. A test has to advance past the save before the delay starts to count.
 */
#include "tarn_ui/feedback/result.hpp"

#include "platform/reactive/task.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::feedback {
namespace {

    using namespace std::chrono_literals;
    using platform::reactive::component;
    using platform::reactive::Node;
    using platform::reactive::Scope;
    using platform::reactive::Signal;
    using platform::reactive::Task;
    using platform::reactive::TestPage;

    // A form's side of an operation: each change of `run` starts the operation again; it takes 100 ms and fails when
    // `fail` holds true at its start. The handlers write what they receive into `log`.
    struct SaveFormProps {
        // Copies of a signal refer to the same state. That is why a test can keep its own form
        // object and still steer, and read from, the component that was given these props.
        Signal<int> run { 0 };
        Signal<bool> fail { false };
        Signal<bool> visible { false };
        Signal<std::vector<std::string>> log { {} };
        std::string title;
        std::string pending_message;
        std::uint64_t delay = 1500;
        bool operator==(SaveFormProps const&) const = default;
    };

    Node SaveForm(Scope& scope, SaveFormProps const& props)
    {
        auto resource = scope.use_resource(
            [run = props.run, fail = props.fail, loop = &scope.loop()]() -> Task<tarn_core::Result<void>> {
                // Reading run ties the resource to it, so setting run starts the operation again.
                // fail is only peeked, so changing it alone starts nothing.
                run.read();
                bool const failing = fail.peek();
                co_await platform::reactive::sleep_for(*loop, 100ms);
                if (failing)
                    co_return tarn_core::error::Error("disk full");
                co_return tarn_core::Result<void>();
            });
        // note holds its own copy of the log signal, and the four handlers each hold a copy of
        // note, so their entries end up in one list in the order of the calls.
        auto note = [log = props.log](std::string entry) {
            log.update_silently([&](std::vector<std::string>& entries) { entries.push_back(std::move(entry)); });
        };
        return component(OperationResult,
            OperationResultProps { .delay = props.delay,
                .visible = props.visible,
                .resource = resource,
                .title = props.title,
                .pending_message = props.pending_message,
                .success_message = "Saved",
                .error_message = "Not saved",
                .on_error = platform::reactive::Handler<tarn_core::error::Error>(
                    [note](tarn_core::error::Error error) { note("error: " + std::string(error.message())); }),
                .on_close = platform::reactive::Handler<bool>(
                    [note](bool value) { note(value ? "close true" : "close false"); }) }
                .set_on_pending([note] { note("pending"); })
                .set_on_success([note] { note("success"); }));
    }

    // Used for both outcomes, failure included. The pending box has z-index 99 instead, as the
    // close button test spells out.
    std::string const pinned_success = R"(style="position: fixed; top: 4rem; right: 0.75rem; z-index: 9999;")";

    TEST(OperationResult, ShowsTheOutcomeAndHandsItOnAfterTheDelay)
    {
        for (bool const fail : { false, true }) {
            SCOPED_TRACE(fail ? "failure" : "success");
            SaveFormProps form;
            form.visible.set(true);
            form.fail.set(fail);
            TestPage page(component(SaveForm, form));
            EXPECT_EQ(page.render_to_html(), ""); // pending, no pending message: nothing
            page.advance(100ms);
            // The two outcomes differ in more than colour: the error text sits in a span, the
            // success text directly in the body.
            auto const html = fail ? R"(<div class="message is-danger" )" + pinned_success
                    + R"(><div class="message-body"><span>Not saved</span></div></div>)"
                                   : R"(<div class="message is-success" )" + pinned_success
                    + R"(><div class="message-body">Saved</div></div>)";
            EXPECT_EQ(page.render_to_html(), html);
            // The delay counts from the arrival of the result at 100 ms. The box is still there
            // 1499 ms later, and the next millisecond completes the default 1500.
            page.advance(1499ms);
            EXPECT_EQ(page.render_to_html(), html);
            page.advance(1ms);
            EXPECT_EQ(page.render_to_html(), "");
            EXPECT_FALSE(form.visible.peek());
            // The error itself reaches the handler, not the error text.
            EXPECT_EQ(form.log.peek(), (std::vector<std::string> { "pending", fail ? "error: disk full" : "success" }));
        }
    }

    TEST(OperationResult, ANewRunHidesThePreviousOutcome)
    {
        SaveFormProps form;
        form.visible.set(true);
        form.pending_message = "Saving";
        TestPage page(component(SaveForm, form));
        page.advance(100ms);
        page.advance(1500ms);
        ASSERT_EQ(form.log.peek(), (std::vector<std::string> { "pending", "success" }));

        // The next submission fails; while it runs the box shows it pending, never the earlier success.
        form.fail.set(true);
        // fail is set before run because the operation samples it once, at its start.
        form.run.set(1);
        form.visible.set(true);
        page.settle();
        auto* box = page.query("div.message");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->attribute("class"), "message is-warning");
        EXPECT_EQ(page.query("div.message-body span")->text_content(), "Saving");
        // One advance covers the 100 ms of the new run and the 1500 ms of delay that begin when
        // its result is shown.
        page.advance(1500ms + 100ms);
        EXPECT_EQ(form.log.peek(), (std::vector<std::string> { "pending", "success", "pending", "error: disk full" }));
    }

    TEST(OperationResult, StartsATimerAtEveryRenderThatFindsAResult)
    {
        SaveFormProps form;
        form.visible.set(true);
        TestPage page(component(SaveForm, form));
        page.advance(100ms);
        // Showing the result again without a new run: the same result, a new timer, another call.
        page.advance(1500ms);
        // The first timer has set visible to false. Setting it to true renders the stored result
        // once more, so the log gains a second "success" but no second "pending", as the operation
        // did not run again.
        form.visible.set(true);
        page.settle();
        EXPECT_NE(page.query("div.message"), nullptr);
        page.advance(1500ms);
        EXPECT_EQ(form.log.peek(), (std::vector<std::string> { "pending", "success", "success" }));

        // A result that arrives while hidden starts nothing.
        form.run.set(2);
        page.advance(100ms);
        EXPECT_EQ(page.loop().pending_timer_count(), 0U);
        EXPECT_EQ(page.render_to_html(), "");
    }

    TEST(OperationResult, TheCloseButtonHidesAtOnceAndTheTimerStillRuns)
    {
        SaveFormProps form;
        form.visible.set(true);
        form.title = "Project";
        // For this box a delay of 0 means hiding as soon as the result is there, unlike the
        // notification, where 0 turns hiding off.
        form.delay = 0;
        form.pending_message = "Saving";
        TestPage page(component(SaveForm, form));
        EXPECT_EQ(page.render_to_html(),
            R"(<div class="message is-warning" style="position: fixed; top: 4rem; right: 0.75rem; z-index: 99;">)"
            R"(<div class="message-header"><span>Project</span><button type="button" class="delete"></button></div>)"
            R"(<div class="message-body"><span>Saving</span></div></div>)");
        page.advance(100ms); // the result arrives; a delay of 0 hides it at once
        EXPECT_EQ(page.render_to_html(), "");
        EXPECT_EQ(form.log.peek(), (std::vector<std::string> { "pending", "success" }));

        form.delay = 1500;
        // The first page still shares these signals but is not advanced or settled again, so the
        // entries checked below come from the second page. The log is emptied before that page is
        // mounted, and visible is set again because the first page cleared it.
        form.log.set({});
        form.visible.set(true);
        TestPage second(component(SaveForm, form));
        second.advance(100ms);
        second.page().click(*second.query("button.delete"));
        second.settle();
        EXPECT_EQ(second.render_to_html(), "");
        // The close handler receives false, the new visible state. The success handler has not
        // been called yet: it waits for the timer, which the click does not cancel, and runs 1500
        // ms after the result.
        EXPECT_EQ(form.log.peek(), (std::vector<std::string> { "pending", "close false" }));
        second.advance(1500ms);
        EXPECT_EQ(form.log.peek(), (std::vector<std::string> { "pending", "close false", "success" }));
    }

} // namespace
} // namespace tarn_ui::feedback
