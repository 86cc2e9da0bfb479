// JSON reader and writer: any input parses or fails cleanly; whatever parses is written, and the written text parses
// to an equal value and writes to the same text again.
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
