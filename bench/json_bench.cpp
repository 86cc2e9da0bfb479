// Parsing and writing a JSON document with tarn_core's JSON value, beside nlohmann-json on the same text in the same
// iteration, the two in turns (ours first in one iteration, nlohmann-json first in the next). The benchmarks' argument
// is the document's size in megabytes (10 as registered). The counters give both times in milliseconds and
// `vs_nlohmann`, our time divided by nlohmann-json's; the summary prints them by size.
#include "side_by_side.hpp"

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Records of the shapes the application stores: identifiers, names, decimal numbers, tags, flags, nested maps and
// text with escapes and non-ASCII characters, about `megabytes` MB. Deterministic, so every run parses the same bytes.
std::string const& document(std::int64_t megabytes)
{
    static std::map<std::int64_t, std::string> documents;
    auto& text = documents[megabytes];
    if (text.empty()) {
        auto const size = static_cast<std::size_t>(megabytes) << 20;
        std::string json;
        json.reserve(size + (1 << 20));
        json.append("{\"version\":3,\"records\":[");
        std::uint64_t state = 88172645463325252ULL;
        auto next = [&] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (int index = 0; json.size() < size; ++index) {
            if (index > 0)
                json.push_back(',');
            auto const random = next();
            json.append("{\"id\":").append(std::to_string(index));
            json.append(",\"uuid\":\"0190f5a2-").append(std::to_string(random % 9000 + 1000)).append("-7abc-9def-");
            json.append(std::to_string(random % 900000000000ULL + 100000000000ULL)).append("\"");
            json.append(",\"name\":\"cell number ").append(std::to_string(index)).append("\"");
            json.append(",\"score\":")
                .append(std::to_string(random % 100000))
                .append(".")
                .append(std::to_string(random % 90 + 10));
            json.append(",\"ratio\":-").append(std::to_string(random % 9 + 1)).append(".25e-3");
            json.append(",\"tags\":[\"alpha\",\"beta\",\"gamma ").append(std::to_string(random % 7)).append("\"]");
            json.append(",\"active\":").append(random % 2 ? "true" : "false");
            json.append(",\"note\":null");
            json.append(",\"text\":\"line with \\\"quotes\\\", a tab\\t and caf\xC3\xA9 \\u00e9 "
                        "\xE6\xBC\xA2\xE5\xAD\x97 text of some length to look like a cell's source\\n\"");
            json.append(",\"nested\":{\"z\":[1,2,3],\"y\":")
                .append(std::to_string(random % 1000))
                .append(",\"x\":{\"deep\":[{\"k\":\"v\"},{}]}}");
            json.append("}");
        }
        json.append("]}");
        text = std::move(json);
    }
    return text;
}

bench::SideBySide& figures()
{
    static bench::SideBySide figures("nlohmann", "nlohmann", "MB");
    return figures;
}

// Each side's time ends once what it made is freed, as a caller's value is.
void json_parse(benchmark::State& state)
{
    auto const& text = document(state.range(0));
    figures().in_turns(
        state, "parse",
        [&] {
            auto const start = std::chrono::steady_clock::now();
            {
                auto parsed = tarn_core::json::parse(text);
                if (parsed.is_error())
                    std::abort();
                benchmark::DoNotOptimize(parsed);
            }
            return bench::seconds_since(start);
        },
        [&] {
            auto const start = std::chrono::steady_clock::now();
            {
                auto parsed = nlohmann::json::parse(text);
                benchmark::DoNotOptimize(parsed);
            }
            return bench::seconds_since(start);
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(json_parse)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void json_write(benchmark::State& state)
{
    auto const& text = document(state.range(0));
    auto const ours_value = tarn_core::json::parse(text).release_value();
    auto const their_value = nlohmann::json::parse(text);
    figures().in_turns(
        state, "write",
        [&] {
            auto const start = std::chrono::steady_clock::now();
            {
                auto written = tarn_core::json::write(ours_value);
                if (written.empty())
                    std::abort();
                benchmark::DoNotOptimize(written);
            }
            return bench::seconds_since(start);
        },
        [&] {
            auto const start = std::chrono::steady_clock::now();
            {
                auto written = their_value.dump();
                benchmark::DoNotOptimize(written);
            }
            return bench::seconds_since(start);
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(json_write)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void summary(benchmark::State& state)
{
    for (auto _ : state) { }
    figures().print();
}
BENCHMARK(summary)->Iterations(1);

} // namespace
