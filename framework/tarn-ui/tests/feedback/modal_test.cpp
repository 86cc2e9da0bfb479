/*
 * Mounts the modal card in a test page and compares its attributes, markup and reaction to clicks.
 * One visibility signal is shared by test and card: the test sets it to open the card, and the
 * close button sets it back. A change shows in the markup once the page has settled. The last test
 * needs no page and compares props directly.
 */
#include "tarn_ui/feedback/modal.hpp"

#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn_ui::feedback {
namespace {

    using platform::reactive::component;
    using platform::reactive::Event;
    using platform::reactive::Node;
    using platform::reactive::Signal;
    using platform::reactive::TestPage;

    TEST(ModalCard, TakesItsWidthFromTheSize)
    {
        struct Case {
            std::string size;
            std::string_view width;
        };
        // The empty text and the lower-case names stand for fixed widths; other text goes into the
        // style as it is. So "small" gives 25rem, while "Large" and " small" come out unchanged,
        // capital and blank included.
        Case const cases[] = { { "", "40rem" }, { "default", "40rem" }, { "small", "25rem" }, { "medium", "50rem" },
            { "large", "75rem" }, { "27rem", "27rem" }, { "Large", "Large" }, { " small", " small" } };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.size);
            TestPage page(
                component(ModalCard, ModalCardProps { .visible = Signal<bool>(false), .size = c.size, .title = "T" }));
            auto* modal = page.query("div.modal");
            ASSERT_NE(modal, nullptr);
            EXPECT_EQ(modal->attribute("style"), "--bulma-modal-content-width:" + std::string(c.width));
        }
    }

    TEST(ModalCard, OpensWithItsStateAndClosesBeforeCallingTheHandler)
    {
        Signal<bool> visible(false);
        std::vector<bool> seen_by_handler;
        TestPage page(component(ModalCard,
            ModalCardProps { .visible = visible,
                .title = "Settings",
                .on_close = tarn_ui::EventHandler([&](Event&) { seen_by_handler.push_back(visible.peek()); }),
                .children = Node::text("Body") }));
        // The closed card is still rendered in full, title and body included. What tells the
        // states apart is the class, "modal " with its trailing blank against "modal is-active".
        EXPECT_EQ(page.render_to_html(),
            R"(<div class="modal " style="--bulma-modal-content-width:40rem"><div class="modal-background"></div>)"
            R"(<div class="modal-card"><header class="modal-card-head"><div class="modal-card-title ">Settings</div>)"
            R"(<button type="button" class="delete"></button></header><section class="modal-card-body">Body</section>)"
            R"(</div></div>)");

        visible.set(true);
        page.settle();
        EXPECT_EQ(page.query("div.modal")->attribute("class"), "modal is-active");

        // The handler records the signal's value at the time of its call, so a single false shows
        // both that it ran once and that visible was cleared before it ran.
        page.page().click(*page.query("button.delete"));
        page.settle();
        EXPECT_FALSE(visible.peek());
        EXPECT_EQ(seen_by_handler, std::vector<bool> { false });
        EXPECT_EQ(page.query("div.modal")->attribute("class"), "modal ");

        // A click on the background does nothing.
        visible.set(true);
        page.settle();
        page.page().click(*page.query("div.modal-background"));
        page.settle();
        EXPECT_TRUE(visible.peek());
    }

    TEST(ModalCardProps, CompareTheOpenStateByIdentity)
    {
        Signal<bool> const visible(false);
        auto const body = Node::text("b");
        EXPECT_EQ(ModalCardProps::build(visible, "T", body), ModalCardProps::build(visible, "T", body));
        // The second signal also holds false, yet the props differ: the signal itself is compared,
        // not its value.
        EXPECT_NE(ModalCardProps::build(visible, "T", body), ModalCardProps::build(Signal<bool>(false), "T", body));
        EXPECT_NE(ModalCardProps::build(visible, "T", body),
            (ModalCardProps { .visible = visible, .size = "medium", .title = "T", .children = body }));
        EXPECT_NE(ModalCardProps::build(visible, "T", body),
            (ModalCardProps {
                .title_class = tarn_ui::Class::from_text("x"), .visible = visible, .title = "T", .children = body }));
    }

} // namespace
} // namespace tarn_ui::feedback
