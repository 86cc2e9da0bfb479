/*
 * Drives the settings panel in a fake page as a user would and checks where a change ends up: in
 * the settings held in memory, in the files of the settings folder and in the variables that runs
 * read. `SettingsPanel` stores the starting settings, mounts the panel beside the notice board and
 * finds controls by selector. A test changes or clicks a control, lets the page settle, then reads
 * the outcome through `stored` for memory and `file_text` for disk. The last test repeats such
 * changes while the settings file cannot be written and expects nothing to move.
 */
#include "vela_engine/view/system/settings.hpp"

#include "support/file_text.hpp"
#include "support/layout_host.hpp"
#include "support/service_context.hpp"
#include "view/layout/layout_view_fixture.hpp"

#include <vela_engine/extension/init/settings_writer.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/chat/services.hpp>

#include <tarn_core/application/ini.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/file_size_limit.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vela_engine::view::system {
namespace {

    using layout::LayoutSeed;
    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::shape_name_in;

    // Reads the document in memory, not the file. A missing key gives "(none)" and a key stored
    // empty gives "", so a test can tell never written from written empty.
    std::string stored(LayoutHost const& host, std::string_view section, std::string_view key)
    {
        auto const value = tarn_core::application::ini_get(host.contexts().app_init.peek().document(), section, key);
        return value ? std::string(*value) : std::string("(none)");
    }

    std::string file_text(LayoutHost const& host, std::string_view name)
    {
        return vela_engine::testing::file_text(host.settings_folder() / name);
    }

    // The settings panel over a test database, with `settings` (section, key, value) stored first.
    struct SettingsPanel {
        explicit SettingsPanel(std::vector<std::array<std::string, 3>> settings = {})
            : host(
                Node::fragment({ component(SystemSettings), component(layout::NoticeBoard) }),
                [settings = std::move(settings)](LayoutSeed& seed) {
                    for (auto const& [section, key, value] : settings)
                        EXPECT_FALSE(seed.app_init.set(section, key, value).is_error());
                },
                &database.context)
        {
        }

        // When nothing matches, the failure is recorded with its selector and an empty node is
        // returned, so the test goes on to its next check instead of dereferencing null.
        reactive::FakeNode& find(std::string_view selector)
        {
            auto* node = host.page().query(selector);
            EXPECT_NE(node, nullptr) << selector;
            // Failed lookups share this one node, so what one of them leaves on it is seen by the
            // next.
            static reactive::FakeNode nothing;
            return node ? *node : nothing;
        }

        // Has to stay above `host`: members are built in declaration order and destroyed in
        // reverse, and the host is given a pointer to `database.context`.
        vela_engine::testing::ServiceFixture database;
        LayoutHost host;
    };

    // The dialog is in the page from the start. Open and closed are told apart by the `is-active`
    // class, not by whether `.modal` exists.
    TEST(SystemSettings, StacksItsFourSectionsAndOpensThePurgeDialogFromTheLastOne)
    {
        SettingsPanel panel;
        auto& page = panel.host.page();
        std::vector<std::string> headings;
        for (auto* label : page.page().query_all(".system-settings p.menu-label .icon-text"))
            headings.push_back(label->text_content());
        EXPECT_EQ(headings, (std::vector<std::string> { "User Interface", "Zoom", "Chat Service", "Usage" }));

        auto& modal = panel.find(".modal");
        EXPECT_EQ(modal.attribute("class")->find("is-active"), std::string::npos);
        ASSERT_NE(page.page().find_by_text("Delete old history"), nullptr);
        page.page().click(*page.page().find_by_text("Delete old history"));
        page.settle();
        EXPECT_NE(panel.find(".modal").attribute("class")->find("is-active"), std::string::npos);
        EXPECT_NE(page.render_to_html().find("27rem"), std::string::npos);
        EXPECT_NE(page.render_to_html().find("Delete Old History"), std::string::npos);

        page.page().click(panel.find(".modal .delete"));
        page.settle();
        EXPECT_EQ(panel.find(".modal").attribute("class")->find("is-active"), std::string::npos);
        EXPECT_NE(page.query(".system-settings"), nullptr) << "the panel stays open";
    }

    // Shown and stored text may differ: "#ABC" is shown as "#aabbcc", each digit doubled, and text
    // that is no hex colour, such as "blue" or "", is shown as the default "#2495de". The stored
    // text stays as it was until a valid colour is picked or the reset button is pressed.
    TEST(SetTheme, ShowsTheStoredColourAndWritesPickedAndResetColoursWithTheWindowFile)
    {
        struct Case {
            std::string stored;
            std::string shown;
        };
        Case const cases[] = { { "#ABC", "#aabbcc" }, { "blue", "#2495de" }, { "", "#2495de" } };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.stored);
            SettingsPanel panel({ { "Window", "color_scheme", c.stored } });
            EXPECT_EQ(panel.find("input[name=color]").value(), c.shown);
            EXPECT_EQ(stored(panel.host, "Window", "color_scheme"), c.stored) << "reading stores nothing";
        }

        SettingsPanel panel({ { "Window", "color_scheme", "#ABC" } });
        auto& page = panel.host.page();
        // Refused input must leave the short "#ABC" in place; finding "#aabbcc" here would mean
        // that the handler had written something.
        page.page().change(panel.find("input[name=color]"), "not a colour");
        page.settle();
        EXPECT_EQ(stored(panel.host, "Window", "color_scheme"), "#ABC");

        page.page().change(panel.find("input[name=color]"), "#336699");
        page.settle();
        EXPECT_EQ(stored(panel.host, "Window", "color_scheme"), "#336699");
        EXPECT_NE(file_text(panel.host, "app.ini").find("color_scheme=#336699"), std::string::npos);
        EXPECT_NE(file_text(panel.host, "window.env").find("VELA_WINDOW_COLOR_SCHEME=#336699"), std::string::npos);
        EXPECT_EQ(panel.find("input[name=color]").value(), "#336699");

        // Reset stores the default as a value. Had it removed the key, `stored` would give
        // "(none)".
        page.page().click(panel.find(".color-scheme button"));
        page.settle();
        EXPECT_EQ(stored(panel.host, "Window", "color_scheme"), "#2495de");
        EXPECT_EQ(panel.find("input[name=color]").value(), "#2495de");
        EXPECT_NE(file_text(panel.host, "window.env").find("VELA_WINDOW_COLOR_SCHEME=#2495de"), std::string::npos);
    }

    // The fake page passes on a value that no option carries, so refusing "fr-FR" is up to the
    // code behind the select.
    TEST(SetTheme, StoresOnlyAnOfferedLanguage)
    {
        SettingsPanel panel({ { "Window", "locale", "en-US" } });
        auto& page = panel.host.page();
        page.page().change(panel.find("select[name=locale]"), "fr-FR");
        page.settle();
        EXPECT_EQ(stored(panel.host, "Window", "locale"), "en-US");

        page.page().change(panel.find("select[name=locale]"), "zh-CN");
        page.settle();
        EXPECT_EQ(stored(panel.host, "Window", "locale"), "zh-CN");
        EXPECT_NE(file_text(panel.host, "window.env").find("TARN_APP_LOCALE=zh-CN"), std::string::npos);
    }

    // The theme switches at once from the settings: the window's mode, the stored theme and the window file that the
    // highlighting and the cell runs read; a value the choice does not offer changes nothing.
    TEST(SetTheme, SwitchesTheWindowsThemeAtOnce)
    {
        struct Case {
            std::string chosen;
            tarn_ui::ThemeMode mode;
            std::string stored;
        };
        // The cases run in this order on one panel, each starting from what the one before left.
        // "Sepia" follows "Light", so a refused value is expected to leave Light in all the places
        // checked.
        std::vector<Case> const cases {
            { "Dark", tarn_ui::ThemeMode::Dark, "Dark" },
            { "dark", tarn_ui::ThemeMode::Dark, "Dark" },
            { "Light", tarn_ui::ThemeMode::Light, "Light" },
            { "Sepia", tarn_ui::ThemeMode::Light, "Light" },
        };
        SettingsPanel panel({ { "Window", "theme", "Light" } });
        auto& page = panel.host.page();
        // Joins the values of all selected options, so a match with one name also proves that
        // exactly one is selected: two would run together as "DarkLight", none would give "".
        auto const shown = [&] {
            std::string chosen;
            for (auto* option : page.page().query_all("select[name=theme] option")) {
                if (option->attribute("selected"))
                    chosen.append(option->attribute("value").value_or("?"));
            }
            return chosen;
        };
        EXPECT_EQ(shown(), "Light");
        for (auto const& c : cases) {
            SCOPED_TRACE(c.chosen);
            page.page().change(panel.find("select[name=theme]"), c.chosen);
            page.settle();
            EXPECT_EQ(panel.host.contexts().theme_mode.peek(), c.mode);
            EXPECT_EQ(stored(panel.host, "Window", "theme"), c.stored);
            EXPECT_NE(file_text(panel.host, "window.env").find("VELA_WINDOW_THEME=" + c.stored), std::string::npos);
            EXPECT_EQ(shown(), c.stored) << "the choice shows the theme in use";
        }
    }

    TEST(SetZoomLevel, StepsTheLadderAppliesEachStepAndStoresIt)
    {
        SettingsPanel panel;
        auto& page = panel.host.page();
        auto zoom_field = [&] { return panel.find("input[name=zoom_level]").value(); };
        auto buttons = [&] { return page.page().query_all(".zoom-level .has-addons button"); };
        // Minus, the factor, plus: from left to right.
        enum { ZoomOut, ZoomIn };
        // Three controls but two buttons, because the middle control holds the input. In the
        // button list minus is therefore 0 and plus is 1, as `ZoomOut` and `ZoomIn` count them.
        auto const controls = page.page().query_all(".zoom-level .has-addons .control");
        ASSERT_EQ(controls.size(), 3U);
        EXPECT_EQ(shape_name_in(*controls[0]), "minus");
        ASSERT_EQ(controls[1]->children.size(), 1U);
        EXPECT_EQ(controls[1]->children[0]->attribute("name"), "zoom_level");
        EXPECT_EQ(shape_name_in(*controls[2]), "plus");
        EXPECT_EQ(zoom_field(), "100%");
        EXPECT_EQ(stored(panel.host, "Webview", "zoom"), "(none)") << "nothing is written before a button is pressed";

        page.page().click(*buttons()[ZoomIn]);
        page.settle();
        EXPECT_EQ(zoom_field(), "110%");
        EXPECT_EQ(panel.host.services().zoom, 1.1);
        EXPECT_EQ(stored(panel.host, "Webview", "zoom"), "1.1");

        // Four of these clicks climb from 1.1 through 1.25, 1.5 and 1.75 to 2; the other six are
        // at the top of the ladder and must change nothing.
        for (int step = 0; step < 10; ++step) {
            page.page().click(*buttons()[ZoomIn]);
            page.settle();
        }
        EXPECT_EQ(zoom_field(), "200%");
        EXPECT_TRUE(buttons()[ZoomIn]->flag("disabled"));
        EXPECT_FALSE(buttons()[ZoomOut]->flag("disabled"));
        EXPECT_EQ(stored(panel.host, "Webview", "zoom"), "2");

        page.page().click(*page.page().find_by_text("Reset")->parent);
        page.settle();
        EXPECT_EQ(zoom_field(), "100%");
        EXPECT_EQ(panel.host.services().zoom, 1.0);
        EXPECT_EQ(stored(panel.host, "Webview", "zoom"), "1");

        page.page().change(panel.find("input[name=fullscreen]"), "true");
        page.settle();
        EXPECT_TRUE(panel.host.services().fullscreen);
    }

    // 0.7 lies between the levels 0.67 and 0.75. It is shown as it is, and a step down goes to
    // 0.67; rounding it to the nearest level before stepping would end at 0.5.
    TEST(SetZoomLevel, AStoredFactorOffTheLadderStepsToItsNeighbours)
    {
        SettingsPanel panel({ { "Webview", "zoom", "0.7" } });
        auto& page = panel.host.page();
        EXPECT_EQ(panel.find("input[name=zoom_level]").value(), "70%");
        page.page().click(*page.page().query_all(".zoom-level .has-addons button")[0]);
        page.settle();
        EXPECT_EQ(panel.find("input[name=zoom_level]").value(), "67%");
        EXPECT_EQ(stored(panel.host, "Webview", "zoom"), "0.67");
    }

    // The page gets a mask of the key's first and last four characters, and gets it as the
    // placeholder. The field's value stays empty, so what a change delivers is what the user
    // typed.
    TEST(ConfigChatModel, KeepsTheKeyOutOfThePageAndStoresOnlyARealNewKey)
    {
        std::string const key = "sk-abcdefghijklmnopqrstuvwxyz0123456789";
        SettingsPanel panel({ { "Chat", "api_key", key }, { "Chat", "model", "default" } });
        auto& page = panel.host.page();
        auto& field = panel.find("input[name=api_key]");
        EXPECT_EQ(field.attribute("type"), "password");
        EXPECT_EQ(field.value(), "");
        EXPECT_EQ(field.attribute("placeholder"), "sk-a****6789");
        EXPECT_EQ(page.render_to_html().find(key), std::string::npos);

        // Entries that mean no new key: an emptied field, the mask itself, and the mask with a
        // character added. Storing one of them would destroy the real key.
        for (std::string const unchanged : { "", "sk-a****6789", "sk-a****6789x" }) {
            page.page().change(panel.find("input[name=api_key]"), unchanged);
            page.settle();
            EXPECT_EQ(stored(panel.host, "Chat", "api_key"), key) << unchanged;
        }

        std::string const fresh = "sk-0123456789abcdefghijklmnopqrstuvwxyz";
        page.page().change(panel.find("input[name=api_key]"), fresh);
        page.settle();
        EXPECT_EQ(stored(panel.host, "Chat", "api_key"), fresh);
        EXPECT_EQ(panel.find("input[name=api_key]").attribute("placeholder"), "sk-0****wxyz");
        EXPECT_EQ(page.render_to_html().find(fresh), std::string::npos);
        // The chat runs read the new key from the settings store; the environment file never holds it.
        EXPECT_EQ(panel.host.settings_store().get(vela_notebook::chat::user_api_key_variable), fresh);
        EXPECT_EQ(file_text(panel.host, "chat.env"), "VELA_CHAT_MODEL=default");
    }

    TEST(ConfigChatModel, OffersTheServicesInOrderAndWritesTheChosenOneToTheChatFile)
    {
        SettingsPanel panel;
        auto& page = panel.host.page();
        std::vector<std::string> values;
        for (auto* option : page.page().query_all("select[name=model] option"))
            values.push_back(option->attribute("value").value_or(""));
        EXPECT_EQ(stored(panel.host, "Chat", "model"), "glm-4-flash") << "the first start's default";
        EXPECT_TRUE(panel.find("select[name=model] option[value=glm-4-flash]").flag("selected"));
        EXPECT_EQ(values,
            (std::vector<std::string> { "null", "default", "deepseek-reasoner", "deepseek-chat", "doubao-seed",
                "qwen-plus", "qwen-turbo", "glm-4-flash" }));

        page.page().change(panel.find("select[name=model]"), "qwen-plus");
        page.settle();
        EXPECT_EQ(stored(panel.host, "Chat", "model"), "qwen-plus");
        EXPECT_EQ(file_text(panel.host, "chat.env"), "VELA_CHAT_MODEL=qwen-plus");
        EXPECT_EQ(panel.host.settings_store().get("VELA_CHAT_MODEL"), "qwen-plus");

        page.page().change(panel.find("select[name=model]"), "another-service");
        page.settle();
        EXPECT_EQ(stored(panel.host, "Chat", "model"), "qwen-plus");
    }

    // The chat settings reach the next chat run: the settings the evaluation service hands each run (the store over the
    // process's variables) name the model and key just chosen, and the chat services read them from there.
    TEST(ConfigChatModel, AChangedModelAndKeyAreWhatTheNextChatRunReads)
    {
        SettingsPanel panel({ { "Chat", "model", "glm-4-flash" } });
        auto& page = panel.host.page();
        std::string const key = "sk-0123456789abcdefghijklmnopqrstuvwxyz";
        page.page().change(panel.find("select[name=model]"), "qwen-plus");
        page.settle();
        page.page().change(panel.find("input[name=api_key]"), key);
        page.settle();

        // The function passed in answers for names the store does not hold. It answers nothing
        // here, so variables set in the environment of the test cannot influence the result.
        auto const run
            = panel.host.settings_store().lookup([](std::string_view) { return std::optional<std::string> {}; });
        EXPECT_EQ(run("VELA_CHAT_MODEL"), "qwen-plus");
        // Makes `run` the settings that `run_setting` and `run_settings` see while this object
        // lives, so it has to stay in scope until the services are built.
        vela_notebook::cell::RunSettingsScope in_run(run);
        EXPECT_EQ(vela_notebook::cell::run_setting("VELA_CHAT_MODEL"), "qwen-plus");
        auto const services = vela_notebook::chat::chat_services_from_settings({}, vela_notebook::cell::run_settings());
        // The key is stored without naming a service and goes to the one whose model is chosen.
        // With "qwen-plus" that is Qwen; Glm gets no key although its model was the stored one at
        // first.
        EXPECT_EQ(services.service(vela_notebook::chat::ChatService::Qwen).api_key, key);
        EXPECT_EQ(services.service(vela_notebook::chat::ChatService::Glm).api_key, "") << "only the chosen model's";

        // A later start reads the file the change wrote.
        auto const text = file_text(panel.host, "app.ini");
        EXPECT_NE(text.find("model=qwen-plus"), std::string::npos);
        EXPECT_NE(text.find("api_key=" + key), std::string::npos);
    }

    // Each control of the panel, when the disk is full at the moment its setting is written, in place or by a worker
    // behind the window: the user is told which file could not be written and why, nothing stored changes, and the
    // control shows the stored value again.
    TEST(SystemSettings, ASettingThatCannotBeWrittenIsShownAndNotTakenAsSaved)
    {
        std::string const key = "sk-abcdefghijklmnopqrstuvwxyz0123456789";
        struct Case {
            std::string name;
            std::string section;
            std::string setting;
            std::function<void(SettingsPanel&)> act;
            std::function<void(SettingsPanel&)> shows_stored;
        };
        // Builds a case's action before any panel exists. The strings are captured by value
        // because the closure is kept in the table and called after `change` has returned.
        auto change = [](std::string selector, std::string value) {
            return [selector, value](
                       SettingsPanel& panel) { panel.host.page().page().change(panel.find(selector), value); };
        };
        Case const cases[] = {
            { "colour", "Window", "color_scheme", change("input[name=color]", "#336699"),
                [](SettingsPanel& panel) { EXPECT_EQ(panel.find("input[name=color]").value(), "#aabbcc"); } },
            { "language", "Window", "locale", change("select[name=locale]", "zh-CN"),
                [](SettingsPanel& panel) {
                    EXPECT_TRUE(panel.find("select[name=locale] option[value=en-US]").flag("selected"));
                } },
            { "zoom", "Webview", "zoom",
                [](SettingsPanel& panel) {
                    panel.host.page().page().click(
                        *panel.host.page().page().query_all(".zoom-level .has-addons button")[1]);
                },
                [](SettingsPanel& panel) {
                    EXPECT_EQ(panel.find("input[name=zoom_level]").value(), "100%");
                    EXPECT_EQ(panel.host.services().zoom, 1.0) << "the window is not left at a zoom that was not saved";
                } },
            { "chat model", "Chat", "model", change("select[name=model]", "qwen-plus"),
                [](SettingsPanel& panel) {
                    EXPECT_TRUE(panel.find("select[name=model] option[value=default]").flag("selected"));
                } },
            { "chat key", "Chat", "api_key", change("input[name=api_key]", "sk-0123456789abcdefghijklmnopqrstuvwxyz"),
                [](SettingsPanel& panel) {
                    EXPECT_EQ(panel.find("input[name=api_key]").value(), "");
                    EXPECT_EQ(panel.find("input[name=api_key]").attribute("placeholder"), "sk-a****6789");
                } },
        };
        for (bool const behind : { false, true })
            for (auto const& c : cases) {
                SCOPED_TRACE(c.name + (behind ? ", written behind" : ", written in place"));
                SettingsPanel panel({ { "Window", "color_scheme", "#ABC" }, { "Window", "locale", "en-US" },
                    { "Chat", "model", "default" }, { "Chat", "api_key", key } });
                auto& page = panel.host.page();
                if (behind) {
                    // The first function hands a job to the worker pool, the second posts one back
                    // to the page's loop. `page` is captured by reference, so the writer must not
                    // post after the panel is gone.
                    auto writer = std::make_shared<extension::init::SettingsWriter>(
                        [pool = page.runtime().worker_pool()](auto job) { pool->submit(std::move(job)); },
                        [&page](auto job) { page.loop().post(std::move(job)); });
                    // As at a start, the environment files and their variables follow the stored settings.
                    panel.host.contexts().app_init.update([&](auto& settings) {
                        settings.write_behind(writer);
                        extension::init::restore_settings(settings, panel.host.settings_store(), settings.document());
                    });
                    // Queued writes have to end before the files are read below; otherwise the
                    // recorded contents could be out of date and the limit could hit a write from
                    // the setup.
                    vela_engine::testing::drain_workers(page);
                }
                auto const app_ini = panel.host.settings_folder() / "app.ini";
                auto const before = file_text(panel.host, "app.ini");
                auto const chat_env = file_text(panel.host, "chat.env");
                auto const window_env = file_text(panel.host, "window.env");
                auto const document = panel.host.contexts().app_init.peek().document();
                auto const variables = panel.host.settings_store().snapshot();
                {
                    // No file may reach the size of the settings file: its next write fails as on a full disk.
                    test_support::FileSizeLimit const full(before.size() - 1);
                    c.act(panel);
                    panel.host.page().settle();
                    // Drained inside the block, while the limit holds: a write left to a worker
                    // could otherwise run after the limit is lifted and succeed.
                    vela_engine::testing::drain_workers(page);
                }
                // What the failure took back is written again.
                vela_engine::testing::drain_workers(page);
                auto const shown = layout::current_notices();
                ASSERT_TRUE(shown && shown->latest) << "the failure is shown, not only logged";
                EXPECT_EQ(shown->latest->color, "danger");
                // Compared in full. The notice names the setting, its section and the file, and
                // ends with the system's own message for a write beyond the size limit.
                EXPECT_EQ(shown->latest->text,
                    "fail to save `" + c.setting + "` of `" + c.section + "`: fail to write `" + app_ini.string()
                        + "`: File too large");
                EXPECT_EQ(shown->latest->file, app_ini);
                EXPECT_NE(panel.host.page().render_to_html().find("File too large"), std::string::npos);
                EXPECT_EQ(file_text(panel.host, "app.ini"), before);
                EXPECT_EQ(file_text(panel.host, "chat.env"), chat_env);
                EXPECT_EQ(file_text(panel.host, "window.env"), window_env);
                // The change has to be undone in memory too; a document that kept the new value
                // could reach the file with the next unrelated change.
                EXPECT_EQ(panel.host.contexts().app_init.peek().document(), document) << "the settings stay as stored";
                EXPECT_EQ(panel.host.settings_store().snapshot(), variables) << "runs keep the stored settings";
                c.shows_stored(panel);
            }
    }

} // namespace
} // namespace vela_engine::view::system
