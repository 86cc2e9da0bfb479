/*
 * Draws 32 lowercase hexadecimal digits from std::random_device, one device call per digit,
 * reduced modulo 16.
 */
#include "platform/reactive/host_text.hpp"

#include <random>

namespace platform::reactive {

std::string random_token()
{
    std::random_device device;
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i)
        token.push_back(hex[device() % 16]);
    return token;
}

} // namespace platform::reactive
