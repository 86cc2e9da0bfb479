// Localisation resources: any text parses into messages, terms and errors.
#include <platform/fluent/resource.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    (void)platform::fluent::parse_resource(std::string_view(reinterpret_cast<char const*>(data), size));
    return 0;
}
