#include "platform/webview/desktop_host.hpp"

#include "open_dialog.hpp"
#include "platform/reactive/node.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/webview/desktop_services.hpp"
#include "platform/webview/glib_loop.hpp"

#include <platform/base/json/write.hpp>
#include <platform/base/text/html_escape.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The accessibility bus connection of GTK keeps a D-Bus buffer for the life of the process.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace platform::webview {
namespace {

    using test::open_dialog;

    using namespace std::chrono_literals;
    using platform::reactive::Element;
    using platform::reactive::Node;
    using platform::reactive::PageAnswer;

    bool display_available()
    {
        static bool const available = gtk_init_check(nullptr, nullptr);
        return available;
    }

    Node heading_page(platform::reactive::Scope&)
    {
        return Element("h1").attribute("class", "title").child(Node::text("Launcher test")).build();
    }

    std::string script_text(std::string_view text)
    {
        std::string out;
        platform::base::json::write_string(out, text, platform::base::json::Embedding::Script);
        return out;
    }

    // Lets a test write into the log of the page below from outside its events.
    struct EventLogProps {
        std::shared_ptr<std::function<void(std::string const&)>> append;
        bool operator==(EventLogProps const&) const = default;
    };

    // A field and a button whose events are written into a log that the page shows.
    Node event_log_page(platform::reactive::Scope& scope, EventLogProps const& props)
    {
        using platform::reactive::Event;
        using platform::reactive::EventType;
        auto log = scope.use_signal(std::string());
        if (props.append)
            *props.append = [log](std::string const& text) { log.set(log.peek() + text); };
        return Element("div")
            .child(Element("input")
                       .attribute("id", "field")
                       .on(EventType::Input,
                           [log](Event& event) { log.set(log.peek() + "input " + std::string(event.value()) + ";"); })
                       .build())
            .child(Element("button")
                       .attribute("id", "press")
                       .on(EventType::Click, [log](Event&) { log.set(log.peek() + "click;"); })
                       .build())
            .child(Element("p").attribute("id", "log").child(Node::text(log.read())).build())
            .build();
    }

    // A list in a scrolled box that reports where it stands, and a button whose click writes the last report
    // the application had by then into a log that the page shows.
    Node viewed_list_page(platform::reactive::Scope& scope)
    {
        using platform::reactive::Event;
        using platform::reactive::EventType;
        auto top = scope.use_signal(0.0);
        auto log = scope.use_signal(std::string());
        Element list("div");
        list.attribute("id", "list").on(EventType::Viewport, [top](Event& event) { top.set(event.view().scroll_top); });
        for (int row = 0; row < 40; ++row)
            list.child(Element("p")
                           .attribute("data-view-key", std::to_string(row))
                           .attribute("style", "height: 40px; margin: 0")
                           .child(Node::text("row " + std::to_string(row)))
                           .build());
        return Element("div")
            .child(Element("div")
                       .attribute("id", "box")
                       .attribute("style", "height: 100px; overflow-y: auto")
                       .child(list.build())
                       .build())
            .child(Element("button")
                       .attribute("id", "press")
                       .on(EventType::Click,
                           [top, log](
                               Event&) { log.set(log.peek() + "click at " + std::to_string(int(top.peek())) + ";"); })
                       .build())
            .child(Element("p").attribute("id", "log").child(Node::text(log.read())).build())
            .build();
    }

    struct GrowingListProps {
        // Makes a row (0 to 9) taller by some pixels, or shorter by a negative number.
        std::shared_ptr<std::function<void(int, int)>> resize;
        // More of the box's style: how it lays out the list, and whether it is positioned.
        std::string box_style = {};
        bool operator==(GrowingListProps const&) const = default;
    };

    // A list of ten rows of 40 pixels in a scrolled box of 100, reporting where it stands, whose rows the test
    // resizes; a field whose input makes the first row 30 pixels taller, and a button whose click writes the last
    // report the application had by then into a log that the page shows.
    Node growing_list_page(platform::reactive::Scope& scope, GrowingListProps const& props)
    {
        using platform::reactive::Event;
        using platform::reactive::EventType;
        auto extras = scope.use_signal(std::vector<int>(10, 0));
        auto reported = scope.use_signal(std::optional<double>());
        // The last report's scroll offset, and its row at the view's top with how far into it the top stands.
        auto report = scope.use_signal(std::string());
        auto log = scope.use_signal(std::string());
        auto resize = [extras](int row, int pixels) {
            auto changed = extras.peek();
            changed.at(static_cast<std::size_t>(row)) += pixels;
            extras.set(std::move(changed));
        };
        if (props.resize)
            *props.resize = resize;
        Element list("div");
        list.attribute("id", "list").on(EventType::Viewport, [reported, report](Event& event) {
            auto const& view = event.view();
            reported.set(view.scroll_top);
            report.set(std::to_string(int(view.scroll_top)) + " at " + view.top_key + "+"
                + std::to_string(int(view.top_offset)));
        });
        for (int row = 0; row < 10; ++row)
            list.child(Element("p")
                           .attribute("data-view-key", std::to_string(row))
                           .attribute("style",
                               "margin: 0; height: " + std::to_string(40 + extras.read()[static_cast<std::size_t>(row)])
                                   + "px")
                           .child(Node::text("row " + std::to_string(row)))
                           .build());
        return Element("div")
            .attribute("id", reported.read() ? "reported" : "waiting")
            .child(Element("div")
                       .attribute("id", "box")
                       .attribute("style", "height: 100px; overflow-y: auto; " + props.box_style)
                       .child(list.build())
                       .build())
            .child(Element("input")
                       .attribute("id", "field")
                       .on(EventType::Input, [resize](Event&) { resize(0, 30); })
                       .build())
            .child(Element("button")
                       .attribute("id", "press")
                       .on(EventType::Click,
                           [reported, log](Event&) {
                               log.set(
                                   log.peek() + "click at " + std::to_string(int(reported.peek().value_or(-1))) + ";");
                           })
                       .build())
            .child(Element("p").attribute("id", "log").child(Node::text(log.read())).build())
            .child(Element("p").attribute("id", "report").child(Node::text(report.read())).build())
            .build();
    }

    struct RunListProps {
        // Paints the run's rows: each an element of its own, 60 pixels tall.
        std::shared_ptr<std::function<void()>> paint;
        bool operator==(RunListProps const&) const = default;
    };

    // In a scrolled box of 100 pixels, two rows of 40 pixels ("a", "b"), a run of six rows not shown that names
    // its first ("c") and their heights (40, 40, 40, 20, 40, 40), then four rows of 40 ("w" to "z"). The test
    // paints the run's rows; the page shows the last report's scroll offset, top row and offset, first and last
    // rows.
    Node run_list_page(platform::reactive::Scope& scope, RunListProps const& props)
    {
        using platform::reactive::Event;
        using platform::reactive::EventType;
        auto painted = scope.use_signal(false);
        auto report = scope.use_signal(std::string());
        if (props.paint)
            *props.paint = [painted] { painted.set(true); };
        auto const row = [](std::string const& key, int height) {
            return Element("p")
                .key(key)
                .attribute("data-view-key", key)
                .attribute("style", "margin: 0; height: " + std::to_string(height) + "px")
                .build();
        };
        Element list("div");
        list.attribute("id", "list").on(EventType::Viewport, [report](Event& event) {
            auto const& view = event.view();
            report.set(std::to_string(int(view.scroll_top)) + " at " + view.top_key + "+"
                + std::to_string(int(view.top_offset)) + " from " + view.first + " to " + view.last);
        });
        list.child(row("a", 40)).child(row("b", 40));
        if (painted.read()) {
            for (auto const* key : { "c", "d", "e", "f", "g", "h" })
                list.child(row(key, 60));
        } else {
            list.child(Element("div")
                           .key("run")
                           .attribute("data-view-run", "c 3*40 20 2*40")
                           .attribute("style", "height: 220px")
                           .build());
        }
        for (auto const* key : { "w", "x", "y", "z" })
            list.child(row(key, 40));
        return Element("div")
            .child(Element("div")
                       .attribute("id", "box")
                       .attribute("style", "height: 100px; overflow-y: auto")
                       .child(list.build())
                       .build())
            .child(Element("p").attribute("id", "report").child(Node::text(report.read())).build())
            .build();
    }

    struct TextsProps {
        std::shared_ptr<std::function<void(std::vector<std::string>)>> replace;
        bool operator==(TextsProps const&) const = default;
    };

    // One paragraph a text, the text also as its title and, escaped, as its inner markup's; the test replaces the
    // texts.
    Node texts_page(platform::reactive::Scope& scope, TextsProps const& props)
    {
        auto texts = scope.use_signal(std::vector<std::string>());
        if (props.replace)
            *props.replace = [texts](std::vector<std::string> replaced) { texts.set(std::move(replaced)); };
        Element list("div");
        list.attribute("id", "texts");
        for (auto const& text : texts.read())
            list.child(
                Element("p")
                    .attribute("title", text)
                    .child(Node::text(text))
                    .child(Element("span").inner_html("<b>" + platform::base::text::escape_html(text) + "</b>").build())
                    .build());
        return list.build();
    }

    // A window on the default main context; waits run the context until a condition holds or a deadline passes.
    class DesktopHostTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            if (!display_available())
                GTEST_SKIP() << "no X display can be opened (run under xvfb-run)";
            m_base = std::filesystem::temp_directory_path() / ("desktop-host-" + std::to_string(::getpid()));
            std::filesystem::create_directories(m_base / "root");
            std::ofstream(m_base / "root" / "a.txt") << "inside";
            std::ofstream(m_base / "outside.txt") << "outside";
            std::filesystem::create_symlink(m_base / "outside.txt", m_base / "root" / "link.txt");
        }
        void TearDown() override
        {
            close();
            if (!m_base.empty())
                std::filesystem::remove_all(m_base);
        }

        DesktopWindowOptions default_options()
        {
            DesktopWindowOptions options;
            options.window.title = "Launcher window";
            options.window.width = 640;
            options.window.height = 480;
            options.allowed_roots = { m_base / "root" };
            return options;
        }

        void close()
        {
            m_runtime.reset();
            m_host.reset();
            m_loop.reset();
        }

        void open(DesktopWindowOptions options, Node root = platform::reactive::component(heading_page))
        {
            m_loop = std::make_unique<GlibLoop>();
            m_host = std::make_unique<DesktopHost>(*m_loop, std::move(options));
            m_runtime = std::make_unique<platform::reactive::Runtime>(*m_loop, *m_host, std::move(root));
            m_host->attach(*m_runtime);
            m_host->show();
        }

        // Runs the main context until `done()` holds; false after the deadline.
        template<typename Done> bool run_until(Done done, std::chrono::seconds deadline = 30s)
        {
            bool expired = false;
            guint timeout = g_timeout_add(
                static_cast<guint>(std::chrono::milliseconds(deadline).count()),
                +[](gpointer data) -> gboolean {
                    *static_cast<bool*>(data) = true;
                    return G_SOURCE_REMOVE;
                },
                &expired);
            while (!done() && !expired)
                g_main_context_iteration(nullptr, TRUE);
            if (!expired)
                g_source_remove(timeout);
            return done();
        }

        // The JSON answer of `script`, evaluated once.
        std::optional<std::string> evaluate(std::string const& script)
        {
            std::optional<PageAnswer> answer;
            m_host->evaluate_javascript(script, [&](PageAnswer result) { answer = std::move(result); });
            if (!run_until([&] { return answer.has_value(); }))
                return std::nullopt;
            if (!answer->ok)
                return "error: " + answer->error;
            return answer->value;
        }

        // Retries `script` until its answer is `expected` (the page may still be loading).
        bool page_answers(std::string const& script, std::string const& expected)
        {
            std::string last;
            bool matched = run_until([&] {
                auto answer = evaluate(script);
                last = answer.value_or("<none>");
                return answer == expected;
            });
            if (!matched)
                ADD_FAILURE() << "last answer: " << last;
            return matched;
        }

        // The JSON answer of `script` evaluated in the page's main world, where the page runtime neither runs nor
        // hears of it: what the page shows there as it stands, and a change there comes as the user's own.
        std::optional<std::string> evaluate_in_main_world(std::string const& script)
        {
            std::string const wrapped = "(function () {\n" + script + "\n})()";
            std::optional<std::string> answer;
            webkit_web_view_evaluate_javascript(
                m_host->web_view(), wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    GError* error = nullptr;
                    JSCValue* value
                        = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                    auto& out = *static_cast<std::optional<std::string>*>(data);
                    if (!value) {
                        out = std::string("error: ") + (error ? error->message : "?");
                        if (error)
                            g_error_free(error);
                        return;
                    }
                    char* text = jsc_value_to_json(value, 0);
                    out = text ? text : "undefined";
                    g_free(text);
                    g_object_unref(value);
                },
                &answer);
            if (!run_until([&] { return answer.has_value(); }))
                return std::nullopt;
            return answer;
        }

        // Keeps the page runtime's frames from coming until the test ends, so that every batch sent meanwhile waits
        // for the same frame.
        void hold_frames()
        {
            ASSERT_EQ(evaluate("globalThis.requestAnimationFrame = () => 1;"
                               "globalThis.cancelAnimationFrame = () => {};"
                               "return true;"),
                "true");
        }

        // The status and body of a synchronous request of the page for `url`.
        std::optional<std::string> fetch(std::string const& url)
        {
            return evaluate("const request = new XMLHttpRequest(); request.open('GET', " + std::string("'") + url
                + "', false); request.send(); return request.status + ':' + request.responseText;");
        }

        std::filesystem::path m_base;
        std::unique_ptr<GlibLoop> m_loop;
        std::unique_ptr<DesktopHost> m_host;
        std::unique_ptr<platform::reactive::Runtime> m_runtime;
    };

    TEST_F(DesktopHostTest, OpensWithTitleSizeAndRendersThePage)
    {
        open(default_options());
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(m_host->window())), "Launcher window");
        ASSERT_TRUE(
            page_answers("return document.querySelector('h1.title')?.textContent ?? null;", "\"Launcher test\""));
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(m_host->window()), &width, &height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(m_host->window_state(), WindowState::Visible);
        EXPECT_EQ(m_host->menu_bar(), nullptr);

        // The page has been painted: the snapshot holds the dark heading on the light page.
        std::optional<Result<RgbaImage>> shot;
        ASSERT_TRUE(run_until([&] {
            shot.reset();
            m_host->snapshot([&](Result<RgbaImage> image) { shot = std::move(image); });
            if (!run_until([&] { return shot.has_value(); }))
                return false;
            if (shot->is_error())
                return false;
            std::set<std::uint32_t> colours;
            auto const& pixels = shot->value().pixels;
            for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
                colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
            return colours.size() > 2;
        }));
        EXPECT_GT(shot->value().width, 0u);
    }

    TEST_F(DesktopHostTest, MenuItemsPostTheirIdsByClickAndByAccelerator)
    {
        auto options = default_options();
        MenuItem file { "", "_File", "", {}, false, true };
        file.items.push_back(MenuItem { "file.open", "_Open", "<Control>o", {}, false, true });
        file.items.push_back(MenuItem::make_separator());
        file.items.push_back(MenuItem { "file.quit", "_Quit", "<Control>q", {}, false, true });
        options.menu = MenuBar { { file } };
        open(std::move(options));
        std::vector<std::string> activated;
        m_host->set_menu_handler([&](std::string const& id) { activated.push_back(id); });
        ASSERT_NE(m_host->menu_bar(), nullptr);

        GList* menus = gtk_container_get_children(GTK_CONTAINER(m_host->menu_bar()));
        ASSERT_EQ(g_list_length(menus), 1u);
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(menus->data));
        g_list_free(menus);
        GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
        ASSERT_EQ(g_list_length(items), 3u);
        gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 2)));
        g_list_free(items);
        // Posted to the loop, not delivered inside the activation.
        EXPECT_TRUE(activated.empty());
        ASSERT_TRUE(run_until([&] { return activated.size() == 1; }));
        EXPECT_EQ(activated[0], "file.quit");

        ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(m_host->window()), GDK_KEY_o, GDK_CONTROL_MASK));
        ASSERT_TRUE(run_until([&] { return activated.size() == 2; }));
        EXPECT_EQ(activated[1], "file.open");
    }

    TEST_F(DesktopHostTest, StandardMenuItemsActByThemselvesAndEmptyMenusStayMenus)
    {
        auto options = default_options();
        MenuItem file { "", "_File", "", {}, false, true };
        file.items.push_back(MenuItem { "save_file", "_Save", "", {}, false, true });
        MenuItem copy { "", "_Copy", "", {}, false, true };
        copy.role = MenuRole::Copy;
        file.items.push_back(copy);
        MenuItem quit { "", "_Quit", "", {}, false, true };
        quit.role = MenuRole::Quit;
        file.items.push_back(quit);
        MenuItem const empty { "", "_Run", "", {}, false, true };
        options.menu = MenuBar { { file, empty } };
        open(std::move(options));
        std::vector<std::string> activated;
        m_host->set_menu_handler([&](std::string const& id) { activated.push_back(id); });
        int close_requests = 0;
        m_host->set_close_handler([&] {
            ++close_requests;
            return false; // a guard that keeps the window open
        });

        GList* menus = gtk_container_get_children(GTK_CONTAINER(m_host->menu_bar()));
        ASSERT_EQ(g_list_length(menus), 2u);
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(menus->data));
        GtkWidget* empty_submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(menus, 1)));
        g_list_free(menus);
        ASSERT_NE(empty_submenu, nullptr);
        GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
        ASSERT_EQ(g_list_length(items), 3u);
        gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
        gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 2)));
        gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
        g_list_free(items);
        ASSERT_TRUE(run_until([&] { return !activated.empty() && close_requests == 1; }));
        EXPECT_EQ(activated, std::vector<std::string> { "save_file" });
        EXPECT_EQ(m_host->window_state(), WindowState::Visible); // the guard kept the window
    }

    TEST_F(DesktopHostTest, WindowWithoutDecorationsHasNoMenuBar)
    {
        auto options = default_options();
        options.window.decorations = false;
        options.menu
            = MenuBar { { MenuItem { "", "_File", "", { MenuItem { "x", "X", "", {}, false, true } }, false, true } } };
        open(std::move(options));
        EXPECT_EQ(m_host->menu_bar(), nullptr);
        EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(m_host->window())));
    }

    TEST_F(DesktopHostTest, AppliesWindowAttributesAndIcon)
    {
        auto options = default_options();
        options.window.resizable = false;
        options.window.closable = false;
        options.window.focused = false;
        options.window.theme = WindowTheme::Dark;
        options.window.background = Rgba { 0, 0, 0, 255 };
        options.window.icon = RgbaImage { 2, 1, { 255, 0, 0, 255, 0, 0, 255, 128 } };
        open(std::move(options));
        auto* window = GTK_WINDOW(m_host->window());
        EXPECT_FALSE(gtk_window_get_resizable(window));
        EXPECT_FALSE(gtk_window_get_deletable(window));
        EXPECT_FALSE(gtk_window_get_focus_on_map(window));
        EXPECT_TRUE(gtk_window_get_decorated(window));
        GdkPixbuf* icon = gtk_window_get_icon(window);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), 2);
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        EXPECT_TRUE(dark);
        // The page sets no background of its own, so the web view's black shows through.
        ASSERT_TRUE(page_answers("return document.querySelector('h1') !== null;", "true"));
        std::optional<Result<RgbaImage>> shot;
        m_host->snapshot([&](Result<RgbaImage> image) { shot = std::move(image); });
        ASSERT_TRUE(run_until([&] { return shot.has_value(); }));
        ASSERT_FALSE(shot->is_error());
        auto const& pixels = shot->value().pixels;
        ASSERT_GE(pixels.size(), 4u);
        EXPECT_EQ(
            (std::vector<std::uint8_t>(pixels.end() - 4, pixels.end())), (std::vector<std::uint8_t> { 0, 0, 0, 255 }));
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    }

    TEST_F(DesktopHostTest, ReportsThemeChanges)
    {
        open(default_options());
        std::vector<WindowEvent> events;
        m_host->set_window_event_handler([&](WindowEvent const& event) {
            if (event.kind == WindowEvent::Kind::ThemeChanged)
                events.push_back(event);
        });
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        ASSERT_TRUE(run_until([&] { return !events.empty(); }));
        EXPECT_EQ(events.back().dark, system_prefers_dark());
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
        ASSERT_TRUE(run_until([&] { return events.size() >= 2; }));
        EXPECT_EQ(events.back().dark, system_prefers_dark());
    }

    TEST_F(DesktopHostTest, ZoomAppliesToThePage)
    {
        open(default_options());
        ASSERT_TRUE(page_answers("return document.querySelector('h1') !== null;", "true"));
        auto before = evaluate("return window.innerWidth;");
        ASSERT_TRUE(before.has_value());
        ASSERT_FALSE(m_host->set_zoom(2.0).is_error());
        EXPECT_DOUBLE_EQ(m_host->zoom(), 2.0);
        // At twice the zoom the page sees half as many CSS pixels across.
        ASSERT_TRUE(page_answers("return window.innerWidth;", std::to_string(std::stoi(*before) / 2)));
        EXPECT_TRUE(m_host->set_zoom(0).is_error());
        EXPECT_TRUE(m_host->set_zoom(-1).is_error());
        EXPECT_DOUBLE_EQ(m_host->zoom(), 2.0);
    }

    // The page shows what a typed character changed within the character's own input event, before it draws the
    // character: the host handles the event and renders at once, and the page applies the answer in the same task.
    // An event posted before it (the click) is handled first; its batch may have gone out the usual way before the
    // input reached the host, and then the answer shows after it.
    // Texts that end or cut a script's string or template, its lines or its markup reach the page as they are,
    // as the batch that builds the page and as the one that changes it.
    TEST_F(DesktopHostTest, BatchesCarryEveryCharacterOfTheirTexts)
    {
        std::vector<std::string> const cases { "plain", "double \" quote", "single ' quote", "back\\slash \\u0041",
            "`${template}`", "line\nfeed\r\ttab", "\xe2\x80\xa8 and \xe2\x80\xa9 line ends", "</script><!-- -->",
            "\x01\x1f controls", "caf\xc3\xa9 \xf0\x9f\x99\x82 beyond the plane", "\"), alert(1), (\"" };
        auto replace = std::make_shared<std::function<void(std::vector<std::string>)>>();
        open(default_options(), platform::reactive::component(texts_page, TextsProps { replace }));
        ASSERT_TRUE(page_answers("return document.getElementById('texts') !== null;", "true"));
        ASSERT_TRUE(*replace);
        auto const page_holds = [&](std::vector<std::string> const& texts) {
            std::string expected = "[";
            for (auto const& text : texts)
                expected += (expected.size() > 1 ? "," : "") + script_text(text);
            expected += "]";
            // Each paragraph's text, title and markup's text against what was sent, inside the page.
            return page_answers("const expected = " + expected
                    + ";"
                      "const rows = [...document.querySelectorAll('#texts > p')];"
                      "return rows.length === expected.length && rows.every((row, at) =>"
                      "  row.firstChild.data === expected[at] && row.title === expected[at]"
                      "  && row.querySelector('span > b').textContent === expected[at].replace(/\\r\\n?/g, '\\n'));",
                "true");
        };

        (*replace)(cases);
        EXPECT_TRUE(page_holds(cases));
        auto reversed = cases;
        std::reverse(reversed.begin(), reversed.end());
        (*replace)(reversed);
        EXPECT_TRUE(page_holds(reversed));
    }

    TEST_F(DesktopHostTest, AnInputEventIsAnsweredWithinItsOwnTaskAfterTheEventsBeforeIt)
    {
        open(default_options(), platform::reactive::component(event_log_page, EventLogProps {}));
        ASSERT_TRUE(page_answers("return document.getElementById('field') !== null;", "true"));

        EXPECT_EQ(evaluate("const field = document.getElementById('field');"
                           "field.value = 'ab';"
                           "field.dispatchEvent(new Event('input', { bubbles: true }));"
                           "const shown = document.getElementById('log').textContent;"
                           "field.value = 'abc';"
                           "field.dispatchEvent(new Event('input', { bubbles: true }));"
                           "return shown + '|' + document.getElementById('log').textContent;"),
            "\"input ab;|input ab;input abc;\"");

        EXPECT_EQ(evaluate("const field = document.getElementById('field');"
                           "document.getElementById('press').click();"
                           "field.value = 'abcd';"
                           "field.dispatchEvent(new Event('input', { bubbles: true }));"
                           "return true;"),
            "true");
        EXPECT_TRUE(page_answers(
            "return document.getElementById('log').textContent;", "\"input ab;input abc;click;input abcd;\""));
    }

    // A batch the host sent the usual way just before an input event can still wait for the page's main thread
    // when the event's answer arrives: the answer is applied after it, so the page ends as the host rendered it.
    TEST_F(DesktopHostTest, AnInputAnswerIsAppliedAfterTheBatchesSentBeforeIt)
    {
        auto append = std::make_shared<std::function<void(std::string const&)>>();
        open(default_options(), platform::reactive::component(event_log_page, EventLogProps { append }));
        ASSERT_TRUE(page_answers("return document.getElementById('field') !== null;", "true"));
        ASSERT_TRUE(*append);
        // While the page waits for this request, the log changes and its batch goes out behind the page's task.
        auto registration
            = m_host->register_asset_handler("change", [&](AssetRequest const&, AssetResponder responder) {
                  (*append)("change;");
                  m_runtime->flush();
                  responder.respond(AssetResponse { 200, { { "Content-Type", "text/plain" } }, { 'o', 'k' } });
              });

        EXPECT_EQ(evaluate("const request = new XMLHttpRequest();"
                           "request.open('GET', '"
                      + page_base_url()
                      + "change/now', false); request.send();"
                        "const field = document.getElementById('field');"
                        "field.value = 'ab';"
                        "field.dispatchEvent(new Event('input', { bubbles: true }));"
                        "return request.responseText + ':' + document.getElementById('log').textContent;"),
            "\"ok:\"");
        EXPECT_TRUE(page_answers("return document.getElementById('log').textContent;", "\"change;input ab;\""));

        // Once the earlier batch is in, the next answer is applied within its event again.
        EXPECT_EQ(evaluate("const field = document.getElementById('field'); field.value = 'abc';"
                           "field.dispatchEvent(new Event('input', { bubbles: true }));"
                           "return document.getElementById('log').textContent;"),
            "\"change;input ab;input abc;\"");
    }

    // A view moved just before a click (a batch that paints the items above it, a scroll) reports where it now
    // stands before the click reaches the application, which may take the view away and keep its place.
    TEST_F(DesktopHostTest, AViewsLastMoveReachesTheApplicationBeforeTheNextClick)
    {
        open(default_options(), platform::reactive::component(viewed_list_page));
        ASSERT_TRUE(page_answers("return document.getElementById('list') !== null;", "true"));
        EXPECT_EQ(evaluate("const box = document.getElementById('box');"
                           "box.scrollTop = 480;"
                           "box.dispatchEvent(new Event('scroll'));"
                           "document.getElementById('press').click();"
                           "return box.scrollTop;"),
            "480");
        EXPECT_TRUE(page_answers("return document.getElementById('log').textContent;", "\"click at 480;\""));
    }

    // Where the box of the growing list stands and where the row of `row` stands in it.
    std::string row_in_box(int row)
    {
        return "const box = document.getElementById('box');"
               "const row = document.querySelector('[data-view-key=\""
            + std::to_string(row)
            + "\"]');"
              "return box.scrollTop + ' ' + (row.getBoundingClientRect().top - box.getBoundingClientRect().top);";
    }

    // Rows painted or resized above a scrolled view leave the row at its top where the user sees it once the frame
    // comes (the page's own world sees it so without asking the runtime), whether the batches come one by one or
    // several before the same frame, and a scroll of the user's between a batch and its frame stays.
    TEST_F(DesktopHostTest, BatchesThatResizeRowsAboveAScrolledViewLeaveItsTopRowInPlace)
    {
        auto resize = std::make_shared<std::function<void(int, int)>>();
        open(
            default_options(), platform::reactive::component(growing_list_page, GrowingListProps { .resize = resize }));
        ASSERT_TRUE(page_answers("return document.getElementById('reported') !== null;", "true"));
        ASSERT_TRUE(*resize);
        auto const top_row = row_in_box(5);
        ASSERT_EQ(evaluate("document.getElementById('box').scrollTop = 200; return true;"), "true");
        ASSERT_TRUE(page_answers(top_row, "\"200 0\""));

        (*resize)(0, 30);
        m_runtime->flush();
        std::string last;
        EXPECT_TRUE(run_until([&] {
            last = evaluate_in_main_world(top_row).value_or("<none>");
            return last == "\"230 0\"";
        })) << last;

        hold_frames();
        for (int batch = 0; batch < 3; ++batch) {
            (*resize)(0, 10);
            m_runtime->flush();
        }
        EXPECT_EQ(evaluate(top_row), "\"260 0\"");

        (*resize)(0, 10);
        m_runtime->flush();
        ASSERT_EQ(evaluate_in_main_world("document.getElementById('box').scrollTop -= 50; return true;"), "true");
        EXPECT_EQ(evaluate(top_row), "\"220 50\"");
    }

    // A view's report names the row at its top and how far into it the top stands: rows resized above it move the
    // scroll offset the report tells, not that row, which the user's own scrolling does move.
    TEST_F(DesktopHostTest, AViewReportNamesTheRowAtItsTopWhichResizedRowsAboveLeaveInPlace)
    {
        auto resize = std::make_shared<std::function<void(int, int)>>();
        open(
            default_options(), platform::reactive::component(growing_list_page, GrowingListProps { .resize = resize }));
        ASSERT_TRUE(page_answers("return document.getElementById('reported') !== null;", "true"));
        ASSERT_TRUE(*resize);
        auto const reported = "return document.getElementById('report').textContent;";
        ASSERT_TRUE(page_answers(reported, "\"0 at 0+0\""));

        struct Step {
            std::string_view name;
            std::string_view scroll; // the user's scroll to this offset, if any
            std::pair<int, int> resized; // then a row and its change in pixels, if any
            std::string_view expected;
        };
        // Rows stand 40 pixels apart until one changes.
        Step const steps[] = {
            { "scrolled to a row's start", "200", { -1, 0 }, "\"200 at 5+0\"" },
            { "scrolled into the row", "215", { -1, 0 }, "\"215 at 5+15\"" },
            { "a row above grew", "", { 0, 30 }, "\"245 at 5+15\"" },
            { "a row above shrank", "", { 2, -20 }, "\"225 at 5+15\"" },
            { "the row at the top grew", "", { 5, 20 }, "\"225 at 5+15\"" },
            { "a row below grew", "", { 7, 30 }, "\"225 at 5+15\"" },
            { "scrolled up by a row", "185", { -1, 0 }, "\"185 at 4+15\"" },
        };
        for (auto const& step : steps) {
            SCOPED_TRACE(step.name);
            if (!step.scroll.empty()) {
                ASSERT_EQ(evaluate_in_main_world("document.getElementById('box').scrollTop = "
                              + std::string(step.scroll) + "; return true;"),
                    "true");
            }
            if (step.resized.first >= 0) {
                (*resize)(step.resized.first, step.resized.second);
                m_runtime->flush();
            }
            EXPECT_TRUE(page_answers(reported, std::string(step.expected)));
        }
    }

    // A run names its rows by their places after its first: the report names the rows within it so, and a batch
    // that paints them as rows of their own, of other heights, leaves the row at the view's top where it stood.
    TEST_F(DesktopHostTest, RowsWithinARunAreNamedByTheirPlaceAndStayInPlaceWhenPainted)
    {
        auto paint = std::make_shared<std::function<void()>>();
        open(default_options(), platform::reactive::component(run_list_page, RunListProps { .paint = paint }));
        auto const reported = "return document.getElementById('report').textContent;";
        ASSERT_TRUE(page_answers(reported, "\"0 at a+0 from a to c#2\""));
        ASSERT_TRUE(*paint);

        struct Step {
            std::string_view scroll;
            std::string_view expected;
        };
        // The run's rows stand from 80 to 300: c#3 from 200 (20 pixels), c#5 from 260.
        Step const steps[] = {
            { "90", "\"90 at c+10 from a to c#5\"" },
            { "170", "\"170 at c#2+10 from b to x\"" },
            { "205", "\"205 at c#3+5 from c to y\"" },
            { "270", "\"270 at c#5+10 from c#2 to z\"" },
        };
        for (auto const& step : steps) {
            SCOPED_TRACE(step.scroll);
            ASSERT_EQ(evaluate_in_main_world(
                          "document.getElementById('box').scrollTop = " + std::string(step.scroll) + "; return true;"),
                "true");
            EXPECT_TRUE(page_answers(reported, std::string(step.expected)));
        }

        // c#3 is "f" once painted: it stands at 80 + 3 * 60, and the view stays 5 pixels into it.
        ASSERT_EQ(evaluate_in_main_world("document.getElementById('box').scrollTop = 205; return true;"), "true");
        ASSERT_TRUE(page_answers(reported, "\"205 at c#3+5 from c to y\""));
        (*paint)();
        m_runtime->flush();
        EXPECT_TRUE(page_answers(reported, "\"265 at f+5 from d to w\""));
    }

    // At the list's end, the row at the top of the view stays where it was whenever the list is still long enough
    // once the batches before a frame are all in, whatever a batch between did to the list; where the list ends
    // shorter, the view ends with it. Between the batches the page never clamps the view: the box keeps the scroll
    // range it had, neither shorter nor longer; a box that lays out blocks, or a positioned one, keeps it without a
    // word written into the list or the box, which the application's own markup alone styles.
    TEST_F(DesktopHostTest, BatchesBeforeOneFrameKeepTheViewAtTheListsEndWhereItsRangeAllows)
    {
        struct Box {
            std::string_view name;
            std::string style;
            bool untouched; // no attribute of the list or the box changes but by the application
        };
        Box const boxes[] = {
            { "a box of blocks", "", true },
            { "a positioned box", "position: relative", true },
            // Where no element of the page's own can hold the range, the list keeps its height.
            { "a flex box", "display: flex; flex-direction: column", false },
        };
        struct Case {
            std::string_view name;
            std::vector<std::pair<int, int>> batches; // a row and its change in pixels, each in a batch of its own
            std::string_view expected;
        };
        // The rows stand 40 pixels apart in a box of 100: at the end the view starts at 300, row 8 20 pixels down.
        // The last row keeps room for its text.
        Case const cases[] = {
            { "the last row shrinks and grows back", { { 9, -15 }, { 9, 15 } }, "\"300 20\"" },
            { "the last row shrinks", { { 9, -15 } }, "\"285 35\"" },
            { "the first row grows and the last shrinks", { { 0, 30 }, { 9, -15 } }, "\"315 35\"" },
            { "the last row shrinks and the first grows", { { 9, -15 }, { 0, 30 } }, "\"315 35\"" },
            { "the first row and the last shrink", { { 0, -30 }, { 9, -15 } }, "\"255 35\"" },
        };
        // Seen from the page's main world, which neither puts the views back nor lets the box go of its range: the
        // box's offset and range as the batches left them (laid out, so clamped where the range ends short), and the
        // attributes of the list and the box written since the observer started.
        auto const held_view = "const box = document.getElementById('box');"
                               "return box.scrollTop + ' ' + box.scrollHeight + ' ['"
                               " + window.written.concat(window.watch.takeRecords().map(window.named)).join() + ']';";
        for (auto const& box : boxes) {
            SCOPED_TRACE(box.name);
            close();
            auto resize = std::make_shared<std::function<void(int, int)>>();
            open(default_options(),
                platform::reactive::component(
                    growing_list_page, GrowingListProps { .resize = resize, .box_style = box.style }));
            ASSERT_TRUE(page_answers("return document.getElementById('reported') !== null;", "true"));
            ASSERT_TRUE(*resize);
            ASSERT_EQ(
                evaluate_in_main_world("window.written = [];"
                                       "window.named = (record) => record.target.id + ':' + record.attributeName;"
                                       "window.watch = new MutationObserver((records) => {"
                                       "  window.written.push(...records.map(window.named)); });"
                                       "for (const id of ['box', 'list'])"
                                       "  window.watch.observe(document.getElementById(id), { attributes: true });"
                                       "return true;"),
                "true");
            auto const top_row = row_in_box(8);
            hold_frames();
            for (auto const& c : cases) {
                SCOPED_TRACE(c.name);
                ASSERT_EQ(evaluate("document.getElementById('box').scrollTop = 300; return true;"), "true");
                ASSERT_EQ(evaluate(top_row), "\"300 20\"");
                for (auto const& [row, pixels] : c.batches) {
                    (*resize)(row, pixels);
                    m_runtime->flush();
                }
                // The range as it was, or as the batches grew it.
                int grown = 0;
                for (auto const& [row, pixels] : c.batches)
                    grown += pixels;
                auto const range = "\"300 " + std::to_string(400 + std::max(grown, 0)) + " [";
                auto const held = evaluate_in_main_world(held_view).value_or("<none>");
                EXPECT_TRUE(held.starts_with(range)) << held;
                if (box.untouched) {
                    EXPECT_EQ(held, range + "]\"");
                }
                EXPECT_EQ(evaluate(top_row), std::string(c.expected));
                for (auto const& [row, pixels] : c.batches)
                    (*resize)(row, -pixels);
                m_runtime->flush();
                ASSERT_TRUE(
                    page_answers("return document.getElementById('list').getBoundingClientRect().height;", "400"));
            }
        }
    }

    // An event between a batch and its frame goes to the application with the page as the batch left it: the view's
    // report before a click already has the row at the top back in place.
    TEST_F(DesktopHostTest, AnEventBeforeTheFrameSeesTheViewTheBatchesLeft)
    {
        open(default_options(), platform::reactive::component(growing_list_page, GrowingListProps {}));
        ASSERT_TRUE(page_answers("return document.getElementById('reported') !== null;", "true"));
        hold_frames();
        ASSERT_EQ(evaluate("document.getElementById('box').scrollTop = 200;"
                           "document.getElementById('box').dispatchEvent(new Event('scroll'));"
                           "document.getElementById('press').click(); return true;"),
            "true");
        ASSERT_TRUE(page_answers("return document.getElementById('log').textContent;", "\"click at 200;\""));

        // The input's answer, which makes the first row taller, is applied within the input event, and the click
        // comes before any frame.
        EXPECT_EQ(evaluate("const field = document.getElementById('field');"
                           "field.dispatchEvent(new Event('input', { bubbles: true }));"
                           "document.getElementById('press').click();"
                           "return document.getElementById('box').scrollTop;"),
            "230");
        EXPECT_TRUE(
            page_answers("return document.getElementById('log').textContent;", "\"click at 200;click at 230;\""));
    }

    // Only the page runtime, with this launch's token, gets an event handled through the event address.
    TEST_F(DesktopHostTest, TheEventAddressRefusesRequestsWithoutTheToken)
    {
        open(default_options(), platform::reactive::component(event_log_page, EventLogProps {}));
        ASSERT_TRUE(page_answers("return document.getElementById('field') !== null;", "true"));

        struct Case {
            std::string method;
            std::string body;
        };
        // A refused request is answered 403 and leaves the page as it was; a handled one is answered 200.
        std::string const event = R"({"type":"event","name":"input","id":2,"seq":50,"data":{"value":"x"}})";
        Case const cases[] = {
            { "POST", event },
            { "POST", "wrong-token\n" + event },
            { "POST", std::string(32, '0') + "\n" + event }, // a token's length, not this launch's
            { "POST", "\n" + event },
            { "GET", "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.method + " " + c.body);
            std::string script = "const request = new XMLHttpRequest(); request.open('" + c.method + "', '"
                + page_base_url() + ".page-runtime/event', false); request.send(" + script_text(c.body)
                + "); return request.status + ':' + document.getElementById('log').textContent;";
            EXPECT_EQ(evaluate(script), "\"403:\"");
        }
        // The runtime's own request is handled.
        EXPECT_EQ(evaluate("const field = document.getElementById('field'); field.value = 'x';"
                           "field.dispatchEvent(new Event('input', { bubbles: true }));"
                           "return document.getElementById('log').textContent;"),
            "\"input x;\"");
    }

    TEST_F(DesktopHostTest, ServesAllowedFilesAndHandlersAndRefusesTheRest)
    {
        auto root = std::filesystem::canonical(m_base / "root").string();
        auto outside = std::filesystem::canonical(m_base / "outside.txt").string();
        open(default_options());
        auto registration
            = m_host->register_asset_handler("public", [](AssetRequest const& request, AssetResponder responder) {
                  if (request.path.ends_with("/found.txt"))
                      responder.respond(AssetResponse { 200, { { "Content-Type", "text/plain" } }, { 'o', 'k' } });
                  // Other requests are dropped without a response: the host answers 404.
              });
        ASSERT_TRUE(page_answers("return document.querySelector('h1') !== null;", "true"));

        struct Case {
            std::string url;
            std::string expected;
        };
        Case const cases[] = {
            { "app://app/" + root + "/a.txt", "200:inside" },
            { "app://app/" + outside, "404:" },
            { "app://app/" + root + "/link.txt", "404:" },
            { "app://app/" + root + "/../outside.txt", "404:" },
            { "app://app/" + root + "/%2e%2e/outside.txt", "404:" },
            { "app://app/" + root + "/missing.txt", "404:" },
            { "app://app//etc/hostname", "404:" },
            { "app://app/public/found.txt", "200:ok" },
            { "app://app//public/found.txt", "200:ok" },
            { "app://app/public/other.txt", "404:" },
            { "app://app/style.css", "404:" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.url);
            EXPECT_EQ(fetch(test.url), "\"" + test.expected + "\"");
        }
        auto index = fetch("app://app/notebooks/3");
        ASSERT_TRUE(index.has_value());
        EXPECT_TRUE(index->starts_with("\"200:<!DOCTYPE html>")) << *index;

        // A file the user opened is served although it lies outside every root.
        m_host->allow_file(m_base / "outside.txt");
        EXPECT_EQ(fetch("app://app/" + outside), "\"200:outside\"");

        registration.reset();
        EXPECT_EQ(fetch("app://app/public/found.txt"), "\"404:\"");
    }

    // Files of the resource folder are read once, off the UI thread, and served from memory after; a local file is
    // read again at every request, so that a change of it shows.
    TEST_F(DesktopHostTest, ResourceFilesAreReadOnceOnAWorkerAndLocalFilesAtEveryRequest)
    {
        std::filesystem::create_directories(m_base / "resources" / "fonts");
        std::ofstream(m_base / "resources" / "fonts" / "face.txt") << "face";
        auto options = default_options();
        options.resource_dir = m_base / "resources";
        open(std::move(options));
        ASSERT_TRUE(page_answers("return document.querySelector('h1') !== null;", "true"));
        auto const root = std::filesystem::canonical(m_base / "root").string();

        auto const before = AssetFiles::reads();
        EXPECT_EQ(fetch("app://app/fonts/face.txt"), "\"200:face\"");
        std::ofstream(m_base / "resources" / "fonts" / "face.txt") << "changed";
        EXPECT_EQ(fetch("app://app/fonts/face.txt"), "\"200:face\"") << "served from memory";
        EXPECT_EQ(fetch("app://app/fonts/missing.txt"), "\"404:\"");
        EXPECT_EQ(fetch("app://app/" + root + "/a.txt"), "\"200:inside\"");
        std::ofstream(m_base / "root" / "a.txt") << "again";
        EXPECT_EQ(fetch("app://app/" + root + "/a.txt"), "\"200:again\"");
        auto const after = AssetFiles::reads();
        EXPECT_EQ(after.all - before.all, 3U) << "the resource once and the local file twice";
        EXPECT_EQ(after.on_this_thread, before.on_this_thread) << "no file is read on the UI thread";
    }

    TEST_F(DesktopHostTest, StylesheetsComeFromMemoryInOrderAndAReloadSeesAChangedFile)
    {
        auto const first = m_base / "root" / "first.css";
        auto const second = m_base / "root" / "second.css";
        std::ofstream(first) << "body { color: rgb(255, 0, 0); margin-left: 7px; }";
        std::ofstream(second) << "body { color: rgb(0, 0, 255); }";
        auto options = default_options();
        options.head = "<meta name=\"before\" content=\"1\">";
        options.stylesheets = { { first, "app://app/" + first.string() }, { second, "app://app/" + second.string() },
            { m_base / "root" / "missing.css", "app://app/" + (m_base / "root" / "missing.css").string() } };
        options.head_scripts = "<meta name=\"after\" content=\"1\">";
        open(std::move(options));

        // Both files in one stylesheet, the later one winning; the missing one stays a link of its own.
        std::string const shown = "const style = getComputedStyle(document.body);"
                                  "return [style.color, style.marginLeft, [...document.head.children].map(e => "
                                  "e.tagName + (e.name ? ':' + e.name : '')).join(' '), "
                                  "document.styleSheets[0].href, document.styleSheets[0].cssRules.length].join(';');";
        std::string const heads
            = ";META META TITLE META:before LINK LINK META:after;app://app/page-stylesheets/0.css;2";
        ASSERT_TRUE(page_answers(shown, "\"rgb(0, 0, 255);7px" + heads + "\""));
        // An HTML page in UTF-8 and a stylesheet that a reload asks for again.
        auto headers = evaluate("const request = new XMLHttpRequest();"
                                "request.open('GET', 'app://app/page-stylesheets/0.css', false); request.send();"
                                "return [document.contentType, document.characterSet, request.status, "
                                "request.getResponseHeader('Cache-Control')].join(';');");
        EXPECT_EQ(headers, "\"text/html;UTF-8;200;no-cache\"");
        EXPECT_EQ(fetch("app://app/page-stylesheets/1.css"), "\"404:\"");

        std::ofstream(second) << "body { color: rgb(0, 128, 0); }";
        std::filesystem::last_write_time(second, std::filesystem::last_write_time(second) + 2s);
        webkit_web_view_reload(m_host->web_view());
        EXPECT_TRUE(page_answers(shown, "\"rgb(0, 128, 0);7px" + heads + "\""));
    }

    // The application's own scripts run as the page starts, in their order, beside the runtime in its world (where
    // its message handler is), on the page's document; the page's main world sees none of them.
    TEST_F(DesktopHostTest, TheApplicationsScriptsRunInTheRuntimesWorldInOrder)
    {
        auto options = default_options();
        options.world_scripts = {
            "globalThis.order = [document.readyState, typeof window.webkit.messageHandlers['"
                + page_names().message_handler + "']];",
            "globalThis.order.push('second');"
            "document.addEventListener('DOMContentLoaded', () => { document.body.dataset.own = 'seen'; });",
        };
        open(std::move(options));
        ASSERT_TRUE(page_answers("return document.querySelector('h1') !== null;", "true"));
        EXPECT_EQ(evaluate("return globalThis.order?.join(',') ?? null;"), "\"loading,object,second\"");
        EXPECT_EQ(evaluate_in_main_world("return [typeof globalThis.order, document.body.dataset.own].join(',');"),
            "\"undefined,seen\"");
        EXPECT_NE(evaluate("return document.querySelector('meta[http-equiv]')?.content ?? '';")
                      .value_or("")
                      .find("script-src 'none'"),
            std::string::npos);
    }

    TEST_F(DesktopHostTest, NavigationAwayOpensInTheBrowser)
    {
        open(default_options());
        std::vector<std::string> opened;
        m_host->set_external_opener([&](std::string const& uri) { opened.push_back(uri); });
        ASSERT_TRUE(page_answers("return document.querySelector('h1') !== null;", "true"));

        evaluate("location.href = 'https://elsewhere.invalid/'; return true;");
        ASSERT_TRUE(run_until([&] { return !opened.empty(); }));
        EXPECT_EQ(opened, std::vector<std::string> { "https://elsewhere.invalid/" });
        // Other schemes are neither followed nor handed on.
        evaluate("location.href = 'file:///etc/hostname'; return true;");
        bool drained = false;
        m_loop->post([&] { drained = true; });
        ASSERT_TRUE(run_until([&] { return drained; }));
        EXPECT_TRUE(page_answers("return location.href.startsWith('app://app/');", "true"));
        EXPECT_EQ(opened.size(), 1u);
    }

    // The page's scheme, the frames' scheme, the runtime's world and its message handler are the application's
    // names: the page loads and the runtime renders and answers under them alone.
    TEST_F(DesktopHostTest, ServesThePageUnderTheApplicationsNames)
    {
        struct Restore {
            ~Restore() { set_page_names({}); }
        } restore;
        set_page_names({ .scheme = "own",
            .frame_scheme = "own-frame",
            .script_world = "own-world",
            .message_handler = "ownBridge" });
        EXPECT_EQ(page_base_url(), "own://app/");
        EXPECT_EQ(frame_base_url(), "own-frame://local/");
        open(default_options());
        ASSERT_TRUE(page_answers("return document.querySelector('h1')?.textContent ?? null;", "\"Launcher test\""));
        EXPECT_EQ(evaluate("return location.href;"), "\"own://app/\"");
        EXPECT_EQ(evaluate("return [typeof window.webkit.messageHandlers.ownBridge, typeof window.__pageRuntimeReceive,"
                           " typeof window.webkit.messageHandlers.page];"),
            "[\"object\",\"function\",\"undefined\"]");
        EXPECT_NE(evaluate("return document.querySelector('meta[http-equiv]')?.content ?? '';")
                      .value_or("")
                      .find("frame-src own-frame:"),
            std::string::npos);
    }

    // The address is loaded before the page is first asked anything, as the root component does at start.
    TEST_F(DesktopHostTest, ConfiguredUrlLoadsWithoutTheBridge)
    {
        open(default_options());
        EXPECT_TRUE(m_host->load_url("not a url").is_error());
        ASSERT_FALSE(m_host->load_url("data:text/html,<p id=plain>outside</p>").is_error());
        ASSERT_TRUE(page_answers("return document.getElementById('plain')?.textContent ?? null;", "\"outside\""));
        EXPECT_EQ(evaluate("return typeof globalThis.__pageRuntimeConfig;"), "\"undefined\"");
        EXPECT_EQ(evaluate("return document.querySelector('h1');"), "null");
    }

    TEST_F(DesktopHostTest, MessageDialogsAnswerThroughTheLoop)
    {
        open(default_options());
        struct Case {
            MessageKind kind;
            GtkResponseType response;
            MessageAnswer answer;
            MessageButtons buttons = MessageButtons::ByKind;
        };
        Case const cases[] = {
            { MessageKind::Question, GTK_RESPONSE_YES, MessageAnswer::Yes },
            { MessageKind::Question, GTK_RESPONSE_NO, MessageAnswer::No },
            { MessageKind::Error, GTK_RESPONSE_OK, MessageAnswer::Ok },
            { MessageKind::Warning, GTK_RESPONSE_DELETE_EVENT, MessageAnswer::Closed },
            { MessageKind::Warning, GTK_RESPONSE_CANCEL, MessageAnswer::Cancel, MessageButtons::OkCancel },
            { MessageKind::Info, GTK_RESPONSE_CANCEL, MessageAnswer::Cancel, MessageButtons::YesNoCancel },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(static_cast<int>(test.response));
            std::optional<MessageAnswer> answer;
            m_host->show_message({ test.kind, "Launcher", "100% <b>plain</b>", test.buttons },
                [&](MessageAnswer value) { answer = value; });
            EXPECT_FALSE(answer.has_value()); // no nested loop ran inside the call
            GtkWidget* dialog = nullptr;
            ASSERT_TRUE(run_until([&] { return (dialog = open_dialog(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(m_host->window()));
            if (test.response != GTK_RESPONSE_DELETE_EVENT) {
                // The box offers the button that answers.
                EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), test.response), nullptr);
            }
            gtk_dialog_response(GTK_DIALOG(dialog), test.response);
            ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, test.answer);
        }
    }

    TEST_F(DesktopHostTest, FileDialogsAnswerTheChosenPaths)
    {
        open(default_options());
        struct Case {
            FileDialogKind kind;
            GtkResponseType response;
            std::vector<std::filesystem::path> paths;
        };
        auto folder = m_base / "root";
        Case const cases[] = {
            { FileDialogKind::Save, GTK_RESPONSE_ACCEPT, { folder / "new.vnb" } },
            { FileDialogKind::Save, GTK_RESPONSE_CANCEL, {} },
            { FileDialogKind::Open, GTK_RESPONSE_ACCEPT, { folder / "a.txt" } },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(static_cast<int>(test.kind));
            std::optional<std::vector<std::filesystem::path>> answer;
            // A save dialog starts in the folder it is given, so the proposed name lies there at once.
            FileDialogRequest request { test.kind, "Choose", { { "Notebooks", { "*.vnb" } } }, "new.vnb",
                test.kind == FileDialogKind::Save ? folder : std::filesystem::path() };
            m_host->choose_files(request, [&](std::vector<std::filesystem::path> paths) { answer = std::move(paths); });
            GtkWidget* dialog = nullptr;
            ASSERT_TRUE(run_until([&] { return (dialog = open_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            EXPECT_EQ(gtk_file_chooser_get_do_overwrite_confirmation(chooser), test.kind == FileDialogKind::Save);
            if (test.kind != FileDialogKind::Save)
                gtk_file_chooser_set_filename(chooser, (folder / "a.txt").c_str());
            // Changing the folder and selecting a file in it happen on the dialog's idle work.
            auto expected = test.kind == FileDialogKind::Save ? folder / "new.vnb" : folder / "a.txt";
            ASSERT_TRUE(run_until([&] {
                char* chosen = gtk_file_chooser_get_filename(chooser);
                bool ready = chosen && expected == chosen;
                g_free(chosen);
                return ready;
            }));
            // The dialog goes out of sight with its answer and is torn down a while later; a response that comes
            // again meanwhile is not answered twice. Held, so that it can still be answered once torn down.
            static int torn_down = 0;
            int const torn_down_before = torn_down;
            g_object_ref(dialog);
            g_signal_connect(dialog, "destroy",
                G_CALLBACK(+[](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); }), &torn_down);
            gtk_dialog_response(GTK_DIALOG(dialog), test.response);
            ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, test.paths);
            EXPECT_FALSE(gtk_widget_get_visible(dialog));
            answer.reset();
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            EXPECT_TRUE(run_until([&] { return torn_down == torn_down_before + 1; }));
            EXPECT_FALSE(answer.has_value());
            g_object_unref(dialog);
        }
    }

    TEST_F(DesktopHostTest, ClipboardReadsAnswerThroughTheLoop)
    {
        open(default_options());
        auto read_text = [&] {
            std::optional<std::optional<std::string>> answer;
            m_host->read_clipboard_text([&](std::optional<std::string> text) { answer = std::move(text); });
            EXPECT_FALSE(answer.has_value());
            EXPECT_TRUE(run_until([&] { return answer.has_value(); }));
            return answer.value_or(std::nullopt);
        };
        m_host->write_clipboard_text("plain ünïcode");
        EXPECT_EQ(read_text(), "plain ünïcode");
        ASSERT_FALSE(set_clipboard_html("<b>bold</b>", "bold").is_error());
        EXPECT_EQ(read_text(), "bold");

        RgbaImage image { 2, 1, { 255, 0, 0, 255, 0, 0, 255, 128 } };
        m_host->write_clipboard_image(image);
        std::optional<std::optional<RgbaImage>> read;
        m_host->read_clipboard_image([&](std::optional<RgbaImage> value) { read = std::move(value); });
        ASSERT_TRUE(run_until([&] { return read.has_value(); }));
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ(**read, image);
    }

    // The waiting reads, which the notebook library's clipboard uses, see what this process placed; an image that
    // cannot be one is refused and leaves the clipboard as it was.
    TEST_F(DesktopHostTest, ClipboardWaitingReadsAndRefusedImages)
    {
        open(default_options());
        set_clipboard_text("first");
        EXPECT_EQ(wait_for_clipboard_text(), "first");
        ASSERT_FALSE(set_clipboard_html("<i>second</i>", "second").is_error());
        EXPECT_EQ(wait_for_clipboard_text(), "second");
        EXPECT_EQ(wait_for_clipboard_image(), std::nullopt);

        RgbaImage const image { 1, 2, { 0, 0, 255, 255, 10, 20, 30, 40 } };
        ASSERT_FALSE(set_clipboard_image(image).is_error());
        EXPECT_EQ(wait_for_clipboard_image(), image);

        struct Case {
            char const* name;
            RgbaImage image;
            char const* error;
        };
        Case const refused[] = {
            { "no pixels", { 0, 0, {} }, "the image is empty" },
            { "a short row", { 2, 1, { 1, 2, 3, 4, 5 } }, "the image holds 5 bytes, not 2 × 1 × 4" },
        };
        for (auto const& test : refused) {
            SCOPED_TRACE(test.name);
            auto const placed = set_clipboard_image(test.image);
            ASSERT_TRUE(placed.is_error());
            EXPECT_EQ(placed.error().message, test.error);
            EXPECT_EQ(wait_for_clipboard_image(), image);
        }
    }

    TEST_F(DesktopHostTest, CloseBehaviours)
    {
        struct Case {
            CloseBehaviour behaviour;
            WindowState state;
            bool exits;
        };
        Case const cases[] = {
            { CloseBehaviour::ExitWhenLastClosed, WindowState::Closed, true },
            { CloseBehaviour::LastWindowHides, WindowState::Hidden, false },
            { CloseBehaviour::CloseWindow, WindowState::Closed, false },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(static_cast<int>(test.behaviour));
            auto options = default_options();
            options.close_behaviour = test.behaviour;
            open(std::move(options));
            bool exited = false;
            std::vector<WindowEvent::Kind> events;
            m_host->set_exit_handler([&] { exited = true; });
            m_host->set_window_event_handler([&](WindowEvent const& event) { events.push_back(event.kind); });
            m_host->request_close();
            EXPECT_EQ(m_host->window_state(), test.state);
            ASSERT_TRUE(run_until([&] {
                return std::find(events.begin(), events.end(), WindowEvent::Kind::CloseRequested) != events.end();
            }));
            // Whatever else is pending runs before the check: an exit would have been posted with the event.
            bool drained = false;
            m_loop->post([&] { drained = true; });
            ASSERT_TRUE(run_until([&] { return drained; }));
            EXPECT_EQ(exited, test.exits);
            if (test.state == WindowState::Hidden) {
                EXPECT_FALSE(gtk_widget_get_visible(m_host->window()));
            }
            m_runtime.reset();
            m_host.reset();
            m_loop.reset();
        }
    }

} // namespace
} // namespace platform::webview
