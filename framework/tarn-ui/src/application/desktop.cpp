/*
 * Turns the application's TOML configuration into the settings of a desktop window and runs that
 * window until the process ends. `launch_desktop` builds the settings with `desktop_settings`,
 * adds the caller's title and the about details, and hands them to the shell together with the
 * root node and the hooks. When the root starts in a web view, `start_desktop_app` applies the
 * "webview" table and registers the handler of the public files. A missing key, or one of another
 * type, keeps the default, and an icon, script or index page that cannot be used does not stop the
 * launch.
 */
#include "tarn_ui/application/desktop.hpp"

#include "platform/webview/file_access.hpp"
#include "platform/webview/page_names.hpp"
#include "platform/webview/shell.hpp"
#include "platform/webview/startup_probe.hpp"
#include "tarn_ui/application/resolve_path.hpp"
#include "tarn_ui/icon/svg_icon.hpp"
#include "tarn_ui/post_to_ui.hpp"

#include <tarn_core/application/application.hpp>
#include <tarn_core/json/parse.hpp>
#include <tarn_core/runtime/runtime.hpp>
#include <tarn_core/state/env.hpp>
#include <tarn_core/state/load_plugins.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

namespace tarn_ui::application {

using platform::webview::CloseBehaviour;
using platform::webview::DesktopWindowOptions;
using platform::webview::Rgba;
using platform::webview::WindowAttributes;
using platform::webview::WindowTheme;

namespace {

    // Tried when the "desktop" table names no icon; `icon_path` resolves it like a configured
    // path.
    constexpr std::string_view default_icon = "public/favicon.ico";

    // Gives null both for a missing key and for a key that holds something other than a table, so
    // callers skip the whole section in either case. The pointer refers into `config` and lives no
    // longer than it.
    toml::table const* table_of(toml::table const& config, std::string_view key)
    {
        auto const* node = config.get(key);
        return node ? node->as_table() : nullptr;
    }

    // Tells an absent value from `false`: a missing key and a value of another type (the text
    // "true", the number 1) both give nothing, so the caller's default stays.
    std::optional<bool> boolean_of(toml::table const& table, std::string_view key)
    {
        auto const* node = table.get(key);
        if (!node || !node->is_boolean())
            return std::nullopt;
        return node->as_boolean()->get();
    }

    // Copies the text out of the table, so the result may outlive it. A missing key and a value
    // that is no string both give nothing, while an empty string is returned as a present, empty
    // text.
    std::optional<std::string> text_of(toml::table const& table, std::string_view key)
    {
        auto const* node = table.get(key);
        if (!node || !node->is_string())
            return std::nullopt;
        return node->as_string()->get();
    }

    // A remote address may become a Content-Security-Policy source only when it cannot end or extend the directive.
    bool usable_as_policy_source(std::string_view address)
    {
        // In a policy a space would start another source and a semicolon another directive, so one
        // such character anywhere in the address refuses it.
        return address.find_first_of(" \t\r\n;,'\"") == std::string_view::npos;
    }

    // The test is case-sensitive and looks at the scheme alone; everything else counts as a local
    // path and goes through `resolve_path`.
    bool is_remote(std::string_view text)
    {
        return text.starts_with("http://") || text.starts_with("https://");
    }

    // Reads the whole file and checks it before use, because the text ends up in the page or its
    // script world. A failed read passes on its own message, and bytes that are not UTF-8 fail the
    // call instead of being replaced.
    tarn_core::Result<std::string> read_utf8_file(std::filesystem::path const& path)
    {
        auto bytes = platform::webview::read_file_bytes(path);
        if (bytes.is_error())
            return tarn_core::error::Error(bytes.error().message);
        std::string text(bytes.value().begin(), bytes.value().end());
        if (!platform::base::text::is_valid_utf8(text))
            return tarn_core::error::Error(std::string_view("stream did not contain valid UTF-8"));
        return text;
    }

    std::string joined_lines(std::vector<std::string> const& lines)
    {
        std::string joined;
        for (auto const& line : lines) {
            // The separator goes before each line but the first, so "a" and "b" give "a\nb" with
            // no newline at the end, and an empty list gives an empty text.
            if (!joined.empty())
                joined.push_back('\n');
            joined.append(line);
        }
        return joined;
    }

    // For log messages only: the backquotes show where a path with spaces begins and ends.
    std::string quoted(std::filesystem::path const& path)
    {
        return "`" + path.string() + "`";
    }

    // Shared by the window's icon and the about details, so that both look for the same file.
    std::filesystem::path icon_path(toml::table const& desktop, LaunchEnvironment const& environment)
    {
        auto text = text_of(desktop, "icon").value_or(std::string(default_icon));
        return resolve_path(text, environment.project_dir, environment.home_dir);
    }

    // Writes only the attributes whose keys are present with a usable type, so the title that
    // `desktop_settings` put in beforehand survives a table without "title". `menu_disabled` is
    // likewise left alone unless "disable-menu" is a boolean or a string.
    void apply_window_table(toml::table const& window, WindowAttributes& attributes, bool& menu_disabled)
    {
        if (auto title = text_of(window, "title"))
            attributes.title = *title;
        // A boolean is taken as it is; among strings exactly "auto" disables the menu and any
        // other text enables it. A number or a table leaves the caller's value.
        if (auto const* node = window.get("disable-menu")) {
            if (node->is_boolean())
                menu_disabled = node->as_boolean()->get();
            else if (node->is_string())
                menu_disabled = node->as_string()->get() == "auto";
        }
        // Only `true` acts here: an absent key and `false` both leave the attribute as it was,
        // unlike the flags below, which also copy `false`.
        if (boolean_of(window, "fullscreen") == true)
            attributes.fullscreen = true;
        struct Flag {
            std::string_view key;
            bool WindowAttributes::*field;
        };
        // Pairs each key with the member it sets, so a further plain boolean needs one more row
        // and no code. A key that affects a second attribute does not belong here; those are
        // handled one by one below.
        static constexpr Flag plain_flags[] = {
            { "maximized", &WindowAttributes::maximized },
            { "resizable", &WindowAttributes::resizable },
            { "minimizable", &WindowAttributes::minimizable },
            { "maximizable", &WindowAttributes::maximizable },
            { "closable", &WindowAttributes::closable },
            { "visible", &WindowAttributes::visible },
            { "focused", &WindowAttributes::focused },
            { "transparent", &WindowAttributes::transparent },
            { "decorations", &WindowAttributes::decorations },
        };
        for (auto const& flag : plain_flags) {
            if (auto value = boolean_of(window, flag.key))
                attributes.*flag.field = *value;
        }
        // The later key wins: a present `always-on-top` always clears always-on-bottom.
        if (auto bottom = boolean_of(window, "always-on-bottom")) {
            // Each key clears the other's attribute, so the two are never both set from here. With
            // bottom `true` and top `false`, this block sets bottom, then the next one writes top
            // `false` and clears bottom, and the window ends as neither.
            attributes.always_on_bottom = *bottom;
            attributes.always_on_top = false;
        }
        if (auto top = boolean_of(window, "always-on-top")) {
            attributes.always_on_top = *top;
            attributes.always_on_bottom = false;
        }
        if (auto protection = boolean_of(window, "content-protection"))
            attributes.content_protection = *protection;
        if (auto all = boolean_of(window, "visible-on-all-workspaces"))
            attributes.visible_on_all_workspaces = *all;
        if (auto theme = text_of(window, "theme")) {
            // The comparison is exact: "Dark" gives the dark theme, while any other text, "dark"
            // included, gives the light one. The opaque background is set along with the theme;
            // without the key both keep their defaults.
            bool const dark = *theme == "Dark";
            attributes.theme = dark ? WindowTheme::Dark : WindowTheme::Light;
            attributes.background = dark ? Rgba { 0, 0, 0, 255 } : Rgba { 255, 255, 255, 255 };
        }
        // These keys are accepted for every platform; GTK has nothing that carries them out.
        for (std::string_view key : { "minimizable", "maximizable", "content-protection" }) {
            // Asks for the key's presence and not its value, so the message also comes for a value
            // of the wrong type that was ignored above.
            if (window.contains(key))
                TARN_DEBUG(
                    desktop_target, { "message", "the window key `" + std::string(key) + "` has no effect on Linux" });
        }
    }

    // Sets the icon in two places, the page's head and the window, each with its own condition:
    // the link needs a file that decodes, the window also needs an image that passes `check_icon`.
    // A failure is logged and leaves the rest of the launch as it is.
    void apply_icon(toml::table const& desktop, LaunchEnvironment const& environment, std::vector<std::string>& head,
        DesktopWindowOptions& options)
    {
        auto path = icon_path(desktop, environment);
        std::error_code error;
        // A missing file is no error, since the default path is tried even when no icon is
        // configured. The overload with an error code does not throw; a path that cannot be
        // examined counts as missing.
        if (!std::filesystem::exists(path, error))
            return;
        auto image = platform::webview::decode_image(path);
        if (image.is_error()) {
            TARN_ERROR(desktop_target,
                { "message", "fail to decode the icon file " + quoted(path) + ": " + image.error().message });
            return;
        }
        // Pushed before the window's check, so an image that decodes but does not suit the window
        // still serves as the page's icon. The address is escaped because it stands inside a
        // quoted attribute.
        head.push_back("<link rel=\"icon\" type=\"image/x-icon\" href=\""
            + platform::base::text::escape_html(resource_url(path)) + "\">");
        auto checked = platform::webview::check_icon(image.value());
        if (checked.is_error()) {
            TARN_ERROR(
                desktop_target, { "message", "fail to set the icon " + quoted(path) + ": " + checked.error().message });
            return;
        }
        options.window.icon = image.release_value();
    }

    // Fills the page's side of the options: head markup, stylesheets, scripts, folders, index page
    // and closing. Local paths all go through `resolve_path`, and the order of the configured
    // stylesheets and scripts is kept within each list.
    void apply_desktop_table(
        toml::table const& desktop, LaunchEnvironment const& environment, DesktopWindowOptions& options)
    {
        // The character set leads the head, before the icon's link, which may hold a path with
        // characters outside ASCII.
        std::vector<std::string> head { "<meta charset=\"UTF-8\">" };
        apply_icon(desktop, environment, head, options);

        // Local stylesheets are served from memory, each run of them as one stylesheet (see PageStylesheets).
        if (auto stylesheets = get_str_array(desktop, "stylesheets")) {
            for (auto text : *stylesheets) {
                if (is_remote(text)) {
                    // The address joins the policy's sources only if it passes the check, but it
                    // joins the stylesheet list in either case, which keeps its place among the
                    // others.
                    if (usable_as_policy_source(text))
                        options.style_sources.emplace_back(text);
                    // An entry without a path marks a remote stylesheet; a local one below carries
                    // both its path and its page address.
                    options.stylesheets.push_back(
                        platform::webview::PageStylesheet { std::nullopt, std::string(text) });
                    continue;
                }
                auto path = resolve_path(text, environment.project_dir, environment.home_dir);
                options.stylesheets.push_back(platform::webview::PageStylesheet { path, resource_url(path) });
            }
        }
        // The application's own scripts run beside the page runtime, in its script world: the page's main world then
        // runs no script of ours (a world of its own costs the page's process a second set of the DOM's bindings), and
        // the policy lets no script of the page's own load. Remote scripts stay the page's, away from the runtime.
        std::vector<std::string> scripts_markup;
        if (auto scripts = get_str_array(desktop, "scripts")) {
            for (auto text : *scripts) {
                // Plain HTTP is turned away first, so whatever `is_remote` accepts further down is
                // an HTTPS address.
                if (text.starts_with("http://")) {
                    TARN_WARN(desktop_target,
                        { "message",
                            "skip the script `" + std::string(text) + "`: scripts are not loaded over plain HTTP" });
                    continue;
                }
                if (!is_remote(text)) {
                    auto path = resolve_path(text, environment.project_dir, environment.home_dir);
                    auto source = read_utf8_file(path);
                    // Only this script is dropped when its file cannot be read or is not UTF-8;
                    // the loop goes on with the next one, so a later script may run without an
                    // earlier one it relies on.
                    if (source.is_error()) {
                        TARN_ERROR(desktop_target,
                            { "message",
                                "fail to read the script " + quoted(path) + ": "
                                    + std::string(source.error().message()) });
                        continue;
                    }
                    options.world_scripts.push_back(source.release_value());
                    continue;
                }
                if (usable_as_policy_source(text))
                    options.script_sources.emplace_back(text);
                // A remote script is written as markup, so its address is escaped for the
                // attribute; a local one was handed over as source text above and needs none.
                scripts_markup.push_back("<script src=\"" + platform::base::text::escape_html(text) + "\"></script>");
            }
        }
        options.head = joined_lines(head);
        options.head_scripts = joined_lines(scripts_markup);

        if (auto dir = text_of(desktop, "resource-dir"))
            options.resource_dir = resolve_path(*dir, environment.project_dir, environment.home_dir);
        if (auto dir = text_of(desktop, "data-dir"))
            options.data_dir = resolve_path(*dir, environment.project_dir, environment.home_dir);
        if (auto index = text_of(desktop, "custom-index")) {
            auto path = resolve_path(*index, environment.project_dir, environment.home_dir);
            auto text = read_utf8_file(path);
            // On failure `index_page` keeps its default, so the window still opens, with the error
            // in the log.
            if (text.is_error()) {
                TARN_ERROR(desktop_target,
                    { "message",
                        "fail to read the index html file " + quoted(path) + ": "
                            + std::string(text.error().message()) });
            } else {
                options.index_page = text.release_value();
            }
        }
        if (auto root = text_of(desktop, "root-name"))
            options.root_name = *root;
        // Any text other than the two names, a misspelt one included, selects
        // `ExitWhenLastClosed`; an absent key leaves the option's own default.
        if (auto behaviour = text_of(desktop, "close-behaviour")) {
            if (*behaviour == "LastWindowHides")
                options.close_behaviour = CloseBehaviour::LastWindowHides;
            else if (*behaviour == "CloseWindow")
                options.close_behaviour = CloseBehaviour::CloseWindow;
            else
                options.close_behaviour = CloseBehaviour::ExitWhenLastClosed;
        }
    }

    // Repeats the choice of `apply_icon` without its messages: a file that is missing, does not
    // decode or fails the check gives no icon. Without a "desktop" table not even the default path
    // is tried.
    std::optional<platform::webview::RgbaImage> about_icon(
        toml::table const& config, LaunchEnvironment const& environment)
    {
        auto const* desktop = table_of(config, "desktop");
        if (!desktop)
            return std::nullopt;
        auto image = platform::webview::decode_image(icon_path(*desktop, environment));
        if (image.is_error() || platform::webview::check_icon(image.value()).is_error())
            return std::nullopt;
        return image.release_value();
    }

    // For the start-up benchmark's anchor: the page as painted, written to the folder `folder` as "page.html" (the
    // document without its scripts and its security policy, each stylesheet link naming "page-<n>.css" beside it) and
    // the stylesheets' texts as served, so that a plain web view can show the same document with the same
    // stylesheets. The markup is taken at once; the stylesheets are fetched by the page, and read once they are in.
    // `done` runs when the files are written or could not be.
    void write_painted_page(
        platform::webview::DesktopHost& host, std::filesystem::path folder, std::function<void()> done)
    {
        // Works on a clone, so the shown page stays as it is. The addresses are read before the
        // links are renamed, and `Promise.all` keeps their order, so the text at position n
        // belongs to "page-n.css". The global tells the poll where things stand: null while
        // fetching, an array of markup and texts when done, a string on failure.
        static constexpr char const* take
            = "const page = document.documentElement.cloneNode(true);"
              "page.querySelectorAll('script, meta[http-equiv=\"Content-Security-Policy\"]').forEach(e => e.remove());"
              "const links = [...page.querySelectorAll('link[rel=\"stylesheet\"]')];"
              "const addresses = links.map(link => link.href);"
              "links.forEach((link, index) => link.setAttribute('href', 'page-' + index + '.css'));"
              "const markup = '<!DOCTYPE html>\\n' + page.outerHTML;"
              "globalThis.tarnPaintedPage = null;"
              "Promise.all(addresses.map(address => fetch(address).then(r => r.ok ? r.text() : "
              "Promise.reject(new Error(address + ': ' + r.status)))))"
              ".then(texts => { globalThis.tarnPaintedPage = [markup, ...texts]; },"
              " failure => { globalThis.tarnPaintedPage = String(failure); });"
              "return true;";
        static constexpr char const* read = "return globalThis.tarnPaintedPage;";
        // What the poll needs between its turns, shared by the callbacks. `host` is held by
        // reference, so it must live until `done` has run.
        struct Dump {
            platform::webview::DesktopHost& host;
            std::filesystem::path folder;
            std::function<void()> done;
            int tries = 0;
        };
        // Both objects are shared because this function returns long before the page has answered.
        auto dump = std::make_shared<Dump>(Dump { host, std::move(folder), std::move(done) });
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [dump, poll] {
            dump->host.evaluate_javascript(read, [dump, poll](platform::reactive::PageAnswer answer) {
                // The one way out of the poll, for success (an empty text) and failure alike, so
                // `done` runs in both cases and the benchmark does not hang.
                auto finish = [&](std::string const& failure) {
                    if (!failure.empty())
                        std::fprintf(stderr, "startup page: %s\n", failure.c_str());
                    // Taken into a local first, so that the poll is already released when the
                    // caller's continuation runs, which may end the shell.
                    auto done = std::move(dump->done);
                    *poll = nullptr; // the poll holds itself until here
                    done();
                };
                if (!answer.ok)
                    return finish("fail to read the page: " + answer.error);
                if (answer.value == "null") {
                    // Gives up at the 2001st answer of null: 2000 waits of 5 ms, so at least 10
                    // seconds.
                    if (++dump->tries > 2000)
                        return finish("the page's stylesheets did not come in");
                    // The timer's callback only posts the next turn, so the page is asked again on
                    // the UI thread.
                    tarn_core::runtime::run_after(
                        std::chrono::milliseconds(5), [poll] { post_to_ui([poll] { (*poll)(); }); });
                    return;
                }
                auto parsed = tarn_core::json::parse(answer.value);
                if (parsed.is_error())
                    return finish(std::string(parsed.error().message()));
                auto const& value = parsed.value();
                // The order of the checks follows the page's signal: a string is the fetch failure
                // it stored, and only an array that is not empty holds the markup.
                if (value.is_string())
                    return finish("fail to fetch a stylesheet: " + value.as_string());
                if (!value.is_array() || value.as_array().empty())
                    return finish("the page answered no markup");
                auto const& parts = value.as_array();
                std::error_code error;
                std::filesystem::create_directories(dump->folder, error);
                for (std::size_t index = 0; index < parts.size(); ++index) {
                    if (!parts[index].is_string())
                        return finish("the page answered no text");
                    // The first part is the markup and the stylesheets follow, so the number in
                    // the name is one less than the position: part 1 becomes "page-0.css", the
                    // name that the first link was given.
                    auto name = index == 0 ? std::string("page.html") : "page-" + std::to_string(index - 1) + ".css";
                    auto written = platform::base::replace_file(dump->folder / name, parts[index].as_string());
                    if (written.is_error())
                        return finish(written.error().message);
                }
                finish({});
            });
        };
        host.evaluate_javascript(take, [dump, poll](platform::reactive::PageAnswer answer) {
            // The answer is the script's result as JSON text, hence the comparison with "true". If
            // taking the page failed there is nothing to poll for, yet `done` must still run and
            // the poll must still let go of itself.
            if (!answer.ok || answer.value != "true") {
                std::fprintf(stderr, "startup page: fail to take the page: %s\n", answer.error.c_str());
                auto done = std::move(dump->done);
                *poll = nullptr;
                done();
                return;
            }
            (*poll)();
        });
    }

    // For the start-up benchmark: waits for the page's first contentful paint with the root's content in place, prints
    // its time (milliseconds since the epoch, from the page's own clock) and ends the shell, after TARN_STARTUP_HOLD_MS
    // milliseconds when set (the benchmark reads the memory of the processes meanwhile). With TARN_STARTUP_PAGE naming
    // a folder, the page as painted is written there first (`write_painted_page`).
    void report_first_paint(platform::webview::DesktopHost& host)
    {
        // Gives null until both conditions hold. The sprite is left out of the search for drawings
        // because it is in the body whatever the root has rendered; an ordinary icon or image
        // counts as content even without text.
        static constexpr char const* script
            = "const paint = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint');"
              "const shown = document.body.textContent.trim() !== '' || "
              "document.body.querySelector('svg:not(.icon-sprite), img') !== "
              "null;"
              "return paint && shown ? performance.timeOrigin + paint.startTime : null;";
        host.evaluate_javascript(script, [&host](platform::reactive::PageAnswer answer) {
            // A failed evaluation is treated like a page not painted yet and leads to another try.
            if (answer.ok && answer.value != "null") {
                std::printf("first paint: %s ms since the epoch\n", answer.value.c_str());
                // Flushed at once, so that a benchmark reading through a pipe has the line before
                // the hold begins and not at exit.
                std::fflush(stdout);
                // Stays 0 without the variable. A text that starts with no number also converts to
                // 0, and zero or less quits without waiting.
                long hold = 0;
                if (char const* text = std::getenv("TARN_STARTUP_HOLD_MS"))
                    hold = std::strtol(text, nullptr, 10);
                // Passed on as the continuation when the page is to be written, so the hold starts
                // after the files are finished and not during the work.
                auto end = [hold] {
                    if (hold <= 0) {
                        platform::webview::quit_shell();
                        return;
                    }
                    tarn_core::runtime::run_after(
                        std::chrono::milliseconds(hold), [] { post_to_ui([] { platform::webview::quit_shell(); }); });
                };
                if (char const* folder = std::getenv("TARN_STARTUP_PAGE"); folder && *folder != '\0') {
                    write_painted_page(host, folder, end);
                    return;
                }
                end();
                return;
            }
            // Asks again every 5 ms with no limit on the tries. `host` is captured by reference,
            // so it must stay alive as long as the polling goes on.
            tarn_core::runtime::run_after(
                std::chrono::milliseconds(5), [&host] { post_to_ui([&host] { report_first_paint(host); }); });
        });
    }

} // namespace

// The order carries the precedence: the application's name is the title first and the "window"
// table may replace it. That table is also read before the menu is placed, because it decides
// whether `menu` is used or dropped.
DesktopWindowOptions desktop_settings(tarn_core::state::ConfigTable const& config, LaunchEnvironment const& environment,
    std::optional<platform::webview::MenuBar> menu, bool context_menu)
{
    DesktopWindowOptions options;
    options.window.title = environment.app_name;
    bool menu_disabled = false;
    if (auto const* window = table_of(config, "window"))
        apply_window_table(*window, options.window, menu_disabled);
    options.suppress_context_menu = !context_menu;
    options.file_drop = false;
    if (!menu_disabled)
        options.menu = std::move(menu);
    if (auto const* desktop = table_of(config, "desktop"))
        apply_desktop_table(*desktop, environment, options);
    // Developer tools need both the "dev" environment and `devtools = true`; in any other
    // environment the key has no effect. Without a "webview" table the option keeps its default.
    if (auto const* webview = table_of(config, "webview"))
        options.developer_tools = environment.app_env == "dev" && boolean_of(*webview, "devtools").value_or(false);
    options.allowed_roots = { environment.project_dir };
    // The working folder is empty when it could not be determined, and often equals the project
    // folder; neither case may add a root.
    if (!environment.working_dir.empty() && environment.working_dir != environment.project_dir)
        options.allowed_roots.push_back(environment.working_dir);
    return options;
}

// An absent key or a value that is no array gives nothing, while an empty array gives a present,
// empty list. Elements that are not strings are left out: `["a.css", 3, "b.css"]` gives two texts.
// The views point into `table`, which must outlive them unchanged.
std::optional<std::vector<std::string_view>> get_str_array(toml::table const& table, std::string_view key)
{
    auto const* node = table.get(key);
    if (!node || !node->is_array())
        return std::nullopt;
    std::vector<std::string_view> texts;
    for (auto const& element : *node->as_array()) {
        if (auto const* text = element.as_string())
            texts.emplace_back(text->get());
    }
    return texts;
}

// Makes a page address from a file path. Invalid UTF-8 is replaced first, since the result goes
// into markup, and backslashes become slashes, so `img\a.png` is appended to the base as
// "img/a.png". An empty path gives an empty text and not the bare base.
std::string resource_url(std::filesystem::path const& path)
{
    std::string text = platform::base::text::replace_invalid_utf8(path.string());
    if (text.empty())
        return {};
    for (auto& c : text) {
        if (c == '\\')
            c = '/';
    }
    return platform::webview::page_base_url() + text;
}

// Accepts a full address with one of three schemes, or a path, which is put behind the page's base
// as `resource_url` does. Empty text is refused first, because it would otherwise parse as the
// base itself.
tarn_core::Result<tarn_core::http::UrlParts> parse_resource_url(std::string_view text)
{
    if (text.empty())
        return tarn_core::error::Error(std::string("invalid resource URL: ") + std::string(text));
    std::string url = text.starts_with("http://") || text.starts_with("https://") || text.starts_with("file://")
        ? std::string(text)
        : platform::webview::page_base_url() + std::string(text);
    auto parsed = tarn_core::http::parse_url(url);
    if (parsed.is_error()) {
        auto failure = parsed.release_error();
        // Copied before `failure` is moved into the new error, which keeps the same text and
        // carries the parser's failure with it.
        auto message = std::string(failure.message());
        return tarn_core::error::Error(std::move(message), std::move(failure));
    }
    return parsed;
}

AboutInfo about_metadata(tarn_core::state::ConfigTable const& config, std::string_view name, std::string_view version,
    std::filesystem::path const& project_dir, std::optional<std::filesystem::path> const& home_dir)
{
    AboutInfo info;
    info.name = std::string(name);
    info.version = std::string(version);
    info.copyright = text_of(config, "copyright");
    info.license = text_of(config, "license");
    info.website = text_of(config, "website");
    // The working folder and the environment's name stay empty, as finding the icon needs only the
    // project and home folders.
    info.icon = about_icon(config, LaunchEnvironment { std::string(name), project_dir, home_dir, {}, {} });
    return info;
}

AboutInfo about_metadata()
{
    using tarn_core::application::Application;
    return about_metadata(Application::shared_state().config(), Application::name(), Application::version(),
        Application::project_dir(), home_dir());
}

// Applies what can only be set on a live view. The zoom and the address are independent: a failure
// of the first is logged and the second is still tried.
void apply_webview_table(tarn_core::state::ConfigTable const& config, platform::webview::WebViewControl& view)
{
    auto const* webview = table_of(config, "webview");
    if (!webview)
        return;
    // Only a floating-point number counts: `zoom = 1.5` is applied, whereas `zoom = 2` is an
    // integer in TOML and is passed over.
    if (auto const* zoom = webview->get("zoom"); zoom && zoom->is_floating_point()) {
        auto applied = view.set_zoom(zoom->as_floating_point()->get());
        if (applied.is_error())
            TARN_ERROR(desktop_target, { "message", "fail to set the webview zoom level: " + applied.error().message });
    }
    if (auto url = text_of(*webview, "url")) {
        auto loaded = view.load_url(*url);
        if (loaded.is_error())
            TARN_ERROR(desktop_target, { "message", "fail to load url: " + loaded.error().message });
    }
}

// Answers GET requests from the "public" folder. The request's path passes two checks, one on its
// text before it is resolved and one on the resolved path against the folder; both must stay ahead
// of the read. The folders are moved into the handler, which outlives this call.
platform::webview::AssetHandler public_asset_handler(
    std::filesystem::path project_dir, std::optional<std::filesystem::path> home_dir)
{
    return [project_dir = std::move(project_dir), home_dir = std::move(home_dir)](
               platform::webview::AssetRequest const& request, platform::webview::AssetResponder responder) {
        // Every refusal is answered at once, so no request is left waiting on the page.
        auto const not_found = [&] { responder.respond(platform::webview::AssetResponse { 404, {}, {} }); };
        if (request.method != "GET")
            return not_found();
        std::string_view path = request.path;
        // Leading slashes are dropped so that the rest is a relative path: "//img/a.png" becomes
        // "img/a.png". A path of slashes alone becomes empty and is left to the check.
        auto first = path.find_first_not_of('/');
        auto relative = platform::webview::checked_relative_path(
            first == std::string_view::npos ? std::string_view {} : path.substr(first));
        if (relative.is_error())
            return not_found();
        auto full = resolve_path(relative.value().string(), project_dir, home_dir);
        auto contained = platform::webview::contained_path(full, project_dir / "public");
        if (contained.is_error())
            return not_found();
        // A file that cannot be read is answered like one that is refused, so the page sees the
        // same 404 for both.
        auto body = platform::webview::read_file_bytes(contained.value());
        if (body.is_error())
            return not_found();
        // The type comes from the name, and the page may not guess another one from the bytes.
        responder.respond(platform::webview::AssetResponse { 200,
            { { "Content-Type", std::string(platform::webview::content_type_of(contained.value())) },
                { "X-Content-Type-Options", "nosniff" } },
            body.release_value() });
    };
}

// Returns a state in every case; without a web view in the scope it is empty, so the root can also
// be rendered outside a window. Otherwise the state holds the registration of the public files.
std::shared_ptr<DesktopAppState> start_desktop_app(platform::reactive::Scope& scope)
{
    auto state = std::make_shared<DesktopAppState>();
    auto const* web_view = scope.try_use_context<platform::webview::WebViewContext>();
    if (!web_view || !web_view->view)
        return state;
    DesktopAppContext context;
    // A context in the scope takes precedence over the shared application, which is then not asked
    // for its configuration or folders.
    if (auto const* given = scope.try_use_context<DesktopAppContext>()) {
        context = *given;
    } else {
        using tarn_core::application::Application;
        // The deleter does nothing because the configuration belongs to the application's shared
        // state; the pointer only gives it the type that the context expects.
        context.config = std::shared_ptr<tarn_core::state::ConfigTable const>(
            &Application::shared_state().config(), [](tarn_core::state::ConfigTable const*) {});
        context.project_dir = Application::project_dir();
        context.home_dir = home_dir();
    }
    // A given context may come without a configuration; the view then keeps its settings, but the
    // public files are served all the same.
    if (context.config)
        apply_webview_table(*context.config, *web_view->view);
    state->public_assets
        = web_view->view->register_asset_handler("public", public_asset_handler(context.project_dir, context.home_dir));
    return state;
}

// Runs the shell to its end and then leaves the process, so code after a call to it does not run.
// The parts and the jobs are taken by value and moved onwards piece by piece.
void launch_desktop(LaunchParts parts, std::vector<tarn_core::schedule::ScheduledJob> async_jobs)
{
    using tarn_core::application::Application;
    platform::webview::report_startup_stage("launcher entered");
    auto const& config = Application::shared_state().config();
    auto const& env = tarn_core::state::app_env();

    auto name = std::string(Application::name());
    auto version = std::string(Application::version());
    std::error_code error;
    // The error code keeps a deleted or unreadable working folder from throwing; the environment
    // then gets an empty path, which `desktop_settings` does not add to the allowed roots.
    auto working_dir = std::filesystem::current_path(error);
    LaunchEnvironment environment { name, Application::project_dir(), home_dir(),
        error ? std::filesystem::path() : working_dir, std::string(env.name()) };
    auto settings = desktop_settings(config, environment, std::move(parts.menu), parts.context_menu);
    // Set after the settings are built, so the caller's title wins over both the "window" table
    // and the application's name.
    if (parts.title)
        settings.window.title = std::move(*parts.title);
    auto about = about_metadata();
    settings.about = platform::webview::AboutDetails { std::move(about.name), std::move(about.version),
        std::move(about.copyright), std::move(about.license), std::move(about.website), std::move(about.icon) };

    TARN_WARN(desktop_target, { "message", "launch a window named `" + settings.window.title + "`" },
        { "app_env", env.name() }, { "app_name", name }, { "app_version", version });

    platform::webview::ShellHooks hooks;
    // The plugins load, and the jobs start, while the web view's processes start; the window's first render comes
    // after them.
    struct Boot {
        // Held through a shared pointer, so that copying the hook does not copy the contents and
        // they can be moved out although the closure itself is constant. Once moved they are gone:
        // the hook has its work to do a single time.
        std::vector<tarn_core::application::Plugin> plugins;
        std::vector<tarn_core::schedule::ScheduledJob> async_jobs;
    };
    hooks.before_first_render
        = [&env, boot = std::make_shared<Boot>(Boot { std::move(parts.plugins), std::move(async_jobs) })](
              platform::webview::DesktopHost&) {
              auto& runtime = tarn_core::runtime::shared();
              // The load runs as a task of the runtime, and the wait holds back the first render
              // until it has finished. A failure is logged, and the jobs below start regardless.
              auto loaded = runtime
                                .spawn_task([&env, plugins = std::move(boot->plugins)]() mutable {
                                    tarn_core::state::load_plugins(env, std::move(plugins));
                                })
                                .wait();
              if (loaded.is_error())
                  TARN_ERROR(desktop_target,
                      { "message", "fail to load the plugins: " + std::string(loaded.error().message()) });
              if (!boot->async_jobs.empty())
                  tarn_core::schedule::run_job_scheduler(
                      tarn_core::schedule::JobScheduler(std::move(boot->async_jobs)), runtime);
          };
    hooks.on_menu = std::move(parts.on_menu);
    hooks.on_render_error = [](std::string_view line) { TARN_ERROR(desktop_target, { "message", std::string(line) }); };
    hooks.on_open = std::move(parts.on_open);
    // Only the exact value "1" switches the benchmark on, and its hook then replaces the caller's
    // `on_open`, which is not run.
    if (char const* probe = std::getenv("TARN_STARTUP_PROBE"); probe && std::string_view(probe) == "1")
        hooks.on_open = [](platform::webview::DesktopHost& host) { report_first_paint(host); };
    // The icon sprite sits beside the application's root, once for the page, for every icon to refer to.
    auto root = platform::reactive::Node::fragment(
        { platform::reactive::component(&icon::IconSprite), platform::reactive::component(parts.root) });
    // Blocks until the shell ends, which keeps `env`, captured by reference in the hook above,
    // valid for as long as the hook can run.
    int status = platform::webview::run_shell(std::move(settings), std::move(root), std::move(hooks));
    if (status != 0)
        tarn_core::application::fail_start("fail to open the desktop window: no display can be opened");
    // Ends the process from here: exit handlers and static destructors still run, but the local
    // objects of this function and of its callers are not destroyed.
    std::exit(0);
}

} // namespace tarn_ui::application
