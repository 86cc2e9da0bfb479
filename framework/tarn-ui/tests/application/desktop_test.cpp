/*
 * Tests how a TOML configuration and a launch environment become desktop window options, and how
 * the app then runs in a web view. The fixture gives each of its tests a fresh project folder on
 * disk, and its settings helper turns a document into options that are compared with expected
 * values. Logged failures are caught with a capture sink, which is created before the call that
 * logs. The later tests use a fake web view that records calls, first on its own and then under a
 * minimal shell that supplies contexts to the app component.
 */
#include "tarn_ui/application/desktop.hpp"

#include "platform/reactive/test_page.hpp"

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarn_ui::application {
namespace {

    using platform::webview::CloseBehaviour;
    using platform::webview::DesktopWindowOptions;
    using platform::webview::MenuBar;
    using platform::webview::MenuItem;
    using platform::webview::Rgba;
    using platform::webview::WindowAttributes;
    using platform::webview::WindowTheme;

    // A 2x1 PNG: opaque red, half-transparent blue.
    constexpr unsigned char two_pixel_png[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
        0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
        0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
        0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
        0x44, 0xae, 0x42, 0x60, 0x82 };

    // Tests compare the options with the result of a second call, so this must give equal values
    // each time.
    MenuBar sample_menu()
    {
        return MenuBar { { MenuItem {
            "", "_File", "", { MenuItem { "file.quit", "_Quit", "<Control>q", {}, false, true } }, false, true } } };
    }

    // A project folder in the temporary directory; removed afterwards.
    class LauncherTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // The process id keeps test processes that run at the same time out of each other's
            // folder.
            m_project = std::filesystem::temp_directory_path() / ("launcher-" + std::to_string(::getpid()));
            std::filesystem::create_directories(m_project / "public" / "img");
            // The home folder lies inside the project, so "~" paths can be checked without
            // touching the real home. The last field is the app environment, which one test
            // changes to "prod".
            m_environment = LaunchEnvironment { "Vela", m_project, m_project / "home", m_project, "dev" };
        }
        // Removes the whole tree, including what the test wrote into it.
        void TearDown() override { std::filesystem::remove_all(m_project); }

        // Creates the parent folders first, since an output stream doesn't; binary mode keeps the
        // bytes as given.
        void write(std::filesystem::path const& relative, std::string_view bytes)
        {
            std::filesystem::create_directories((m_project / relative).parent_path());
            std::ofstream(m_project / relative, std::ios::binary) << bytes;
        }
        // The size is passed along because the image contains zero bytes, at which a plain C
        // string would end.
        void write_favicon()
        {
            write("public/favicon.ico",
                std::string_view(reinterpret_cast<char const*>(two_pixel_png), sizeof two_pixel_png));
        }

        // Parses the document and builds the options with the sample menu unless a test gives
        // another. The last argument is false, for which the context menu is suppressed.
        DesktopWindowOptions settings(std::string const& document, std::optional<MenuBar> menu = sample_menu())
        {
            return desktop_settings(toml::parse(document), m_environment, std::move(menu), false);
        }

        std::filesystem::path m_project;
        LaunchEnvironment m_environment;
    };

    // Neither the top-level name nor a window key that isn't a table has an effect: the title
    // comes from the environment.
    TEST_F(LauncherTest, WithoutTablesTheWindowHasToolkitDefaultsAndTheMenu)
    {
        write_favicon(); // without a `desktop` table the icon is not looked at
        auto options = settings("name = \"ignored\"\nwindow = 3\n");
        WindowAttributes expected;
        expected.title = "Vela";
        EXPECT_EQ(options.window, expected);
        EXPECT_EQ(options.menu, sample_menu());
        EXPECT_EQ(options.head, "");
        // Fails if any one of the three is set.
        EXPECT_FALSE(options.resource_dir || options.data_dir || options.index_page);
        EXPECT_EQ(options.root_name, "main");
        EXPECT_EQ(options.close_behaviour, CloseBehaviour::ExitWhenLastClosed);
        EXPECT_TRUE(options.suppress_context_menu);
        EXPECT_FALSE(options.file_drop);
        EXPECT_FALSE(options.developer_tools);
        EXPECT_EQ(options.allowed_roots, std::vector<std::filesystem::path> { m_project });

        // With the last argument true the context menu stays, and no menu given means none in the
        // options.
        auto keeping = desktop_settings(toml::table {}, m_environment, std::nullopt, true);
        EXPECT_FALSE(keeping.suppress_context_menu);
        EXPECT_FALSE(keeping.menu.has_value());
    }

    TEST_F(LauncherTest, WindowKeysOfTheirTypeTakeEffectOthersAreIgnored)
    {
        auto options = settings(R"(
[window]
title = "Notebooks"
fullscreen = true
maximized = true
resizable = false
minimizable = false
maximizable = false
closable = false
visible = false
focused = false
transparent = true
decorations = false
content-protection = true
visible-on-all-workspaces = true
)");
        // Starts from the defaults, so attributes that the document doesn't name must keep theirs.
        WindowAttributes expected;
        expected.title = "Notebooks";
        expected.fullscreen = expected.maximized = expected.transparent = true;
        expected.resizable = expected.minimizable = expected.maximizable = expected.closable = false;
        expected.visible = expected.focused = expected.decorations = false;
        expected.content_protection = expected.visible_on_all_workspaces = true;
        EXPECT_EQ(options.window, expected);

        // Wrong types are not converted: "yes", 0 and "false" don't count as booleans, and such
        // keys are skipped without an error.
        auto mistyped = settings(R"(
[window]
title = 7
fullscreen = "yes"
resizable = 0
decorations = "false"
theme = true
always-on-top = 1
)");
        // The title still comes from the environment, as the number 7 is no text.
        WindowAttributes defaults;
        defaults.title = "Vela";
        EXPECT_EQ(mistyped.window, defaults);
    }

    // The menu is dropped for the boolean true and the exact text "auto"; the other values listed
    // keep it, even "yes" and 1.
    TEST_F(LauncherTest, MenuQuirks)
    {
        struct Case {
            char const* value;
            bool has_menu;
        };
        Case const cases[] = {
            { "\"auto\"", false },
            { "true", false },
            { "\"Auto\"", true },
            { "false", true },
            { "1", true },
            { "\"yes\"", true },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.value);
            // The value is pasted into the document as TOML, so the texts in the table bring their
            // own quotes.
            auto options = settings(std::string("[window]\ndisable-menu = ") + test.value + "\n");
            EXPECT_EQ(options.menu.has_value(), test.has_menu);
        }
        // Without decorations the window still carries the menu setting; the shell attaches none.
        EXPECT_TRUE(settings("[window]\ndecorations = false\ndisable-menu = false\n").menu.has_value());
    }

    // Pins down which setting wins where two keys meet, and how strictly the theme text is
    // matched.
    TEST_F(LauncherTest, LayeringThemeAndFullscreenQuirks)
    {
        struct Case {
            char const* table;
            bool on_top;
            bool on_bottom;
        };
        // The top key decides as soon as it is present: with bottom true and top false the window
        // gets neither, while bottom true alone takes effect.
        Case const layering[] = {
            { "always-on-bottom = true\nalways-on-top = false", false, false },
            { "always-on-bottom = true", false, true },
            { "always-on-top = true\nalways-on-bottom = true", true, false },
            { "always-on-top = true", true, false },
            { "always-on-bottom = false", false, false },
        };
        for (auto const& test : layering) {
            SCOPED_TRACE(test.table);
            auto options = settings(std::string("[window]\n") + test.table + "\n");
            EXPECT_EQ(options.window.always_on_top, test.on_top);
            EXPECT_EQ(options.window.always_on_bottom, test.on_bottom);
        }

        struct ThemeCase {
            char const* value;
            WindowTheme theme;
            Rgba background;
        };
        // Of these texts just "Dark" gives the dark theme with a black background; "dark" in lower
        // case falls to light and white like the others.
        ThemeCase const themes[] = {
            { "Dark", WindowTheme::Dark, Rgba { 0, 0, 0, 255 } },
            { "dark", WindowTheme::Light, Rgba { 255, 255, 255, 255 } },
            { "Light", WindowTheme::Light, Rgba { 255, 255, 255, 255 } },
            { "", WindowTheme::Light, Rgba { 255, 255, 255, 255 } },
        };
        for (auto const& test : themes) {
            SCOPED_TRACE(test.value);
            auto options = settings(std::string("[window]\ntheme = \"") + test.value + "\"\n");
            EXPECT_EQ(options.window.theme, test.theme);
            EXPECT_EQ(options.window.background, test.background);
        }
        // A missing key differs from an unknown text: the theme follows the system and no
        // background is set.
        EXPECT_EQ(settings("[window]\n").window.theme, WindowTheme::System);
        EXPECT_FALSE(settings("[window]\n").window.background.has_value());
        EXPECT_FALSE(settings("[window]\nfullscreen = false\n").window.fullscreen);
    }

    TEST_F(LauncherTest, HeadLinesMetaIconStylesheetsAndScripts)
    {
        // An empty desktop table is enough to get the charset line, which is absent when there is
        // no such table.
        EXPECT_EQ(settings("[desktop]\n").head, "<meta charset=\"UTF-8\">");
        EXPECT_FALSE(settings("[desktop]\n").window.icon.has_value());
        // A single text is not taken as a list of one.
        EXPECT_EQ(settings("[desktop]\nstylesheets = \"css/app.css\"\n").head, "<meta charset=\"UTF-8\">");
        EXPECT_TRUE(settings("[desktop]\nstylesheets = \"css/app.css\"\n").stylesheets.empty());

        // The icon is found at this default place without any icon key.
        write_favicon();
        auto with_icon = settings("[desktop]\n");
        auto favicon = "app://app/" + (m_project / "public/favicon.ico").string();
        EXPECT_EQ(with_icon.head,
            "<meta charset=\"UTF-8\">\n<link rel=\"icon\" type=\"image/x-icon\" href=\"" + favicon + "\">");
        ASSERT_TRUE(with_icon.window.icon.has_value());
        EXPECT_EQ(with_icon.window.icon->width, 2u);
        EXPECT_EQ(with_icon.window.icon->height, 1u);
        // Four bytes per pixel in the order red, green, blue, alpha: the opaque red pixel, then
        // the blue one with alpha 128.
        EXPECT_EQ(with_icon.window.icon->pixels, (std::vector<std::uint8_t> { 255, 0, 0, 255, 0, 0, 255, 128 }));

        // These two scripts exist on disk while "js/missing.js" doesn't. None of the local
        // stylesheets is written, and the options are still expected to list them.
        write("js/app.js", "globalThis.app = 'é';");
        write("js/second.js", "globalThis.second = 2;");
        tarn_core::trace::CaptureSink capture;
        auto options = settings(R"(
[desktop]
icon = "missing.ico"
stylesheets = ["https://cdn.example.test/a.css", "css/app.css", 3, "we\"ird.css"]
scripts = ["http://cdn.example.test/old.js", "js/second.js", "https://cdn.example.test/b.js", "js/missing.js", "js/app.js"]
)");
        // The icon that was named is missing, and the favicon on disk is not used in its place.
        EXPECT_EQ(options.head, "<meta charset=\"UTF-8\">");
        // In their order: the remote one linked, the local ones as files (carried inline) with their fallback address.
        using platform::webview::PageStylesheet;
        // The number 3 in the list is skipped, and the quote in the last file name goes into the
        // address unescaped.
        EXPECT_EQ(options.stylesheets,
            (std::vector<PageStylesheet> { { std::nullopt, "https://cdn.example.test/a.css" },
                { m_project / "css/app.css", "app://app/" + (m_project / "css/app.css").string() },
                { m_project / "we\"ird.css", "app://app/" + (m_project / "we\"ird.css").string() } }));
        // The remote script is the page's; the local ones run in the runtime's world, as their text, in their order,
        // and the page's policy allows no script of its own origin.
        EXPECT_EQ(options.head_scripts, "<script src=\"https://cdn.example.test/b.js\"></script>");
        // The order of the list counts, not that of writing: "second" comes before "app". The
        // unreadable file between them leaves no gap.
        EXPECT_EQ(
            options.world_scripts, (std::vector<std::string> { "globalThis.second = 2;", "globalThis.app = 'é';" }));
        EXPECT_EQ(options.style_sources, std::vector<std::string> { "https://cdn.example.test/a.css" });
        // The http address is missing from both the script tags and the sources; the https one is
        // in both.
        EXPECT_EQ(options.script_sources, std::vector<std::string> { "https://cdn.example.test/b.js" });
        std::vector<std::string> script_errors;
        // Other records, such as one about the icon, may be present, so the loop keeps the errors
        // that mention a script.
        for (auto const& event : capture.events_of(desktop_target)) {
            auto message = event.field("message").value_or("");
            if (event.level == tarn_core::trace::Level::Error && message.find("script") != std::string::npos)
                script_errors.push_back(message);
        }
        // Stops the test on a wrong count, as the next check reads the first element.
        ASSERT_EQ(script_errors.size(), 1u);
        EXPECT_TRUE(script_errors[0].starts_with("fail to read the script `" + (m_project / "js/missing.js").string()))
            << script_errors[0];
    }

    TEST_F(LauncherTest, IconFailuresAreLoggedOnce)
    {
        // The file can be read but not decoded, which is a different failure from a missing file.
        write("broken.ico", "not an image");
        tarn_core::trace::CaptureSink capture;
        auto options = settings("[desktop]\nicon = \"broken.ico\"\n");
        EXPECT_EQ(options.head, "<meta charset=\"UTF-8\">");
        EXPECT_FALSE(options.window.icon.has_value());
        auto events = capture.events_of(desktop_target);
        // The icon serves both the head and the window, yet its failure is to be logged once.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        auto message = events[0].field("message").value_or("");
        auto prefix = "fail to decode the icon file `" + (m_project / "broken.ico").string() + "`: ";
        EXPECT_TRUE(message.starts_with(prefix)) << message;
        // Some reason must follow the prefix; its wording is left open.
        EXPECT_GT(message.size(), prefix.size());
    }

    TEST_F(LauncherTest, DesktopFoldersIndexRootAndCloseBehaviour)
    {
        write("ui/index.html", "<html><head></head><body><div id=\"app\"></div></body></html>");
        // Relative paths are resolved against the project and "~" against the environment's home
        // folder, so "~/data" becomes "home/data" in the project.
        auto options = settings(R"(
[desktop]
resource-dir = "assets"
data-dir = "~/data"
custom-index = "ui/index.html"
root-name = "app"
close-behaviour = "LastWindowHides"
)");
        EXPECT_EQ(options.resource_dir, m_project / "assets");
        EXPECT_EQ(options.data_dir, m_project / "home" / "data");
        // The option holds the text of the page, not its path.
        EXPECT_EQ(options.index_page, "<html><head></head><body><div id=\"app\"></div></body></html>");
        EXPECT_EQ(options.root_name, "app");
        EXPECT_EQ(options.close_behaviour, CloseBehaviour::LastWindowHides);

        struct Case {
            char const* value;
            CloseBehaviour behaviour;
        };
        // Names are matched with their case: "lastwindowhides" and the unknown "Exit" both end at
        // the default behaviour.
        Case const behaviours[] = {
            { "CloseWindow", CloseBehaviour::CloseWindow },
            { "lastwindowhides", CloseBehaviour::ExitWhenLastClosed },
            { "Exit", CloseBehaviour::ExitWhenLastClosed },
        };
        for (auto const& test : behaviours) {
            SCOPED_TRACE(test.value);
            EXPECT_EQ(settings(std::string("[desktop]\nclose-behaviour = \"") + test.value + "\"\n").close_behaviour,
                test.behaviour);
        }
        // An absolute folder is taken as it is, not put under the project.
        EXPECT_EQ(settings("[desktop]\nresource-dir = \"/srv/ui\"\n").resource_dir, std::filesystem::path("/srv/ui"));
    }

    TEST_F(LauncherTest, UnreadableIndexKeepsTheShellsPage)
    {
        // The byte C3 opens a two-byte sequence that "(" cannot continue, so this file exists but
        // isn't valid UTF-8.
        write("bad.html", "\xC3\x28 not UTF-8");
        for (auto const* file : { "missing.html", "bad.html" }) {
            SCOPED_TRACE(file);
            // A new sink for each file, so that the count below covers one run.
            tarn_core::trace::CaptureSink capture;
            auto options = settings(std::string("[desktop]\ncustom-index = \"") + file + "\"\n");
            EXPECT_FALSE(options.index_page.has_value());
            auto events = capture.events_of(desktop_target);
            ASSERT_EQ(events.size(), 1u);
            auto message = events[0].field("message").value_or("");
            EXPECT_TRUE(message.starts_with("fail to read the index html file `" + (m_project / file).string() + "`: "))
                << message;
        }
    }

    TEST_F(LauncherTest, DeveloperToolsOnlyWhenTurnedOn)
    {
        // The text "yes" is not the boolean true.
        EXPECT_FALSE(settings("[webview]\ndevtools = \"yes\"\n").developer_tools);
        EXPECT_TRUE(settings("[webview]\ndevtools = true\n").developer_tools);
        // In the "prod" environment the same setting that turned the tools on above no longer
        // does.
        m_environment.app_env = "prod";
        EXPECT_FALSE(settings("[webview]\ndevtools = true\n").developer_tools);
    }

    TEST(GetStrArray, TextsInOrderOtherElementsSkipped)
    {
        // Numbers and nested lists are skipped while the texts keep their order.
        auto table = toml::parse("a = [\"x\", 1, \"y\", [\"z\"]]\nb = \"x\"\nc = [1, 2]\n");
        EXPECT_EQ(get_str_array(table, "a"), (std::vector<std::string_view> { "x", "y" }));
        // A list without texts gives an empty result, whereas a key that is missing or holds no
        // list gives none at all.
        EXPECT_EQ(get_str_array(table, "c"), std::vector<std::string_view> {});
        EXPECT_FALSE(get_str_array(table, "b").has_value());
        EXPECT_FALSE(get_str_array(table, "missing").has_value());
    }

    TEST(ResourceUrl, BaseThenPathWithSlashesOnly)
    {
        EXPECT_EQ(resource_url(""), "");
        // The base ends with a slash and the path keeps its own, hence the two slashes in a row.
        EXPECT_EQ(resource_url("/home/user/app.css"), "app://app//home/user/app.css");
        // Backslashes become slashes, so a Windows path forms a URL path.
        EXPECT_EQ(resource_url("C:\\data\\a.png"), "app://app/C:/data/a.png");
        EXPECT_EQ(resource_url("css/app.css"), "app://app/css/app.css");
        // A lone E9 byte is not valid UTF-8 and becomes the replacement character, while the valid
        // two-byte "é" passes unchanged.
        EXPECT_EQ(resource_url("/data/caf\xE9/\xC3\xA9.png"), "app://app//data/caf\xEF\xBF\xBD/\xC3\xA9.png");
    }

    TEST(ParseResourceUrl, AbsoluteLinksAsTheyAreOthersAfterTheBase)
    {
        auto empty = parse_resource_url("");
        ASSERT_TRUE(empty.is_error());
        EXPECT_EQ(empty.error().message(), "invalid resource URL: ");
        // The error for an empty text carries no source, unlike the parse failure at the end of
        // this test.
        EXPECT_EQ(empty.error().source(), nullptr);

        struct Case {
            char const* text;
            char const* scheme;
            char const* host;
            char const* path;
        };
        // "docs" has no scheme, so it is placed after the base and yields the path "/docs". A
        // query is not part of the path, as "/x" shows.
        Case const cases[] = {
            { "docs", "app", "app", "/docs" },
            { "file:///tmp/a.txt", "file", "", "/tmp/a.txt" },
            { "https://example.test/x?y=1", "https", "example.test", "/x" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.text);
            auto parsed = parse_resource_url(test.text);
            ASSERT_FALSE(parsed.is_error()) << parsed.error().message();
            EXPECT_EQ(parsed.value().scheme, test.scheme);
            EXPECT_EQ(parsed.value().host, test.host);
            EXPECT_EQ(parsed.value().path, test.path);
        }
        auto broken = parse_resource_url("http://exa mple.test/");
        ASSERT_TRUE(broken.is_error());
        ASSERT_NE(broken.error().source(), nullptr);
        // The message is taken over from the source without any text added.
        EXPECT_EQ(broken.error().message(), broken.error().source()->message());
    }

    TEST_F(LauncherTest, AboutMetadataFromTopLevelTextsAndTheIcon)
    {
        write_favicon();
        // The empty desktop table at the end is what lets the favicon be found; with the empty
        // config below there is no icon although the file exists.
        auto config
            = toml::parse("copyright = \"(c) Vela\"\nlicense = 3\nwebsite = \"https://vela.test\"\n[desktop]\n");
        auto info = about_metadata(config, "Vela", "1.2.0", m_project, std::nullopt);
        EXPECT_EQ(info.name, "Vela");
        EXPECT_EQ(info.version, "1.2.0");
        EXPECT_EQ(info.copyright, "(c) Vela");
        // The license is a number in the document, so it is left out.
        EXPECT_FALSE(info.license.has_value());
        EXPECT_EQ(info.website, "https://vela.test");
        ASSERT_TRUE(info.icon.has_value());
        EXPECT_EQ(info.icon->width, 2u);

        tarn_core::trace::CaptureSink capture;
        EXPECT_FALSE(about_metadata(toml::table {}, "Vela", "1", m_project, std::nullopt).icon.has_value());
        auto broken = toml::parse("[desktop]\nicon = \"missing.ico\"\n");
        EXPECT_FALSE(about_metadata(broken, "Vela", "1", m_project, std::nullopt).icon.has_value());
        // A missing icon is left out of the metadata without a record in the log.
        EXPECT_TRUE(capture.events_of(desktop_target).empty());
    }

    // A web view that records what it is asked to do.
    class FakeWebView final : public platform::webview::WebViewControl {
    public:
        // Records the factor before judging it, so tests also see the calls that were refused; the
        // held zoom changes only on success.
        platform::webview::Result<void> set_zoom(double factor) override
        {
            zoom_calls.push_back(factor);
            if (factor <= 0 || fail_zoom)
                return platform::webview::Error { "zoom refused" };
            m_zoom = factor;
            return {};
        }
        double zoom() const override { return m_zoom; }
        platform::webview::Result<void> load_url(std::string const& url) override
        {
            // A space is enough to make an address invalid here, which lets a test reach the
            // failure path; a refused URL isn't recorded as loaded.
            if (url.find(' ') != std::string::npos)
                return platform::webview::Error { "invalid URL: " + url };
            loaded.push_back(url);
            return {};
        }
        platform::webview::AssetRegistration register_asset_handler(
            std::string name, platform::webview::AssetHandler handler) override
        {
            // A second registration under the same name replaces the first handler.
            handlers[name] = std::move(handler);
            // The callback captures this view and takes the handler out again, so the view has to
            // outlive the registration.
            return platform::webview::AssetRegistration([this, name] { handlers.erase(name); });
        }

        std::vector<double> zoom_calls;
        std::vector<std::string> loaded;
        std::map<std::string, platform::webview::AssetHandler> handlers;
        bool fail_zoom = false;

    private:
        double m_zoom = 1.0;
    };

    TEST(ApplyWebviewTable, FloatZoomThenUrlFailuresLogged)
    {
        struct Case {
            char const* table;
            std::vector<double> zooms;
            std::vector<std::string> loaded;
            std::vector<std::string> records;
        };
        // An integer zoom is ignored, as the value has to be a float. A refused zoom is logged and
        // the URL is loaded all the same; a number as the URL does nothing.
        Case const cases[] = {
            { "zoom = 1", {}, {}, {} },
            { "zoom = 1.25", { 1.25 }, {}, {} },
            { "zoom = -1.0\nurl = \"http://127.0.0.1/\"", { -1.0 }, { "http://127.0.0.1/" },
                { "fail to set the webview zoom level: zoom refused" } },
            { "url = \"not a url\"", {}, {}, { "fail to load url: invalid URL: not a url" } },
            { "url = 5", {}, {}, {} },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.table);
            // A fresh view and sink per case keep the recorded calls apart.
            FakeWebView view;
            tarn_core::trace::CaptureSink capture;
            apply_webview_table(toml::parse(std::string("[webview]\n") + test.table + "\n"), view);
            EXPECT_EQ(view.zoom_calls, test.zooms);
            EXPECT_EQ(view.loaded, test.loaded);
            std::vector<std::string> records;
            for (auto const& event : capture.events_of(desktop_target))
                records.push_back(event.field("message").value_or(""));
            // Compares the whole list, so an unexpected record fails the case too.
            EXPECT_EQ(records, test.records);
        }
    }

    TEST_F(LauncherTest, PublicHandlerServesOnlyFilesOfThePublicFolder)
    {
        write("public/img/a.png", "png bytes");
        write("public/app.css", "body {}");
        // Two files outside the public folder that have to stay out of reach, by path as well as
        // by link.
        write("secret.txt", "secret");
        write("outside/inner.txt", "outside");
        std::filesystem::create_symlink(m_project / "secret.txt", m_project / "public" / "link.txt");
        // A folder link that leads out of the served folder, and one that stays inside it.
        std::filesystem::create_directory_symlink(m_project / "outside", m_project / "public" / "escape");
        std::filesystem::create_directory_symlink(m_project / "public" / "img", m_project / "public" / "pictures");
        auto handler = public_asset_handler(m_project, std::nullopt);
        auto request = [&](std::string const& path,
                           std::string const& method = "GET") -> std::optional<platform::webview::AssetResponse> {
            // Stays empty if the handler hasn't responded by the time it returns, which lets the
            // checks tell a pending request from a 404.
            std::optional<platform::webview::AssetResponse> answer;
            handler(platform::webview::AssetRequest { "app://app" + path, path, method },
                platform::webview::AssetResponder(
                    [&](platform::webview::AssetResponse response) { answer = response; }));
            return answer;
        };
        using Headers = std::vector<std::pair<std::string, std::string>>;
        struct Served {
            char const* path;
            char const* body;
            char const* type;
        };
        // An extra leading slash, an escaped dot ("%2E") and a folder link that stays inside lead
        // to the same file as the plain path.
        Served const served[] = {
            { "/public/img/a.png", "png bytes", "image/png" },
            { "//public/img/a.png", "png bytes", "image/png" },
            { "/public/img/a%2Epng", "png bytes", "image/png" },
            { "/public/pictures/a.png", "png bytes", "image/png" },
            { "/public/app.css", "body {}", "text/css" },
        };
        for (auto const& test : served) {
            SCOPED_TRACE(test.path);
            auto answer = request(test.path);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->status, 200);
            // The headers are compared as a list, so their number and order count as well.
            EXPECT_EQ(
                answer->headers, (Headers { { "Content-Type", test.type }, { "X-Content-Type-Options", "nosniff" } }));
            EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), test.body);
        }
        // Paths that leave the folder, whether plain, escaped or by a link, are answered like
        // missing files. So are folders, empty, dot and tilde segments, backslashes, a NUL byte
        // and the cut-off escape "%2".
        for (auto const* path : { "/public/../secret.txt", "/public/%2e%2e/secret.txt", "/public/link.txt",
                 "/public/escape/inner.txt", "/public/img/missing.png", "/public/img", "/secret.txt", "/",
                 "/public/img/a.png%00", "/public//img/a.png", "/public/img\\a.png", "/public/%5c..%5csecret.txt",
                 "/public/./app.css", "/public/~/app.css", "/public/app.css%2" }) {
            SCOPED_TRACE(path);
            auto answer = request(path);
            ASSERT_TRUE(answer.has_value()) << "the request was left pending";
            EXPECT_EQ(answer->status, 404);
            // No body and no headers, so a refused path looks the same as a missing one.
            EXPECT_TRUE(answer->body.empty());
            EXPECT_TRUE(answer->headers.empty());
        }
        // The file exists, so the method alone causes the refusal; "get" shows that the case
        // counts.
        for (auto const* method : { "POST", "PUT", "DELETE", "get" }) {
            SCOPED_TRACE(method);
            auto answer = request("/public/app.css", method);
            ASSERT_TRUE(answer.has_value()) << "the request was left pending";
            EXPECT_EQ(answer->status, 404);
            EXPECT_TRUE(answer->body.empty());
        }
    }

    // A minimal route type for the app component: a parser and a view, with the path shown in the
    // page for the test to find.
    struct TestRoute {
        std::string path = "/";

        // Accepts any path, so the app has a route to render whatever address the page starts at.
        static std::optional<TestRoute> parse(std::string_view path) { return TestRoute { std::string(path) }; }
        static platform::reactive::Node view(TestRoute const& route)
        {
            return platform::reactive::Element("h1").child(platform::reactive::Node::text("at " + route.path)).build();
        }
    };

    struct HostProps {
        FakeWebView* view;
        DesktopAppContext context;
        // The view is compared by address, not by content.
        bool operator==(HostProps const&) const = default;
    };

    // Plays the part of the shell: it provides the web view and the app context before the app
    // component below it renders.
    platform::reactive::Node FakeShell(platform::reactive::Scope& scope, HostProps const& props)
    {
        scope.provide_context(platform::webview::WebViewContext { props.view });
        scope.provide_context(props.context);
        return platform::reactive::component(DesktopApp<TestRoute>);
    }

    TEST_F(LauncherTest, DesktopAppAppliesTheWebviewTableServesPublicAndRendersTheRoute)
    {
        write("public/app.css", "body {}");
        FakeWebView view;
        // The config is held by a shared pointer, so copies of the context refer to one table.
        auto config
            = std::make_shared<toml::table const>(toml::parse("[webview]\nzoom = 1.5\nurl = \"https://x.test/\"\n"));
        {
            // The enclosing block ends the page's life before the last check, while the view,
            // declared outside it, lives on for the handler's removal.
            platform::reactive::TestPage page(
                platform::reactive::component(FakeShell,
                    HostProps { .view = &view, .context = DesktopAppContext { config, m_project, std::nullopt } }),
                "/notebooks/3");
            EXPECT_NE(page.render_to_html().find("<h1>at /notebooks/3</h1>"), std::string::npos)
                << page.render_to_html();
            // A single entry here means that the table was applied once.
            EXPECT_EQ(view.zoom_calls, std::vector<double> { 1.5 });
            EXPECT_EQ(view.loaded, std::vector<std::string> { "https://x.test/" });
            ASSERT_EQ(view.handlers.count("public"), 1u);
            std::optional<int> status;
            // The request names no method, so its default has to be one that is served.
            view.handlers["public"](platform::webview::AssetRequest { "app://app/public/app.css", "/public/app.css" },
                platform::webview::AssetResponder(
                    [&](platform::webview::AssetResponse response) { status = response.status; }));
            EXPECT_EQ(status, 200);
        }
        // Unmounting the app unregisters the handler.
        EXPECT_EQ(view.handlers.count("public"), 0u);
    }

} // namespace
} // namespace tarn_ui::application
