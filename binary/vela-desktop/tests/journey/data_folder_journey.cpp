// The data folder fails under a user, and the window says so once instead of silently losing what it should keep: a
// database file of random bytes, and a data folder that can no longer be written (made immutable, so that even the
// superuser who runs the tests cannot write it). Each start shows one message box naming the failure and the path;
// the window keeps working (a cell still runs) and the broken file is left as it was. A folder that stops being
// writable later, while the window is open, is shown when the user changes a setting: a notice names the settings
// file and the reason, and the setting's control goes back to what is stored.
#include "journey/support/journey.hpp"
#include "support/file_text.hpp"

#include <vela_engine/model/tables.hpp>
#include <vela_engine/service/context.hpp>

#include <tarn_orm/schema/select.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using platform::webview::DesktopHost;
using vela_engine::testing::file_text;

// The visible message dialogs' texts, joined.
std::string message_texts()
{
    std::string texts;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data)))
            continue;
        gchar* text = nullptr;
        g_object_get(G_OBJECT(item->data), "text", &text, nullptr);
        texts.append(text ? text : "").append("\n---\n");
        g_free(text);
    }
    g_list_free(windows);
    return texts;
}

// Waits for a message box that holds each of `expected`; saves a picture of it to `picture`, then answers it.
HostStep message_shown(std::vector<std::string> expected, fs::path picture)
{
    return { "a message box names the failure and its path", [expected, picture](DesktopHost&, HostDone done) {
                auto const texts = message_texts();
                for (auto const& part : expected) {
                    if (texts.find(part) == std::string::npos)
                        return done(false, texts.empty() ? "no message box" : texts);
                }
                GList* windows = gtk_window_list_toplevels();
                for (GList* item = windows; item; item = item->next) {
                    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data)))
                        continue;
                    auto* widget = GTK_WIDGET(item->data);
                    if (auto* window = gtk_widget_get_window(widget)) {
                        if (auto* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0,
                                gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget))) {
                            gdk_pixbuf_save(pixbuf, picture.c_str(), "png", nullptr, nullptr);
                            g_object_unref(pixbuf);
                        }
                    }
                    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
                }
                g_list_free(windows);
                done(true, {});
            } };
}

// Exactly one message box came: after the first is answered no other follows.
HostStep no_second_message()
{
    return { "no second message box follows", [](DesktopHost&, HostDone done) {
                auto const texts = message_texts();
                done(texts.empty(), texts);
            } };
}

// The window keeps working: a cell still runs and shows its value.
PageStep a_cell_runs()
{
    return { "a cell still runs",
        "const containers = document.querySelectorAll('div.cell-container');"
        "const area = containers[containers.length - 1].querySelector('textarea');"
        "area.focus();"
        "area.value = '20!';"
        "area.dispatchEvent(new Event('input', { bubbles: true }));"
        "area.dispatchEvent(new KeyboardEvent('keydown',"
        "  { key: 'Enter', code: 'Enter', shiftKey: true, bubbles: true, cancelable: true }));"
        "return true;",
        "return Array.from(document.querySelectorAll('div.output-block'), (block) => block.innerText).join(' ');",
        { "2432902008176640000" } };
}

// Makes the data folder writable or not, as `UnwritableFolder` below does, from inside the running window.
HostStep folder_writable(fs::path folder, bool writable)
{
    return { writable ? "the data folder is writable again" : "the data folder stops being writable",
        [folder, writable](DesktopHost&, HostDone done) {
            bool changed = false;
            if (::geteuid() == 0) {
                changed = std::system(
                              ("chattr " + std::string(writable ? "-i" : "+i") + " '" + folder.string() + "'").c_str())
                    == 0;
            } else {
                std::error_code error;
                fs::permissions(
                    folder, writable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec, error);
                changed = !error;
            }
            done(changed, changed ? std::string() : "the folder's access could not be changed");
        } };
}

// The window has recorded its session, `starts` in all with the earlier starts': it writes the row on a worker once it
// is up, and that write made after the folder stops being writable fails with a notice of its own, which would take
// the place of the one a phase looks for.
HostStep session_recorded(std::size_t starts)
{
    return { "the window's session is recorded", [starts](DesktopHost&, HostDone done) {
                auto const rows
                    = tarn_orm::schema::find_maps(vela_engine::service::Context::shared().models().session(), {});
                if (rows.is_error())
                    return done(false, rows.error().to_string());
                done(rows.value().size() >= starts, std::to_string(rows.value().size()) + " sessions");
            } };
}

// The settings panel is open and its zoom shows `shown`.
PageStep settings_open()
{
    return { "the settings panel opens",
        "document.querySelector('div.sidebar-controls a[title=\"Settings\"]').click(); return true;",
        "const field = document.querySelector('input[name=zoom_level]');"
        "return field ? 'zoom ' + field.value : 'closed';",
        { "zoom 100%" } };
}

std::vector<Step> later_failure_steps(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    auto const data = folders.project() / "data";
    // The first start's session and this one's.
    std::vector<Step> steps { page_ready(), settings_open(), session_recorded(2), folder_writable(data, false) };
    // The window's session row is written again whenever its timer changes (focus coming late under load, say), and
    // that write fails too, with a notice of its own shown once, in the place of the zoom's: the step is then made
    // again, as a user would, until its own notice shows.
    steps.emplace_back(PageStep { "a zoom step cannot be saved: a notice names the file and the reason",
        "document.querySelectorAll('.zoom-level .has-addons button')[1].click(); return true;",
        "const notice = document.querySelector('.notification.notice .notice-text');"
        "const field = document.querySelector('input[name=zoom_level]');"
        "if (notice && !notice.innerText.startsWith('fail to save `zoom`'))"
        "  document.querySelectorAll('.zoom-level .has-addons button')[1].click();"
        "return (notice ? notice.innerText : 'no notice') + ' | zoom ' + field.value"
        "  + ' | page ' + Math.round(100 * window.outerWidth / window.innerWidth);",
        { "fail to save `zoom` of `Webview`: fail to write `" + (data / "app.ini").string() + "`: ",
            " | zoom 100% | page 100" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("data_folder_" + std::string(phase) + ".png")));
    steps.emplace_back(folder_writable(data, true));
    steps.emplace_back(PageStep { "with the folder writable again the next step is saved",
        "document.querySelectorAll('.zoom-level .has-addons button')[1].click(); return true;",
        "return 'zoom ' + document.querySelector('input[name=zoom_level]').value;", { "zoom 110%" } });
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    auto const data = folders.project() / "data";
    if (phase == "first")
        return { page_ready() };
    if (phase.starts_with("later"))
        return later_failure_steps(phase, folders, screenshots);
    std::vector<Step> steps { page_ready() };
    if (phase.starts_with("corrupt")) {
        steps.emplace_back(message_shown(
            { "fail to open the database `" + (data / "vela.db").string() + "`", "not a database", "keeps working" },
            screenshots / ("data_folder_" + std::string(phase) + "_message.png")));
    } else {
        steps.emplace_back(message_shown({ "fail to write in the data folder `" + data.string() + "`" },
            screenshots / ("data_folder_" + std::string(phase) + "_message.png")));
    }
    steps.emplace_back(no_second_message());
    steps.emplace_back(a_cell_runs());
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("data_folder_" + std::string(phase) + ".png")));
    return steps;
}

// Keeps `folder` from being written while it lives, for the superuser too (the immutable attribute), and gives it back.
class UnwritableFolder {
public:
    enum Held : bool { Released, Unwritable };
    explicit UnwritableFolder(fs::path folder, Held held = Unwritable)
        : m_folder(std::move(folder))
    {
        if (held == Released)
            return;
        if (::geteuid() == 0)
            m_held = std::system(("chattr +i '" + m_folder.string() + "'").c_str()) == 0;
        else
            fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ~UnwritableFolder()
    {
        if (::geteuid() == 0)
            (void)std::system(("chattr -i '" + m_folder.string() + "'").c_str());
        else
            fs::permissions(m_folder, fs::perms::owner_all);
    }
    UnwritableFolder(UnwritableFolder const&) = delete;
    UnwritableFolder& operator=(UnwritableFolder const&) = delete;

    [[nodiscard]] bool held() const { return ::geteuid() != 0 || m_held; }

private:
    fs::path m_folder;
    bool m_held = false;
};

TEST(DataFolderJourney, ARandomBytesDatabaseIsShownOnceAndLeftAsItWas)
{
    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        std::mt19937 random(7);
        std::string bytes(8192, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        write_text(folders.project() / "data" / "vela.db", bytes);

        expect_phase_passes("corrupt-" + std::string(theme), folders);
        EXPECT_EQ(file_text(folders.project() / "data" / "vela.db"), bytes) << "the broken file is not overwritten";
    }
}

TEST(DataFolderJourney, AFolderThatCannotBeWrittenIsShownOnce)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    use_color_scheme(folders, "prefer-light");
    // A first start makes the settings and the database, as a user's earlier runs would have.
    expect_phase_passes("first", folders);
    auto const settings = file_text(folders.project() / "data" / "app.ini");
    {
        UnwritableFolder unwritable(folders.project() / "data");
        ASSERT_TRUE(unwritable.held()) << "the folder could not be made unwritable";
        expect_phase_passes("readonly-light", folders);
    }
    EXPECT_EQ(file_text(folders.project() / "data" / "app.ini"), settings);
}

TEST(DataFolderJourney, ASettingThatCannotBeSavedLaterIsShownAndNotKept)
{
    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        expect_phase_passes("first", folders);
        {
            // Gives the folder back whatever the phase did.
            UnwritableFolder const released(folders.project() / "data", UnwritableFolder::Released);
            expect_phase_passes("later-" + std::string(theme), folders);
        }
        EXPECT_NE(file_text(folders.project() / "data" / "app.ini").find("zoom=1.1"), std::string::npos)
            << "the step made once the folder was writable again is saved";
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
