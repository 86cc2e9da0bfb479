// The active notebook view on the in-process test page, for notebooks of N cells (the argument; 1 and 500):
// typing one character into an open cell editor (from the page's input event to the applied patch, with the patch's
// operation count) and opening the notebook (mounting the view to its first complete page). The one-cell notebook
// is the anchor: at exit the benchmark prints each case's time at each size and the ratio of 500 cells to one.
// Typing should not grow with the notebook; opening grows with it, highlighting every cell.
#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/active_notebook.hpp>

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/input.hpp>

#include <platform/reactive/test_page.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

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

// A notebook of `count` SQL cells whose last one has its editor open.
vela_notebook::workspace::Workspace notebook_of(int count)
{
    vela_notebook::workspace::Workspace workspace;
    auto& notebook = workspace.active_notebook();
    for (int index = 0; index < count; ++index) {
        auto cell = CellInput::from_kind(CellType::Sql,
            "select name, count(*) as visits\nfrom visits\nwhere id > " + std::to_string(index) + "\ngroup by name");
        if (index == count - 1)
            cell.set(CellFlag::Editing);
        auto const id = vela_notebook::notebook::CellId::now_v7();
        notebook.add_cell(id, std::move(cell));
    }
    return workspace;
}

struct RootProps {
    vela_notebook::cell::EvaluationService* evaluations = nullptr;
    int cell_count = 0;

    bool operator==(RootProps const&) const = default;
};

Node Root(platform::reactive::Scope& scope, RootProps const& props)
{
    scope.provide_context(vela_engine::view::layout::Evaluations { props.evaluations });
    vela_engine::view::layout::provide_layout_contexts(scope, [&] {
        static vela_engine::extension::init::SettingsStore store;
        vela_engine::extension::init::SystemDefaults defaults;
        defaults.data_dir = settings_folder();
        defaults.project_dir = settings_folder();
        defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
        vela_engine::view::layout::LayoutSeed seed(vela_engine::extension::init::AppInit::load(defaults, store));
        seed.workspace = notebook_of(props.cell_count);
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

// Mean CPU time per iteration of each case at each size, printed with the ratio to the anchor at exit.
class AnchorReport {
public:
    ~AnchorReport()
    {
        if (m_times.empty())
            return;
        std::printf("\nNotebook view (mean CPU time per iteration; anchor: the one-cell notebook):\n");
        for (auto const& [name, by_size] : m_times) {
            std::printf("  %-22s", name.c_str());
            for (auto const& [size, microseconds] : by_size)
                std::printf("  %4d cells: %10.2f us", size, microseconds);
            auto const anchor = by_size.find(1);
            auto const largest = std::prev(by_size.end());
            if (anchor != by_size.end() && largest != anchor)
                std::printf("  ratio %d/1 cells: %.2fx", largest->first, largest->second / anchor->second);
            std::printf("\n");
        }
    }
    void record(std::string const& name, int size, double microseconds) { m_times[name][size] = microseconds; }

private:
    std::map<std::string, std::map<int, double>> m_times;
};

AnchorReport report;

// The thread's CPU time in microseconds: on a shared machine, wall time also counts other programs' turns.
double thread_cpu_microseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void typing_into_a_cell(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    platform::reactive::TestPage page(platform::reactive::component(Root, RootProps { &evaluations(), count }));
    auto textarea = page.page().query_all("textarea");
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
    if (state.iterations() > 0)
        report.record("keystroke to patch", count, elapsed / static_cast<double>(state.iterations()));
}

void opening_a_notebook(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    double elapsed = 0;
    for (auto _ : state) {
        auto const started = thread_cpu_microseconds();
        platform::reactive::TestPage page(platform::reactive::component(Root, RootProps { &evaluations(), count }));
        benchmark::DoNotOptimize(page.page().batch_count());
        elapsed += thread_cpu_microseconds() - started;
    }
    if (state.iterations() > 0)
        report.record("open to first paint", count, elapsed / static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(typing_into_a_cell)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(opening_a_notebook)->Arg(1)->Arg(500)->Unit(benchmark::kMillisecond);
