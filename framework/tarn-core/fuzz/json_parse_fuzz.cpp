// libFuzzer target over the JSON parser and writer; built by hand, never by CMake or ctest.
//
// Build and run from the repository root (clang with libFuzzer):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined \
//       -Iframework/tarn-core/include -Iframework/tarn-core/src \
//       framework/tarn-core/fuzz/json_parse_fuzz.cpp framework/tarn-core/src/json/*.cpp \
//       framework/tarn-core/src/error/error.cpp framework/tarn-core/src/trace/tracing.cpp \
//       -o build/json_parse_fuzz
//   mkdir -p build/json-fuzz-corpus && build/json_parse_fuzz -max_total_time=60 -max_len=4096 build/json-fuzz-corpus
//
// Besides crashes and sanitizer reports it checks the round trip: whatever parses is written, and the written text
// parses to an equal value and writes to the same text again.
#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto parsed = tarn_core::json::parse(text);
    if (parsed.is_error())
        return 0;
    auto const written = tarn_core::json::write(parsed.value());
    auto again = tarn_core::json::parse(written);
    if (again.is_error() || !(again.value() == parsed.value()) || tarn_core::json::write(again.value()) != written)
        std::abort();
    return 0;
}
