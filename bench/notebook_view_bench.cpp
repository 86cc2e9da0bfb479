// The active notebook view on the in-process test page, for notebooks of N cells (the arguments, e.g. `5 500 2000`;
// 5, 100 and 500 by default, the smallest the anchor): typing one character into an open SQL cell editor and into an
// open Markdown cell editor (from the page's input event to the applied patch, UI-thread CPU time, with the patch's
// operation count), a result arriving for one cell (a run in place of one cell's Markdown, and the result of a run on a
// worker applied by the evaluation service's drain, as the window applies it), opening the notebook
// (mounting the view to its first complete page, as UI-thread CPU time and as wall time), opening it again once its
// colours are cached, and the wall time from mounting until the first screen of cells (20) and until every cell the
// view paints (those in and around its window, not every cell of a long notebook) shows its highlighted source. The
// texts of each opening are new unless it reopens. At exit the benchmark prints each case's figure at each size and its
// ratio to the anchor. Typing and a result should not grow with the notebook; the first paint grows with the number of
// cells laid out, not with highlighting them. Other arguments go to the benchmark library
// (`--benchmark_filter=typing`).
#include "project_paths.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/active_notebook.hpp>

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/notebook/default_services.hpp>

#include <platform/reactive/test_page.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The views translate through the process's bundles and read its configuration, which the application finds through
// its entry: before `main` the benchmark names itself the same way and takes both from the checkout, as the tests do.
// A variable set from outside is kept.
struct ProcessEnvironment {
    ProcessEnvironment()
    {
        ::setenv("TARN_PKG_NAME", "Vela", 0);
        ::setenv("TARN_PKG_VERSION", "0.0.0-bench", 0);
        ::setenv("TARN_MANIFEST_DIR", PROJECT_SOURCE_ROOT, 0);
    }
};

ProcessEnvironment const process_environment;

using platform::reactive::Node;
using vela_notebook::cell::CellFlag;
using vela_notebook::cell::CellInput;
using vela_notebook::cell::CellType;

std::filesystem::path settings_folder()
{
    static auto const folder = [] {
        auto path = std::filesystem::temp_directory_path() / "notebook_view_bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// A notebook of `count` SQL cells, whose last one has its editor open when asked. Each notebook's texts are new (no
// colours are cached for them yet) unless `same_texts` asks for those of every other such notebook.
vela_notebook::workspace::Workspace notebook_of(int count, bool open_editor, bool same_texts, bool markdown)
{
    static int made = 0;
    ++made;
    auto const generation = same_texts ? 0 : made;
    vela_notebook::workspace::Workspace workspace;
    auto& notebook = workspace.active_notebook();
    for (int index = 0; index < count; ++index) {
        if (markdown) {
            // Folded onto its output, as a read Markdown document is; the open one shows its source and output.
            notebook.read_markdown("## Cell " + std::to_string(index) + "\n\nParagraph " + std::to_string(generation)
                    + " with *some* emphasis and `code`.",
                "", vela_notebook::notebook::default_file_services());
            if (open_editor && index == count - 1) {
                auto const id = notebook.cell_order().back();
                notebook.set_cell_flag(id, CellFlag::Folded, false);
                notebook.set_cell_flag(id, CellFlag::Editing, true);
            }
            continue;
        }
        auto cell = CellInput::from_kind(CellType::Sql,
            "select name, count(*) as visits\nfrom visits\nwhere id > " + std::to_string(index)
                + " and run = " + std::to_string(generation) + "\ngroup by name");
        if (open_editor && index == count - 1)
            cell.set(CellFlag::Editing);
        auto const id = vela_notebook::notebook::CellId::now_v7();
        notebook.add_cell(id, std::move(cell));
    }
    return workspace;
}

struct RootProps {
    vela_notebook::cell::EvaluationService* evaluations = nullptr;
    int cell_count = 0;
    bool open_editor = true;
    bool same_texts = false;
    bool markdown = false;

    bool operator==(RootProps const&) const = default;
};

// The shared state of the latest mounted notebook view.
std::optional<vela_engine::view::layout::LayoutContexts> root_contexts;

Node Root(platform::reactive::Scope& scope, RootProps const& props)
{
    scope.provide_context(vela_engine::view::layout::Evaluations { props.evaluations });
    root_contexts = vela_engine::view::layout::provide_layout_contexts(scope, [&] {
        static vela_engine::extension::init::SettingsStore store;
        vela_engine::extension::init::SystemDefaults defaults;
        defaults.data_dir = settings_folder();
        defaults.project_dir = settings_folder();
        defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
        vela_engine::view::layout::LayoutSeed seed(vela_engine::extension::init::AppInit::load(defaults, store));
        seed.workspace = notebook_of(props.cell_count, props.open_editor, props.same_texts, props.markdown);
        return seed;
    });
    return platform::reactive::component(vela_engine::view::notebook::ActiveNotebook);
}

vela_notebook::cell::EvaluationService& evaluations()
{
    static auto service = [] {
        vela_notebook::cell::EvaluatorRegistry registry;
        vela_notebook::cell::register_builtin_evaluators(registry);
        return std::make_unique<vela_notebook::cell::EvaluationService>(std::move(registry));
    }();
    return *service;
}

// Each case's mean figure per iteration at each size, printed at exit with its ratio to the anchor.
class AnchorReport {
public:
    ~AnchorReport()
    {
        if (m_figures.empty())
            return;
        std::printf("\nNotebook view (mean per iteration; anchor: the smallest notebook):\n");
        for (auto const& [name, by_size] : m_figures) {
            std::printf("  %-34s", name.c_str());
            for (auto const& [size, figure] : by_size)
                std::printf("  %4d cells: %10.2f", size, figure);
            auto const anchor = by_size.begin();
            if (anchor != by_size.end() && anchor->second > 0) {
                for (auto const& [size, figure] : by_size) {
                    if (size != anchor->first)
                        std::printf("  %d/%d: %.2fx", size, anchor->first, figure / anchor->second);
                }
            }
            std::printf("\n");
        }
    }
    void record(std::string const& name, int size, double figure) { m_figures[name][size] = figure; }

private:
    std::map<std::string, std::map<int, double>> m_figures;
};

AnchorReport report;

// The thread's CPU time in microseconds: on a shared machine, wall time also counts other programs' turns.
double thread_cpu_microseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void type_into_the_open_cell(benchmark::State& state, bool markdown, std::string const& name)
{
    auto const count = static_cast<int>(state.range(0));
    platform::reactive::TestPage page(platform::reactive::component(Root,
        RootProps { .evaluations = &evaluations(),
            .cell_count = count,
            .open_editor = true,
            .same_texts = false,
            .markdown = markdown }));
    page.advance(std::chrono::seconds(1)); // every slice of cells
    auto textarea = page.page().query_all("textarea");
    if (textarea.size() < 2) {
        state.SkipWithError("the last cell's editor is not open");
        return;
    }
    // The open editor is the last cell's; the new-input area's text area comes after it.
    auto* editor = textarea.at(textarea.size() - 2);
    std::string text(editor->value());
    double elapsed = 0;
    for (auto _ : state) {
        text.push_back(static_cast<char>('a' + text.size() % 26));
        auto const started = thread_cpu_microseconds();
        page.page().type_text(*editor, text);
        page.settle();
        elapsed += thread_cpu_microseconds() - started;
    }
    state.counters["patch_operations"] = static_cast<double>(page.page().last_batch_operation_count());
    if (state.iterations() > 0) {
        report.record(name + " keystroke to patch (CPU us)", count, elapsed / static_cast<double>(state.iterations()));
        report.record(name + " keystroke patch (operations)", count,
            static_cast<double>(page.page().last_batch_operation_count()));
    }
}

void typing_into_a_cell(benchmark::State& state)
{
    type_into_the_open_cell(state, false, "SQL");
}

void typing_into_a_markdown_cell(benchmark::State& state)
{
    type_into_the_open_cell(state, true, "Markdown");
}

// A notebook of `count` Markdown cells of their own texts, none of them open.
RootProps markdown_cells(int count)
{
    return RootProps {
        .evaluations = &evaluations(), .cell_count = count, .open_editor = false, .same_texts = false, .markdown = true
    };
}

// A run in place of the first cell: its new output arrives while every other cell keeps its own.
void a_result_arriving(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    platform::reactive::TestPage page(platform::reactive::component(Root, markdown_cells(count)));
    page.advance(std::chrono::seconds(1));
    double elapsed = 0;
    int run = 0;
    for (auto _ : state) {
        ++run;
        auto const started = thread_cpu_microseconds();
        root_contexts->workspace.update([&](vela_notebook::workspace::Workspace& open) {
            auto& notebook = open.active_notebook();
            auto const first = notebook.cell_order().front();
            notebook.set_cell_source(first, "## Result " + std::to_string(run), evaluations());
        });
        page.settle();
        elapsed += thread_cpu_microseconds() - started;
    }
    if (state.iterations() > 0)
        report.record("a result for one cell (CPU us)", count, elapsed / static_cast<double>(state.iterations()));
}

// The result of a run on a worker, as the window applies it: the first cell's Markdown, with a formula so that it
// renders away from the UI thread, is run; once its result waits in the evaluation service, the drain applies it to
// the notebook and the page settles. Only the drain and the settling are timed.
void a_result_drained(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    platform::reactive::TestPage page(platform::reactive::component(Root, markdown_cells(count)));
    page.advance(std::chrono::seconds(1));
    double elapsed = 0;
    int run = 0;
    for (auto _ : state) {
        ++run;
        root_contexts->workspace.update([&](vela_notebook::workspace::Workspace& open) {
            auto& notebook = open.active_notebook();
            auto const first = notebook.cell_order().front();
            notebook.set_cell_input(
                first, CellInput::from_kind(CellType::Markdown, "## Result $x_{" + std::to_string(run) + "}$").input);
            notebook.execute_cell(first, evaluations());
        });
        page.settle();
        while (!evaluations().wait_for_results(std::chrono::milliseconds(100))) { }
        auto const started = thread_cpu_microseconds();
        std::vector<vela_notebook::notebook::CellId> applied;
        root_contexts->workspace.update(
            [&](vela_notebook::workspace::Workspace& open) { applied = open.drain_cell_messages(evaluations()); });
        page.settle();
        elapsed += thread_cpu_microseconds() - started;
        if (applied.size() != 1) {
            state.SkipWithError("the drain applied no result");
            return;
        }
    }
    if (state.iterations() > 0)
        report.record(
            "a result drained for one cell (CPU us)", count, elapsed / static_cast<double>(state.iterations()));
}

double elapsed_microseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void opening_a_notebook(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        auto const started = thread_cpu_microseconds();
        auto const started_wall = std::chrono::steady_clock::now();
        platform::reactive::TestPage page(platform::reactive::component(
            Root, RootProps { .evaluations = &evaluations(), .cell_count = count, .open_editor = false }));
        page.advance(std::chrono::seconds(1));
        benchmark::DoNotOptimize(page.page().batch_count());
        cpu += thread_cpu_microseconds() - started;
        wall += elapsed_microseconds(started_wall);
    }
    if (state.iterations() > 0) {
        auto const iterations = static_cast<double>(state.iterations());
        report.record("open to first paint (UI CPU us)", count, cpu / iterations);
        report.record("open to first paint (wall us)", count, wall / iterations);
    }
}

// Opening as the window does it: a notebook read elsewhere joins the workspace, and the page shows its first screen in
// one flush, the rest in slices on the following turns of the loop.
void switching_to_a_notebook(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    double first = 0;
    double every = 0;
    double slices = 0;
    for (auto _ : state) {
        platform::reactive::TestPage page(platform::reactive::component(
            Root, RootProps { .evaluations = &evaluations(), .cell_count = 0, .open_editor = false }));
        auto read = notebook_of(count, false, false, true);
        auto const started = thread_cpu_microseconds();
        root_contexts->workspace.update(
            [&](vela_notebook::workspace::Workspace& open) { open.add_notebook(std::move(read.active_notebook())); });
        page.runtime().flush();
        auto const painted = thread_cpu_microseconds();
        auto const batches = page.page().batch_count();
        page.advance(std::chrono::seconds(1));
        auto const done = thread_cpu_microseconds();
        first += painted - started;
        every += done - started;
        auto const later = page.page().batch_count() - batches;
        slices += later == 0 ? 0.0 : (done - painted) / static_cast<double>(later);
    }
    if (state.iterations() > 0) {
        auto const iterations = static_cast<double>(state.iterations());
        report.record("open: first screen (UI CPU us)", count, first / iterations);
        report.record("open: every cell (UI CPU us)", count, every / iterations);
        report.record("open: mean slice after it (UI CPU us)", count, slices / iterations);
    }
}

// How many of the first `limit` input blocks show highlighted source (spans in their HTML).
std::size_t highlighted_blocks(std::vector<platform::reactive::FakeNode*> const& blocks, std::size_t limit)
{
    std::size_t done = 0;
    for (std::size_t index = 0; index < std::min(limit, blocks.size()); ++index) {
        auto const& html = blocks[index]->inner_html;
        if (html && html->find("<span") != std::string::npos)
            ++done;
    }
    return done;
}

// The input blocks that show a cell's source, in the page's order: an open editor, such as the new-input area's,
// holds no markup of its own.
std::vector<platform::reactive::FakeNode*> source_blocks(platform::reactive::TestPage& page)
{
    auto blocks = page.page().query_all("div.input-block");
    std::erase_if(blocks, [](platform::reactive::FakeNode const* block) { return !block->inner_html; });
    return blocks;
}

// Settles the page until the first `limit` cells it paints are highlighted; false if they are not within a minute.
bool settle_until_highlighted(platform::reactive::TestPage& page, std::size_t limit)
{
    auto const started = std::chrono::steady_clock::now();
    while (true) {
        auto const blocks = source_blocks(page);
        auto const wanted = std::min(limit, blocks.size());
        if (wanted > 0 && highlighted_blocks(blocks, wanted) == wanted)
            return true;
        if (std::chrono::steady_clock::now() - started > std::chrono::minutes(1))
            return false;
        std::this_thread::yield();
        page.advance(std::chrono::seconds(1));
    }
}

void reopening_a_notebook(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    auto const props
        = RootProps { .evaluations = &evaluations(), .cell_count = count, .open_editor = false, .same_texts = true };
    {
        // The first opening colours every cell it paints; the ones measured find the colours cached.
        platform::reactive::TestPage first(platform::reactive::component(Root, props));
        if (!settle_until_highlighted(first, static_cast<std::size_t>(count))) {
            state.SkipWithError("the cells were not highlighted within a minute");
            return;
        }
    }
    double cpu = 0;
    for (auto _ : state) {
        auto const started = thread_cpu_microseconds();
        platform::reactive::TestPage page(platform::reactive::component(Root, props));
        page.advance(std::chrono::seconds(1));
        benchmark::DoNotOptimize(page.page().batch_count());
        cpu += thread_cpu_microseconds() - started;
        auto const blocks = source_blocks(page);
        if (blocks.empty() || highlighted_blocks(blocks, blocks.size()) != blocks.size())
            state.SkipWithError("a reopened cell lacks its cached colours");
    }
    if (state.iterations() > 0)
        report.record("reopen, colours cached (UI CPU us)", count, cpu / static_cast<double>(state.iterations()));
}

void highlighting_a_notebook(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    auto const first_screen = std::min<std::size_t>(20, static_cast<std::size_t>(count));
    double screen = 0;
    double every = 0;
    for (auto _ : state) {
        auto const started = std::chrono::steady_clock::now();
        platform::reactive::TestPage page(platform::reactive::component(
            Root, RootProps { .evaluations = &evaluations(), .cell_count = count, .open_editor = false }));
        if (!settle_until_highlighted(page, first_screen)) {
            state.SkipWithError("the first screen was not highlighted within a minute");
            return;
        }
        screen += elapsed_microseconds(started);
        if (!settle_until_highlighted(page, static_cast<std::size_t>(count))) {
            state.SkipWithError("the painted cells were not highlighted within a minute");
            return;
        }
        every += elapsed_microseconds(started);
    }
    if (state.iterations() > 0) {
        auto const iterations = static_cast<double>(state.iterations());
        report.record("first 20 cells highlighted (wall us)", count, screen / iterations);
        report.record("every painted cell highlighted (wall us)", count, every / iterations);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Leading plain numbers are the sizes; the rest goes to the benchmark library.
    std::vector<int> sizes;
    std::vector<char*> rest { argv[0] };
    for (int index = 1; index < argc; ++index) {
        char* end = nullptr;
        auto const value = std::strtol(argv[index], &end, 10);
        if (end != argv[index] && *end == '\0' && value > 0)
            sizes.push_back(static_cast<int>(value));
        else
            rest.push_back(argv[index]);
    }
    if (sizes.empty())
        sizes = { 5, 100, 500 };
    struct Case {
        char const* name;
        void (*run)(benchmark::State&);
        benchmark::TimeUnit unit;
    };
    for (auto const& each : { Case { "typing_into_a_cell", typing_into_a_cell, benchmark::kMicrosecond },
             Case { "typing_into_a_markdown_cell", typing_into_a_markdown_cell, benchmark::kMicrosecond },
             Case { "a_result_arriving", a_result_arriving, benchmark::kMicrosecond },
             Case { "a_result_drained", a_result_drained, benchmark::kMicrosecond },
             Case { "opening_a_notebook", opening_a_notebook, benchmark::kMillisecond },
             Case { "switching_to_a_notebook", switching_to_a_notebook, benchmark::kMillisecond },
             Case { "reopening_a_notebook", reopening_a_notebook, benchmark::kMillisecond },
             Case { "highlighting_a_notebook", highlighting_a_notebook, benchmark::kMillisecond } }) {
        auto* registered = benchmark::RegisterBenchmark(each.name, each.run);
        for (auto size : sizes)
            registered->Arg(size);
        registered->Unit(each.unit);
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
