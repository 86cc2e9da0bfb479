// The reactive runtime on a keyed table of N rows: the time from a signal write to the finished batch (render, diff and
// the batch's JSON) when one row changes and when every row does, the first build and, apart from it, the teardown. A
// one-row change is measured two ways: through the table's own signal (the table renders again and diffs every row) and
// through the row's own signal (only that row renders). At exit the benchmark prints, per case, the time at each size
// and the growth from the smallest to the largest size: a one-row change through its own signal should not grow with
// the table, and neither should a row of fragments that gains a cell. Every case edits row 250 (or the last row of a
// smaller table). The first build also reports its heap allocations per row and the heap bytes kept per row once it is
// done (counted by the benchmark's own operator new), and the growth report gives each case's time per row at every
// size beside the smallest size's. On a shared machine the load changes between those runs; `paired_first_build`
// builds the smallest table just before each larger one and prints the median of the pairs' ratios of a row's time.
//
// The allocator keeps the memory that one iteration frees for the next, at every size: left to itself, it hands a
// large table's memory back to the system between iterations but keeps a small one's, so that the small table would
// be built in warm memory and the large one in fresh pages that the system clears first, which is not the runtime's
// work. `--fresh-heap` leaves the allocator to itself. The first build reports its page faults per row either way.
//
//     reactive_table_bench [rows...] [--fresh-heap] [benchmark options]      (rows: 500 and 10000 unless given)
#include "bench_sizes.hpp"
#include "platform/reactive/manual_loop.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/reactive/scope.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Every heap allocation of the process, counted, and the bytes the allocator holds for them: the first build reports
// how many allocations it makes per row and how much memory the mounted table keeps per row. Kept out of line, so
// that the compiler does not pair a `new` it inlined with the `free` of a `delete` it inlined.
namespace {
std::atomic<std::uint64_t> allocations { 0 };
std::atomic<std::int64_t> held_bytes { 0 };

// What the allocator holds for an allocation: its usable size and the header in front of it.
std::int64_t held_by(void* memory) noexcept
{
    return static_cast<std::int64_t>(malloc_usable_size(memory) + sizeof(std::size_t));
}

void release(void* memory) noexcept
{
    if (!memory)
        return;
    held_bytes.fetch_sub(held_by(memory), std::memory_order_relaxed);
    std::free(memory);
}
} // namespace

[[gnu::noinline]] void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        held_bytes.fetch_add(held_by(memory), std::memory_order_relaxed);
        return memory;
    }
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    release(memory);
}

[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    auto const bytes = static_cast<std::size_t>(alignment);
    if (void* memory = std::aligned_alloc(bytes, (size + bytes - 1) / bytes * bytes)) {
        held_bytes.fetch_add(held_by(memory), std::memory_order_relaxed);
        return memory;
    }
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory, std::align_val_t) noexcept
{
    release(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    release(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept
{
    release(memory);
}

namespace {

using namespace platform::reactive;

struct RowData {
    int id = 0;
    std::string label;
    bool operator==(RowData const&) const = default;
};

Node row_element(RowData const& row)
{
    return Element("tr")
        .attribute("class", std::string("row"))
        .child(Element("td").attribute("class", std::string("id")).child(Node::text(std::to_string(row.id))).build())
        .child(Element("td").attribute("class", std::string("label")).child(Node::text(row.label)).build())
        .build();
}

// Rows as values of the table's signal.
struct RowProps {
    RowData row;
};

Node Row(Scope&, RowProps const& props)
{
    return row_element(props.row);
}

struct TableProps {
    Signal<std::vector<RowData>> rows;
};

Node Table(Scope&, TableProps const& props)
{
    Element body("tbody");
    for (auto const& row : props.rows.read())
        body.child(component(Row, RowProps { .row = row }, std::to_string(row.id)));
    return Element("table").child(body.build()).build();
}

// Rows with a signal each: the table renders when rows come or go, a row when its own data changes.
struct OwnRowProps {
    Signal<RowData> row;
};

Node OwnRow(Scope&, OwnRowProps const& props)
{
    return row_element(props.row.read());
}

struct OwnTableProps {
    Signal<std::vector<Signal<RowData>>> rows;
};

Node OwnTable(Scope&, OwnTableProps const& props)
{
    Element body("tbody");
    for (auto const& row : props.rows.read())
        body.child(component(OwnRow, OwnRowProps { .row = row }, std::to_string(row.peek().id)));
    return Element("table").child(body.build()).build();
}

// Rows whose render is a fragment of as many cells as their own signal says, side by side in one table row: a row
// that gains a cell puts it before the first node of the row after it.
struct CellsRowProps {
    Signal<int> cells;
    int id = 0;
    bool operator==(CellsRowProps const&) const = default;
};

Node CellsRow(Scope&, CellsRowProps const& props)
{
    std::vector<Node> cells;
    for (int i = 0; i < props.cells.read(); ++i)
        cells.push_back(Element("td").child(Node::text(std::to_string(props.id))).build());
    return Node::fragment(std::move(cells));
}

struct CellsTableProps {
    std::vector<Signal<int>> rows;
    bool operator==(CellsTableProps const&) const = default;
};

Node CellsTable(Scope&, CellsTableProps const& props)
{
    Element row("tr");
    for (std::size_t i = 0; i < props.rows.size(); ++i)
        row.child(component(
            CellsRow, CellsRowProps { .cells = props.rows[i], .id = static_cast<int>(i) }, std::to_string(i)));
    return Element("table").child(row.build()).build();
}

class CountingPage final : public PageConnection {
public:
    void send(std::string message) override
    {
        bytes = message.size();
        benchmark::DoNotOptimize(message.data());
    }
    std::size_t bytes = 0;
};

std::vector<RowData> initial_rows(int count)
{
    std::vector<RowData> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back({ i, "row " + std::to_string(i) });
    return rows;
}

std::size_t edited_row(int count)
{
    return static_cast<std::size_t>(std::min(250, count - 1));
}

struct Fixture {
    explicit Fixture(int count)
        : rows(initial_rows(count))
        , runtime(loop, page, component(Table, TableProps { .rows = rows }))
    {
        runtime.receive(R"({"type":"ready","path":"/"})");
    }

    ManualLoop loop;
    CountingPage page;
    Signal<std::vector<RowData>> rows;
    Runtime runtime;
};

struct OwnFixture {
    explicit OwnFixture(int count)
        : rows(std::vector<Signal<RowData>> {})
        , runtime(loop, page, component(OwnTable, OwnTableProps { .rows = rows }))
    {
        rows.update([&](auto& list) {
            for (auto& row : initial_rows(count))
                list.emplace_back(std::move(row));
        });
        runtime.receive(R"({"type":"ready","path":"/"})");
    }

    ManualLoop loop;
    CountingPage page;
    Signal<std::vector<Signal<RowData>>> rows;
    Runtime runtime;
};

std::vector<Signal<int>> one_cell_each(int count)
{
    std::vector<Signal<int>> rows;
    for (int i = 0; i < count; ++i)
        rows.emplace_back(1);
    return rows;
}

struct CellsFixture {
    explicit CellsFixture(int count)
        : props { one_cell_each(count) }
        , runtime(loop, page, component(CellsTable, props))
    {
        runtime.receive(R"({"type":"ready","path":"/"})");
    }

    ManualLoop loop;
    CountingPage page;
    CellsTableProps props;
    Runtime runtime;
};

// Mean CPU time per iteration of each case at each size, printed with the growth between sizes at exit. Run with
// `--benchmark_repetitions=N`, it gives the least of the repetitions' means (on a shared machine, other programs only
// ever add to a figure: their turns, the caches they take) and, on a line of its own, their median.
class GrowthReport {
public:
    void print()
    {
        if (m_times.empty())
            return;
        std::printf("\nGrowth with the table's size (mean CPU time per iteration, the least of the repetitions, then "
                    "their median):\n");
        for (auto const& [name, by_size] : m_times) {
            print_line(
                name, by_size, [](std::vector<double> means) { return *std::min_element(means.begin(), means.end()); });
            print_line(name + " (median)", by_size, [](std::vector<double> means) {
                std::sort(means.begin(), means.end());
                auto const middle = means.size() / 2;
                return means.size() % 2 == 1 ? means[middle] : (means[middle - 1] + means[middle]) / 2;
            });
        }
    }

    void record(std::string const& name, int size, double microseconds) { m_times[name][size].push_back(microseconds); }

private:
    template<typename Figure>
    static void print_line(std::string const& name, std::map<int, std::vector<double>> const& by_size, Figure figure)
    {
        std::printf("  %-28s", name.c_str());
        for (auto const& [size, means] : by_size)
            std::printf("  %6d rows: %9.2f us", size, figure(means));
        if (by_size.size() > 1) {
            auto smallest = by_size.begin();
            auto largest = std::prev(by_size.end());
            auto const growth = figure(largest->second) / figure(smallest->second);
            auto const rows = static_cast<double>(largest->first) / static_cast<double>(smallest->first);
            std::printf(
                "  growth %d/%d rows: %.2fx, per row %.2fx", largest->first, smallest->first, growth, growth / rows);
            // Between them, each size's time per row beside the smallest size's as well.
            for (auto size = std::next(smallest); size != largest; ++size) {
                auto const per_row = figure(size->second) / figure(smallest->second)
                    / (static_cast<double>(size->first) / static_cast<double>(smallest->first));
                std::printf(", per row %d/%d rows %.2fx", size->first, smallest->first, per_row);
            }
        }
        std::printf("\n");
    }

    std::map<std::string, std::map<int, std::vector<double>>> m_times;
};

GrowthReport report;

// Page faults of the thread so far (pages the system gave it on first touch).
double thread_page_faults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// The thread's CPU time in microseconds: on a shared machine, wall time also counts other programs' turns.
double thread_cpu_microseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

template<typename Body> void timed(benchmark::State& state, char const* name, Body&& body)
{
    auto started = thread_cpu_microseconds();
    for (auto _ : state)
        body();
    auto elapsed = thread_cpu_microseconds() - started;
    if (state.iterations() > 0)
        report.record(name, static_cast<int>(state.range(0)), elapsed / static_cast<double>(state.iterations()));
}

void counters(benchmark::State& state, Runtime const& runtime)
{
    state.counters["batch_bytes"] = static_cast<double>(runtime.statistics().last_batch_bytes);
    state.counters["batch_operations"] = static_cast<double>(runtime.statistics().last_batch_operations);
}

void one_row_changes_through_the_table(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    auto row = edited_row(static_cast<int>(state.range(0)));
    int round = 0;
    timed(state, "one row, table's signal", [&] {
        ++round;
        fixture.rows.update([&](auto& rows) { rows[row].label = "changed " + std::to_string(round); });
        fixture.runtime.flush();
    });
    counters(state, fixture.runtime);
}

void one_row_changes_through_its_own_signal(benchmark::State& state)
{
    OwnFixture fixture(static_cast<int>(state.range(0)));
    auto row = fixture.rows.peek()[edited_row(static_cast<int>(state.range(0)))];
    int round = 0;
    timed(state, "one row, row's signal", [&] {
        ++round;
        row.update([&](RowData& data) { data.label = "changed " + std::to_string(round); });
        fixture.runtime.flush();
    });
    counters(state, fixture.runtime);
}

void every_row_changes(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    int round = 0;
    timed(state, "every row", [&] {
        ++round;
        fixture.rows.update([&](auto& rows) {
            for (auto& row : rows)
                row.label = "row " + std::to_string(row.id) + " round " + std::to_string(round);
        });
        fixture.runtime.flush();
    });
    counters(state, fixture.runtime);
}

// A row of fragments gains a cell and loses it again, by turns: the cell goes before the next row's first node,
// which the row finds through its place among the table's rows, so the time should not grow with the table.
void a_fragment_row_grows(benchmark::State& state)
{
    CellsFixture fixture(static_cast<int>(state.range(0)));
    auto cells = fixture.props.rows[edited_row(static_cast<int>(state.range(0)))];
    timed(state, "a fragment row grows", [&] {
        cells.set(cells.peek() == 1 ? 2 : 1);
        fixture.runtime.flush();
    });
    counters(state, fixture.runtime);
}

// The smallest size the benchmark runs at: the anchor of the paired first build.
int smallest_size = 0;

// The first build of a table of `rows` rows alone (the runtime made and its first batch sent), in the thread's CPU
// time; the teardown that follows is not timed.
double time_first_build(int rows)
{
    auto const start = thread_cpu_microseconds();
    auto fixture = std::make_unique<Fixture>(rows);
    auto const built = thread_cpu_microseconds() - start;
    benchmark::DoNotOptimize(fixture->page.bytes);
    fixture.reset();
    return built;
}

// The first build at this size and, just before it, at the smallest size, again and again: the growth report's
// figures come from runs seconds apart, between which the load of a shared machine changes, while the two builds of
// a pair share their moment. Each pair gives the time of a row at this size beside a row at the smallest size, and at
// exit the median of these ratios is printed (`--benchmark_min_time` sets how many pairs). The smallest table is
// built twice, the first time untimed, so that it is timed in memory its own build left, as in a run of its size
// alone.
struct PairedRatios {
    std::map<int, std::vector<double>> by_size;

    void print() const
    {
        if (by_size.empty())
            return;
        std::printf(
            "\nFirst build, each one beside a build of %d rows just before it (the time of a row, the median of "
            "the pairs' ratios, then the least and the most of them):\n",
            smallest_size);
        for (auto const& [size, ratios] : by_size) {
            auto sorted = ratios;
            std::sort(sorted.begin(), sorted.end());
            auto const middle = sorted.size() / 2;
            auto const median = sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
            std::printf("  %6d rows beside %d rows: per row %.2fx  (%zu pairs, %.2fx to %.2fx)\n", size, smallest_size,
                median, sorted.size(), sorted.front(), sorted.back());
        }
    }
};

PairedRatios paired;

void paired_first_build(benchmark::State& state)
{
    auto const rows = static_cast<int>(state.range(0));
    auto& ratios = paired.by_size[rows];
    for (auto _ : state) {
        time_first_build(smallest_size);
        auto const small = time_first_build(smallest_size) / static_cast<double>(smallest_size);
        auto const large = time_first_build(rows) / static_cast<double>(rows);
        ratios.push_back(large / small);
    }
}

// The first build alone (the runtime made and its first batch sent), and apart from it the teardown of the
// mounted table, each in its own thread CPU time.
void initial_build(benchmark::State& state)
{
    std::size_t bytes = 0;
    double built = 0;
    double closed = 0;
    std::uint64_t allocated = 0;
    std::int64_t kept = 0;
    double faults = 0;
    for (auto _ : state) {
        auto const faults_before = thread_page_faults();
        auto const start = thread_cpu_microseconds();
        auto const allocated_before = allocations.load(std::memory_order_relaxed);
        auto const held_before = held_bytes.load(std::memory_order_relaxed);
        auto fixture = std::make_unique<Fixture>(static_cast<int>(state.range(0)));
        allocated += allocations.load(std::memory_order_relaxed) - allocated_before;
        kept += held_bytes.load(std::memory_order_relaxed) - held_before;
        auto const mounted = thread_cpu_microseconds();
        faults += thread_page_faults() - faults_before;
        bytes = fixture->page.bytes;
        fixture.reset();
        built += mounted - start;
        closed += thread_cpu_microseconds() - mounted;
    }
    if (state.iterations() > 0) {
        auto const iterations = static_cast<double>(state.iterations());
        report.record("first build", static_cast<int>(state.range(0)), built / iterations);
        report.record("teardown", static_cast<int>(state.range(0)), closed / iterations);
    }
    state.counters["batch_bytes"] = static_cast<double>(bytes);
    if (state.iterations() > 0) {
        auto const per_row = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
        state.counters["allocations_per_row"] = static_cast<double>(allocated) / per_row;
        // The table's rows and the mounted tree the runtime keeps for them (the sent batch is gone by then).
        state.counters["bytes_kept_per_row"] = static_cast<double>(kept) / per_row;
        state.counters["page_faults_per_row"] = faults / per_row;
    }
}

} // namespace

int main(int argc, char** argv)
{
    auto [sizes, rest] = bench::split_sizes(argc, argv, { 500, 10000 });
    auto const fresh_heap
        = std::erase_if(rest, [](char* argument) { return std::string_view(argument) == "--fresh-heap"; });
    if (fresh_heap == 0) {
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
        mallopt(M_MMAP_THRESHOLD, std::numeric_limits<int>::max());
    }
    struct Case {
        char const* name;
        void (*run)(benchmark::State&);
    };
    Case const cases[] = {
        { "one_row_changes_through_the_table", one_row_changes_through_the_table },
        { "one_row_changes_through_its_own_signal", one_row_changes_through_its_own_signal },
        { "every_row_changes", every_row_changes },
        { "a_fragment_row_grows", a_fragment_row_grows },
        { "initial_build", initial_build },
    };
    for (auto const& each : cases) {
        auto* registered = benchmark::RegisterBenchmark(each.name, each.run)->Unit(benchmark::kMicrosecond);
        for (auto const size : sizes)
            registered->Arg(size);
    }
    smallest_size = static_cast<int>(*std::min_element(sizes.begin(), sizes.end()));
    if (sizes.size() > 1) {
        auto* registered
            = benchmark::RegisterBenchmark("paired_first_build", paired_first_build)->Unit(benchmark::kMicrosecond);
        for (auto const size : sizes) {
            if (size != smallest_size)
                registered->Arg(size);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report.print();
    paired.print();
    return 0;
}
