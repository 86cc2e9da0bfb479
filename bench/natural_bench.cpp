#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gmp.h>
#include <random>
#include <string>
#include <vector>
#include <vela_core/number/natural.hpp>

namespace {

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

void factorial_exact(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(factorial(n));
}
BENCHMARK(factorial_exact)->Arg(10'000)->Arg(87'381)->Unit(benchmark::kMillisecond);

void factorial_of_product_tree(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(factorial_by_product(n));
}
BENCHMARK(factorial_of_product_tree)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void factorial_to_text(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    Natural const value = factorial_by_product(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(value.fmt());
}
BENCHMARK(factorial_to_text)->Arg(10'000)->Arg(87'381)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Square operands around the Karatsuba threshold; the crossing of the two methods sets the threshold.
void multiply_square(benchmark::State& state)
{
    auto const limb_count = static_cast<std::size_t>(state.range(0));
    Natural const left = random_natural(limb_count, 1);
    Natural const right = random_natural(limb_count, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(Natural::mul(left, right));
}
BENCHMARK(multiply_square)->DenseRange(16, 64, 8)->Arg(128)->Arg(1024)->Arg(8192);

// The largest values the cell computes, from argument to decimal text, next to GMP and to a Python process doing the
// same: 87381! and 174762!!. Each iteration yields the whole text; its length is reported as a check.

void factorial_text(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    std::size_t digits = 0;
    for (auto _ : state) {
        auto const text = factorial(n).value().fmt();
        digits = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["digits"] = static_cast<double>(digits);
}
BENCHMARK(factorial_text)->Arg(87'381)->Unit(benchmark::kMillisecond);

void double_factorial_text(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    std::size_t digits = 0;
    for (auto _ : state) {
        auto const text = double_factorial(n).value().fmt();
        digits = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["digits"] = static_cast<double>(digits);
}
BENCHMARK(double_factorial_text)->Arg(174'762)->Unit(benchmark::kMillisecond);

template<void (*Compute)(mpz_ptr, unsigned long)> void gmp_text(benchmark::State& state)
{
    auto const n = static_cast<unsigned long>(state.range(0));
    std::size_t digits = 0;
    mpz_t value;
    mpz_init(value);
    std::string text;
    for (auto _ : state) {
        Compute(value, n);
        text.assign(mpz_sizeinbase(value, 10) + 2, '\0');
        mpz_get_str(text.data(), 10, value);
        digits = text.find('\0');
        benchmark::DoNotOptimize(text.data());
    }
    mpz_clear(value);
    state.counters["digits"] = static_cast<double>(digits);
}

void gmp_fac(mpz_ptr value, unsigned long n)
{
    mpz_fac_ui(value, n);
}
void gmp_2fac(mpz_ptr value, unsigned long n)
{
    mpz_2fac_ui(value, n);
}

BENCHMARK(gmp_text<gmp_fac>)->Name("gmp_factorial_text")->Arg(87'381)->Unit(benchmark::kMillisecond);
BENCHMARK(gmp_text<gmp_2fac>)->Name("gmp_double_factorial_text")->Arg(174'762)->Unit(benchmark::kMillisecond);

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

} // namespace
