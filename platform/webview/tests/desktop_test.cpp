/*
 * Drives a desktop through fake services and a page whose clock the tests move by hand, so
 * dialogs, closing and window events run without a real window. A harness puts the component under
 * test below a provider, and the component reaches the desktop through that context. Input comes
 * as a click, a window event, a close request or an answer given to the fakes; results are read
 * from a log, the rendered text and the fakes' fields. What follows an answer runs when the page
 * settles, so a test does that before checking it.
 */
#include "platform/webview/desktop.hpp"

#include "platform/reactive/test_page.hpp"
#include "platform/webview/desktop_host.hpp"
#include "platform/webview/fake_desktop_services.hpp"

#include <gtest/gtest.h>
#include <test_support/later_loop.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace platform::webview {
namespace {

    using namespace std::chrono_literals;
    namespace reactive = platform::reactive;
    using reactive::Element;
    using reactive::Event;
    using reactive::EventType;
    using reactive::Node;
    using reactive::Scope;
    using reactive::Signal;
    using reactive::Task;

    using Log = Signal<std::vector<std::string>>;

    // Changes the list through a const reference, since a copied signal refers to the same value:
    // a test sees what a component wrote through its own copy. The log is read only with peek, so
    // no component here renders from it.
    void append(Log const& log, std::string entry)
    {
        log.update_silently([&](auto& list) { list.push_back(std::move(entry)); });
    }

    struct ProviderProps {
        Node child;
        // Not owned: the harness keeps the desktop alive longer than the page that uses it.
        Desktop* desktop = nullptr;
    };

    Node Provider(Scope& scope, ProviderProps const& props)
    {
        scope.provide_context(DesktopContext { props.desktop });
        return props.child;
    }

    // Fake services and a desktop, with a page that shows `root` below the desktop's provider.
    struct Harness {
        explicit Harness(Node root, std::chrono::milliseconds bound = 1000ms)
            : desktop(loop, services, WindowStatus { .title = "Launcher" }, bound)
            , page(reactive::component(Provider, ProviderProps { std::move(root), &desktop }))
        {
            // The desktop is built before the page but has to work on the page's loop, so it is
            // given `loop` first, which is pointed at the real one here, before a test can use the
            // desktop.
            loop.set_target(page.loop());
        }

        // Declaration order matters: the desktop is built from the loop and the services, and the
        // page takes the desktop's address. Destruction runs backwards, so the page and its
        // components go while the desktop they refer to still exists.
        test_support::LaterLoop loop;
        FakeDesktopServices services;
        Desktop desktop;
        reactive::TestPage page;
    };

    // Asks a question when its button is clicked; the handler has returned long before the answer comes.
    struct AskProps {
        Log log;
        Signal<bool> shown;
    };

    Node Asker(Scope& scope, AskProps const& props)
    {
        auto& desktop = use_desktop(scope);
        auto log = props.log;
        return Element("button")
            .on(EventType::Click,
                [&scope, &desktop, log](Event&) {
                    append(log, "click");
                    // Spawning lets the handler return and log "click handled" while the question
                    // is still open. The task belongs to the component's scope, so removing the
                    // component also drops whatever would follow the pending await.
                    scope.spawn([&desktop, log]() -> Task<void> {
                        // Named requests: g++ 12 mishandles aggregate temporaries inside a co_await expression.
                        MessageRequest question { MessageKind::Question, "Launcher", "Discard?" };
                        auto answer = co_await desktop.show_message(std::move(question));
                        append(log, answer == MessageAnswer::Yes ? "yes" : "other");
                        FileDialogRequest save { FileDialogKind::Save, "Save", {}, "a.vnb", {} };
                        auto paths = co_await desktop.choose_files(std::move(save));
                        // An empty list stands for a cancelled dialog, so front() is reached only
                        // when there is a path.
                        append(log, paths.empty() ? "cancelled" : "save to " + paths.front().string());
                        auto text = co_await desktop.read_clipboard_text();
                        append(log, "clipboard " + text.value_or("(none)"));
                    });
                    append(log, "click handled");
                })
            .child(Node::text("ask"))
            .build();
    }

    // Reading `shown` ties this component to the signal: setting it to false swaps the button for
    // the text and takes the asker's scope away.
    Node AskHost(Scope&, AskProps const& props)
    {
        return props.shown.read() ? reactive::component(Asker, props) : Node::text("gone");
    }

    TEST(DesktopDialogs, ATaskAwaitsEachAnswerAndResumesOutsideTheEventDispatch)
    {
        Log log({});
        Signal<bool> shown(true);
        Harness harness(reactive::component(AskHost, AskProps { log, shown }));
        auto& services = harness.services;
        services.clipboard_text = "copied";

        harness.page.page().click(*harness.page.query("button"));
        harness.page.settle();
        EXPECT_EQ(log.peek(), (std::vector<std::string> { "click", "click handled" }));
        // Fatal on failure, because front() below needs an element.
        ASSERT_EQ(services.open_messages().size(), 1U);
        EXPECT_EQ(services.open_messages().front().text, "Discard?");

        ASSERT_TRUE(services.answer_message(MessageAnswer::Yes));
        EXPECT_EQ(log.peek().size(), 2U); // the answer is posted, not handed over inside the dialog's callback
        harness.page.settle();
        ASSERT_EQ(services.open_file_dialogs().size(), 1U);
        EXPECT_EQ(services.open_file_dialogs().front().kind, FileDialogKind::Save);
        EXPECT_EQ(services.open_file_dialogs().front().suggested_name, "a.vnb");

        ASSERT_TRUE(services.answer_files({ "/tmp/a.vnb" }));
        harness.page.settle();
        EXPECT_EQ(log.peek(),
            (std::vector<std::string> { "click", "click handled", "yes", "save to /tmp/a.vnb", "clipboard copied" }));
    }

    TEST(DesktopDialogs, AnAnswerForARemovedComponentIsDropped)
    {
        Log log({});
        Signal<bool> shown(true);
        Harness harness(reactive::component(AskHost, AskProps { log, shown }));
        harness.page.page().click(*harness.page.query("button"));
        harness.page.settle();
        // Removes the asker while its question is still open. The fake accepts the answer below
        // all the same, so the log shows whether the waiting task went on to add "yes".
        shown.set(false);
        harness.page.settle();
        ASSERT_TRUE(harness.services.answer_message(MessageAnswer::Yes));
        harness.page.settle();
        EXPECT_EQ(log.peek(), (std::vector<std::string> { "click", "click handled" }));
        EXPECT_EQ(harness.page.render_to_html(), "gone");
    }

    // Holds the window's close while it writes a last record that takes `duration`.
    struct GuardProps {
        Log log;
        std::chrono::milliseconds duration;
    };

    Node Guarded(Scope& scope, GuardProps const& props)
    {
        auto log = props.log;
        auto duration = props.duration;
        // The sleep runs on the page's loop, so advancing the page decides when the guard ends.
        // "saving" without "saved" tells a guard overtaken by the bound from one that finished.
        use_close_guard(scope, [&scope, log, duration]() -> Task<void> {
            append(log, "saving");
            co_await reactive::sleep_for(scope.loop(), duration);
            append(log, "saved");
        });
        use_menu_command(scope, [log](std::string const& id) { append(log, "menu " + id); });
        // Reading the status makes the component render again when it changes, so tests can follow
        // focus, theme and closing in the page's text.
        auto status = use_desktop(scope).status().read();
        return Node::text(std::string(status.focused ? "focused" : "blurred") + (status.dark ? " dark" : " light")
            + (status.closing ? " closing" : ""));
    }

    TEST(DesktopClose, GuardsHoldTheCloseUntilTheyFinishOrTheBoundPasses)
    {
        struct Case {
            std::string_view name;
            std::chrono::milliseconds guard_duration;
            std::chrono::milliseconds closed_after;
            std::vector<std::string> log;
        };
        // The close comes after the shorter of guard and bound: min(300, 1000) = 300 ms in the
        // first case, min(5000, 1000) = 1000 ms in the second, when "saved" is not logged yet.
        Case const cases[] = {
            { "the guard finishes first", 300ms, 300ms, { "saving", "saved" } },
            { "the bound passes first", 5000ms, 1000ms, { "saving" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            Log log({});
            Harness harness(reactive::component(Guarded, GuardProps { log, c.guard_duration }), 1000ms);
            // False means the close is held back while the guard runs.
            EXPECT_FALSE(harness.desktop.handle_close_request());
            EXPECT_FALSE(harness.desktop.handle_close_request()); // a second click while waiting changes nothing
            EXPECT_EQ(harness.page.render_to_html(), "focused light closing");
            // Stops one millisecond short, at 299 ms or 999 ms, to show that the window does not
            // close early; the next step lands exactly on the due time.
            harness.page.advance(c.closed_after - 1ms);
            EXPECT_EQ(harness.services.close_count, 0);
            harness.page.advance(1ms);
            EXPECT_EQ(harness.services.close_count, 1);
            EXPECT_EQ(log.peek(), c.log);
            // Runs past both the guard's end and the bound, so whichever comes second must not
            // close the window again. The closing mark has to be gone by then too.
            harness.page.advance(10000ms);
            EXPECT_EQ(harness.services.close_count, 1);
            EXPECT_EQ(harness.page.render_to_html(), "focused light");
        }
    }

    TEST(DesktopClose, WithoutGuardsTheWindowClosesAtOnce)
    {
        Harness harness(Node::text("plain"));
        // True tells the caller that nothing holds the close. Both calls together leave a count of
        // one, so the window is not closed twice.
        EXPECT_TRUE(harness.desktop.handle_close_request());
        harness.desktop.request_close();
        EXPECT_EQ(harness.services.close_count, 1);
    }

    TEST(DesktopContextEvents, WindowEventsAndMenuCommandsReachMountedComponents)
    {
        Log log({});
        // No close is requested in this test, so the guard and its 1 ms never come into play.
        Harness harness(reactive::component(Guarded, GuardProps { log, 1ms }));
        harness.desktop.handle_window_event({ WindowEvent::Kind::FocusLost, false });
        harness.desktop.handle_window_event({ WindowEvent::Kind::ThemeChanged, true });
        EXPECT_EQ(harness.page.render_to_html(), "blurred dark");
        harness.desktop.handle_menu_command("file.save");
        EXPECT_EQ(log.peek(), std::vector<std::string> { "menu file.save" });

        harness.desktop.set_title("notes.vnb — Launcher");
        harness.desktop.set_fullscreen(true);
        // Zero is refused, while 1.25 must reach both the services and the status. It is exact in
        // binary, so plain equality works.
        EXPECT_TRUE(harness.desktop.set_zoom(0).is_error());
        EXPECT_FALSE(harness.desktop.set_zoom(1.25).is_error());
        EXPECT_EQ(harness.services.title, "notes.vnb — Launcher");
        EXPECT_TRUE(harness.services.fullscreen);
        EXPECT_EQ(harness.services.zoom, 1.25);
        EXPECT_EQ(harness.desktop.status().peek().zoom, 1.25);
    }

} // namespace
} // namespace platform::webview
