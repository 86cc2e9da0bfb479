#pragma once

// What every journey in the real window shares. A journey test starts the application as child processes of its own
// executable, each over the test's folders (home, settings, data), and drives the page of each start through the web
// view's script evaluation: a phase is a list of steps, each retried until it holds or the phase's deadline passes.
// The phase writes its outcome ("passed", or where it stopped) into a file the test reads.
//
// A journey file defines its phases and hands them to `journey::main`:
//
//     std::vector<journey::Step> steps_of(std::string_view phase, journey::Folders const& folders,
//         std::filesystem::path const& screenshots);
//     int main(int argc, char** argv) { return journey::main(argc, argv, steps_of); }
//
// and its tests call `run_child(phase, folders)` for each start.

#include <platform/webview/desktop_host.hpp>
#include <platform/webview/image.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vela_engine::journey {

namespace fs = std::filesystem;

// --- The folders of one test, shared by its phases ------------------------------------------------------------------

struct Folders {
    fs::path root;

    fs::path project() const { return root / "project"; }
    fs::path home() const { return root / "home"; }
    fs::path work() const { return root / "work"; }
    fs::path config_home() const { return root / "xdg-config"; }
    fs::path data_home() const { return root / "xdg-data"; }
    fs::path cache_home() const { return root / "xdg-cache"; }
    fs::path result_of(std::string_view phase) const { return root / (std::string(phase) + ".result"); }
};

// The checkout's configuration with its stylesheets served from the checkout: the project folder of the test holds
// links to the checkout's shared folders and a data folder of its own, where the database and settings go. Also
// makes the home's documents folder and the working folder.
void make_project(Folders const& folders);

// The desktop's colour scheme for the next start: "prefer-light" or "prefer-dark".
void use_color_scheme(Folders const& folders, std::string_view scheme);

// --- Steps ------------------------------------------------------------------------------------------------------

// A step on the page: `act` runs once as the step begins; `until` is retried until its answer holds every text of
// `expected`, in order. A step without `until` is done once `act` ran. Both are bodies of functions: they `return`
// their answer, and may return a promise.
struct PageStep {
    std::string name;
    std::string act;
    std::string until;
    std::vector<std::string> expected;
};

// A step on the window or the disk: `run` answers through its callback whether the step is done, retried until it is.
using HostDone = std::function<void(bool done, std::string note)>;
struct HostStep {
    std::string name;
    std::function<void(platform::webview::DesktopHost&, HostDone)> run;
};

using Step = std::variant<PageStep, HostStep>;

// The page shows the new input and its stylesheets have arrived.
PageStep page_ready();

// Writes `source` into the new input and runs it with Shift+Enter, as a user does. Done once the new cell's output
// answers `output` (a script expression over the output block, `output`) holding every text of `expected`.
PageStep run_in_new_input(std::string name, std::string_view source, std::vector<std::string> expected,
    std::string_view output = "output.innerText.slice(0, 2000)");

// The page's animations are over (those that repeat without end aside), so a screenshot shows what stays.
PageStep settled();

// Script: `ratio(element)` is the contrast of an element's text colour against the background it is drawn on,
// `inkRatio(colour, element)` that of a colour drawn on the element, `background(element)` that background's red,
// green and blue (computed colours).
std::string_view contrast_script();

// Text and code of the notebook, its menus and notices against the background they are drawn on, in the theme
// shown: holds when the smallest contrast found is at least 4.5:1 (computed colours).
PageStep contrast_holds(std::string_view theme);

// The glyphs of every Typst page shown against the background they are drawn on, in the theme shown: holds when
// there is such a page and the smallest contrast of a glyph's fill is at least 4.5:1 (computed colours).
PageStep typst_ink_holds(std::string_view theme);

// Saves a screenshot of the window's page as a PNG file at `path`.
HostStep screenshot(fs::path path);

// Answers the open file chooser with `path`, as a user who types it and presses Save or Open.
// `answered`, when given, runs just before the dialog's answer (a benchmark's clock starts there).
HostStep answer_file_dialog(fs::path path, std::function<void()> answered = {});

// The text as a JavaScript string literal.
std::string js_string(std::string_view text);

// Writes `text` to `path`, replacing what was there.
void write_text(fs::path const& path, std::string_view text);

// --- Phases and the test's side -----------------------------------------------------------------------------------

// The steps of one phase of the journey, run in the child process.
using PhaseSteps
    = std::function<std::vector<Step>(std::string_view phase, Folders const& folders, fs::path const& screenshots)>;

// A phase's deadline: its checks all together.
inline constexpr auto phase_deadline = std::chrono::seconds(75);

// Runs `phase` as a child process with the test's folders as its home, data and settings, and `environment`
// ("NAME=value") added; its exit status, or nothing when it had to be stopped.
std::optional<int> run_child(std::string_view phase, Folders const& folders, std::vector<std::string> environment = {});

// Runs `phase` and expects it to end and pass.
void expect_phase_passes(std::string_view phase, Folders const& folders, std::vector<std::string> environment = {});

// The folder the screenshots go to (`--screenshots`, else a folder in the temporary directory).
fs::path const& screenshot_folder();

// The mean of the red, green and blue values of every pixel of a PNG file; nothing when it cannot be read.
std::optional<double> mean_brightness(fs::path const& png);

// Expects the screenshot `light` (in the screenshot folder) to be bright and `dark` to be dark: the page followed the
// colour scheme of each phase.
void expect_light_and_dark(std::string_view light, std::string_view dark);

// The entry of a journey executable: in a child process, runs the phase it was started for (and never returns);
// otherwise runs the tests.
int main(int argc, char** argv, PhaseSteps steps_of);

} // namespace vela_engine::journey
