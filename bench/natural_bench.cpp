#include <vela_core/number/natural.hpp>

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vela_core::number::Outcome;
using vela_core::number::natural::double_factorial;
using vela_core::number::natural::factorial;
using vela_core::number::natural::Limb;
using vela_core::number::natural::Natural;
using vela_core::number::natural::Wide;

Natural random_natural(std::size_t limb_count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<Limb> limbs(limb_count);
    for (auto& limb : limbs)
        limb = random() | 1;
    return Natural::from_limbs(std::move(limbs));
}

// 100000! lies past the range of `factorial` (its 32-bit pairing ends at 87381), so it is formed as the balanced
// product of 1 to n.
Natural factorial_by_product(std::uint32_t n)
{
    std::vector<Natural> factors;
    factors.reserve(n);
    for (std::uint32_t i = 1; i <= n; ++i)
        factors.emplace_back(Wide { i });
    return vela_core::number::natural::product(std::move(factors));
}

// Side by side with GMP in the same run: each iteration computes the value (or its text) with both libraries, and the
// counters give both times in milliseconds and their ratio (ours / GMP). Each runs at the sizes the command line gives
// it (see main) or at its own defaults; the summary at the end prints both times and the ratio at each size and the
// growth exponent of each library between the smallest and the largest.

double milliseconds_since(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Milliseconds by measurement, size and library ("ours", "gmp"), for the summary.
std::map<std::string, std::map<std::uint32_t, std::pair<double, double>>>& measured()
{
    static std::map<std::string, std::map<std::uint32_t, std::pair<double, double>>> results;
    return results;
}

void report(benchmark::State& state, std::string const& name, double ours_ms, double gmp_ms)
{
    auto const iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_ms / iterations;
    state.counters["gmp_ms"] = gmp_ms / iterations;
    state.counters["ratio"] = ours_ms / gmp_ms;
    measured()[name][static_cast<std::uint32_t>(state.range(0))] = { ours_ms / iterations, gmp_ms / iterations };
}

// A GMP integer that frees itself.
struct GmpInteger {
    GmpInteger() { mpz_init(value); }
    GmpInteger(GmpInteger const&) = delete;
    GmpInteger& operator=(GmpInteger const&) = delete;
    ~GmpInteger() { mpz_clear(value); }
    mpz_t value;
};

std::string gmp_text(mpz_srcptr value)
{
    std::string text(mpz_sizeinbase(value, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, value);
    text.resize(text.find('\0'));
    return text;
}

// 1 times 2 ... times n with GMP the way a program using it would: a balanced tree of mpz_mul over leaves that gather
// factors with mpz_mul_ui, the shape of our own product.
void gmp_product(mpz_ptr result, std::uint32_t n)
{
    std::vector<GmpInteger> values((n + 15) / 16);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto& leaf = values[i / 16].value;
        if (i % 16 == 0)
            mpz_set_ui(leaf, i + 1);
        else
            mpz_mul_ui(leaf, leaf, i + 1);
    }
    std::size_t count = values.size();
    while (count > 1) {
        for (std::size_t j = 0; j < count / 2; ++j)
            mpz_mul(values[j].value, values[2 * j].value, values[2 * j + 1].value);
        if (count % 2 == 1)
            mpz_swap(values[count / 2].value, values[count - 1].value);
        count = (count + 1) / 2;
    }
    mpz_swap(result, values.front().value);
}

// Times `ours(n)` and `anchor(n)` one after the other in each iteration and reports both.
template<typename Ours, typename Anchor>
void side_by_side(benchmark::State& state, std::string const& name, Ours ours, Anchor anchor)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    double ours_ms = 0;
    double gmp_ms = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto value = ours(n);
        ours_ms += milliseconds_since(started);
        benchmark::DoNotOptimize(value);
        started = std::chrono::steady_clock::now();
        anchor(n);
        gmp_ms += milliseconds_since(started);
    }
    report(state, name, ours_ms, gmp_ms);
}

void factorial_compute(benchmark::State& state)
{
    GmpInteger expected;
    side_by_side(
        state, "factorial", [](std::uint32_t n) { return factorial(n); },
        [&expected](std::uint32_t n) { mpz_fac_ui(expected.value, n); });
}

void product_compute(benchmark::State& state)
{
    GmpInteger expected;
    side_by_side(
        state, "product", [](std::uint32_t n) { return factorial_by_product(n); },
        [&expected](std::uint32_t n) { gmp_product(expected.value, n); });
}

// The decimal text of n!, checked digit for digit against GMP's before timing.
void text_of_factorial(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    Natural const value = factorial_by_product(n);
    GmpInteger expected;
    mpz_fac_ui(expected.value, n);
    if (value.fmt() != gmp_text(expected.value)) {
        state.SkipWithError("the text differs from GMP's");
        return;
    }
    double ours_ms = 0;
    double gmp_ms = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto text = value.fmt();
        ours_ms += milliseconds_since(started);
        benchmark::DoNotOptimize(text.data());
        started = std::chrono::steady_clock::now();
        auto anchor = gmp_text(expected.value);
        gmp_ms += milliseconds_since(started);
        benchmark::DoNotOptimize(anchor.data());
    }
    report(state, "text", ours_ms, gmp_ms);
}

// The same text, each iteration converted on a thread of its own: what the first conversion on a thread costs, before
// the conversion has kept anything for the next one.
void text_first_on_thread(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    Natural const value = factorial_by_product(n);
    GmpInteger expected;
    mpz_fac_ui(expected.value, n);
    double ours_ms = 0;
    double gmp_ms = 0;
    for (auto _ : state) {
        std::string text;
        std::thread converter([&value, &text, &ours_ms] {
            auto const started = std::chrono::steady_clock::now();
            text = value.fmt();
            ours_ms += milliseconds_since(started);
        });
        converter.join();
        auto const started = std::chrono::steady_clock::now();
        auto anchor = gmp_text(expected.value);
        gmp_ms += milliseconds_since(started);
        if (text != anchor) {
            state.SkipWithError("the text differs from GMP's");
            return;
        }
    }
    report(state, "fresh text", ours_ms, gmp_ms);
}

// Square products of random operands of n limbs.
void multiply_limbs(benchmark::State& state)
{
    auto const limb_count = static_cast<std::size_t>(state.range(0));
    Natural const left = random_natural(limb_count, 1);
    Natural const right = random_natural(limb_count, 2);
    std::vector<mp_limb_t> product(2 * limb_count);
    double ours_ms = 0;
    double gmp_ms = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto value = Natural::mul(left, right);
        ours_ms += milliseconds_since(started);
        benchmark::DoNotOptimize(value);
        started = std::chrono::steady_clock::now();
        mpn_mul_n(product.data(), left.limbs().data(), right.limbs().data(), static_cast<mp_size_t>(limb_count));
        gmp_ms += milliseconds_since(started);
        benchmark::DoNotOptimize(product.data());
    }
    report(state, "multiply", ours_ms, gmp_ms);
}

// Squares of random operands of n limbs.
void square_limbs(benchmark::State& state)
{
    auto const limb_count = static_cast<std::size_t>(state.range(0));
    Natural const value = random_natural(limb_count, 3);
    std::vector<mp_limb_t> square(2 * limb_count);
    double ours_ms = 0;
    double gmp_ms = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto result = Natural::mul(value, value);
        ours_ms += milliseconds_since(started);
        benchmark::DoNotOptimize(result);
        started = std::chrono::steady_clock::now();
        mpn_sqr(square.data(), value.limbs().data(), static_cast<mp_size_t>(limb_count));
        gmp_ms += milliseconds_since(started);
        benchmark::DoNotOptimize(square.data());
    }
    report(state, "square", ours_ms, gmp_ms);
}

// The largest values the cell computes, from argument to decimal text, next to GMP and to a Python process doing the
// same: 87381! and 174762!!. Each iteration yields the whole text, compared with GMP's; its length is reported.

template<Outcome<Natural> (*Ours)(std::uint32_t), void (*Anchor)(mpz_ptr, unsigned long)>
void value_text(benchmark::State& state, std::string const& name)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    GmpInteger anchor;
    double ours_ms = 0;
    double gmp_ms = 0;
    std::size_t digits = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto const value = Ours(n);
        if (value.is_error()) {
            state.SkipWithError("past the range of the function");
            return;
        }
        auto const text = value.value().fmt();
        ours_ms += milliseconds_since(started);
        started = std::chrono::steady_clock::now();
        Anchor(anchor.value, n);
        auto const anchor_text = gmp_text(anchor.value);
        gmp_ms += milliseconds_since(started);
        if (text != anchor_text) {
            state.SkipWithError("the text differs from GMP's");
            return;
        }
        digits = text.size();
    }
    state.counters["digits"] = static_cast<double>(digits);
    report(state, name, ours_ms, gmp_ms);
}

void gmp_fac(mpz_ptr value, unsigned long n)
{
    mpz_fac_ui(value, n);
}
void gmp_2fac(mpz_ptr value, unsigned long n)
{
    mpz_2fac_ui(value, n);
}

void factorial_text(benchmark::State& state)
{
    value_text<factorial, gmp_fac>(state, "n! text");
}

void double_factorial_text(benchmark::State& state)
{
    value_text<double_factorial, gmp_2fac>(state, "n!! text");
}

// Runs `python3 -c` on an expression for the value and times the whole process. The script prints the length of the
// text and its own time from before the computation to after the conversion to text, which leaves out the start-up.
void python_text(benchmark::State& state, std::string const& expression)
{
    std::string const command = "python3 -c '"
                                "import math, sys, time\n"
                                "if hasattr(sys, \"set_int_max_str_digits\"): sys.set_int_max_str_digits(0)\n"
                                "start = time.perf_counter()\n"
                                "text = str("
        + expression
        + ")\n"
          "print(len(text), time.perf_counter() - start)'";
    double inner_seconds = 0;
    std::size_t digits = 0;
    for (auto _ : state) {
        auto const started = std::chrono::steady_clock::now();
        FILE* const process = popen(command.c_str(), "r");
        if (process == nullptr) {
            state.SkipWithError("python3 could not be started");
            return;
        }
        std::array<char, 256> line {};
        bool const read = std::fgets(line.data(), line.size(), process) != nullptr;
        int const status = pclose(process);
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double seconds = 0;
        unsigned long length = 0;
        if (!read || status != 0 || std::sscanf(line.data(), "%lu %lf", &length, &seconds) != 2) {
            state.SkipWithError("python3 gave no result");
            return;
        }
        state.SetIterationTime(elapsed);
        inner_seconds += seconds;
        digits = length;
    }
    state.counters["digits"] = static_cast<double>(digits);
    state.counters["python_ms"] = benchmark::Counter(inner_seconds * 1000, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(python_text, factorial_87381, std::string("math.factorial(87381)"))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(python_text, double_factorial_174762, std::string("math.prod(range(174762, 0, -2))"))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Each measurement's times at its sizes, ours and GMP's, with the growth exponent between the smallest and the
// largest size (time ~ size^exponent).
void summary(benchmark::State& state)
{
    for (auto _ : state) { }
    std::printf("\n%-10s %8s %12s %12s %8s\n", "measure", "size", "ours ms", "gmp ms", "ratio");
    for (auto const& [name, sizes] : measured()) {
        for (auto const& [size, times] : sizes)
            std::printf("%-12s %8u %12.4f %12.4f %8.2f\n", name.c_str(), size, times.first, times.second,
                times.first / times.second);
        if (sizes.size() < 2)
            continue;
        auto const& [small_size, small] = *sizes.begin();
        auto const& [large_size, large] = *sizes.rbegin();
        double const scale = std::log(static_cast<double>(large_size) / small_size);
        std::printf("%-12s growth exponent: ours %.2f, gmp %.2f\n", name.c_str(),
            std::log(large.first / small.first) / scale, std::log(large.second / small.second) / scale);
    }
    std::printf("\n");
}

// A measurement with the sizes it runs at unless the command line names others.
struct Measurement {
    char const* name;
    void (*function)(benchmark::State&);
    std::vector<std::int64_t> sizes;
};

} // namespace

// Sizes are given as name=size,size,... for the measurements factorial, product, text, fresh_text, multiply, square,
// factorial_text and double_factorial_text; the rest of the command line goes to the benchmark library.
int main(int argc, char** argv)
{
    std::vector<Measurement> measurements = {
        { "factorial", factorial_compute, { 20'000, 87'381 } },
        { "product", product_compute, { 50'000, 200'000 } },
        { "text", text_of_factorial, { 87'381, 200'000 } },
        { "fresh_text", text_first_on_thread, { 87'381, 200'000 } },
        { "multiply", multiply_limbs, { 64, 256, 1'024, 8'192, 65'536 } },
        { "square", square_limbs, { 64, 256, 1'024, 8'192 } },
        { "factorial_text", factorial_text, { 20'000, 87'381 } },
        { "double_factorial_text", double_factorial_text, { 50'000, 174'762 } },
    };
    std::vector<char*> rest { argv[0] };
    for (int index = 1; index < argc; ++index) {
        std::string const argument = argv[index];
        auto const equals = argument.find('=');
        auto const named = std::find_if(measurements.begin(), measurements.end(), [&](Measurement const& m) {
            return equals != std::string::npos && argument.compare(0, equals, m.name) == 0
                && std::string(m.name).size() == equals;
        });
        if (named == measurements.end()) {
            rest.push_back(argv[index]);
            continue;
        }
        named->sizes.clear();
        for (std::size_t start = equals + 1; start < argument.size();) {
            std::size_t const comma = std::min(argument.find(',', start), argument.size());
            named->sizes.push_back(std::strtoll(argument.substr(start, comma - start).c_str(), nullptr, 10));
            start = comma + 1;
        }
    }
    for (auto const& measurement : measurements) {
        for (auto const size : measurement.sizes)
            benchmark::RegisterBenchmark(measurement.name, measurement.function)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("summary", summary)->Iterations(1);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
