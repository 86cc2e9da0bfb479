// The reactive runtime on a 500-row keyed table: the time from a signal write to the finished batch (render, diff
// and the batch's JSON) when one row changes and when every row does, with the batch's size as counters.
#include "platform/reactive/manual_loop.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/reactive/scope.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace platform::reactive;

constexpr int row_count = 500;

struct RowData {
    int id = 0;
    std::string label;
    bool operator==(RowData const&) const = default;
};

struct RowProps {
    RowData row;
    bool operator==(RowProps const&) const = default;
};

Node Row(Scope&, RowProps const& props)
{
    return Element("tr")
        .attribute("class", std::string("row"))
        .child(Element("td")
                .attribute("class", std::string("id"))
                .child(Node::text(std::to_string(props.row.id)))
                .build())
        .child(Element("td").attribute("class", std::string("label")).child(Node::text(props.row.label)).build())
        .build();
}

struct TableProps {
    Signal<std::vector<RowData>> rows;
    bool operator==(TableProps const&) const = default;
};

Node Table(Scope&, TableProps const& props)
{
    Element body("tbody");
    for (auto const& row : props.rows.read())
        body.child(component(Row, RowProps { row }, std::to_string(row.id)));
    return Element("table").child(body.build()).build();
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

struct Fixture {
    Fixture()
        : rows(initial_rows())
        , runtime(loop, page, component(Table, TableProps { rows }))
    {
        runtime.receive(R"({"type":"ready","path":"/"})");
    }

    static std::vector<RowData> initial_rows()
    {
        std::vector<RowData> initial;
        for (int i = 0; i < row_count; ++i)
            initial.push_back({ i, "row " + std::to_string(i) });
        return initial;
    }

    ManualLoop loop;
    CountingPage page;
    Signal<std::vector<RowData>> rows;
    Runtime runtime;
};

void one_row_changes(benchmark::State& state)
{
    Fixture fixture;
    int round = 0;
    for (auto _ : state) {
        ++round;
        fixture.rows.update([&](auto& rows) { rows[250].label = "changed " + std::to_string(round); });
        fixture.runtime.flush();
    }
    state.counters["batch_bytes"] = static_cast<double>(fixture.runtime.statistics().last_batch_bytes);
    state.counters["batch_operations"] = static_cast<double>(fixture.runtime.statistics().last_batch_operations);
}
BENCHMARK(one_row_changes)->Unit(benchmark::kMicrosecond);

void every_row_changes(benchmark::State& state)
{
    Fixture fixture;
    int round = 0;
    for (auto _ : state) {
        ++round;
        fixture.rows.update([&](auto& rows) {
            for (auto& row : rows)
                row.label = "row " + std::to_string(row.id) + " round " + std::to_string(round);
        });
        fixture.runtime.flush();
    }
    state.counters["batch_bytes"] = static_cast<double>(fixture.runtime.statistics().last_batch_bytes);
    state.counters["batch_operations"] = static_cast<double>(fixture.runtime.statistics().last_batch_operations);
}
BENCHMARK(every_row_changes)->Unit(benchmark::kMicrosecond);

void initial_build(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        Fixture fixture;
        bytes = fixture.page.bytes;
    }
    state.counters["batch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(initial_build)->Unit(benchmark::kMicrosecond);

} // namespace
