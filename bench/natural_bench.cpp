#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>
#include <vela_core/number/natural.hpp>

namespace {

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

} // namespace
