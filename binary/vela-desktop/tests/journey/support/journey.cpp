/*
 * Runs an application through scripted journeys, with one executable serving as both test runner
 * and application under test. A test calls expect_phase_passes, which spawns the executable again
 * with a phase name, private home folders and its own environment. The child starts the desktop
 * application, and a Journey works through that phase's steps on its window, retrying each until
 * it holds or the common deadline passes. The outcome goes into a result file before the window is
 * asked to close, and the parent checks both the exit code and that file. The remaining functions
 * prepare the project folders, build reusable steps or judge the screenshots.
 */
#include "journey/support/journey.hpp"

#include "support/file_text.hpp"

#include <vela_engine/extension/desktop_main.hpp>

#include <tarn_ui/post_to_ui.hpp>

#include <tarn_core/runtime/runtime.hpp>

#include <platform/base/json/parse.hpp>
#include <platform/base/json/value.hpp>
#include <platform/base/json/write.hpp>

#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <project_paths.hpp>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

extern char** environ;

namespace vela_engine::journey {

namespace {

    using namespace std::chrono_literals;
    using platform::webview::DesktopHost;

    // run_child passes this as the first argument and main looks for it there, so the two must
    // change together.
    constexpr std::string_view phase_flag = "--journey-phase";
    // The process gets longer to end than its phase, and the test longer still before it gives up on it.
    constexpr auto child_deadline = phase_deadline + 35s;
    // Also sets the pace of steps that count their attempts: 40 attempts are about 2 s.
    constexpr auto retry_interval = 50ms;

    // The view borrows the name from the step, so it holds only while that step stays in place.
    // Journey leaves its list of steps unchanged after construction for this reason too.
    std::string_view step_name(Step const& step)
    {
        return std::visit([](auto const& each) -> std::string_view { return each.name; }, step);
    }

    // The text of a page answer: a JSON string as its text, anything else as its JSON.
    std::string answer_text(std::string const& json)
    {
        // The answer "ready" with its JSON quotes becomes the bare text ready, while true or a
        // number stays as written. Text that does not parse comes back unchanged.
        auto parsed = platform::base::json::parse(json);
        if (!parsed.is_error() && parsed.value().is_string())
            return parsed.value().as_string();
        return json;
    }

    // Each part is searched from the end of the one before, so parts may not overlap: "aba" does
    // not hold "ab" followed by "ba", because the second search begins at index 2. An empty list
    // holds for every text.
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

    // Works through the steps one at a time: run_current picks the step, a run overload tries it,
    // and the answer leads to advance, later or finish. The callbacks keep `this` and references
    // into m_steps, so the object must stay alive and the list unchanged while an answer is
    // outstanding.
    class Journey {
    public:
        // The deadline counts from construction and covers all steps together, not each step anew.
        Journey(DesktopHost& host, std::vector<Step> steps, fs::path result)
            : m_host(host)
            , m_steps(std::move(steps))
            , m_result(std::move(result))
            , m_deadline(std::chrono::steady_clock::now() + phase_deadline)
        {
        }

        void start() { run_current(); }

        // After the last step the index equals the size of the list, which is why the bound is
        // tested before the name is read.
        [[nodiscard]] std::string_view current_step() const
        {
            return m_index < m_steps.size() ? step_name(m_steps[m_index]) : std::string_view("the end");
        }

    private:
        void later()
        {
            // The timer's callback only posts the retry to the UI, so the step and the journey's
            // fields are used from there and not from the timer. The retry goes through
            // run_current, which tests the deadline again.
            tarn_core::runtime::run_after(retry_interval, [this] { tarn_ui::post_to_ui([this] { run_current(); }); });
        }

        // Makes one attempt at the current step. The end of the list is tested before the
        // deadline, so a journey whose last step has succeeded passes even if time ran out
        // meanwhile. The deadline is tested only between attempts; a step that never answers is
        // ended by the longer limit in run_child.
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

        // Runs the action once, then asks the `until` script again and again until its answer
        // holds the expected parts. Without an action it only asks, and without an `until` script
        // the step is done as soon as the action succeeds.
        void run(PageStep const& step)
        {
            // The action's callback takes a copy of this lambda, since the local one is gone when
            // the answer arrives. The step itself can be held by reference because it lives in
            // m_steps.
            auto const check = [this, &step] {
                if (step.until.empty())
                    return advance();
                m_host.evaluate_javascript(step.until, [this, &step](platform::reactive::PageAnswer answer) {
                    // Kept for the deadline message. An error from this script counts as "not yet"
                    // and is retried, whereas an error from the action ends the journey.
                    m_last = answer.ok ? answer_text(answer.value) : answer.error;
                    if (answer.ok && holds_in_order(m_last, step.expected))
                        return advance();
                    later();
                });
            };
            // The index is stored plus one so that 0 can mean that no step has acted. For step 0
            // the first attempt sees 0 and acts, storing 1; a retry sees 1 and only checks; step 1
            // then compares with 2 and acts again.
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

        // Unlike a page step, this has no separate action: the whole function runs again on every
        // retry, so it must bear being repeated until it reports done.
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
            // The name is printed before the index moves, as afterwards it would be that of the
            // next step, or past the end of the list.
            std::fprintf(stderr, "journey: %.*s\n", static_cast<int>(step_name(m_steps[m_index]).size()),
                step_name(m_steps[m_index]).data());
            ++m_index;
            run_current();
        }

        // Records the outcome and closes the window as its close button does; the close behaviour ends the process.
        void finish(std::string outcome)
        {
            // Set first, so that a retry still waiting in the queue returns at once and cannot
            // write a second outcome.
            m_finished = true;
            std::fprintf(stderr, "journey: %s\n", outcome.c_str());
            // Must come before the close request, because closing ends the process and the parent
            // reads this file afterwards.
            write_text(m_result, outcome);
            m_host.request_close();
        }

        DesktopHost& m_host;
        std::vector<Step> m_steps;
        fs::path m_result;
        std::chrono::steady_clock::time_point m_deadline;
        std::size_t m_index = 0;
        // One more than the index of the last step whose action was started; 0 before the first.
        std::size_t m_acted = 0;
        // The latest answer, error or note, quoted when the deadline passes.
        std::string m_last;
        bool m_finished = false;
    };

    // The journey of this process, kept until it ends (the launcher ends it).
    std::unique_ptr<Journey> running_journey;

    // The UI thread's long tasks, for audits: with VELA_JOURNEY_LONG_TASKS naming a file, a source at the loop's
    // highest priority, due every millisecond, sees each task as the gap between two of its turns, and a watchdog
    // thread samples the UI thread's stack while a task runs past 12 ms, then every 20 ms. Each task over 16 ms is
    // appended to the file as "<ms> ms during <step>", then one line per sample of "<module>+0x<offset> <symbol>"
    // frames, which addr2line names for the executable's own code.
    class LongTaskProbe {
    public:
        static constexpr auto reported = 16ms;
        // Lower than `reported`, so that a task just over the limit already has a sample. A task
        // that ends after 14 ms may be sampled too, but turn() drops that sample without a line.
        static constexpr auto first_sample = 12ms;
        static constexpr auto sample_interval = 20ms;
        // With the intervals above, the samples fall due at 12, 32 and so on up to 152 ms; a
        // longer task gets no more after that.
        static constexpr std::size_t max_samples = 8;
        static constexpr int max_frames = 40;

        // The static local is built on the first call only and stays until the process exits, as
        // the timer, the signal handler and the watchdog all point to it. An empty variable counts
        // as unset.
        static void start_if_asked()
        {
            auto const* path = std::getenv("VELA_JOURNEY_LONG_TASKS");
            if (!path || !*path)
                return;
            static LongTaskProbe probe(path);
        }

    private:
        // Must run on the UI thread, since the calling thread is the one recorded for sampling.
        explicit LongTaskProbe(char const* path)
            : m_out(std::fopen(path, "a"))
            , m_ui(::pthread_self())
        {
            // Without a file nothing is installed: no handler, no timer and no thread.
            if (!m_out)
                return;
            // The first call loads the unwinder, which a signal handler must not do.
            std::array<void*, 4> warm {};
            (void)::backtrace(warm.data(), static_cast<int>(warm.size()));
            // A signal handler receives no pointer of ours, so it finds the probe here. This must
            // be set before the handler is installed.
            s_probe = this;
            struct sigaction action { };
            action.sa_handler = &LongTaskProbe::on_sample;
            // Lets system calls that the sample interrupts on the UI thread be resumed where the
            // system supports it, instead of failing with EINTR.
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGPROF, &action, nullptr);
            // Set before the timer and the watchdog start; from the initial 0 they would measure
            // the whole time since the clock's epoch as one task.
            m_last.store(now_ns());
            g_timeout_add_full(G_PRIORITY_HIGH, 1, &LongTaskProbe::on_turn, this, nullptr);
            // The loop in watch() has no end, so the thread cannot be joined, and destroying a
            // joinable std::thread would terminate the process.
            m_watchdog = std::thread([this] { watch(); });
            m_watchdog.detach();
        }

        static std::int64_t now_ns()
        {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }

        // On the UI thread, inside the task the watchdog caught.
        static void on_sample(int)
        {
            auto* probe = s_probe;
            auto const index = probe->m_taken.load(std::memory_order_relaxed);
            if (index < max_samples) {
                // The frames and their count are written before m_taken is raised with release
                // order, so a reader that sees the new number also sees the complete sample. The
                // bound above keeps the index within both arrays.
                probe->m_counts[index] = ::backtrace(probe->m_frames[index].data(), max_frames);
                probe->m_taken.store(index + 1, std::memory_order_release);
            }
        }

        // Uses the time of the last turn as the identity of the running task. A changed value
        // means the loop has turned, so the threshold goes back to 12 ms; an unchanged one means
        // the same task still runs, and each sample moves the threshold on by 20 ms.
        void watch()
        {
            // No turn has this time, so the first pass sets the threshold.
            std::int64_t sampled_turn = -1;
            std::int64_t next_sample = 0;
            for (;;) {
                // The polling step bounds the precision: a sample due at 12 ms is usually taken up
                // to about 2 ms later.
                std::this_thread::sleep_for(2ms);
                auto const last = m_last.load(std::memory_order_acquire);
                auto const running = now_ns() - last;
                if (last != sampled_turn) {
                    sampled_turn = last;
                    next_sample = std::chrono::nanoseconds(first_sample).count();
                }
                if (running >= next_sample && m_taken.load(std::memory_order_acquire) < max_samples) {
                    ::pthread_kill(m_ui, SIGPROF);
                    next_sample += std::chrono::nanoseconds(sample_interval).count();
                }
            }
        }

        static gboolean on_turn(gpointer data)
        {
            static_cast<LongTaskProbe*>(data)->turn();
            return G_SOURCE_CONTINUE;
        }

        // Measures the time since the end of the previous turn. A task of 30 ms delays the timer
        // and shows as a gap of about 30 ms, usually with one sample, since the second is due only
        // at 32 ms. The step named is the current one at this turn, which is already the next if
        // the task itself advanced the journey.
        void turn()
        {
            auto const now = now_ns();
            auto const gap = now - m_last.load(std::memory_order_relaxed);
            if (gap > std::chrono::nanoseconds(reported).count()) {
                auto const step = running_journey ? running_journey->current_step() : std::string_view("the start");
                std::fprintf(m_out, "%.1f ms during %.*s\n", static_cast<double>(gap) / 1e6,
                    static_cast<int>(step.size()), step.data());
                auto const taken = m_taken.load(std::memory_order_acquire);
                for (std::size_t sample = 0; sample < taken; ++sample) {
                    std::fprintf(m_out, "  sample");
                    for (int frame = 0; frame < m_counts[sample]; ++frame) {
                        Dl_info info {};
                        auto* address = m_frames[sample][static_cast<std::size_t>(frame)];
                        // The offset from the module's load address stays the same from run to
                        // run, while the absolute address may not. The symbol is added only where
                        // the dynamic symbol table has one.
                        if (::dladdr(address, &info) && info.dli_fname) {
                            std::fprintf(m_out, " %s+0x%zx", info.dli_fname,
                                static_cast<std::size_t>(
                                    static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
                            if (info.dli_sname)
                                std::fprintf(m_out, "(%s)", info.dli_sname);
                        } else {
                            std::fprintf(m_out, " %p", address);
                        }
                    }
                    std::fprintf(m_out, "\n");
                }
                // Flushed after each report so that the lines are in the file however the process
                // ends.
                std::fflush(m_out);
            }
            // Emptied before the new turn is published, so that a watchdog that sees the new time
            // also sees room for samples.
            m_taken.store(0, std::memory_order_release);
            // The clock is read again instead of reusing `now`; otherwise the time spent writing
            // the report would count towards the next gap.
            m_last.store(now_ns(), std::memory_order_release);
        }

        static inline LongTaskProbe* s_probe = nullptr;
        std::FILE* m_out;
        pthread_t m_ui;
        std::atomic<std::int64_t> m_last { 0 };
        std::atomic<std::size_t> m_taken { 0 };
        // Reserved in advance, since the signal handler must not allocate. The first m_taken
        // entries here and in m_counts are filled.
        std::array<std::array<void*, max_frames>, max_samples> m_frames {};
        std::array<int, max_samples> m_counts {};
        std::thread m_watchdog;
    };

    // The child's side of a phase. The working folder is changed before the steps are built, so
    // relative paths in them resolve there.
    [[noreturn]] void run_phase(
        std::string_view phase, Folders const& folders, fs::path const& screenshots, PhaseSteps const& steps_of)
    {
        std::error_code error;
        fs::current_path(folders.work(), error);
        auto steps = steps_of(phase, folders, screenshots);
        auto result = folders.result_of(phase);
        // The lambda is mutable because it moves the steps out into the journey, so it can serve
        // one start only.
        vela_engine::extension::run_desktop_application([steps = std::move(steps), result](DesktopHost& host) mutable {
            // The journey exists before the probe, which asks it for the step name, and starts
            // after the probe, so that the work of the first step is measured too.
            running_journey = std::make_unique<Journey>(host, std::move(steps), result);
            LongTaskProbe::start_if_asked();
            running_journey->start();
        });
    }

    // Filled by main in the parent only. The child gets the folder as an argument and hands it to
    // the steps, which must use that one.
    fs::path& screenshots()
    {
        static fs::path folder;
        return folder;
    }

    // Filled by main before the tests run, and read by run_child to start the same program again.
    std::string& executable()
    {
        static std::string path;
        return path;
    }

} // namespace

// Replaces earlier content. The stream is closed on return, so the text has been handed to the
// system before the caller goes on; finish() relies on this. The parent folder must exist.
void write_text(fs::path const& path, std::string_view text)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Gives a complete literal with its quotes: a"b becomes "a\"b". Text put into a script must pass
// through here, or a quote or line break in it would end the literal early.
std::string js_string(std::string_view text)
{
    std::string quoted;
    platform::base::json::write_string(quoted, text);
    return quoted;
}

// Builds a project folder that links to the checkout's large or shared folders but has its own
// copies of the configuration files, so edits stay out of the checkout. It expects fresh folders,
// because creating a link that already exists throws.
void make_project(Folders const& folders)
{
    fs::path const checkout = PROJECT_SOURCE_ROOT;
    fs::create_directories(folders.project() / "config");
    fs::create_directories(folders.project() / "data");
    fs::create_directories(folders.home() / "Documents");
    fs::create_directories(folders.work());
    for (auto const* shared : { "public", "third_party" })
        fs::create_directory_symlink(checkout / shared, folders.project() / shared);
    for (auto const& entry : fs::directory_iterator(checkout / "config")) {
        auto const target = folders.project() / "config" / entry.path().filename();
        if (entry.is_directory()) {
            fs::create_directory_symlink(entry.path(), target);
            continue;
        }
        auto text = vela_engine::testing::file_text(entry.path());
        // The linked files resolve into the checkout, which must then be a folder the window may serve.
        auto const desktop = text.find("[desktop]\n");
        // Put directly after the header so that the key belongs to that section: a checkout at
        // /src/app gives resource-dir = "/src/app". A file without the section is copied as it is.
        if (desktop != std::string::npos)
            text.insert(desktop + std::strlen("[desktop]\n"), "resource-dir = " + js_string(checkout.string()) + "\n");
        write_text(target, text);
    }
}

// GLib's keyfile backend reads this file below XDG_CONFIG_HOME; run_child sets both that folder
// and the backend. The inner quotes are part of the value's syntax. Other settings in the file are
// replaced.
void use_color_scheme(Folders const& folders, std::string_view scheme)
{
    auto const folder = folders.config_home() / "glib-2.0" / "settings";
    fs::create_directories(folder);
    write_text(folder / "keyfile", "[org/gnome/desktop/interface]\ncolor-scheme='" + std::string(scheme) + "'\n");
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

PageStep run_in_new_input(
    std::string name, std::string_view source, std::vector<std::string> expected, std::string_view output)
{
    // The count is kept on `window` because the action and the check are separate scripts. With 3
    // containers before, the check waits for 4, reads the output from index 2 and the emptied
    // input from index 3. `output` is inserted as a JavaScript expression and may use the variable
    // of that name.
    auto act = "const containers = document.querySelectorAll('div.cell-container');"
               "window.journeyBefore = containers.length;"
               "const area = containers[containers.length - 1].querySelector('textarea');"
               "area.focus();"
               "area.value = "
        + js_string(source)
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
                 // The new input, last again, is empty once its text has run.
                 "const fresh = containers[containers.length - 1].querySelector('textarea');"
                 "if (fresh && fresh.value !== '') return 'the new input keeps ' + fresh.value;"
                 "return "
        + std::string(output) + ";";
    return { std::move(name), std::move(act), std::move(until), std::move(expected) };
}

PageStep settled()
{
    // Animations without an end, such as a spinner, are left out, as waiting for them would last
    // until the deadline.
    return { "the page settles", {},
        "const moving = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);"
        "return moving.length === 0 ? 'settled' : 'moving: ' + moving.map((a) => a.animationName ?? a.id).join(', ');",
        { "settled" } };
}

namespace {

    // Script: `ratio(element)` is the contrast of the element's colour against the background it is drawn on (the
    // first opaque background of it or its ancestors, else white); `inkRatio(colour, element)` that of another
    // colour (an SVG fill) there.
    constexpr std::string_view contrast_measure
        = "const channels = (text) => (text.match(/[\\d.]+/g) || []).map(Number);"
          "const luminance = ([r, g, b]) => {"
          "  const linear = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };"
          "  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);"
          "};"
          "const background = (element) => {"
          "  for (let node = element; node; node = node.parentElement) {"
          "    const colour = channels(getComputedStyle(node).backgroundColor);"
          "    if (colour.length === 3 || (colour.length === 4 && colour[3] > 0.5)) return colour.slice(0, 3);"
          "  }"
          "  return [255, 255, 255];"
          "};"
          "const inkRatio = (colour, element) => {"
          "  const a = luminance(channels(colour).slice(0, 3));"
          "  const b = luminance(background(element));"
          "  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);"
          "};"
          "const ratio = (element) => inkRatio(getComputedStyle(element).color, element);";

} // namespace

// The script only defines functions, so the caller appends its own code with a `return`. The ratio
// runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
std::string_view contrast_script()
{
    return contrast_measure;
}

// Reports the lowest ratio with its text and colours, so that a failure names the element. With
// nothing listed on the page the lowest stays at 99 and the step passes, so it belongs after steps
// that put output there.
PageStep contrast_holds(std::string_view theme)
{
    return { "text and code keep a contrast of 4.5:1 in the " + std::string(theme) + " theme", {},
        std::string(contrast_measure)
            + "const listed = Array.from(document.querySelectorAll("
              "  '.cell-container pre span, .cell-container pre, .output-block p, .output-block h1, .output-block td,"
              "   .dropdown-item, .cell-action, .notification.notice .notice-text'));"
              // The text drawn in an element's colour: its own, not that of the listed elements inside it (the open
              // menu's entries inside the action strip), which are checked on their own.
              "const kept = new Set(listed);"
              "const ownText = (element) => {"
              "  let text = '';"
              "  const walk = (node) => {"
              "    for (const child of node.childNodes) {"
              "      if (child.nodeType === Node.TEXT_NODE) text += child.textContent;"
              "      else if (child.nodeType === Node.ELEMENT_NODE && !kept.has(child)) walk(child);"
              "    }"
              "  };"
              "  walk(element);"
              "  return text.trim();"
              "};"
              "const checked = listed"
              "  .filter((element) => ownText(element) !== '' && element.getClientRects().length > 0);"
              "let worst = { ratio: 99, text: '' };"
              "for (const element of checked) {"
              "  const value = ratio(element);"
              "  if (value < worst.ratio) worst = { ratio: value, text: element.textContent.trim().slice(0, 20)"
              "    + ' ' + getComputedStyle(element).color + ' on ' + background(element).join(',') };"
              "}"
              "return (worst.ratio >= 4.5 ? 'readable' : 'too faint') + ' (' + checked.length + ' elements, lowest '"
              "  + worst.ratio.toFixed(2) + ': ' + worst.text + ')';",
        { "readable" } };
}

// Glyphs are drawn with the SVG fill and not the text colour, hence inkRatio. Here an empty page
// does not pass: the answer names the lack of glyphs and the step is retried.
PageStep typst_ink_holds(std::string_view theme)
{
    return { "the ink of Typst pages keeps a contrast of 4.5:1 in the " + std::string(theme) + " theme", {},
        std::string(contrast_measure)
            + "const pages = Array.from(document.querySelectorAll('.output-block svg.typst-doc'))"
              "  .filter((page) => page.getClientRects().length > 0);"
              "const glyphs = pages.flatMap((page) => Array.from(page.querySelectorAll('.typst-text use')));"
              "if (glyphs.length === 0) return 'no Typst page shown';"
              "let worst = { ratio: 99, text: '' };"
              "for (const glyph of glyphs) {"
              "  const fill = getComputedStyle(glyph).fill;"
              "  if (!fill.startsWith('rgb')) return 'a fill that is no colour: ' + fill;"
              "  const value = inkRatio(fill, glyph);"
              "  if (value < worst.ratio) worst = { ratio: value, text: fill + ' on ' + background(glyph).join(',') };"
              "}"
              "return (worst.ratio >= 4.5 ? 'readable' : 'too faint') + ' (' + glyphs.length + ' glyphs of '"
              "  + pages.length + ' pages, lowest ' + worst.ratio.toFixed(2) + ': ' + worst.text + ')';",
        { "readable" } };
}

HostStep screenshot(fs::path path)
{
    // The path is captured by value, in the inner callback as well, because the image may arrive
    // after this function has returned. A failed snapshot or save becomes the note, and the step
    // tries again.
    return { "a screenshot of " + path.filename().string(), [path](DesktopHost& host, HostDone done) {
                host.snapshot([path, done](platform::webview::Result<platform::webview::RgbaImage> image) {
                    if (image.is_error())
                        return done(false, image.error().message);
                    auto saved = platform::webview::save_png(image.value(), path);
                    done(!saved.is_error(), saved.is_error() ? saved.error().message : std::string());
                });
            } };
}

HostStep answer_file_dialog(fs::path path, std::function<void()> answered)
{
    // The attempt count is shared through a pointer because it must outlast a single attempt, and
    // the lambda's own captures are constant.
    return { "the file dialog is answered with " + path.filename().string(),
        [path, answered, asked = std::make_shared<int>(0)](DesktopHost&, HostDone done) {
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* dialog = nullptr;
            for (GList* item = windows; item && !dialog; item = item->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                    dialog = GTK_WIDGET(item->data);
            }
            // Frees the list only; the windows in it still belong to GTK.
            g_list_free(windows);
            if (!dialog)
                return done(false, "no file chooser open");
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            // GTK returns a new string that must be freed, or null while nothing is chosen, which
            // counts as not the same.
            auto const chosen = [chooser, &path] {
                gchar* selected = gtk_file_chooser_get_filename(chooser);
                bool const same = selected != nullptr && path == selected;
                g_free(selected);
                return same;
            };
            if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
                // The chooser changes its folder once it has read it, later than the call: answered before, the
                // dialog saves into the folder it opened on. The folder is asked for again now and then, in case
                // a read was cut short.
                if (!chosen()) {
                    // Attempts 0, 40, 80 and so on set the folder and name, about every 2 s at the
                    // retry interval. Setting them on every attempt would keep restarting the read
                    // that is being waited for.
                    if ((*asked)++ % 40 == 0) {
                        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
                        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
                    }
                    return done(false, "the chooser has not taken the folder yet");
                }
            } else {
                // The chooser loads the folder before it can select a file in it: the step is retried until
                // the file is the selection.
                gtk_file_chooser_select_filename(chooser, path.c_str());
                if (!chosen())
                    return done(false, "the chooser has not selected the file yet");
            }
            // Called before the response, since the dialog's response handlers run inside
            // gtk_dialog_response and may already act on the chosen file.
            if (answered)
                answered();
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            done(true, {});
        } };
}

// Returns the exit code, 128 plus the signal number if a signal ended the child, or nothing if it
// could not be started or had to be killed at the deadline.
std::optional<int> run_child(std::string_view phase, Folders const& folders, std::vector<std::string> extra)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text(*entry);
        bool replaced = false;
        // The equals sign is part of each name so that only the exact variable matches: "HOME="
        // leaves HOMEPAGE alone. VELA_RESOURCE_DIR is removed without a new value, so the runner's
        // own setting does not reach the child.
        for (std::string_view name : { "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                 "GSETTINGS_BACKEND=", "TARN_MANIFEST_DIR=", "VELA_RESOURCE_DIR=" })
            replaced = replaced || text.starts_with(name);
        if (!replaced)
            environment.emplace_back(text);
    }
    environment.push_back("HOME=" + folders.home().string());
    environment.push_back("XDG_CONFIG_HOME=" + folders.config_home().string());
    environment.push_back("XDG_DATA_HOME=" + folders.data_home().string());
    environment.push_back("XDG_CACHE_HOME=" + folders.cache_home().string());
    environment.push_back("GSETTINGS_BACKEND=keyfile");
    environment.push_back("TARN_MANIFEST_DIR=" + folders.project().string());
    for (auto& entry : extra)
        environment.push_back(std::move(entry));
    // The pointers are taken only once the list is complete: a later push_back could move the
    // strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Together with the program name these are the five arguments that main expects, in the order
    // in which it reads them.
    std::vector<std::string> arguments { executable(), std::string(phase_flag), std::string(phase),
        folders.root.string(), screenshot_folder().string() };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn returns the error number itself, so any value other than 0 is a failure.
    if (posix_spawn(&child, executable().c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return std::nullopt;
    auto const deadline = std::chrono::steady_clock::now() + child_deadline;
    // Polls without blocking so that the deadline can take effect. After it, the child is killed
    // and then waited for, which keeps it from remaining as a zombie.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A segmentation fault, signal 11, gives 139, so a crash cannot be taken for exit code 0.
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(100ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return std::nullopt;
}

// Both checks are needed: a process can exit with 0 after a failed step, and "passed" is written
// before the process has closed. On failure the second comparison prints the journey's own
// message.
void expect_phase_passes(std::string_view phase, Folders const& folders, std::vector<std::string> environment)
{
    EXPECT_EQ(run_child(phase, folders, std::move(environment)), 0) << "the phase " << phase << " did not end well";
    EXPECT_EQ(vela_engine::testing::file_text(folders.result_of(phase)), "passed") << "in the phase " << phase;
}

fs::path const& screenshot_folder()
{
    return screenshots();
}

// Averages the three colour channels of all pixels and ignores alpha: a pure red pixel counts as
// 255 / 3 = 85. An image that cannot be decoded or has no pixels gives no value.
std::optional<double> mean_brightness(fs::path const& png)
{
    auto image = platform::webview::decode_image(png);
    if (image.is_error())
        return std::nullopt;
    auto const& pixels = image.value().pixels;
    double sum = 0;
    std::size_t count = 0;
    // Four values make up one pixel; an incomplete group at the end is skipped.
    for (std::size_t at = 0; at + 3 < pixels.size(); at += 4) {
        sum += (pixels[at] + pixels[at + 1] + pixels[at + 2]) / 3.0;
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

void expect_light_and_dark(std::string_view light, std::string_view dark)
{
    auto const light_brightness = mean_brightness(screenshot_folder() / light);
    auto const dark_brightness = mean_brightness(screenshot_folder() / dark);
    // Leaves this function if a picture is missing, before the empty optional would be read below.
    ASSERT_TRUE(light_brightness && dark_brightness) << light << ", " << dark;
    EXPECT_GT(*light_brightness, 128.0) << light;
    EXPECT_LT(*dark_brightness, 128.0) << dark;
}

int main(int argc, char** argv, PhaseSteps steps_of)
{
    // Tested before GoogleTest sees the arguments, because the child is the application and runs
    // no tests. run_phase does not return.
    if (argc == 5 && argv[1] == phase_flag)
        run_phase(argv[2], Folders { argv[3] }, argv[4], steps_of);
    // Resolved to the real path once, so that run_child can start the program whatever the working
    // folder is.
    executable() = fs::canonical("/proc/self/exe").string();
    ::testing::InitGoogleTest(&argc, argv);
    // By now GoogleTest has removed its own flags from argv. The bound leaves out a flag without a
    // value at the end, and of several the last one counts.
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::string_view(argv[index]) == "--screenshots")
            screenshots() = argv[index + 1];
    }
    if (screenshots().empty())
        screenshots() = fs::temp_directory_path() / "vela-journey-screenshots";
    // Made before the tests run, so that the child processes find the folder in place.
    fs::create_directories(screenshots());
    return RUN_ALL_TESTS();
}

} // namespace vela_engine::journey
