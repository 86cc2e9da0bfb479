// The notebook view in the real window, driven the journeys' way (the application started as a child process over
// its own folders, the page driven through the web view's script evaluation), for notebooks of N cells (the arguments,
// e.g. `5 500 2000`; 5, 500 and 2000 by default, the smallest the anchor): a file of N Markdown cells (a SQL cell every
// fifth) is opened through the sidebar's dialog, and the benchmark reads, on the page's clock, the time from the
// dialog's answer to the first cell painted and to every cell in the page (painted, or a placeholder of its height
// while away from the view); then the median of nine keystrokes into the last cell's Markdown editor, each typed inside
// a frame's callbacks, from its input event to the end of the paint of the first frame that holds its output, and to
// the moment the page's document holds the output (a key typed at the caret, and the heading's text written whole by
// a script, which the engine repaints as the whole view), beside the same keystrokes echoed by a minimal WebKitGTK
// window (bench/minimal_keystroke_window.cpp), drawn as such a window draws by default, as the application draws, and
// so drawn with each input answered within its event as the application answers a text input; then the proportional set
// size of the application's process tree (the application and the web view's processes) with the notebook open, and the
// web view's part of it. It prints each figure at each size and its ratio to the anchor. Then "Run all cells" over a
// file of N cheap SQL cells, from the click to the frame that shows the last output, with the longest time the page
// went without an update meanwhile and the longest the application's UI thread went without answering (a probe at the
// loop's highest priority, due every millisecond, sees each task as the gap between two of its turns), beside the
// anchor of the same run without the view (the notebook run on an evaluation service of its own in a fresh process, as
// the window's run is; and beside it the same once an SQL engine is open, as the window opens one when a notebook
// with SQL cells opens), and the CPU time each process spent on the run (the window's, and of it its UI thread's, and
// the web view's processes'), each the median of three runs. Build it in a Release build (-DVELA_BUILD_BENCHMARKS=ON);
// without DISPLAY run it under xvfb-run.
#include "journey/support/journey.hpp"

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/default_services.hpp>
#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/sql/evaluator.hpp>

#include <platform/base/file.hpp>
#include <platform/base/json/parse.hpp>
#include <platform/base/json/value.hpp>

#include <glib.h>
#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

std::vector<std::size_t>& sizes()
{
    static std::vector<std::size_t> chosen;
    return chosen;
}

// The page's clock for frames. A frame's callbacks, style, layout and paint run in one task of the page: a task
// queued during the frame runs once the frame is painted. And the two ways a text area's text changes: a key typed
// (its key-down, the character inserted at the caret by the engine's editing command, which fires the input event a
// typed character fires, and its key-up), and the whole text written at once by a script (the engine then repaints
// the whole view, whatever the page). Kept the same as the anchor's (bench/minimal_keystroke_window.cpp).
constexpr char const* frame_helpers
    = "const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));"
      "const frameDrawn = () => new Promise((resolve) => {"
      "  const channel = new MessageChannel();"
      "  channel.port1.onmessage = () => resolve(performance.now());"
      "  channel.port2.postMessage(0);"
      "});"
      "const typeKey = (area, key) => {"
      "  const options = { key, bubbles: true, cancelable: true };"
      "  if (area.dispatchEvent(new KeyboardEvent('keydown', options)))"
      "    document.execCommand('insertText', false, key);"
      "  area.dispatchEvent(new KeyboardEvent('keyup', options));"
      "};"
      "const writeText = (area, text) => {"
      "  area.value = text;"
      "  area.dispatchEvent(new Event('input', { bubbles: true }));"
      "};"
      "const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];";

std::string notebook_text(std::size_t count)
{
    vela_notebook::notebook::Notebook notebook;
    auto const services = vela_notebook::notebook::default_file_services();
    for (std::size_t index = 1; index <= count; ++index) {
        auto const number = std::to_string(index);
        if (index % 5 == 0 && index != count)
            notebook.read_sql("SELECT " + number + " AS cell, 'row' AS kind");
        else
            notebook.read_markdown(
                "## Cell " + number + "\n\nParagraph " + number + " of the notebook, with *some* emphasis.", "",
                services);
    }
    return notebook.to_toml();
}

// N cells that each run in a moment and show a one-row table.
std::string cheap_notebook_text(std::size_t count)
{
    vela_notebook::notebook::Notebook notebook;
    for (std::size_t index = 1; index <= count; ++index)
        notebook.read_sql("SELECT " + std::to_string(index) + " AS cell");
    return notebook.to_toml();
}

// CPU time of the calling thread or of the whole process, in milliseconds.
double cpu_milliseconds(clockid_t clock)
{
    timespec spent {};
    clock_gettime(clock, &spent);
    return static_cast<double>(spent.tv_sec) * 1e3 + static_cast<double>(spent.tv_nsec) / 1e6;
}

// A run of all cells: its wall time and the CPU time its process spent meanwhile, in milliseconds.
struct RunFigures {
    double milliseconds = 0;
    double cpu_milliseconds = 0;
};

// The same run without the view: the notebook read from the same text and run in this process; with
// `engine_opened_first`, once an SQL engine is open, as the window opens one when a notebook with SQL cells opens.
RunFigures run_all_without_the_view(std::string const& text, bool engine_opened_first)
{
    vela_notebook::notebook::Notebook notebook;
    if (vela_notebook::notebook::parse_notebook_toml(notebook, text, vela_notebook::notebook::default_file_services())
            .is_error())
        return {};
    vela_notebook::cell::EvaluatorRegistry registry;
    vela_notebook::cell::register_builtin_evaluators(registry);
    vela_notebook::cell::EvaluationService service(std::move(registry));
    if (engine_opened_first && vela_notebook::sql::warm_sql_engine().is_error())
        return {};
    auto const started = std::chrono::steady_clock::now();
    auto const cpu_before = cpu_milliseconds(CLOCK_PROCESS_CPUTIME_ID);
    notebook.execute_all_cells(service);
    while (!notebook.runs_settled()) {
        (void)service.wait_for_results(std::chrono::milliseconds(100));
        (void)notebook.apply_cell_messages(service);
    }
    auto const elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return { elapsed, cpu_milliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_before };
}

// The same run in a process of its own, as the window's run is: what the first run loads (the SQL engine's library) is
// paid by both, unless `engine_opened_first`. Prints the milliseconds and the process's CPU milliseconds for the
// notebook file named by `path`.
int run_all_anchor_main(char const* path, bool engine_opened_first)
{
    auto const text = platform::base::read_file(path);
    if (text.is_error()) {
        std::fprintf(stderr, "%s\n", text.error().to_string().c_str());
        return 1;
    }
    auto const figures = run_all_without_the_view(text.value(), engine_opened_first);
    if (figures.milliseconds <= 0) {
        std::fprintf(stderr, "fail to run the notebook without the view\n");
        return 1;
    }
    std::printf("%.3f %.3f\n", figures.milliseconds, figures.cpu_milliseconds);
    return 0;
}

RunFigures run_all_without_the_view_in_its_own_process(fs::path const& notebook, bool engine_opened_first)
{
    std::error_code error;
    auto const self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    std::string const command = "'" + self.string() + "' "
        + (engine_opened_first ? "--run-all-anchor-opened" : "--run-all-anchor") + " '" + notebook.string()
        + "' 2>/dev/null";
    auto* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    RunFigures figures;
    if (std::fscanf(pipe, "%lf %lf", &figures.milliseconds, &figures.cpu_milliseconds) != 2)
        figures = {};
    pclose(pipe);
    return figures;
}

double epoch_milliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The PSS (kB) of this process and its descendants: in all, and in the web view's processes (named WebKit...).
struct TreePss {
    long total = 0;
    long web = 0;
};

// This process and its descendants, each with its command name.
std::vector<std::pair<long, std::string>> process_tree()
{
    std::map<long, std::vector<long>> children;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto const name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto const close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stol(name));
    }
    std::vector<std::pair<long, std::string>> tree;
    std::vector<long> pending { static_cast<long>(::getpid()) };
    while (!pending.empty()) {
        auto const pid = pending.back();
        pending.pop_back();
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string command;
        std::getline(comm, command);
        tree.emplace_back(pid, std::move(command));
        for (auto child : children[pid])
            pending.push_back(child);
    }
    return tree;
}

TreePss tree_pss_kilobytes()
{
    TreePss pss;
    for (auto const& [pid, command] : process_tree()) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            if (line.starts_with("Pss:")) {
                auto const kilobytes = std::stol(line.substr(4));
                pss.total += kilobytes;
                if (command.starts_with("WebKit"))
                    pss.web += kilobytes;
                break;
            }
        }
    }
    return pss;
}

// The CPU time (user and system, milliseconds) the web view's processes under this one have spent so far.
double web_processes_cpu_milliseconds()
{
    double ticks = 0;
    for (auto const& [pid, command] : process_tree()) {
        if (!command.starts_with("WebKit"))
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto const close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the name: state, then fields 4 to 13, then the user and system times (fields 14 and 15).
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        for (int index = 3; index <= 13 && rest >> field; ++index) { }
        double user = 0;
        double system = 0;
        rest >> user >> system;
        ticks += user + system;
    }
    return ticks * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The web view's CPU time over each timed round of keystrokes (the texts written whole, then the keys typed).
struct WebCpu {
    double started = 0;
    std::vector<double> spent;
};

WebCpu& web_cpu()
{
    static WebCpu cpu;
    return cpu;
}

std::string spent_text(std::vector<double> const& spent)
{
    return std::to_string(spent.empty() ? 0.0 : spent.front()) + " "
        + std::to_string(spent.empty() ? 0.0 : spent.back());
}

HostStep web_cpu_read(bool starting)
{
    return { starting ? "the web view's CPU time is read" : "the web view's CPU time is read again",
        [starting](platform::webview::DesktopHost&, HostDone done) {
            auto& cpu = web_cpu();
            if (starting)
                cpu.started = web_processes_cpu_milliseconds();
            else
                cpu.spent.push_back(web_processes_cpu_milliseconds() - cpu.started);
            done(true, {});
        } };
}

// Writes "<first cell painted> <every cell in> <keystroke ms> <keystroke to the page's update ms> <text written ms>
// <text written to the page's update ms> <PSS kB> <web view PSS kB> <web view CPU ms, texts written> <web view CPU
// ms, keys typed>" (the first two as epoch milliseconds).
HostStep record_figures(fs::path out)
{
    return { "the figures are recorded", [out](platform::webview::DesktopHost& host, HostDone done) {
                host.evaluate_javascript("const t = window.benchTimes;"
                                         "return [t.first, t.all, ...t.typed, ...t.written].join(' ');",
                    [out, done](platform::reactive::PageAnswer answer) {
                        if (!answer.ok)
                            return done(false, answer.error);
                        auto parsed = platform::base::json::parse(answer.value);
                        auto const text = !parsed.is_error() && parsed.value().is_string() ? parsed.value().as_string()
                                                                                           : answer.value;
                        auto const pss = tree_pss_kilobytes();
                        write_text(out,
                            text + " " + std::to_string(pss.total) + " " + std::to_string(pss.web) + " "
                                + spent_text(web_cpu().spent));
                        done(true, {});
                    });
            } };
}

// The longest the UI thread of this process went without answering since the probe started: a source at the loop's
// highest priority, due every millisecond, runs as soon as the task before it is over.
struct UiProbe {
    std::chrono::steady_clock::time_point last;
    double longest_ms = 0;
    guint source = 0;
    // The UI thread's and the process's CPU time when the run starts, then what the run spent of each.
    double thread_cpu = 0;
    double process_cpu = 0;
    double web_cpu = 0;
    // Each gap: when it ended (epoch milliseconds, the page's clock) and how long it was. Every one is kept, however
    // short: a run whose tasks all took under a few milliseconds reads as that, not as none.
    std::vector<std::pair<double, double>> gaps;
};

UiProbe& ui_probe()
{
    static UiProbe probe;
    return probe;
}

gboolean on_ui_probe(gpointer)
{
    auto& probe = ui_probe();
    auto const now = std::chrono::steady_clock::now();
    auto const gap = std::chrono::duration<double, std::milli>(now - probe.last).count();
    probe.longest_ms = std::max(probe.longest_ms, gap);
    probe.gaps.emplace_back(epoch_milliseconds(), gap);
    probe.last = now;
    return G_SOURCE_CONTINUE;
}

// Starts the probe once the UI thread is quiet (a fifth of a second in which it never went 20 ms without answering):
// the cells painted as the view reached the notebook's end are not the run's.
HostStep start_ui_probe()
{
    return { "the UI thread is quiet and its probe starts", [](platform::webview::DesktopHost&, HostDone done) {
                auto& probe = ui_probe();
                auto const now = std::chrono::steady_clock::now();
                static std::chrono::steady_clock::time_point quiet_since;
                if (probe.source == 0) {
                    probe.last = now;
                    probe.longest_ms = 0;
                    quiet_since = now;
                    probe.source = g_timeout_add_full(G_PRIORITY_HIGH, 1, on_ui_probe, nullptr, nullptr);
                    return done(false, "the probe starts");
                }
                if (probe.longest_ms >= 20) {
                    probe.longest_ms = 0;
                    quiet_since = now;
                    return done(false, "the UI thread is busy");
                }
                if (now - quiet_since < std::chrono::milliseconds(200))
                    return done(false, "the UI thread is quiet for a moment");
                probe.longest_ms = 0;
                probe.gaps.clear();
                probe.thread_cpu = cpu_milliseconds(CLOCK_THREAD_CPUTIME_ID);
                probe.process_cpu = cpu_milliseconds(CLOCK_PROCESS_CPUTIME_ID);
                probe.web_cpu = web_processes_cpu_milliseconds();
                done(true, {});
            } };
}

// The notebook's rows in the page: a painted cell is an element of its own, and so is a cell not painted beside
// painted ones (a placeholder row); farther away, a run of cells is one element naming its first cell and its
// rows' heights ("height" for one row, "count*height" for that many). `rowCount()` counts the cells so; `lastRow()`
// is the last cell's element, or the last run.
constexpr std::string_view rows_script
    = "const rowItems = () => document.querySelectorAll("
      "  'div.notebook-cells [data-view-key], div.notebook-cells [data-view-run]');"
      "const rowCount = () => {"
      "  let rows = 0;"
      "  for (const item of rowItems()) {"
      "    const run = item.getAttribute('data-view-run');"
      "    if (run === null) { ++rows; continue; }"
      "    for (const entry of run.split(' ').slice(1)) {"
      "      const star = entry.indexOf('*');"
      "      rows += star < 0 ? 1 : Number(entry.slice(0, star));"
      "    }"
      "  }"
      "  return rows;"
      "};"
      "const lastRow = () => { const items = rowItems(); return items[items.length - 1]; };";

std::string with_rows(std::string_view script)
{
    return std::string(rows_script) + std::string(script);
}

// Opens the file, clicks "Run all cells" and writes "<run ms> <longest gap without an update, ms> <longest UI-thread
// task, ms> <UI thread's CPU ms> <process's CPU ms> <web view's processes' CPU ms> <ms to the last output in the
// page>" (the run ends with the frame that paints that output). Scrolling, the view moves up a
// little at every frame while the run goes, as a user reading along does: rows keep coming into the view and the
// window paints them only when its thread answers, so the gap is the longest the window did not.
std::vector<Step> run_all_steps(
    std::string const& count, Folders const& folders, bool scrolling, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep {
        "the file is opened", "document.querySelector('[title=\"Open a file\"]').click(); return true;", {}, {} });
    steps.emplace_back(answer_file_dialog(folders.work() / "bench.vela"));
    steps.emplace_back(PageStep { "every cell is in", {},
        with_rows("return rowCount() === " + count + " ? 'all in' : 'waiting';"), { "all in" } });
    // The view paints only the cells near it: the run is watched at the notebook's end, where the last cell's output
    // comes last but for the few runs still under way beside it.
    auto const last_cell = with_rows("const lastCell = lastRow();");
    steps.emplace_back(PageStep { "the notebook's end is in view",
        last_cell + "lastCell.scrollIntoView({ block: 'end' }); return true;",
        last_cell + "return lastCell.matches('.cell-placeholder') ? 'not yet' : 'painted';", { "painted" } });
    steps.emplace_back(start_ui_probe());
    steps.emplace_back(PageStep { "Run all cells is clicked with the clock watching",
        with_rows("window.benchRun = {};"
                  "const started = performance.now();"
                  "let last = started;"
                  "let gap = 0;"
                  "let scrolling = "
            + std::string(scrolling ? "true" : "false")
            + ";"
              "const cells = document.querySelector('div.notebook-cells');"
              "const scroller = (() => {"
              "  for (let at = cells.parentElement; at; at = at.parentElement) {"
              "    const overflow = getComputedStyle(at).overflowY;"
              "    if (overflow === 'auto' || overflow === 'scroll') return at;"
              "  }"
              "  return document.scrollingElement;"
              "})();"
              // Up a screen and a half, a step a frame, then back to the end, where the run is watched.
              "let frames = 0;"
              "const scroll = () => {"
              "  if (!scrolling) return;"
              "  if (++frames % 50 === 0) scroller.scrollTop = scroller.scrollHeight;"
              "  else scroller.scrollTop = Math.max(0, scroller.scrollTop - 24);"
              "  requestAnimationFrame(scroll);"
              "};"
              "const shown = () => {"
              "  const last = lastRow();"
              "  return last && !last.matches('.cell-placeholder') && last.querySelector('div.output-block table') "
              "!== null;"
              "};"
              "const observer = new MutationObserver(() => {"
              "  const now = performance.now();"
              "  gap = Math.max(gap, now - last);"
              "  last = now;"
              "  if (shown()) {"
              "    window.benchRun.end = performance.timeOrigin + now;"
              "    window.benchRun.shown = now - started;"
              "    scrolling = false;"
              "    observer.disconnect();"
              "    requestAnimationFrame(() => {"
              "      window.benchRun.ms = performance.now() - started;"
              "      window.benchRun.gap = gap;"
              "    });"
              "  }"
              "});"
              "observer.observe(document.querySelector('.notebook-container'), { childList: true, subtree: true,"
              "  attributes: true });"
              "document.querySelector('a[title=\"Run all cells\"]').click();"
              "requestAnimationFrame(scroll);"
              "return true;"),
        {}, {} });
    steps.emplace_back(PageStep {
        "every output is shown", {}, "return window.benchRun.ms !== undefined ? 'done' : 'running';", { "done" } });
    steps.emplace_back(HostStep { "the run's CPU time is read", [](platform::webview::DesktopHost&, HostDone done) {
                                     auto& probe = ui_probe();
                                     probe.thread_cpu = cpu_milliseconds(CLOCK_THREAD_CPUTIME_ID) - probe.thread_cpu;
                                     probe.process_cpu = cpu_milliseconds(CLOCK_PROCESS_CPUTIME_ID) - probe.process_cpu;
                                     probe.web_cpu = web_processes_cpu_milliseconds() - probe.web_cpu;
                                     done(true, {});
                                 } });
    steps.emplace_back(screenshot(screenshots / ("run_all_" + count + (scrolling ? "_scrolled" : "") + ".png")));
    steps.emplace_back(HostStep { "the run's figures are recorded",
        [out = folders.root / "figures"](platform::webview::DesktopHost& host, HostDone done) {
            host.evaluate_javascript(
                "return window.benchRun.ms + ' ' + window.benchRun.gap + ' ' + window.benchRun.end + ' ' + "
                "window.benchRun.shown;",
                [out, done](platform::reactive::PageAnswer answer) {
                    if (!answer.ok)
                        return done(false, answer.error);
                    auto parsed = platform::base::json::parse(answer.value);
                    auto& probe = ui_probe();
                    if (probe.source != 0)
                        g_source_remove(std::exchange(probe.source, 0));
                    std::istringstream figures(
                        !parsed.is_error() && parsed.value().is_string() ? parsed.value().as_string() : answer.value);
                    double run_ms = 0;
                    double page_gap = 0;
                    double end = 0;
                    double shown = 0;
                    figures >> run_ms >> page_gap >> end >> shown;
                    // Only the run's tasks: those over before the frame that showed the last output.
                    double longest = 0;
                    for (auto const& [ended, gap] : probe.gaps) {
                        if (ended <= end)
                            longest = std::max(longest, gap);
                    }
                    write_text(out,
                        std::to_string(run_ms) + " " + std::to_string(page_gap) + " " + std::to_string(longest) + " "
                            + std::to_string(probe.thread_cpu) + " " + std::to_string(probe.process_cpu) + " "
                            + std::to_string(probe.web_cpu) + " " + std::to_string(shown));
                    done(true, {});
                });
        } });
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    if (phase.starts_with("run-all-scrolling-"))
        return run_all_steps(std::string(phase.substr(18)), folders, true, screenshots);
    if (phase.starts_with("run-all-"))
        return run_all_steps(std::string(phase.substr(8)), folders, false, screenshots);
    auto const count = std::string(phase);
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep { "the open button is clicked with the clock watching",
        with_rows("window.benchTimes = {};") + "const count = " + count
            + ";"
              // Each batch of the page's changes ends in the observer's callback; the next frame paints it.
              "const seen = () => {"
              "  const first = document.querySelector('div.notebook-cells div.cell-container');"
              "  const stamp = (name) => requestAnimationFrame(() => {"
              "    window.benchTimes[name] = performance.timeOrigin + performance.now(); });"
              "  if (!seen.first && first && first.textContent.includes('Cell 1')) { seen.first = true; "
              "stamp('first'); }"
              "  if (rowCount() === count) {"
              "    observer.disconnect();"
              "    stamp('all');"
              "  }"
              "};"
              "const observer = new MutationObserver(seen);"
              "observer.observe(document.body, { childList: true, subtree: true });"
              "document.querySelector('[title=\"Open a file\"]').click();"
              "return true;",
        {}, {} });
    steps.emplace_back(answer_file_dialog(folders.work() / "bench.vela",
        [stamp = folders.root / "answered"] { write_text(stamp, std::to_string(epoch_milliseconds())); }));
    steps.emplace_back(
        PageStep { "every cell is in", {}, "return window.benchTimes.all ? 'all in' : 'waiting';", { "all in" } });
    auto const last = with_rows("const last = lastRow();");
    // Cells away from the view are placeholders until the view comes near them.
    steps.emplace_back(PageStep { "the last cell is painted once scrolled into view",
        last + "last.scrollIntoView({ block: 'end' }); return true;",
        last + "return last.querySelector('div.cell-toggle') ? 'painted' : 'placeholder';", { "painted" } });
    steps.emplace_back(PageStep { "the last cell unfolds",
        last + "last.scrollIntoView({ block: 'center' }); last.querySelector('div.cell-toggle').click(); return true;",
        last + "return last.querySelector('div.input-block') ? 'unfolded' : 'folded';", { "unfolded" } });
    steps.emplace_back(PageStep { "the last cell's editor opens",
        last
            + "last.querySelector('div.input-block').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));"
              "return true;",
        last + "return last.querySelector('textarea') ? 'editing' : 'not yet';", { "editing" } });
    // Each keystroke is typed inside a frame's callbacks, as one that lands just before the page draws; it is painted
    // by the first frame whose document holds its output: this frame if the output came within the event, else the
    // next frame that starts after it came. Nine headings written whole, then nine keys typed at the end of the
    // heading, each round between two reads of the CPU time of the web view's processes.
    auto const timed = [&](std::string name, std::string change, std::string figures) {
        auto const heading
            = std::string("const heading = () => last.querySelector('div.output-block h2')?.textContent;");
        steps.emplace_back(PageStep { "the heading is written anew",
            last + heading + std::string(frame_helpers)
                + "const area = last.querySelector('textarea');"
                  "area.focus();"
                  "writeText(area, '## W');"
                  "area.setSelectionRange(area.value.length, area.value.length);"
                  "return true;",
            last + heading + "return heading();", { "W" } });
        steps.emplace_back(web_cpu_read(true));
        steps.emplace_back(PageStep { std::move(name),
            last + heading
                + "const area = last.querySelector('textarea');"
                  "return (async () => {"
                + std::string(frame_helpers)
                + "  const keys = 'abcdefghi';"
                  "  const typed = (index) => 'W' + keys.slice(0, index + 1);"
                  "  typed.run = (index) => typeKey(area, keys[index]);"
                  "  const written = (index) => 'Word' + index;"
                  "  written.run = (index) => writeText(area, '## Word' + index);"
                  "  const change = "
                + change
                + ";"
                  "  const times = [];"
                  "  const updates = [];"
                  "  for (let index = 0; index < 9; ++index) {"
                  "    const word = change(index);"
                  "    const shown = () => heading() === word;"
                  "    let updated;"
                  "    const watch = new MutationObserver(() => {"
                  "      if (updated === undefined && shown()) updated = performance.now();"
                  "    });"
                  "    watch.observe(last, { subtree: true, childList: true, characterData: true });"
                  "    await nextFrame();"
                  "    const started = performance.now();"
                  "    change.run(index);"
                  "    while (!shown())"
                  "      await nextFrame();"
                  "    times.push(await frameDrawn() - started);"
                  "    watch.disconnect();"
                  "    updates.push((updated ?? performance.now()) - started);"
                  "  }"
                  "  window.benchTimes."
                + figures
                + " = [median(times), median(updates)];"
                  "  return true;"
                  "})();",
            "return window.benchTimes." + figures + " !== undefined ? 'timed' : 'typing';", { "timed" } });
        steps.emplace_back(web_cpu_read(false));
    };
    timed("nine texts written whole are timed", "written", "written");
    timed("nine keystrokes are timed", "typed", "typed");
    steps.emplace_back(record_figures(folders.root / "figures"));
    return steps;
}

std::string read_text(fs::path const& path)
{
    return platform::base::read_file(path).value_or(std::string());
}

// The keystroke's anchor: the same nine keystrokes echoed by a minimal GTK program into its web view's page (the
// median to the page's update and to the frame that shows it, for keys typed and for the text written whole), run
// beside the application on the same display.
struct EchoedKeystroke {
    double updated = 0;
    double painted = 0;
    double written_updated = 0;
    double written_painted = 0;
};

std::optional<EchoedKeystroke> minimal_window_keystroke(std::string const& options)
{
    std::string const command = std::string(VELA_MINIMAL_KEYSTROKE_WINDOW) + " " + options + " 2>/dev/null";
    auto* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    pclose(pipe);
    EchoedKeystroke echoed;
    if (std::sscanf(output.c_str(), "keystroke: %lf %lf ms; written: %lf %lf ms", &echoed.updated, &echoed.painted,
            &echoed.written_updated, &echoed.written_painted)
        != 4)
        return std::nullopt;
    return echoed;
}

TEST(NotebookWindowBench, OpenTypeAndMemoryAtEachSize)
{
    struct Figures {
        double first = 0;
        double all = 0;
        double keystroke = 0;
        double updated = 0;
        double written = 0;
        double written_updated = 0;
        double megabytes = 0;
        double web_megabytes = 0;
        double typed_cpu = 0;
        double written_cpu = 0;
    };
    std::map<std::size_t, Figures> by_size;
    for (auto const size : sizes()) {
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, "prefer-light");
        write_text(folders.work() / "bench.vela", notebook_text(size));
        expect_phase_passes(std::to_string(size), folders);
        double answered = 0;
        double first = 0;
        double all = 0;
        double keystroke = 0;
        double updated = 0;
        double written = 0;
        double written_updated = 0;
        long pss = 0;
        long web = 0;
        double written_cpu = 0;
        double typed_cpu = 0;
        std::istringstream(read_text(folders.root / "answered")) >> answered;
        std::istringstream(read_text(folders.root / "figures")) >> first >> all >> keystroke >> updated >> written
            >> written_updated >> pss >> web >> written_cpu >> typed_cpu;
        // Nine keystrokes a round.
        by_size[size] = Figures { first - answered, all - answered, keystroke, updated, written, written_updated,
            static_cast<double>(pss) / 1024.0, static_cast<double>(web) / 1024.0, typed_cpu / 9, written_cpu / 9 };
    }
    if (by_size.empty())
        return;
    auto const& anchor = by_size.begin()->second;
    auto const echoed = minimal_window_keystroke("");
    auto const echoed_without_gpu = minimal_window_keystroke("--without-gpu");
    auto const echoed_within_the_event = minimal_window_keystroke("--without-gpu --answer-within-the-event");
    auto print = [&](char const* name, double Figures::*field) {
        std::printf("  %-50s", name);
        for (auto const& [size, figures] : by_size)
            std::printf("  %5zu cells: %9.1f", size, figures.*field);
        for (auto const& [size, figures] : by_size) {
            if (size != by_size.begin()->first && anchor.*field > 0)
                std::printf("  %zu/%zu: %.2fx", size, by_size.begin()->first, figures.*field / (anchor.*field));
        }
        std::printf("\n");
    };
    std::printf("\nNotebook view in the real window (anchor: the smallest notebook):\n");
    print("open: dialog answered to first cell (ms)", &Figures::first);
    print("open: dialog answered to every cell reachable (ms)", &Figures::all);
    print("Markdown keystroke to painted (ms)", &Figures::keystroke);
    print("  of which to the page's update (ms)", &Figures::updated);
    print("  web view's CPU time a keystroke (ms)", &Figures::typed_cpu);
    print("Markdown text written whole to painted (ms)", &Figures::written);
    print("  of which to the page's update (ms)", &Figures::written_updated);
    print("  web view's CPU time a keystroke (ms)", &Figures::written_cpu);
    for (auto const& [name, figures] : { std::pair { "keystroke echoed by a minimal WebKitGTK window (ms)", echoed },
             std::pair { "  the same drawn as the application draws (ms)", echoed_without_gpu },
             std::pair { "  and answered within the event as it is (ms)", echoed_within_the_event } }) {
        if (!figures)
            continue;
        std::printf("  %-50s  painted %9.1f  page's update %9.1f  painted, %zu cells/minimal: %.2fx\n", name,
            figures->painted, figures->updated, by_size.begin()->first, anchor.keystroke / figures->painted);
        std::printf("  %-50s  painted %9.1f  page's update %9.1f  painted, %zu cells/minimal: %.2fx\n",
            "    its text written whole (ms)", figures->written_painted, figures->written_updated,
            by_size.begin()->first, anchor.written / figures->written_painted);
    }
    print("process tree PSS, notebook open (MB)", &Figures::megabytes);
    print("  of which the web view's processes (MB)", &Figures::web_megabytes);
}

TEST(NotebookWindowBench, RunAllBesideTheSameRunWithoutTheView)
{
    struct Figures {
        double window = 0;
        double gap = 0;
        double without_view = 0;
        double scrolling_gap = 0;
        double task = 0;
        double scrolling_task = 0;
        double ui_cpu = 0;
        double window_cpu = 0;
        double without_view_cpu = 0;
        double web_cpu = 0;
        double opened_first = 0;
        double shown = 0;
    };
    // Each figure is the median of three runs, the window's and the anchor's taken in turn: runs swing widely on a
    // busy machine. The CPU times swing less: what the window costs beside the same run without it, whatever else
    // the machine does.
    constexpr int runs = 3;
    auto const median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    std::map<std::size_t, Figures> by_size;
    for (auto const size : sizes()) {
        auto const text = cheap_notebook_text(size);
        // Each window starts over folders of its own: a window leaves a backup of the notebook it ran, outputs and
        // all, and the next one would open it with the last output shown before its run began.
        auto const window_phase = [&](std::string const& phase) {
            test_support::TemporaryFolder temporary;
            Folders const folders { temporary.path() };
            make_project(folders);
            use_color_scheme(folders, "prefer-light");
            write_text(folders.work() / "bench.vela", text);
            expect_phase_passes(phase + std::to_string(size), folders);
            std::vector<double> figure(7);
            std::istringstream read(read_text(folders.root / "figures"));
            for (auto& each : figure)
                read >> each;
            return figure;
        };
        test_support::TemporaryFolder anchor_folder;
        auto const anchor_file = anchor_folder.path() / "bench.vela";
        write_text(anchor_file, text);
        std::vector<double> window, gap, task, ui_cpu, window_cpu, web_cpu, without_view, without_view_cpu,
            scrolling_gap, scrolling_task, opened_first, shown;
        for (int run = 0; run < runs; ++run) {
            auto const figure = window_phase("run-all-");
            window.push_back(figure[0]);
            gap.push_back(figure[1]);
            task.push_back(figure[2]);
            ui_cpu.push_back(figure[3]);
            window_cpu.push_back(figure[4]);
            web_cpu.push_back(figure[5]);
            shown.push_back(figure[6]);
            auto const anchor = run_all_without_the_view_in_its_own_process(anchor_file, false);
            EXPECT_GT(anchor.milliseconds, 0) << "the run without the view gave no figure";
            without_view.push_back(anchor.milliseconds);
            without_view_cpu.push_back(anchor.cpu_milliseconds);
            auto const warm = run_all_without_the_view_in_its_own_process(anchor_file, true);
            EXPECT_GT(warm.milliseconds, 0) << "the run without the view after an engine opened gave no figure";
            opened_first.push_back(warm.milliseconds);
            auto const scrolling = window_phase("run-all-scrolling-");
            scrolling_gap.push_back(scrolling[1]);
            scrolling_task.push_back(scrolling[2]);
        }
        by_size[size] = Figures { median(window), median(gap), median(without_view), median(scrolling_gap),
            median(task), median(scrolling_task), median(ui_cpu), median(window_cpu), median(without_view_cpu),
            median(web_cpu), median(opened_first), median(shown) };
    }
    std::printf(
        "\nRun all cells in the real window, medians of %d runs (anchor: the same run without the view):\n", runs);
    for (auto const& [size, figures] : by_size) {
        std::printf("  %5zu cells: window %9.1f ms, without the view %9.1f ms, window/without: %.2fx, longest time "
                    "without a page update %7.1f ms, longest UI-thread task %7.1f ms\n",
            size, figures.window, figures.without_view,
            figures.without_view > 0 ? figures.window / figures.without_view : 0.0, figures.gap, figures.task);
        std::printf("         CPU: the window's process %9.1f ms, without the view %9.1f ms, window/without: %.2fx; "
                    "the UI thread %7.1f ms (%.0f us a cell); the web view's processes %7.1f ms\n",
            figures.window_cpu, figures.without_view_cpu,
            figures.without_view_cpu > 0 ? figures.window_cpu / figures.without_view_cpu : 0.0, figures.ui_cpu,
            size > 0 ? figures.ui_cpu * 1e3 / static_cast<double>(size) : 0.0, figures.web_cpu);
        std::printf("         the run without the view once an SQL engine is open, as the window opens one with a "
                    "notebook of SQL cells: %9.1f ms, window/that: %.2fx\n",
            figures.opened_first, figures.opened_first > 0 ? figures.window / figures.opened_first : 0.0);
        // The run without the view ends as its last result is stored: the window's part up to its last output in the
        // page is the one to set beside it, the rest is the page's frame that paints it.
        std::printf("         the window's click to its last output in the page %9.1f ms, that/the run with an engine "
                    "open: %.2fx; from there to its painted frame %7.1f ms\n",
            figures.shown, figures.opened_first > 0 ? figures.shown / figures.opened_first : 0.0,
            figures.window - figures.shown);
        std::printf("         scrolled along while it runs: longest time without a page update %7.1f ms, longest "
                    "UI-thread task %7.1f ms\n",
            figures.scrolling_gap, figures.scrolling_task);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A child started for a phase takes its arguments as they are.
    if (argc > 1 && std::string_view(argv[1]) == "--journey-phase")
        return vela_engine::journey::main(argc, argv, steps_of);
    if (argc > 2 && std::string_view(argv[1]) == "--run-all-anchor")
        return run_all_anchor_main(argv[2], false);
    if (argc > 2 && std::string_view(argv[1]) == "--run-all-anchor-opened")
        return run_all_anchor_main(argv[2], true);
    // Plain numbers are the sizes; the rest goes to the test runner.
    std::vector<char*> rest;
    for (int index = 0; index < argc; ++index) {
        std::string_view const argument(argv[index]);
        if (index > 0 && !argument.empty() && argument.find_first_not_of("0123456789") == std::string_view::npos)
            sizes().push_back(static_cast<std::size_t>(std::stoul(std::string(argument))));
        else
            rest.push_back(argv[index]);
    }
    if (sizes().empty())
        sizes() = { 5, 500, 2000 };
    rest.push_back(nullptr);
    return vela_engine::journey::main(static_cast<int>(rest.size()) - 1, rest.data(), steps_of);
}
