// Parsing and writing a JSON document of about 10 MB with tarn_core's JSON value, beside nlohmann-json on the same
// text in the same run.
#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Records of the shapes the application stores: identifiers, names, decimal numbers, tags, flags, nested maps and
// text with escapes and non-ASCII characters. Deterministic, so every run parses the same bytes.
std::string const& document()
{
    static std::string const text = [] {
        std::string json;
        json.reserve(11 << 20);
        json.append("{\"version\":3,\"records\":[");
        std::uint64_t state = 88172645463325252ULL;
        auto next = [&] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (int index = 0; json.size() < (10u << 20); ++index) {
            if (index > 0)
                json.push_back(',');
            auto const random = next();
            json.append("{\"id\":").append(std::to_string(index));
            json.append(",\"uuid\":\"0190f5a2-").append(std::to_string(random % 9000 + 1000)).append("-7abc-9def-");
            json.append(std::to_string(random % 900000000000ULL + 100000000000ULL)).append("\"");
            json.append(",\"name\":\"cell number ").append(std::to_string(index)).append("\"");
            json.append(",\"score\":").append(std::to_string(random % 100000)).append(".").append(
                std::to_string(random % 90 + 10));
            json.append(",\"ratio\":-").append(std::to_string(random % 9 + 1)).append(".25e-3");
            json.append(",\"tags\":[\"alpha\",\"beta\",\"gamma ").append(std::to_string(random % 7)).append("\"]");
            json.append(",\"active\":").append(random % 2 ? "true" : "false");
            json.append(",\"note\":null");
            json.append(",\"text\":\"line with \\\"quotes\\\", a tab\\t and caf\xC3\xA9 \\u00e9 "
                        "\xE6\xBC\xA2\xE5\xAD\x97 text of some length to look like a cell's source\\n\"");
            json.append(",\"nested\":{\"z\":[1,2,3],\"y\":").append(std::to_string(random % 1000)).append(
                ",\"x\":{\"deep\":[{\"k\":\"v\"},{}]}}");
            json.append("}");
        }
        json.append("]}");
        return json;
    }();
    return text;
}

void tarn_json_parse(benchmark::State& state)
{
    auto const& text = document();
    for (auto _ : state) {
        auto parsed = tarn_core::json::parse(text);
        if (parsed.is_error())
            std::abort();
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(tarn_json_parse)->Unit(benchmark::kMillisecond);

void nlohmann_json_parse(benchmark::State& state)
{
    auto const& text = document();
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(nlohmann_json_parse)->Unit(benchmark::kMillisecond);

void tarn_json_write(benchmark::State& state)
{
    auto const value = tarn_core::json::parse(document()).release_value();
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = tarn_core::json::write(value);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(tarn_json_write)->Unit(benchmark::kMillisecond);

void nlohmann_json_write(benchmark::State& state)
{
    auto const value = nlohmann::json::parse(document());
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = value.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(nlohmann_json_write)->Unit(benchmark::kMillisecond);

} // namespace
