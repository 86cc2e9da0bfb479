/*
 * Mounts the whole layout on a test host and drives it as a window would, with keys, clicks, menu
 * commands, window events and a clock the tests advance by hand. The outcome is read from the
 * rendered page, the workspace and settings signals, the session and record tables, the files on
 * disk and the captured log. Work done by workers comes back through the page's loop, so such
 * results are awaited with a bounded wait before they are checked. Two groups build on this: one
 * calls the backup functions directly, and one queues finished cell results and checks when the
 * layout drains them.
 */
#include "vela_engine/view/layout/wrapper.hpp"

#include "view/layout/background.hpp"

#include <vela_engine/extension/init/settings_writer.hpp>
#include <vela_engine/extension/session.hpp>
#include <vela_engine/view/layout/results_wake.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/notebook/default_services.hpp>

#include <tarn_core/application/ini.hpp>
#include <tarn_core/trace/capture.hpp>

#include <platform/base/workers.hpp>
#include <platform/webview/desktop_host.hpp>

#include <gtest/gtest.h>
#include <support/file_text.hpp>
#include <support/layout_host.hpp>
#include <support/service_context.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vela_engine::view::layout {
namespace {

    using namespace std::chrono_literals;
    using platform::webview::WindowEvent;
    using vela_engine::extension::session::LastSession;
    using vela_engine::extension::session::LastSessionSlot;
    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::ServiceFixture;
    using vela_engine::view::layout::layout_target;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::layout::LayoutSource;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // Holds what outlives a single mount: the log capture, the database, the slot for the last
    // session and a temporary folder. A test may mount several times, and rows, files and log
    // messages from an earlier mount are then still there.
    class WrapperTest : public ::testing::Test {
    protected:
        // Builds a new host around the shared services and hands `adjust` to it for changing the
        // seed. On a second call the new host is built before the old one is destroyed, because
        // the assignment happens last; references taken from the earlier host or its page are
        // invalid after that.
        void mount(std::function<void(LayoutSeed&)> adjust = {})
        {
            LayoutSource source;
            source.services = m_fixture.context;
            source.last_session = &m_slot;
            source.documents_dir = m_folder.folder("Documents");
            m_host = std::make_unique<LayoutHost>(LayoutHost::AroundLayout { std::move(source) }, std::move(adjust));
        }

        LayoutHost& host() { return *m_host; }
        reactive::TestPage& page() { return m_host->page(); }
        Workspace const& workspace() { return m_host->contexts().workspace.peek(); }

        // Runs the page's work, waiting for what the workers post back, until `done` holds (at most about 5 s).
        bool settle_until(std::function<bool()> const& done)
        {
            // The condition is tested before each wait, so one that already holds costs no time;
            // 100 rounds of up to 50 ms give the 5 s limit.
            for (int round = 0; round < 100 && !done(); ++round)
                page().loop().wait_and_run(50ms);
            // Asked once more after the loop, so a condition met by the last round still counts as
            // success.
            return done();
        }

        // Returns what was captured for the layout's log target since the test began or since the
        // capture was last cleared, across mounts. An event without a message field yields an
        // empty string, so the number of entries still equals the number of events.
        std::vector<std::string> layout_messages() const
        {
            std::vector<std::string> messages;
            for (auto const& event : m_capture.events_of(layout_target))
                messages.push_back(event.field("message").value_or(""));
            return messages;
        }

        // The duration is stored in whole seconds: 90 s of focused time reads back as 90.
        struct SessionRow {
            std::int64_t usage_duration;
            std::string status;
        };
        // The lookup does not filter by type, so a view of that name counts as well. The name is
        // pasted into the statement, which suits the fixed names used here.
        bool has_table(std::string const& name)
        {
            return !m_fixture.database.fetch("SELECT name FROM sqlite_master WHERE name = '" + name + "';").empty();
        }

        // Can be polled from the moment of mounting: as long as the session table has not been
        // created the answer is an empty list instead of a failed query. Tests that index the
        // first row wait for a row beforehand.
        std::vector<SessionRow> session_rows()
        {
            std::vector<SessionRow> rows;
            if (!has_table("session"))
                return rows;
            for (auto const& row : m_fixture.database.fetch("SELECT usage_duration, status FROM session;"))
                rows.push_back({ row.value(0).as_integer(), row.value(1).as_text() });
            return rows;
        }

        // Declared first, so it exists before the services and the host are built and is destroyed
        // after them; what they log in between can be captured.
        tarn_core::trace::CaptureSink m_capture;
        ServiceFixture m_fixture;
        LastSessionSlot m_slot;
        test_support::TemporaryFolder m_folder;
        // Declared last and therefore destroyed first, while the services, the slot and the folder
        // it was given are still alive.
        std::unique_ptr<LayoutHost> m_host;
    };

    // Mounts the layout once per row of settings and compares the link colour, the window's zoom
    // and the theme. Values that cannot be used have to give the same result as no setting at all.
    TEST_F(WrapperTest, SettingsGiveTheLinkColourZoomAndDarkTheme)
    {
        struct Case {
            std::string name;
            std::vector<std::pair<std::string, std::string>> settings; // "Section.key", value
            std::optional<std::string> style_colour;
            double zoom;
            tarn_ui::ThemeMode theme;
        };
        // The short form doubles each digit, so "0af" becomes 00aaff. "#12345" has five digits and
        // fits neither form, so no style element appears. "125%" is not a plain number and "0" is
        // no usable factor, so both leave the zoom at 1.0. The theme is matched with its capital
        // letter: "dark" stays Light.
        std::vector<Case> const cases {
            { "defaults", {}, std::nullopt, 1.0, tarn_ui::ThemeMode::Light },
            { "six digits", { { "Window.color_scheme", "#2496de" } }, "2496de", 1.0, tarn_ui::ThemeMode::Light },
            { "three digits", { { "Window.color_scheme", "0af" } }, "00aaff", 1.0, tarn_ui::ThemeMode::Light },
            { "bad colour", { { "Window.color_scheme", "#12345" } }, std::nullopt, 1.0, tarn_ui::ThemeMode::Light },
            { "zoom", { { "Webview.zoom", "1.25" } }, std::nullopt, 1.25, tarn_ui::ThemeMode::Light },
            { "zoom in percent", { { "Webview.zoom", "125%" } }, std::nullopt, 1.0, tarn_ui::ThemeMode::Light },
            { "zero zoom", { { "Webview.zoom", "0" } }, std::nullopt, 1.0, tarn_ui::ThemeMode::Light },
            { "dark", { { "Window.theme", "Dark" } }, std::nullopt, 1.0, tarn_ui::ThemeMode::Dark },
            { "dark in lower case", { { "Window.theme", "dark" } }, std::nullopt, 1.0, tarn_ui::ThemeMode::Light },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.name);
            mount([&](LayoutSeed& seed) {
                for (auto const& [where, value] : test.settings) {
                    // Splits at the first dot: in "Window.color_scheme" it stands at index 6,
                    // giving the section "Window" and the key "color_scheme".
                    auto const dot = where.find('.');
                    TARN_ASSERT_OK(seed.app_init.set(where.substr(0, dot), where.substr(dot + 1), value));
                }
            });
            auto const html = page().render_to_html();
            auto const* style = page().query("style");
            if (test.style_colour) {
                ASSERT_NE(style, nullptr) << html;
                EXPECT_NE(style->text_content().find("--bulma-link: #" + *test.style_colour + ";"), std::string::npos);
            } else {
                // Without a valid colour the element is left out altogether, so the stylesheet's
                // own link colour applies.
                EXPECT_EQ(style, nullptr) << html;
            }
            // Comparing doubles exactly works because 1.0 and 1.25 have exact binary forms.
            EXPECT_EQ(host().services().zoom, test.zoom);
            EXPECT_EQ(host().contexts().theme_mode.peek(), test.theme);
            EXPECT_NE(page().query("div.is-flex aside.aside-container.is-expanded"), nullptr) << html;
            EXPECT_NE(page().query("div.is-flex main.main-container div.notebook-container"), nullptr) << html;
        }
    }

    // Writes settings after the first render and expects the page and the window to follow once
    // the page has settled, without a new mount.
    TEST_F(WrapperTest, AColourSchemeWrittenLaterShowsAtOnceWithoutTouchingTheProcessSettings)
    {
        mount();
        EXPECT_EQ(page().query("style"), nullptr);
        host().contexts().app_init.update(
            [](auto& settings) { TARN_ASSERT_OK(settings.set("Window", "color_scheme", "#ff00ff")); });
        page().settle();
        ASSERT_NE(page().query("style"), nullptr);
        // The hue is derived from the colour: for #ff00ff red and blue are at their maximum and
        // green is zero, which lies at 300 degrees on the colour wheel.
        EXPECT_NE(page().query("style")->text_content().find("--bulma-link-h: 300deg;"), std::string::npos);
        host().contexts().app_init.update(
            [](auto& settings) { TARN_ASSERT_OK(settings.set("Webview", "zoom", "1.5")); });
        page().settle();
        EXPECT_EQ(host().services().zoom, 1.5);
    }

    // The zoom buttons store the factor and the layout shows what is stored: one step asks the window once, however
    // many readers of the settings the write re-renders.
    TEST_F(WrapperTest, EachZoomStepAsksTheWindowOnce)
    {
        mount([](LayoutSeed& seed) { TARN_ASSERT_OK(seed.app_init.set("Webview", "zoom", "1.25")); });
        EXPECT_EQ(host().services().zoom, 1.25);
        EXPECT_EQ(host().services().zoom_count, 1) << "the stored zoom is shown once at the start";
        host().desktop().handle_menu_command("toggle_settings");
        page().settle();
        // Looks the buttons up afresh on each call, because a zoom step re-renders the settings
        // panel and a list kept from before could point to replaced elements.
        auto buttons = [&] { return page().page().query_all(".zoom-level .has-addons button"); };
        ASSERT_EQ(buttons().size(), 2U) << page().render_to_html();

        struct Step {
            std::size_t button; // 0: smaller, 1: larger
            double shown;
        };
        // One click moves the factor by 0.25: from 1.25 up to 1.5 and 1.75, then back down to 1.5.
        // These are exact in binary, so the equality checks below hold without a tolerance.
        Step const steps[] = { { 1, 1.5 }, { 1, 1.75 }, { 0, 1.5 } };
        // Starts at 1 for the request made at mounting. The three steps bring it to 4 and the
        // reset to 5.
        int asked = 1;
        for (auto const& step : steps) {
            SCOPED_TRACE(step.shown);
            page().page().click(*buttons()[step.button]);
            page().settle();
            ++asked;
            EXPECT_EQ(host().services().zoom, step.shown);
            EXPECT_EQ(host().services().zoom_count, asked);
        }

        page().page().click(*page().page().find_by_text("Reset"));
        page().settle();
        EXPECT_EQ(host().services().zoom, 1.0);
        EXPECT_EQ(host().services().zoom_count, asked + 1);
        // The locale lives in the same settings signal as the zoom, so this write notifies the
        // same readers; the count has to stay at 5 all the same.
        host().contexts().app_init.update(
            [](auto& settings) { TARN_ASSERT_OK(settings.set("Window", "locale", "en-US")); });
        page().settle();
        EXPECT_EQ(host().services().zoom_count, asked + 1) << "another setting leaves the zoom alone";
    }

    // Follows the usage timer through two focused spells and two unfocused ones: 90 s count, 30 s
    // do not, 10 s count, 20 s do not. The total is 100 s, and one session row is updated along
    // the way instead of a second being added.
    TEST_F(WrapperTest, TheTimerCountsFocusedTimeAndTheSessionRowFollows)
    {
        mount();
        ASSERT_TRUE(settle_until([&] { return session_rows().size() == 1; })) << "the first render records the session";
        EXPECT_EQ(session_rows()[0].usage_duration, 0);
        EXPECT_EQ(session_rows()[0].status, "Active");

        page().advance(90s);
        host().desktop().handle_window_event(WindowEvent { WindowEvent::Kind::FocusLost });
        page().settle();
        auto const timer = host().contexts().timer.peek();
        EXPECT_EQ(timer.duration, 90s);
        EXPECT_TRUE(timer.paused);
        // The timer signal is already right after settling, but the row follows later, so it is
        // awaited. Indexing the first row is valid because its presence was asserted above.
        ASSERT_TRUE(settle_until([&] { return session_rows()[0].usage_duration == 90; }));
        EXPECT_EQ(session_rows()[0].status, "Inactive");

        // Unfocused time counts for nothing, and a close while unfocused adds nothing.
        page().advance(30s);
        host().desktop().handle_window_event(WindowEvent { WindowEvent::Kind::FocusGained });
        page().settle();
        EXPECT_FALSE(host().contexts().timer.peek().paused);
        page().advance(10s);
        host().desktop().handle_window_event(WindowEvent { WindowEvent::Kind::FocusLost });
        page().settle();
        EXPECT_EQ(host().contexts().timer.peek().duration, 100s);
        page().advance(20s);
        // False tells the desktop not to close the window yet. The layout finishes its closing
        // work first and then asks for the close itself, which the count of 1 below shows.
        EXPECT_FALSE(host().desktop().handle_close_request());
        ASSERT_TRUE(settle_until([&] { return host().services().close_count == 1; }));
        EXPECT_EQ(host().contexts().timer.peek().duration, 100s);
        // Still one row: losing focus, gaining it and closing all update the record made at the
        // first render.
        ASSERT_EQ(session_rows().size(), 1U);
        EXPECT_EQ(session_rows()[0].usage_duration, 100);
        EXPECT_EQ(session_rows()[0].status, "Inactive");
        EXPECT_TRUE(layout_messages().empty());
    }

    // The desktop switching its scheme while the window runs switches the page, and the setting that highlighting and
    // the cell runs read follows before anything renders again.
    TEST_F(WrapperTest, TheWindowsThemeSetsTheThemeMode)
    {
        mount();
        // Reads the theme from both places that hold it, the settings document and the settings
        // store, and joins them, so "Dark / Dark" means that both followed. A value that is absent
        // shows as "none".
        auto const stored_theme = [&] {
            auto const theme
                = tarn_core::application::ini_get(host().contexts().app_init.peek().document(), "Window", "theme");
            return std::string(theme.value_or("none")) + " / "
                + host().settings_store().get("VELA_WINDOW_THEME").value_or("none");
        };
        EXPECT_EQ(page().query("div.is-flex")->attribute("data-theme"), "light");
        // The event's flag is true for a dark desktop and false for a light one.
        host().desktop().handle_window_event(WindowEvent { WindowEvent::Kind::ThemeChanged, true });
        page().settle();
        EXPECT_EQ(host().contexts().theme_mode.peek(), tarn_ui::ThemeMode::Dark);
        EXPECT_EQ(page().query("div.is-flex")->attribute("data-theme"), "dark") << "the page's colours follow";
        // No wait stands between settling and this check: the two stores have to agree as soon as
        // the page has handled the event.
        EXPECT_EQ(stored_theme(), "Dark / Dark");
        host().desktop().handle_window_event(WindowEvent { WindowEvent::Kind::ThemeChanged, false });
        page().settle();
        EXPECT_EQ(host().contexts().theme_mode.peek(), tarn_ui::ThemeMode::Light);
        EXPECT_EQ(page().query("div.is-flex")->attribute("data-theme"), "light");
        EXPECT_EQ(stored_theme(), "Light / Light");
    }

    // The theme the desktop switches to is the window's at once; a worker writes it to the settings files, and a close
    // while the workers are busy writes what waits before the window goes.
    TEST_F(WrapperTest, TheWindowsSettingsAreWrittenByWorkersAndAtTheCloseWhenTheyWait)
    {
        mount();
        auto const app_ini = host().settings_folder() / "app.ini";
        auto const window_env = host().settings_folder() / "window.env";
        // Remembers how many settings writes this thread has made. An equal number later proves
        // that the files were changed by another thread and that the page's thread was not held up
        // by them.
        auto const written_here = extension::init::SettingsWriter::writes_on_this_thread();
        auto const switch_to = [&](bool dark) {
            host().desktop().handle_window_event(WindowEvent { WindowEvent::Kind::ThemeChanged, dark });
            page().settle();
            EXPECT_EQ(host().settings_store().get("VELA_WINDOW_THEME"), dark ? "Dark" : "Light");
        };
        {
            // As long as the gate stands the workers take up nothing else, so the file must still
            // hold the old theme although the settings store already has the new one. The end of
            // the block lets the workers go on.
            vela_engine::testing::WorkerGate gate(page(), 2);
            switch_to(true);
            EXPECT_NE(testing::file_text(app_ini).find("theme=Light"), std::string::npos) << "the workers are busy";
        }
        vela_engine::testing::drain_workers(page());
        EXPECT_NE(testing::file_text(app_ini).find("theme=Dark"), std::string::npos);
        EXPECT_NE(testing::file_text(window_env).find("VELA_WINDOW_THEME=Dark"), std::string::npos);
        EXPECT_EQ(extension::init::SettingsWriter::writes_on_this_thread(), written_here);

        // This gate stays closed over the close request and the file checks. The light theme found
        // in the files can then come from the closing itself and not from a worker that got to it
        // in time.
        vela_engine::testing::WorkerGate gate(page(), 2);
        switch_to(false);
        EXPECT_FALSE(host().desktop().handle_close_request());
        page().settle();
        EXPECT_NE(testing::file_text(app_ini).find("theme=Light"), std::string::npos) << "written at the close";
        EXPECT_NE(testing::file_text(window_env).find("VELA_WINDOW_THEME=Light"), std::string::npos);
        // Opened after the files have been read and before the wait for the window's close, so the
        // checks above cannot be met by a worker.
        gate.open();
        ASSERT_TRUE(settle_until([&] { return host().services().close_count == 1; }));
    }

    // Backups are checked twice, once while the window runs and once at its close, with the files
    // of the first round deleted in between. The session row must end with the full focused time.
    TEST_F(WrapperTest, ClosingBacksUpEveryModifiedNotebookAndRecordsTheFinalSession)
    {
        auto const first_folder = m_folder.folder("first");
        auto const second_folder = m_folder.folder("second");
        mount([&](LayoutSeed& seed) {
            // Four notebooks cover the combinations: modified with a folder but no file, modified
            // with neither, unmodified with a file, and modified with a file. The first and the
            // last can be backed up, the second produces a logged failure, and the third must
            // leave no trace.
            Notebook untitled;
            untitled.working_dir = first_folder;
            untitled.set(NotebookFlag::Modified);
            Notebook homeless; // modified, but with no folder to back up into
            homeless.set(NotebookFlag::Modified);
            Notebook saved;
            saved.working_dir = second_folder;
            saved.file_path = second_folder / "saved.vela";
            Notebook named;
            named.working_dir = second_folder;
            named.file_path = second_folder / "named.vela";
            named.set(NotebookFlag::Modified);
            seed.workspace = vela_notebook::workspace::Workspace(
                std::vector<vela_notebook::notebook::Notebook> { untitled, homeless, saved, named });
        });
        // The error code keeps a missing backup folder from throwing: the iteration is then empty
        // and so is the list. The names are sorted because a directory is read in no fixed order.
        auto files_in = [](std::filesystem::path const& folder) {
            std::vector<std::string> names;
            std::error_code error;
            for (auto const& entry : std::filesystem::directory_iterator(folder / ".vela" / "tmp", error))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        // An ASSERT in here leaves the lambda and not the test, so the test goes on after a
        // failure; the text passed in tells which of the two rounds it was.
        auto const expect_backups = [&](std::string_view when) {
            auto const first = files_in(first_folder);
            ASSERT_EQ(first.size(), 1U) << when;
            EXPECT_TRUE(first[0].starts_with("Untitled-")) << first[0];
            EXPECT_EQ(files_in(second_folder), std::vector<std::string> { "named.vela" }) << when;
        };

        // Shortly after the start the modified notebooks are backed up already, as a kill would find them: a worker
        // writes them, and nothing is written while the workers are busy.
        {
            // Two seconds on the page's clock are enough to make the backups due, yet both folders
            // stay empty while the gate holds the workers back.
            vela_engine::testing::WorkerGate gate(page(), 2);
            page().advance(2s);
            page().settle();
            EXPECT_TRUE(files_in(first_folder).empty());
            EXPECT_TRUE(files_in(second_folder).empty());
        }
        // Waits for the file and for the log message, since the notebook without a folder reports
        // its failure in the same round.
        ASSERT_TRUE(settle_until([&] { return !files_in(first_folder).empty() && !layout_messages().empty(); }));
        expect_backups("while the window runs");
        ASSERT_EQ(layout_messages().size(), 1U);
        // Removing the first round's files makes sure that what is found after the close was
        // written by the close or by a later round.
        std::filesystem::remove_all(first_folder / ".vela" / "tmp");
        std::filesystem::remove_all(second_folder / ".vela" / "tmp");

        page().advance(40s);
        // The 40 s may bring further rounds, each logging the same failure again, so the number is
        // taken just before the close and exactly one more is expected after it.
        auto const before_close = layout_messages().size();
        EXPECT_FALSE(host().desktop().handle_close_request());
        ASSERT_TRUE(settle_until([&] { return host().services().close_count == 1; }))
            << "the window closes after the guard";
        expect_backups("at the close");
        auto const messages = layout_messages();
        ASSERT_EQ(messages.size(), before_close + 1) << "the homeless notebook's failure at the close";
        for (auto const& message : messages)
            EXPECT_TRUE(message.starts_with("fail to backup unsaved notebooks: ")) << message;

        ASSERT_EQ(session_rows().size(), 1U);
        // The 2 s before the first backup and the 40 s after it, all focused: 42.
        EXPECT_EQ(session_rows()[0].usage_duration, 42);
        EXPECT_EQ(session_rows()[0].status, "Inactive");
        EXPECT_EQ(host().evaluations().running_count(), 0U);
    }

    // Backups wait for a worker, so one taken earlier may be written after one taken later: it must not replace it.
    // A notebook that cannot be backed up is reported and costs the others nothing.
    TEST(NotebookBackups, OneTakenEarlierNeverReplacesOneWrittenLater)
    {
        using vela_engine::view::layout::take_backups;
        using vela_engine::view::layout::write_backups;
        // Takes two snapshots of the same notebook and writes them in reverse order, the newer one
        // first. The older one must then change nothing on disk.
        test_support::TemporaryFolder folder;
        Notebook notebook;
        notebook.working_dir = folder.path();
        // Reading the SQL text also marks the notebook as modified, which is why it is among the
        // two taken below without the flag being set here.
        notebook.read_sql("SELECT 'first draft'");
        Notebook homeless;
        homeless.set(NotebookFlag::Modified);
        Notebook unmodified;
        unmodified.working_dir = folder.path() / "elsewhere";
        unmodified.clear(NotebookFlag::Modified);
        // The workspace is built from copies, so this snapshot keeps the first draft when the
        // notebook is changed below.
        auto const earlier = take_backups(Workspace(std::vector<Notebook> { notebook, homeless, unmodified }));
        EXPECT_EQ(earlier.notebooks.size(), 2U) << "the modified notebooks alone";
        notebook.read_sql("SELECT 'second draft'");
        auto const later = take_backups(Workspace(std::vector<Notebook> { notebook, homeless, unmodified }));
        // The order number is what tells the two apart at writing time, so a later snapshot must
        // carry a greater one.
        EXPECT_GT(later.order, earlier.order);

        auto const failures = write_backups(later);
        ASSERT_EQ(failures.size(), 1U) << "the homeless notebook";
        // The older snapshot also holds the notebook without a folder, which failed a moment ago.
        // An empty list of failures therefore means that the whole snapshot was passed over and
        // not merely its first notebook.
        EXPECT_TRUE(write_backups(earlier).empty()) << "nothing is written";
        auto const backup = notebook.backup_path();
        ASSERT_TRUE(backup);
        auto const text = vela_engine::testing::file_text(*backup);
        EXPECT_NE(text.find("second draft"), std::string::npos) << text;
        // A notebook without changes is left out of the snapshot, so not even the backup folder is
        // created for it.
        EXPECT_FALSE(std::filesystem::exists(*unmodified.working_dir / ".vela"));
    }

    // A backup taken before the work it copies is cleared or saved waits for its worker meanwhile: written after the
    // backup was removed, it would bring back work the user discarded, or offer again work that is in its file.
    TEST(NotebookBackups, OneTakenBeforeTheWorkIsClearedOrSavedIsNeverWritten)
    {
        using vela_engine::view::layout::take_backups;
        using vela_engine::view::layout::write_backups;
        // Both ways of making a backup obsolete share one signature, so the same steps can check
        // them: write a backup, take another, discard the work, then write the one that waited.
        struct Case {
            std::string_view name;
            std::function<void(platform::reactive::Signal<Workspace> const&)> discard;
        };
        Case const cases[] = {
            { "cleared", [](auto const& workspace) { vela_engine::view::layout::clear_active_notebook(workspace); } },
            { "saved",
                [](auto const& workspace) {
                    // Saving needs a folder tree id it can renew; a local one serves, and its
                    // value is not looked at.
                    platform::reactive::Signal<vela_engine::extension::file::FolderTreeId> tree(
                        vela_engine::extension::file::FolderTreeId {});
                    EXPECT_TRUE(vela_engine::view::layout::save_active_notebook(workspace, tree));
                } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            test_support::TemporaryFolder folder;
            Notebook notebook;
            notebook.working_dir = folder.path();
            notebook.file_path = folder.path() / "draft.vela";
            notebook.read_sql("SELECT 'kept for a while'");
            auto const backup = notebook.backup_path();
            ASSERT_TRUE(backup);
            platform::reactive::Signal<Workspace> workspace(Workspace(std::vector<Notebook> { notebook }));
            // A backup is written first so that the later check for its absence means something:
            // the discarding has to remove a file that was really there.
            EXPECT_TRUE(write_backups(take_backups(workspace.peek())).empty());
            ASSERT_TRUE(std::filesystem::exists(*backup)) << "a backup written in time";
            // Still holds the notebook as it was before the discard, like a snapshot queued for a
            // busy worker.
            auto const waiting = take_backups(workspace.peek());
            ASSERT_EQ(waiting.notebooks.size(), 1U);

            c.discard(workspace);
            EXPECT_FALSE(std::filesystem::exists(*backup));
            // Passing over an obsolete snapshot is not a failure, so nothing is reported and the
            // file stays away.
            EXPECT_TRUE(write_backups(waiting).empty());
            EXPECT_FALSE(std::filesystem::exists(*backup)) << "the backup that waited is not written";
            // The work typed next is backed up again.
            workspace.update([&](Workspace& open) {
                // The folder is set again, so in both cases the new text has a place to be backed
                // up to. Reading the new text marks the notebook as modified once more.
                open.active_notebook().working_dir = folder.path();
                open.active_notebook().read_sql("SELECT 'typed after'");
            });
            EXPECT_TRUE(write_backups(take_backups(workspace.peek())).empty());
            // The path is asked for anew because clearing drops the notebook's file, so it need
            // not be the one used before.
            auto const next = workspace.peek().active_notebook().backup_path();
            ASSERT_TRUE(next);
            EXPECT_NE(vela_engine::testing::file_text(*next).find("typed after"), std::string::npos);
        }
    }

    // Mounts each set of notebooks and counts the tabs. The bar is expected when there are several
    // notebooks, or when the single one comes from a file whose name can be shown.
    TEST_F(WrapperTest, TheTabBarShowsForSeveralNotebooksOrOneFromAFile)
    {
        struct Case {
            std::string name;
            std::vector<std::optional<std::string>> files;
            std::size_t tabs; // 0: no tab bar
        };
        // The byte 0xff cannot occur in UTF-8, so that path has no name to show and its lone
        // notebook is treated like one without a file. With two notebooks both get a tab, even the
        // one that has no file.
        std::vector<Case> const cases {
            { "one notebook without a file", { std::nullopt }, 0 },
            { "one notebook from a file", { "/work/a.vela" }, 1 },
            { "a file name that is not text", { "/work/\xff.vela" }, 0 },
            { "two notebooks", { std::nullopt, "/work/b.vela" }, 2 },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.name);
            mount([&](LayoutSeed& seed) {
                std::vector<Notebook> notebooks;
                for (auto const& file : test.files) {
                    Notebook notebook;
                    if (file)
                        notebook.file_path = *file;
                    notebooks.push_back(notebook);
                }
                seed.workspace = vela_notebook::workspace::Workspace(std::move(notebooks));
            });
            auto const html = page().render_to_html();
            auto const tabs = page().page().query_all("main.main-container div.tabs ul li.notebook-tab");
            EXPECT_EQ(tabs.size(), test.tabs) << html;
            // Checked apart from the count, so an empty bar would fail too: zero tabs means that
            // the element itself is absent.
            EXPECT_EQ(page().query("main.main-container div.tabs") != nullptr, test.tabs > 0) << html;
        }
    }

    // Saves an untitled notebook with Ctrl+S and then empties it with Ctrl+L. The save has to pick
    // a file name, drop the modified mark, renew the folder tree and record the file for the next
    // start.
    TEST_F(WrapperTest, ShortcutsSaveOrClearTheActiveNotebook)
    {
        auto const folder = m_folder.folder("work");
        mount([&](LayoutSeed& seed) {
            Notebook notebook;
            notebook.working_dir = folder;
            notebook.input_text = "kept";
            notebook.insert_cell(0, vela_notebook::cell::CellType::Raw);
            seed.workspace
                = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
        });
        auto const& contexts = host().contexts();
        auto const first_tree = contexts.folder_tree_id.peek();

        // True means that the page has handled the key, so the web view does not open its own save
        // dialog.
        EXPECT_TRUE(page().page().key_down_unfocused("s", { .ctrl = true })) << "the page keeps its own save";
        page().settle();
        std::vector<std::string> written;
        // Looks at the folder's top level and skips directories, so a subfolder is not counted as
        // a written notebook.
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file())
                written.push_back(entry.path().filename().string());
        }
        ASSERT_EQ(written.size(), 1U);
        EXPECT_TRUE(written[0].starts_with("Untitled-")) << written[0];
        EXPECT_FALSE(workspace().active_notebook().has(NotebookFlag::Modified));
        // A new id tells the explorer to read its folder again, which is how the new file gets
        // listed there.
        EXPECT_NE(contexts.folder_tree_id.peek(), first_tree);
        // Recorded as the main panel's file, as a save through the dialog is, so that the next start opens it again.
        EXPECT_TRUE(settle_until([&] {
            auto const files = vela_engine::extension::session::read_last_session(m_fixture.context).files;
            return std::find(files.begin(), files.end(), folder / written[0]) != files.end();
        }));

        // Set before clearing, to show that emptying the notebook does not wipe the mark of a run
        // in progress.
        contexts.workspace.update([](Workspace& open) { open.active_notebook().set(NotebookFlag::Evaluating); });
        EXPECT_TRUE(page().page().key_down_unfocused("l", { .ctrl = true }));
        page().settle();
        auto const& cleared = workspace().active_notebook();
        // Clearing takes away the cells and the link to the file. The folder, the text typed into
        // the new input and the mark of a run remain, so the user goes on in the same place.
        EXPECT_TRUE(cleared.cell_order().empty());
        EXPECT_TRUE(cleared.cells().empty());
        EXPECT_FALSE(cleared.file_path.has_value());
        EXPECT_EQ(cleared.working_dir, folder);
        EXPECT_TRUE(cleared.has(NotebookFlag::Evaluating)) << "a run's flag stays";
        EXPECT_EQ(cleared.input_text, "kept");
    }

    // The shortcuts act wherever the focus is: in the new input, which has it as the page opens, and in a cell's input
    // and output editors, whose text areas handle every key themselves. What the editor holds is what Ctrl+S writes.
    TEST_F(WrapperTest, ShortcutsActFromEveryEditor)
    {
        // One row per editor. Text typed into the new input is a draft and not part of a cell, so
        // saving leaves it out of the file; text typed into a cell's own editors has to be in it.
        struct Case {
            std::string name;
            vela_notebook::cell::CellFlag editing; // the cell's editor that is open
            std::string selector; // the text area the keys are pressed in
            bool saves_typed; // the typed text reaches the file
        };
        using vela_notebook::cell::CellFlag;
        // The first two rows use the same selector: the flag on the cell decides whether the text
        // area found there is the cell's editor or the new input. Locked opens neither of the
        // cell's editors.
        std::vector<Case> const cases {
            { "the new input", CellFlag::Locked, "div.input-block textarea", false },
            { "a cell's input editor", CellFlag::Editing, "div.input-block textarea", true },
            { "a cell's output editor", CellFlag::EditingOutput, "div.output-container textarea", true },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.name);
            // The address difference gives the row's index, 0 to 2, because the loop variable
            // refers to the vector's own elements. Each case gets its own folder, so exactly one
            // file is expected in it.
            auto const folder = m_folder.folder("shortcuts-" + std::to_string(&test - cases.data()));
            mount([&](LayoutSeed& seed) {
                Notebook notebook;
                notebook.working_dir = folder;
                auto cell = vela_notebook::cell::CellInput::from_kind(vela_notebook::cell::CellType::Chat, "question");
                cell.set(test.editing);
                vela_notebook::cell::Output output;
                output.data = vela_notebook::value::Value("answer");
                notebook.add_cell(tarn_core::uuid::Uuid::now_v7(), std::move(cell), std::move(output));
                notebook.set(NotebookFlag::Modified);
                seed.workspace
                    = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
            });
            auto* area = page().query(test.selector);
            ASSERT_NE(area, nullptr) << page().render_to_html();
            // No change event is sent after the typing, so the save must take the text the editor
            // holds at the moment the key is pressed.
            page().page().type_text(*area, "typed in the editor");
            page().settle();

            EXPECT_TRUE(page().page().key_down(*area, "s", { .ctrl = true })) << "the page keeps its own save";
            page().settle();
            std::vector<std::filesystem::path> written;
            for (auto const& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.is_regular_file())
                    written.push_back(entry.path());
            }
            ASSERT_EQ(written.size(), 1U);
            EXPECT_EQ(vela_engine::testing::file_text(written[0]).find("typed in the editor") != std::string::npos,
                test.saves_typed);
            EXPECT_FALSE(workspace().active_notebook().has(NotebookFlag::Modified));

            // Queried again since saving re-renders the page and the pointer from before may refer
            // to an element that is gone.
            area = page().query(test.selector);
            ASSERT_NE(area, nullptr);
            EXPECT_TRUE(page().page().key_down(*area, "l", { .ctrl = true }));
            page().settle();
            EXPECT_TRUE(workspace().active_notebook().cells().empty());
            EXPECT_FALSE(workspace().active_notebook().file_path.has_value());
        }
    }

    // Each notebook keeps the text typed into its new input: switching tabs shows the other notebook's draft, and what
    // is typed after a switch goes to the notebook shown.
    TEST_F(WrapperTest, EachNotebookKeepsItsOwnDraft)
    {
        // Opens two notebooks, one of them with a draft, types into the other and switches back
        // and forth. After each switch the text area and the hidden notebook's stored draft are
        // both checked.
        mount([](LayoutSeed& seed) {
            std::vector<Notebook> notebooks(2);
            notebooks[1].input_text = "second's draft";
            seed.workspace = vela_notebook::workspace::Workspace(std::move(notebooks));
        });
        auto const& contexts = host().contexts();
        auto const draft = [&] {
            // Returns a text of its own when there is no text area, so the comparison fails with a
            // readable message and no null pointer is used.
            auto* area = page().query("div.input-block textarea");
            return area ? area->value() : std::string("no new input");
        };
        auto* area = page().query("div.input-block textarea");
        ASSERT_NE(area, nullptr);
        page().page().type_text(*area, "first's draft");
        // Sends the change event that goes with the finished input; the draft is then expected in
        // the notebook's own input text.
        page().page().change(*area, "first's draft");
        page().settle();

        contexts.workspace.update([](Workspace& open) { open.set_active(1); });
        page().settle();
        EXPECT_EQ(draft(), "second's draft");
        // The draft has to be in the hidden notebook itself and not just in the text area, because
        // the area now shows the other one.
        EXPECT_EQ(workspace().notebooks()[0].input_text, "first's draft");

        contexts.workspace.update([](Workspace& open) { open.set_active(0); });
        page().settle();
        EXPECT_EQ(draft(), "first's draft");
        EXPECT_EQ(workspace().notebooks()[1].input_text, "second's draft");
    }

    // A failed save is shown where the user looks, naming the file, until closed; the log keeps it too.
    TEST_F(WrapperTest, AFailedSaveIsShownNamingItsFile)
    {
        auto const blocked = m_folder.folder("blocked");
        // The folder in between is not created, so opening the file for writing fails and the save
        // with it.
        auto const file = blocked / "missing-folder" / "notes.vela";
        mount([&](LayoutSeed& seed) {
            Notebook notebook;
            notebook.file_path = file;
            notebook.insert_cell(0, vela_notebook::cell::CellType::Raw);
            seed.workspace
                = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
        });
        EXPECT_EQ(page().query("div.notice"), nullptr);
        page().page().key_down_unfocused("s", { .ctrl = true });
        page().settle();

        auto* notice = page().query("div.notice");
        ASSERT_NE(notice, nullptr) << page().render_to_html();
        auto const text = notice->text_content();
        EXPECT_NE(notice->attribute("class").value_or("").find("is-danger"), std::string::npos);
        EXPECT_NE(text.find("fail to save the active notebook: "), std::string::npos) << text;
        EXPECT_NE(text.find(file.string()), std::string::npos) << text;
        EXPECT_NE(text.find("Show in folder"), std::string::npos) << text;
        auto const messages = layout_messages();
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_TRUE(messages[0].starts_with("fail to save the active notebook: ")) << messages[0];
        // A failed save keeps the mark, so the notebook still counts as unsaved and stays due for
        // a backup.
        EXPECT_TRUE(workspace().active_notebook().has(NotebookFlag::Modified));

        // The notice stays until its button is clicked; the settling above did not remove it.
        auto* close = page().query("div.notice button.delete");
        ASSERT_NE(close, nullptr);
        page().page().click(*close);
        page().settle();
        EXPECT_EQ(page().query("div.notice"), nullptr);
    }

    // Calls the save directly and checks when the folder tree's id changes. A successful save
    // renews it, and so does a read-only notebook for which nothing is written; a failed save
    // keeps the old id and logs one message.
    TEST_F(WrapperTest, SavingTheActiveNotebookRenewsTheTreeUnlessTheSaveFails)
    {
        struct Case {
            std::string name;
            bool read_only;
            bool has_folder;
            bool renewed;
            std::size_t logged;
        };
        std::vector<Case> const cases {
            { "read-only: nothing written, tree renewed", true, false, true, 0 },
            { "no file and no folder: logged, tree kept", false, false, false, 1 },
            { "untitled in its folder", false, true, true, 0 },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.name);
            test_support::TemporaryFolder folder;
            mount([&](LayoutSeed& seed) {
                Notebook notebook;
                // Inserting a cell marks the notebook as modified, which the last check of each
                // case relies on.
                notebook.insert_cell(0, vela_notebook::cell::CellType::Raw);
                if (test.read_only)
                    notebook.set(NotebookFlag::ReadOnly);
                if (test.has_folder)
                    notebook.working_dir = folder.path();
                seed.workspace
                    = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
            });
            // The capture outlives each mount, so messages from earlier cases would be counted
            // here without this.
            m_capture.clear();
            auto const before = host().contexts().folder_tree_id.peek();
            vela_engine::view::layout::save_active_notebook(
                host().contexts().workspace, host().contexts().folder_tree_id);
            EXPECT_EQ(host().contexts().folder_tree_id.peek() != before, test.renewed);
            auto const messages = layout_messages();
            ASSERT_EQ(messages.size(), test.logged);
            if (test.logged) {
                EXPECT_TRUE(messages[0].starts_with("fail to save the active notebook: ")) << messages[0];
            }
            // The mark goes away only if something was written. In these rows that is the one with
            // a folder; the read-only notebook and the one without a place both keep it.
            EXPECT_EQ(workspace().active_notebook().has(NotebookFlag::Modified), !test.has_folder);
        }
    }

    // Opens the cell menu through its signal, then closes it once with a click and once with the
    // wheel, each landing on the main container.
    TEST_F(WrapperTest, ClicksAndWheelTurnsCloseTheCellMenuAndTheRightClickStaysOurs)
    {
        mount();
        auto const& menu = host().contexts().context_menu;
        auto* root = page().query("div.is-flex");
        ASSERT_NE(root, nullptr);
        for (auto const* how : { "click", "wheel" }) {
            SCOPED_TRACE(how);
            // Opens the menu at x 10 and y 20. Closing has to change the visibility alone, so the
            // same position is expected afterwards.
            menu.set({ 10.0, 20.0, true });
            page().settle();
            if (std::string(how) == "click")
                page().page().click(*page().query("main.main-container"));
            else
                page().page().wheel(*page().query("main.main-container"), 3.0);
            page().settle();
            EXPECT_FALSE(menu.peek().visible);
            EXPECT_EQ(menu.peek().x, 10.0);
            EXPECT_EQ(menu.peek().y, 20.0);
        }
        EXPECT_TRUE(page().page().context_menu(*page().query("main.main-container"), 5, 5))
            << "the web view's own menu never shows over the layout";
    }

    // Sends commands as the native menu does and looks for their effect on the page: the settings
    // appear, the explorer folds and a second notebook opens.
    TEST_F(WrapperTest, MenuCommandsReachTheLayout)
    {
        mount();
        EXPECT_EQ(page().query(".system-settings"), nullptr);
        host().desktop().handle_menu_command("toggle_settings");
        page().settle();
        EXPECT_NE(page().query("div.is-flex div.system-settings"), nullptr) << page().render_to_html();
        host().desktop().handle_menu_command("toggle_explorer");
        page().settle();
        // The explorer is folded and not removed: the element is still on the page, without its
        // expanded class.
        EXPECT_EQ(page().query("aside.is-expanded"), nullptr);
        EXPECT_NE(page().query("aside.aside-container"), nullptr);
        host().desktop().handle_menu_command("new_file");
        page().settle();
        // One notebook was open at the start, so the new one makes two, and with two the tab bar
        // appears as well.
        EXPECT_EQ(workspace().notebooks().size(), 2U);
        EXPECT_EQ(page().page().query_all("div.tabs li.notebook-tab").size(), 2U);
    }

    // A notebook file holding one raw cell.
    std::filesystem::path notebook_file(test_support::TemporaryFolder const& folder, std::string const& name)
    {
        Notebook notebook;
        auto const id = notebook.insert_cell(0, vela_notebook::cell::CellType::Raw);
        // The cell's text is the file's name, so files written for one test differ in content too.
        notebook.set_cell_input(
            id, vela_notebook::cell::CellInput::from_kind(vela_notebook::cell::CellType::Raw, name).input);
        auto const path = folder.path() / name;
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_FALSE(notebook.save_as(path, vela_notebook::notebook::default_file_services()).is_error());
        return path;
    }

    // Restores a session that lists the same file twice, a broken file and a document that cannot
    // be fetched. What can be read must be opened in order, and each failure is reported without
    // stopping the rest.
    TEST_F(WrapperTest, TheLastSessionReopensItsFolderFilesThenDocuments)
    {
        auto const working = m_folder.folder("project");
        auto const first = notebook_file(m_folder, "first.vela");
        auto const broken = m_folder.write("broken.vela", "this is [not a notebook");
        auto const last = notebook_file(m_folder, "last.vela");
        // The slot has to be filled before mounting, since the layout reads it as it starts.
        ASSERT_TRUE(
            m_slot.set(LastSession { { first, broken, first, last }, { "http://127.0.0.1:9/remote.vela" }, working }));
        mount();
        // The files are read on workers one after another, then the remote document fails: both failures shown
        // means the whole session has been tried.
        settle_until([&] { return layout_messages().size() == 2; });

        auto const& open = workspace();
        // Traced through the list: the first file takes the place of the empty notebook, the
        // broken one adds nothing, the repeated one is already open, and the last one is added.
        // That makes two.
        ASSERT_EQ(open.notebooks().size(), 2U) << "a file already open is only activated";
        EXPECT_EQ(open.notebooks()[0].file_path, first);
        EXPECT_EQ(open.notebooks()[1].file_path, last);
        EXPECT_EQ(open.active(), 1U) << "the last one opened is active";
        EXPECT_EQ(open.notebooks()[0].working_dir, working);
        EXPECT_EQ(open.notebooks()[1].working_dir, working);
        // Files come before documents, so the broken file's message is the first and the failed
        // import the second.
        auto const messages = layout_messages();
        ASSERT_EQ(messages.size(), 2U);
        EXPECT_TRUE(messages[0].starts_with("fail to read `" + broken.string() + "`: ")) << messages[0];
        EXPECT_TRUE(messages[1].starts_with("fail to import `http://127.0.0.1:9/remote.vela`: ")) << messages[1];
        // The window shows the latest failure in its notification.
        auto const* notice = page().query(".notification.is-danger .notice-text");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->text_content().starts_with(messages[1])) << notice->text_content();
    }

    // An empty session is still a recorded one: the start-up runs, finds no folder and falls back
    // to the documents folder the host was given.
    TEST_F(WrapperTest, WithoutARecordedFolderTheNotebookGetsTheDocumentsFolder)
    {
        ASSERT_TRUE(m_slot.set(LastSession {}));
        mount();
        page().settle();
        EXPECT_EQ(workspace().active_notebook().working_dir, m_folder.path() / "Documents");
        EXPECT_TRUE(layout_messages().empty());
    }

    // Here the slot is left unset, unlike the empty session above: the notebook then keeps no
    // folder at all, not even the documents one.
    TEST_F(WrapperTest, BeforeTheStartUpJobNothingIsRestored)
    {
        mount();
        page().settle();
        EXPECT_FALSE(workspace().active_notebook().working_dir.has_value());
        EXPECT_EQ(workspace().notebooks().size(), 1U);
        EXPECT_TRUE(layout_messages().empty());
    }

    // Adds what the result tests need: chat cells, finished results put into the evaluation
    // service's channel, runs that last until a test releases them, and the rows written for
    // finished cells. Results are applied while a notebook is marked as evaluating, so most tests
    // set that mark by hand.
    class PollingTest : public WrapperTest {
    protected:
        // A chat cell of `notebook` in its order.
        static vela_notebook::notebook::CellId chat_cell(Notebook& notebook)
        {
            // The position equals the current number of cells, so the new one goes to the end.
            return notebook.insert_cell(notebook.cell_order().size(), vela_notebook::cell::CellType::Chat);
        }

        // Queues a finished answer for `cell_id` run in `notebook`, as a chat run's thread does.
        void finish(Notebook const& notebook, vela_notebook::notebook::CellId cell_id, std::string answer)
        {
            vela_notebook::cell::Output output;
            output.data = vela_notebook::value::Value(std::move(answer));
            // The result carries the ids of its notebook and its cell, which is how the drain
            // finds where it belongs. The empty stop token can never ask for a stop.
            ASSERT_TRUE(host().evaluations().send(
                { notebook.notebook_id, vela_notebook::cell::CellMessage::prepare(cell_id), std::move(output) },
                std::stop_token {}));
        }

        // The poll's passes begin once the session's files are back, on workers: a mark with no run behind it is
        // cleared by the first pass.
        bool first_pass_made()
        {
            host().contexts().workspace.update(
                [](Workspace& open) { open.notebook_at(0)->set(NotebookFlag::Evaluating); });
            // Moves the clock by one poll interval per round, because settling alone does not
            // advance it, and gives up with the usual limit. Tests that count on the poll call
            // this first, or their result could be left waiting behind the start-up.
            return settle_until([&] {
                page().advance(200ms);
                return !workspace().notebooks()[0].has(NotebookFlag::Evaluating);
            });
        }

        // Starts `count` runs in the first notebook that go on until `released`, and marks `running` as a cell
        // still under way, so that the notebook stays marked as evaluating through the drains.
        void hold_runs(int count, std::atomic<bool> const& released, vela_notebook::notebook::CellId running)
        {
            auto const notebook_id = workspace().notebooks()[0].notebook_id;
            for (int index = 0; index < count; ++index) {
                // The run holds the flag by reference, so the flag must stay alive until the
                // service is idle. It also ends when a stop is requested, so it does not depend on
                // the release alone.
                ASSERT_TRUE(host().evaluations().start_run(
                    notebook_id, vela_notebook::notebook::CellId::now_v7(), [&released](std::stop_token const& stop) {
                        while (!released && !stop.stop_requested())
                            std::this_thread::sleep_for(1ms);
                    }));
            }
            host().contexts().workspace.update([&](Workspace& open) {
                // An output that is not completed stands for a cell still running. Without it the
                // next drain would find every output complete and clear the mark.
                auto output = vela_notebook::cell::Output::from_value(vela_notebook::value::Value("running"));
                output.completed = false;
                (void)open.notebook_at(0)->set_output(running, std::move(output));
                open.notebook_at(0)->set(NotebookFlag::Evaluating);
            });
        }

        struct RecordRow {
            std::string cell_id;
            std::string session_id;
            std::string file_path;
        };
        std::vector<RecordRow> record_rows()
        {
            std::vector<RecordRow> rows;
            // The table appears with the first recorded cell, so an empty list is returned until
            // then and callers can poll.
            if (!has_table("record"))
                return rows;
            for (auto const& row : m_fixture.database.fetch("SELECT cell_id, session_id, file_path FROM record;"))
                rows.push_back({ row.value(0).as_text(), row.value(1).as_text(), row.value(2).as_text() });
            return rows;
        }
    };

    // Queues results for the main and the auxiliary notebook. A result must wait as long as no
    // notebook is marked as evaluating, go in with the next pass once one is, and lead to one row
    // that names the cell, the session and the file.
    TEST_F(PollingTest, DrainsOnlyWhileARunIsUnderWayAndRecordsEachFinishedCell)
    {
        vela_notebook::notebook::CellId main_cell;
        vela_notebook::notebook::CellId side_cell;
        mount([&](LayoutSeed& seed) {
            auto& notebook = seed.workspace.active_notebook();
            notebook.file_path = "/work/main.vela";
            main_cell = chat_cell(notebook);
            seed.workspace.auxiliary.file_path = "/work/side.vela";
            side_cell = chat_cell(seed.workspace.auxiliary);
            seed.workspace.panel_open = true;
        });
        // A record refers to the session, so the session row is awaited before any result is
        // queued.
        ASSERT_TRUE(settle_until([&] { return !session_rows().empty(); }));
        ASSERT_TRUE(first_pass_made());

        finish(workspace().notebooks()[0], main_cell, "first answer");
        // Three poll intervals go by with a result in the channel and no mark set, so leaving it
        // there is no matter of timing.
        page().advance(600ms);
        EXPECT_FALSE(workspace().notebooks()[0].outputs().contains(main_cell)) << "nothing runs, so nothing is drained";

        host().contexts().workspace.update([](Workspace& open) { open.notebook_at(0)->set(NotebookFlag::Evaluating); });
        // One interval is enough now: the pass takes the result queued earlier, and since no
        // output is left unfinished it clears the mark as well.
        page().advance(200ms);
        ASSERT_TRUE(workspace().notebooks()[0].outputs().contains(main_cell));
        EXPECT_FALSE(workspace().notebooks()[0].has(NotebookFlag::Evaluating))
            << "the last output settles the notebook";
        auto const session = host().contexts().timer.peek().session_id.to_string();
        // The output shows at once, while its row is written later, hence the wait.
        ASSERT_TRUE(settle_until([&] { return record_rows().size() == 1; }));
        EXPECT_EQ(record_rows()[0].cell_id, main_cell.to_string());
        EXPECT_EQ(record_rows()[0].session_id, session);
        EXPECT_EQ(record_rows()[0].file_path, "/work/main.vela");

        // The auxiliary notebook's run counts too, and its cell is recorded against it.
        finish(workspace().auxiliary, side_cell, "side answer");
        // The mark is set on the auxiliary notebook alone, so the poll has to look beyond the open
        // tabs to notice it.
        host().contexts().workspace.update([](Workspace& open) { open.auxiliary.set(NotebookFlag::Evaluating); });
        page().advance(200ms);
        ASSERT_TRUE(workspace().auxiliary.outputs().contains(side_cell));
        ASSERT_TRUE(settle_until([&] { return record_rows().size() == 2; }));
        EXPECT_EQ(record_rows()[1].cell_id, side_cell.to_string());
        EXPECT_EQ(record_rows()[1].file_path, "/work/side.vela");
        EXPECT_TRUE(layout_messages().empty());
    }

    // In-place runs mark their notebook as evaluating and queue nothing: the poll clears the mark once every output is
    // complete, with no result waiting, and keeps it while a run still shows its placeholder.
    TEST_F(PollingTest, AMarkLeftByRunsThatQueuedNothingIsClearedOnceEveryOutputIsComplete)
    {
        vela_notebook::notebook::CellId done;
        vela_notebook::notebook::CellId running;
        mount([&](LayoutSeed& seed) {
            auto& notebook = seed.workspace.active_notebook();
            done = chat_cell(notebook);
            running = chat_cell(notebook);
        });
        ASSERT_TRUE(settle_until([&] { return !session_rows().empty(); }));
        ASSERT_TRUE(first_pass_made());

        // Writes an output straight into the workspace, as a run in place does, and sets the mark
        // again each time; nothing goes through the channel.
        auto store = [&](vela_notebook::notebook::CellId cell_id, bool completed) {
            host().contexts().workspace.update([&](Workspace& open) {
                auto output = vela_notebook::cell::Output::from_value(vela_notebook::value::Value("answer"));
                output.completed = completed;
                (void)open.notebook_at(0)->set_output(cell_id, std::move(output));
                open.notebook_at(0)->set(NotebookFlag::Evaluating);
            });
        };
        store(done, true);
        store(running, false);
        // Three intervals pass with one output complete and one not. A single unfinished output is
        // enough to keep the mark.
        page().advance(600ms);
        EXPECT_TRUE(workspace().notebooks()[0].has(NotebookFlag::Evaluating)) << "a placeholder is still shown";

        store(running, true);
        // Both outputs are complete now, so a pass clears the mark even though the channel stays
        // empty.
        page().advance(600ms);
        EXPECT_FALSE(workspace().notebooks()[0].has(NotebookFlag::Evaluating));
        EXPECT_TRUE(layout_messages().empty());
    }

    // Combines two failures: a result whose cell no longer exists, and a record table that cannot
    // be written. Neither may keep the remaining cell's answer from being shown.
    TEST_F(PollingTest, AResultForADeletedCellIsDroppedAndAFailedRecordIsLogged)
    {
        vela_notebook::notebook::CellId kept;
        mount([&](LayoutSeed& seed) { kept = chat_cell(seed.workspace.active_notebook()); });
        ASSERT_TRUE(settle_until([&] { return !session_rows().empty(); }));
        // A record table the models cannot set up: every record fails.
        m_fixture.database.execute("CREATE VIEW record AS SELECT 1 AS broken;");

        // Queued ahead of the good result, so dropping it must not end the drain. The fresh id
        // belongs to no cell in the workspace.
        finish(workspace().notebooks()[0], vela_notebook::notebook::CellId::now_v7(), "for a cell that is gone");
        finish(workspace().notebooks()[0], kept, "answer");
        host().contexts().workspace.update([](Workspace& open) { open.notebook_at(0)->set(NotebookFlag::Evaluating); });
        page().advance(200ms);
        EXPECT_TRUE(workspace().notebooks()[0].outputs().contains(kept));
        ASSERT_TRUE(settle_until([&] { return !layout_messages().empty(); }));
        auto const messages = layout_messages();
        // One message for two results: the cell that was kept failed to be recorded, and for the
        // dropped one no record was tried.
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_TRUE(messages[0].starts_with("fail to record cell `" + kept.to_string() + "`: ")) << messages[0];
        // A wait of 0 ms just asks whether something is queued; neither result may return to the
        // channel to be tried again.
        EXPECT_FALSE(host().evaluations().wait_for_results(0ms)) << "nothing is put back into the channel";
    }

    // Counts the writes of a signal: each one that tells its readers.
    class WriteCount final : public reactive::detail::Observer {
    public:
        // The signal refers to the observer by its address, so it can be neither copied nor
        // assigned, and it takes itself off the signal when destroyed. Declare it after mounting
        // and let it go before the host does.
        explicit WriteCount(Signal<Workspace> const& workspace) { workspace.watch(*this); }
        ~WriteCount() override { clear_sources(); }
        WriteCount(WriteCount const&) = delete;
        WriteCount& operator=(WriteCount const&) = delete;
        // Counts notifications without reading the value, so several changes made inside one
        // update count as one.
        void on_source_changed() override { ++count; }
        int count = 0;
    };

    // Results that wait together when the window gets its turn go into the workspace in one write, each to its own
    // cell, as soon as the loop runs: the service's wake brings them without waiting for the poll's clock.
    TEST_F(PollingTest, ResultsWaitingTogetherAreAppliedInOneWriteEachToItsCell)
    {
        std::vector<vela_notebook::notebook::CellId> cells;
        vela_notebook::notebook::CellId still_running;
        mount([&](LayoutSeed& seed) {
            for (int index = 0; index < 3; ++index)
                cells.push_back(chat_cell(seed.workspace.active_notebook()));
            still_running = chat_cell(seed.workspace.active_notebook());
        });
        ASSERT_TRUE(settle_until([&] { return !session_rows().empty(); }));
        // A cell still running keeps its notebook marked as evaluating through the drain.
        host().contexts().workspace.update([&](Workspace& open) {
            auto output = vela_notebook::cell::Output::from_value(vela_notebook::value::Value("running"));
            output.completed = false;
            (void)open.notebook_at(0)->set_output(still_running, std::move(output));
            open.notebook_at(0)->set(NotebookFlag::Evaluating);
        });
        // Lets everything caused by the setup run first, so that the counter below starts with a
        // quiet signal.
        page().loop().run_pending();

        WriteCount writes(host().contexts().workspace);
        for (std::size_t index = 0; index < cells.size(); ++index)
            finish(workspace().notebooks()[0], cells[index], "answer " + std::to_string(index));
        // Runs the loop without advancing the clock, so the results cannot have come in through a
        // poll pass.
        page().loop().run_pending();
        // Three results, one write: readers of the workspace re-render once and not three times.
        EXPECT_EQ(writes.count, 1);
        auto const& notebook = workspace().notebooks()[0];
        for (std::size_t index = 0; index < cells.size(); ++index) {
            auto const* output = notebook.find_output(cells[index]);
            ASSERT_NE(output, nullptr) << "cell " << index;
            EXPECT_EQ(*output->value(), vela_notebook::value::Value("answer " + std::to_string(index)));
        }
    }

    // While runs wait for their place a result that follows a drain waits for the end of a frame, to go in with those
    // that come meanwhile; once every run left is under way (the last of a burst, a lone run, a chain of runs one
    // after another) it goes in at once.
    TEST_F(PollingTest, AResultRightAfterADrainWaitsAFrameOnlyWhileRunsWaitForTheirPlace)
    {
        struct Case {
            char const* label;
            int others;
            bool held;
        };
        // The number of runs that may be under way at once. Starting that many and 2 more leaves
        // exactly 2 waiting, whatever the number is on this machine.
        auto const places = static_cast<int>(platform::base::worker_policy().cell_runs);
        Case const cases[] = {
            { "no other run", 0, false },
            { "two other runs, each in its place", 2, false },
            { "two runs waiting for their place", places + 2, true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            // Cells 0 to 2 receive results; cell 3 carries the placeholder that keeps the notebook
            // marked throughout.
            std::vector<vela_notebook::notebook::CellId> cells;
            mount([&](LayoutSeed& seed) {
                for (int index = 0; index < 4; ++index)
                    cells.push_back(chat_cell(seed.workspace.active_notebook()));
            });
            ASSERT_TRUE(settle_until([&] { return !session_rows().empty(); }));
            std::atomic<bool> released { false };
            hold_runs(c.others, released, cells[3]);
            // Confirms the premise before anything is measured: two runs wait in the held case and
            // none in the others. The middle row thus needs at least two places.
            ASSERT_EQ(host().evaluations().waiting_count(), c.held ? 2U : 0U);
            page().loop().run_pending();
            auto const has_output
                = [&](std::size_t index) { return workspace().notebooks()[0].find_output(cells[index]) != nullptr; };

            // Nothing was drained just before, so this one goes in at once in all three cases. Its
            // drain begins the pause that the next two results meet.
            finish(workspace().notebooks()[0], cells[0], "first");
            page().loop().run_pending();
            ASSERT_TRUE(has_output(0)) << "the first result waits for nothing";
            finish(workspace().notebooks()[0], cells[1], "second");
            finish(workspace().notebooks()[0], cells[2], "third");
            page().loop().run_pending();
            // The clock has not moved since the first drain. With runs waiting for a place the two
            // results stay in the channel; otherwise they are already in.
            EXPECT_EQ(has_output(1), !c.held);
            EXPECT_EQ(has_output(2), !c.held);
            // One full interval ends the pause, and both held results go in. In the other cases
            // this changes nothing.
            page().advance(view::layout::results_interval);
            EXPECT_TRUE(has_output(1));
            EXPECT_TRUE(has_output(2));
            // The runs read a flag local to this round of the loop, so they are released and
            // awaited before it goes out of scope.
            released = true;
            ASSERT_TRUE(host().evaluations().wait_until_idle(std::chrono::seconds(10)));
        }
    }

    // While runs wait for their place, each drain holds the next ones for a frame; the poll's pass, which comes every
    // 200 ms whatever the pauses, leaves a result held meanwhile to the drain at the pause's end. Pauses one after
    // another for longer than the poll's interval: one of its passes falls inside one of them.
    TEST_F(PollingTest, ThePollLeavesAResultHeldForAPauseToItsEnd)
    {
        constexpr std::size_t pauses = 16;
        // Guards the premise at compile time: if the intervals change so that 16 pauses no longer
        // outlast a poll interval, no pass would be sure to fall inside one and the test would
        // prove nothing.
        static_assert(pauses * view::layout::results_interval > cell_message_poll_interval);
        std::vector<vela_notebook::notebook::CellId> cells;
        mount([&](LayoutSeed& seed) {
            // Makes 18 cells: cell 0 for the drain that begins the first pause, cells 1 to 16 for
            // one pause each, and cell 17 for the placeholder.
            for (std::size_t index = 0; index <= pauses + 1; ++index)
                cells.push_back(chat_cell(seed.workspace.active_notebook()));
        });
        ASSERT_TRUE(settle_until([&] { return !session_rows().empty(); }));
        std::atomic<bool> released { false };
        // Two runs more than there are places, so some are waiting during the whole test and each
        // drain is followed by a pause.
        hold_runs(static_cast<int>(platform::base::worker_policy().cell_runs) + 2, released, cells.back());
        ASSERT_EQ(host().evaluations().waiting_count(), 2U);
        page().loop().run_pending();
        auto const has_output
            = [&](std::size_t index) { return workspace().notebooks()[0].find_output(cells[index]) != nullptr; };

        // The first drain begins the first pause; each pause's end drains the result held in it and begins the next.
        finish(workspace().notebooks()[0], cells[0], "answer 0");
        page().loop().run_pending();
        ASSERT_TRUE(has_output(0));
        // Each turn covers one pause exactly: it queues a result, goes to 1 ms before the end,
        // where the result must still be missing, then takes the last millisecond, which drains it
        // and begins the next pause. Because the turns follow each other without a gap, a poll
        // pass has to fall inside one of them.
        for (std::size_t index = 1; index <= pauses; ++index) {
            SCOPED_TRACE("pause " + std::to_string(index));
            finish(workspace().notebooks()[0], cells[index], "answer " + std::to_string(index));
            page().advance(view::layout::results_interval - 1ms);
            EXPECT_FALSE(has_output(index)) << "drained in the middle of a pause";
            page().advance(1ms);
            EXPECT_TRUE(has_output(index)) << "not drained at the pause's end";
        }
        // Ends the held runs and waits for them, since they refer to the local flag until they
        // return.
        released = true;
        ASSERT_TRUE(host().evaluations().wait_until_idle(std::chrono::seconds(10)));
    }

} // namespace
} // namespace vela_engine::view::layout
