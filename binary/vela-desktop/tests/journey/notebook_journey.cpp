// A user's main journey in the real window, end to end: the application starts over fresh folders, cells of every
// main kind are written into the new input and run one after another (each output checked on the page), an input's
// menu opens on a right click, Ctrl+S and then the sidebar's save dialog write the notebook, the window closes, and a
// second start, in the dark desktop theme, shows the notebook again from the last session. Each start is a process of
// its own (the launcher ends the process); the test drives the page through the web view's script evaluation,
// retrying each check until a deadline.
//
// The test process makes the folders, runs the two starts as child processes of this executable, and checks their
// outcomes and the screenshots they took of both themes (in the folder named by --screenshots).
#include "support/file_text.hpp"

#include <vela_engine/extension/desktop_main.hpp>

#include <tarn_ui/post_to_ui.hpp>

#include <tarn_core/runtime/runtime.hpp>

#include <platform/base/json/parse.hpp>
#include <platform/base/json/value.hpp>
#include <platform/base/json/write.hpp>
#include <platform/webview/desktop_host.hpp>
#include <platform/webview/image.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <project_paths.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::webview::DesktopHost;

constexpr std::string_view phase_flag = "--journey-phase";
// One phase's checks; the process gets longer to end, and the test longer still before it gives up on it.
constexpr auto phase_deadline = 75s;
constexpr auto child_deadline = 110s;
constexpr auto retry_interval = 50ms;

using vela_engine::testing::file_text;

void write_text(fs::path const& path, std::string_view text)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string js_string(std::string_view text)
{
    std::string quoted;
    platform::base::json::write_string(quoted, text);
    return quoted;
}

// The notebook files under `root`, leaving out the notebooks' own `.vela` folders (temporary copies).
std::vector<fs::path> saved_notebooks(fs::path const& root)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory() && it->path().filename() == ".vela") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".vela")
            found.push_back(it->path());
    }
    return found;
}

// --- The folders both phases share -------------------------------------------------------------------------------

struct Folders {
    fs::path root;

    fs::path project() const { return root / "project"; }
    fs::path home() const { return root / "home"; }
    fs::path work() const { return root / "work"; }
    fs::path config_home() const { return root / "xdg-config"; }
    fs::path result_of(std::string_view phase) const { return root / (std::string(phase) + ".result"); }
};

// The checkout's configuration with its stylesheets served from the checkout: the project folder of the test holds
// links to the checkout's shared folders and a data folder of its own, where the database and settings go.
void make_project(Folders const& folders)
{
    fs::path const checkout = PROJECT_SOURCE_ROOT;
    fs::create_directories(folders.project() / "config");
    fs::create_directories(folders.project() / "data");
    for (auto const* shared : { "public", "third_party" })
        fs::create_directory_symlink(checkout / shared, folders.project() / shared);
    for (auto const& entry : fs::directory_iterator(checkout / "config")) {
        auto const target = folders.project() / "config" / entry.path().filename();
        if (entry.is_directory()) {
            fs::create_directory_symlink(entry.path(), target);
            continue;
        }
        auto text = file_text(entry.path());
        // The linked files resolve into the checkout, which must then be a folder the window may serve.
        auto const desktop = text.find("[desktop]\n");
        if (desktop != std::string::npos)
            text.insert(desktop + std::strlen("[desktop]\n"), "resource-dir = " + js_string(checkout.string()) + "\n");
        write_text(target, text);
    }
}

void use_color_scheme(Folders const& folders, std::string_view scheme)
{
    auto const folder = folders.config_home() / "glib-2.0" / "settings";
    fs::create_directories(folder);
    write_text(folder / "keyfile", "[org/gnome/desktop/interface]\ncolor-scheme='" + std::string(scheme) + "'\n");
}

// --- A phase, inside the child process -------------------------------------------------------------------------

// A step on the page: `act` runs once as the step begins; `until` is retried until its answer holds every text of
// `expected`, in order. A step without `until` is done once `act` ran.
struct PageStep {
    std::string name;
    std::string act;
    std::string until;
    std::vector<std::string> expected;
};

// A step on the window or the disk: `run` answers through its callback whether the step is done, retried until it is.
struct HostStep {
    std::string name;
    std::function<void(DesktopHost&, std::function<void(bool done, std::string note)>)> run;
};

using Step = std::variant<PageStep, HostStep>;

std::string_view step_name(Step const& step)
{
    return std::visit([](auto const& each) -> std::string_view { return each.name; }, step);
}

// The text of a page answer: a JSON string as its text, anything else as its JSON.
std::string answer_text(std::string const& json)
{
    auto parsed = platform::base::json::parse(json);
    if (!parsed.is_error() && parsed.value().is_string())
        return parsed.value().as_string();
    return json;
}

bool holds_in_order(std::string_view text, std::vector<std::string> const& expected)
{
    std::size_t from = 0;
    for (auto const& part : expected) {
        auto const found = text.find(part, from);
        if (found == std::string_view::npos)
            return false;
        from = found + part.size();
    }
    return true;
}

class Journey {
public:
    Journey(DesktopHost& host, std::vector<Step> steps, fs::path result)
        : m_host(host)
        , m_steps(std::move(steps))
        , m_result(std::move(result))
        , m_deadline(std::chrono::steady_clock::now() + phase_deadline)
    {
    }

    void start() { run_current(); }

private:
    void later()
    {
        tarn_core::runtime::run_after(retry_interval, [this] { tarn_ui::post_to_ui([this] { run_current(); }); });
    }

    void run_current()
    {
        if (m_finished)
            return;
        if (m_index == m_steps.size())
            return finish("passed");
        if (std::chrono::steady_clock::now() > m_deadline) {
            return finish(
                "deadline passed at \"" + std::string(step_name(m_steps[m_index])) + "\"; last answer: " + m_last);
        }
        std::visit([this](auto const& step) { run(step); }, m_steps[m_index]);
    }

    void run(PageStep const& step)
    {
        auto const check = [this, &step] {
            if (step.until.empty())
                return advance();
            m_host.evaluate_javascript(step.until, [this, &step](platform::reactive::PageAnswer answer) {
                m_last = answer.ok ? answer_text(answer.value) : answer.error;
                if (answer.ok && holds_in_order(m_last, step.expected))
                    return advance();
                later();
            });
        };
        if (m_acted == m_index + 1 || step.act.empty())
            return check();
        m_acted = m_index + 1;
        m_host.evaluate_javascript(step.act, [this, check](platform::reactive::PageAnswer answer) {
            if (!answer.ok)
                return finish(
                    "the action of \"" + std::string(step_name(m_steps[m_index])) + "\" failed: " + answer.error);
            check();
        });
    }

    void run(HostStep const& step)
    {
        step.run(m_host, [this](bool done, std::string note) {
            m_last = std::move(note);
            if (done)
                return advance();
            later();
        });
    }

    void advance()
    {
        std::fprintf(stderr, "journey: %.*s\n", static_cast<int>(step_name(m_steps[m_index]).size()),
            step_name(m_steps[m_index]).data());
        ++m_index;
        run_current();
    }

    // Records the outcome and closes the window as its close button does; the close behaviour ends the process.
    void finish(std::string outcome)
    {
        m_finished = true;
        std::fprintf(stderr, "journey: %s\n", outcome.c_str());
        write_text(m_result, outcome);
        m_host.request_close();
    }

    DesktopHost& m_host;
    std::vector<Step> m_steps;
    fs::path m_result;
    std::chrono::steady_clock::time_point m_deadline;
    std::size_t m_index = 0;
    std::size_t m_acted = 0;
    std::string m_last;
    bool m_finished = false;
};

// A cell written into the new input and run with Shift+Enter; `output` is a script over its output block (`output`)
// whose answer must hold `expected`. `marker`, a part of the source, shows the cell in a saved file and on the page.
struct CellCase {
    std::string name;
    std::string source;
    std::string output;
    std::vector<std::string> expected;
    std::string marker;
};

std::vector<CellCase> cell_cases(fs::path const& csv)
{
    std::string const text = "output.innerText";
    return {
        { "a Markdown cell shows its heading and formula", "## Energy\n\nMass and energy: $E = mc^2$",
            "(output.querySelector('h2')?.textContent ?? '') + ' ' + (output.querySelector('math')?.textContent ?? "
            "'')",
            { "Energy", "E=mc2" }, "Energy" },
        { "a value cell shows its entries", "{\"scores\": " + js_string(csv.string()) + ", \"rate\": 6}", text,
            { "rate", "6", "scores", "scores.csv" }, "rate" },
        { "a SQL cell reads the CSV file", "SELECT name, points FROM scores ORDER BY points DESC", text,
            { "Ada", "42", "Grace", "37", "Linus", "12" }, "SELECT name, points FROM scores" },
        { "a JavaScript cell shows its value", "const squares = [1, 2, 3, 4].map((n) => n * n);\nsquares.join(' + ')",
            text, { "1 + 4 + 9 + 16" }, "squares.join" },
        { "a Typst cell shows its page", "= Quarterly report\nThe rate is six.",
            "output.querySelector('svg, img') ? 'a page' : output.innerText", { "a page" }, "Quarterly report" },
        { "a vela cell computes 20!", "20!", text, { "2432902008176640000" }, "20!" },
        // The factorial of the value cell's rate (6).
        { "a cell takes another cell's value", "vela: {{ rate }}!", text, { "720" }, "{{ rate }}!" },
        { "a failing cell shows its error", "const missing = null;\nmissing.field", text,
            { "TypeError", "missing.field" }, "missing.field" },
    };
}

PageStep run_cell(CellCase const& cell)
{
    auto act = "const containers = document.querySelectorAll('div.cell-container');"
               "window.journeyBefore = containers.length;"
               "const area = containers[containers.length - 1].querySelector('textarea');"
               "area.focus();"
               "area.value = "
        + js_string(cell.source)
        + ";"
          "area.dispatchEvent(new Event('input', { bubbles: true }));"
          "area.dispatchEvent(new KeyboardEvent('keydown',"
          "  { key: 'Enter', code: 'Enter', shiftKey: true, bubbles: true, cancelable: true }));"
          "return true;";
    // The new cell takes the place before the new input, which stays last.
    auto until = "const containers = document.querySelectorAll('div.cell-container');"
                 "if (containers.length !== window.journeyBefore + 1) return 'cells: ' + containers.length;"
                 "const output = containers[window.journeyBefore - 1].querySelector('div.output-block');"
                 "if (!output) return 'no output yet';"
                 "return "
        + cell.output + ";";
    return { cell.name, std::move(act), std::move(until), cell.expected };
}

PageStep page_ready()
{
    // The stylesheets arrive after the first elements.
    return { "the page shows the new input", {},
        "const ready = document.querySelector('div.cell-container textarea') !== null"
        "  && Array.from(document.styleSheets).some((sheet) => sheet.cssRules.length > 100);"
        "return ready ? 'ready' : 'loading';",
        { "ready" } };
}

HostStep screenshot(fs::path path)
{
    return { "a screenshot of " + path.filename().string(),
        [path](DesktopHost& host, std::function<void(bool, std::string)> done) {
            host.snapshot([path, done](platform::webview::Result<platform::webview::RgbaImage> image) {
                if (image.is_error())
                    return done(false, image.error().message);
                auto saved = platform::webview::save_png(image.value(), path);
                done(!saved.is_error(), saved.is_error() ? saved.error().message : std::string());
            });
        } };
}

// Waits until the page's animations are over, so the screenshot shows what stays.
// Waits until the page's animations are over (those that repeat without end aside), so the screenshot shows what
// stays.
PageStep settled()
{
    return { "the page settles", {},
        "const moving = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);"
        "return moving.length === 0 ? 'settled' : 'moving: ' + moving.map((a) => a.animationName ?? a.id).join(', ');",
        { "settled" } };
}

// Waits until a notebook file that holds every cell lies at `path`, or, with no path, in the home's documents
// folder.
HostStep notebook_written(std::string name, Folders const& folders, std::optional<fs::path> path)
{
    return { std::move(name), [folders, path](DesktopHost&, std::function<void(bool, std::string)> done) {
                auto const files
                    = path ? std::vector<fs::path> { *path } : saved_notebooks(folders.home() / "Documents");
                for (auto const& file : files) {
                    auto const text = file_text(file);
                    auto const cells = cell_cases(folders.work() / "scores.csv");
                    bool const complete = std::ranges::all_of(
                        cells, [&](CellCase const& cell) { return text.find(cell.marker) != std::string::npos; });
                    if (complete)
                        return done(true, {});
                }
                done(false, "no complete notebook file yet");
            } };
}

// Answers the open file chooser with `path`, as a user who types it and presses Save.
HostStep answer_save_dialog(fs::path path)
{
    return { "the save dialog is answered with " + path.filename().string(),
        [path](DesktopHost&, std::function<void(bool, std::string)> done) {
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* dialog = nullptr;
            for (GList* item = windows; item && !dialog; item = item->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                    dialog = GTK_WIDGET(item->data);
            }
            g_list_free(windows);
            if (!dialog)
                return done(false, "no file chooser open");
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), path.parent_path().c_str());
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), path.filename().c_str());
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            done(true, {});
        } };
}

// Scrolls the notebook to its top, its middle (the Typst cell) and its end and takes a screenshot of each view into
// `folder`, named after `theme`.
void add_screenshots(std::vector<Step>& steps, fs::path const& folder, std::string_view theme)
{
    struct View {
        std::string_view name;
        std::string_view cell;
        std::string_view block;
    };
    for (auto const& view : { View { "top", "cells[0]", "start" }, View { "middle", "cells[4]", "center" },
             View { "end", "cells[cells.length - 1]", "end" } }) {
        // The focused new input would draw the view back to itself.
        auto const cell = "const cells = document.querySelectorAll('div.cell-container');"
                          "const cell = "
            + std::string(view.cell) + ";";
        steps.emplace_back(PageStep { "the notebook's " + std::string(view.name) + " is scrolled into view",
            cell + "document.activeElement?.blur();cell.scrollIntoView({ block: '" + std::string(view.block)
                + "' });return true;",
            cell
                + "const box = cell.getBoundingClientRect();"
                  "return box.top < window.innerHeight && box.bottom > 0 ? 'in view' : 'at ' + box.top;",
            { "in view" } });
        steps.emplace_back(settled());
        steps.emplace_back(
            screenshot(folder / ("journey_" + std::string(theme) + "_" + std::string(view.name) + ".png")));
    }
}

// Code blocks take the colours of the window's theme: the JavaScript `const` as the light or the dark theme paints it.
PageStep keyword_coloured(std::string_view theme, std::string colour)
{
    return { "the JavaScript input is coloured in the " + std::string(theme) + " theme", {},
        "const keyword = Array.from(document.querySelectorAll('div.cell-container pre span'))"
        "  .find((span) => span.textContent.trim() === 'const');"
        "return keyword ? getComputedStyle(keyword).color : 'not coloured';",
        { std::move(colour) } };
}

std::vector<Step> fill_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    for (auto const& cell : cell_cases(folders.work() / "scores.csv"))
        steps.emplace_back(run_cell(cell));
    steps.emplace_back(PageStep { "a right click on an input opens its menu",
        "const block = document.querySelector('div.cell-container div.input-block');"
        "const box = block.getBoundingClientRect();"
        "block.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,"
        "  clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));"
        "return true;",
        "const menu = document.querySelector('div.input-action');"
        "if (!menu || getComputedStyle(menu.querySelector('div.dropdown-menu')).display === 'none') return 'closed';"
        "return Array.from(menu.querySelectorAll('.dropdown-item'), (item) => item.textContent.trim()).join(' | ');",
        { "Edit", "Copy the source" } });
    steps.emplace_back(PageStep { "a click elsewhere closes the menu",
        "document.querySelector('div.cell-container div.output-block').click();"
        "return true;",
        "return document.querySelector('div.input-action') ? 'open' : 'closed';", { "closed" } });
    // Ctrl+S writes a notebook without a file into the working folder, which starts as the home's documents folder.
    steps.emplace_back(PageStep { "Ctrl+S is pressed",
        "document.body.dispatchEvent(new KeyboardEvent('keydown',"
        "  { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }));"
        "return true;",
        {}, {} });
    steps.emplace_back(notebook_written("Ctrl+S writes the notebook", folders, std::nullopt));
    // Saving through the sidebar's dialog writes the notebook where the user says and remembers it for the next start.
    steps.emplace_back(PageStep { "the sidebar's save button is clicked", {},
        "const button = document.querySelector('a[title^=\"Save the notebook as\"]');"
        "if (!button) return 'no save button';"
        "button.click();"
        "return 'clicked';",
        { "clicked" } });
    steps.emplace_back(answer_save_dialog(folders.work() / "journey.vela"));
    steps.emplace_back(
        notebook_written("the dialog's file holds the notebook", folders, folders.work() / "journey.vela"));
    steps.emplace_back(keyword_coloured("light", "rgb(167, 29, 93)"));
    add_screenshots(steps, screenshots, "light");
    return steps;
}

std::vector<Step> reopen_steps(fs::path const& csv, fs::path const& screenshots)
{
    // Each cell in its place, its source (a Markdown cell shows its output only) and then its output text.
    PageStep cells { "the notebook comes back with its cells and outputs", {},
        "return Array.from(document.querySelectorAll('div.cell-container'), (cell) => cell.innerText).join('\\n');",
        {} };
    for (auto const& cell : cell_cases(csv)) {
        cells.expected.push_back(cell.marker);
        if (cell.output == "output.innerText")
            cells.expected.push_back(cell.expected.back());
    }
    std::vector<Step> steps { page_ready(), std::move(cells), keyword_coloured("dark", "rgb(180, 142, 173)") };
    add_screenshots(steps, screenshots, "dark");
    return steps;
}

// The journey of this process, kept until it ends (the launcher ends it).
std::unique_ptr<Journey> running_journey;

[[noreturn]] void run_phase(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    std::error_code error;
    fs::current_path(folders.work(), error);
    auto steps
        = phase == "fill" ? fill_steps(folders, screenshots) : reopen_steps(folders.work() / "scores.csv", screenshots);
    auto result = folders.result_of(phase);
    vela_engine::extension::run_desktop_application([steps = std::move(steps), result](DesktopHost& host) mutable {
        running_journey = std::make_unique<Journey>(host, std::move(steps), result);
        running_journey->start();
    });
}

// --- The test ------------------------------------------------------------------------------------------------------

fs::path screenshot_folder;
std::string executable;

// Runs one phase as a child process with the test's folders as its home, data and settings; its exit status, or
// nothing when it had to be stopped.
std::optional<int> run_child(std::string_view phase, Folders const& folders)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text(*entry);
        bool replaced = false;
        for (std::string_view name : { "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                 "GSETTINGS_BACKEND=", "TARN_MANIFEST_DIR=", "VELA_RESOURCE_DIR=" })
            replaced = replaced || text.starts_with(name);
        if (!replaced)
            environment.emplace_back(text);
    }
    environment.push_back("HOME=" + folders.home().string());
    environment.push_back("XDG_CONFIG_HOME=" + folders.config_home().string());
    environment.push_back("XDG_DATA_HOME=" + (folders.root / "xdg-data").string());
    environment.push_back("XDG_CACHE_HOME=" + (folders.root / "xdg-cache").string());
    environment.push_back("GSETTINGS_BACKEND=keyfile");
    environment.push_back("TARN_MANIFEST_DIR=" + folders.project().string());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> arguments { executable, std::string(phase_flag), std::string(phase), folders.root.string(),
        screenshot_folder.string() };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return std::nullopt;
    auto const deadline = std::chrono::steady_clock::now() + child_deadline;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(100ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return std::nullopt;
}

// The mean of the red, green and blue values of every pixel.
double mean_brightness(platform::webview::RgbaImage const& image)
{
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
        sum += (image.pixels[at] + image.pixels[at + 1] + image.pixels[at + 2]) / 3.0;
        ++count;
    }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

TEST(NotebookJourney, CellsRunSaveAndComeBackInTheNextSession)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    fs::create_directories(folders.home() / "Documents");
    fs::create_directories(folders.work());
    fs::create_directories(screenshot_folder);
    write_text(folders.work() / "scores.csv", "name,points\nLinus,12\nAda,42\nGrace,37\n");
    use_color_scheme(folders, "prefer-light");

    // The first start fills the notebook, saves it twice (Ctrl+S and the save dialog) and closes.
    ASSERT_EQ(run_child("fill", folders), 0);
    EXPECT_EQ(file_text(folders.result_of("fill")), "passed");
    // Nothing of the run lands in the checkout: the database lies in the test's project folder.
    EXPECT_TRUE(fs::exists(folders.project() / "data" / "vela.db"));

    use_color_scheme(folders, "prefer-dark");
    ASSERT_EQ(run_child("reopen", folders), 0);
    EXPECT_EQ(file_text(folders.result_of("reopen")), "passed");

    auto light = platform::webview::decode_image(screenshot_folder / "journey_light_top.png");
    auto dark = platform::webview::decode_image(screenshot_folder / "journey_dark_top.png");
    ASSERT_FALSE(light.is_error());
    ASSERT_FALSE(dark.is_error());
    EXPECT_GT(mean_brightness(light.value()), 128.0);
    EXPECT_LT(mean_brightness(dark.value()), 128.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && argv[1] == phase_flag)
        run_phase(argv[2], Folders { argv[3] }, argv[4]);
    executable = fs::canonical("/proc/self/exe").string();
    ::testing::InitGoogleTest(&argc, argv);
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::string_view(argv[index]) == "--screenshots")
            screenshot_folder = argv[index + 1];
    }
    if (screenshot_folder.empty())
        screenshot_folder = fs::temp_directory_path() / "vela-journey-screenshots";
    return RUN_ALL_TESTS();
}
