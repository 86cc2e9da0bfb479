#pragma once

// Figures of ours beside an anchor's from the same run, by measurement and size: each benchmark reports its summed
// seconds of both, and a last `summary` benchmark prints the table of milliseconds per iteration and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace bench {

inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class SideBySide {
public:
    // `anchor` names the anchor's counters (`<anchor>_ms`, `vs_<anchor>`), `heading` its column; `size_heading` the
    // size column of the table.
    SideBySide(std::string anchor, std::string heading, std::string size_heading)
        : m_anchor(std::move(anchor))
        , m_heading(std::move(heading))
        , m_size_heading(std::move(size_heading))
    {
    }

    // Seconds over all of `state`'s iterations, ours and the anchor's, for `name` at the state's size.
    void report(benchmark::State& state, std::string const& name, double ours, double theirs)
    {
        auto const iterations = static_cast<double>(state.iterations());
        state.counters["ours_ms"] = ours * 1000 / iterations;
        state.counters[m_anchor + "_ms"] = theirs * 1000 / iterations;
        state.counters["vs_" + m_anchor] = ours / theirs;
        m_measured[name][state.range(0)] = { ours * 1000 / iterations, theirs * 1000 / iterations };
    }

    // Times `ours()` and `theirs()` in turns, each once per iteration and each first every other time; each answers
    // the seconds of the part it times. Reports them for `name`; the iteration's time is ours.
    template<typename Ours, typename Theirs>
    void in_turns(benchmark::State& state, std::string const& name, Ours&& ours, Theirs&& theirs)
    {
        double ours_total = 0;
        double theirs_total = 0;
        bool ours_first = true;
        for (auto _ : state) {
            double ours_time = 0;
            if (ours_first) {
                ours_time = ours();
                theirs_total += theirs();
            } else {
                theirs_total += theirs();
                ours_time = ours();
            }
            ours_total += ours_time;
            state.SetIterationTime(ours_time);
            ours_first = !ours_first;
        }
        report(state, name, ours_total, theirs_total);
    }

    void print() const
    {
        std::printf("\n%-10s %10s %12s %12s %8s\n", "measure", m_size_heading.c_str(), "ours ms",
            (m_heading + " ms").c_str(), "ratio");
        for (auto const& [name, sizes] : m_measured) {
            for (auto const& [size, times] : sizes)
                std::printf("%-10s %10lld %12.2f %12.2f %8.2f\n", name.c_str(), static_cast<long long>(size),
                    times.first, times.second, times.first / times.second);
        }
        std::printf("\n");
    }

private:
    std::string m_anchor;
    std::string m_heading;
    std::string m_size_heading;
    std::map<std::string, std::map<std::int64_t, std::pair<double, double>>> m_measured;
};

} // namespace bench
