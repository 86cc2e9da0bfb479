// Settings-file reader: never fails, and a written document reads back as the same document.
#include <tarn_core/application/ini.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const document = tarn_core::application::parse_ini(text);
    if (!(tarn_core::application::parse_ini(tarn_core::application::write_ini(document)) == document))
        std::abort();
    return 0;
}
