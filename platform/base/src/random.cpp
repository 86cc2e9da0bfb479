#include "platform/base/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace platform::base {

// The kernel's source rather than a library's generator: it needs no seeding or state in the process, so drawing an
// identifier at start-up maps nothing of a cryptographic library.
Result<void> fill_secure_random(void* buffer, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // A request above 256 bytes may be cut short by a signal.
        auto const drawn = ::getrandom(bytes, size, 0);
        if (drawn < 0) {
            if (errno == EINTR)
                continue;
            return Error { std::system_category().message(errno) };
        }
        bytes += drawn;
        size -= static_cast<std::size_t>(drawn);
    }
    return {};
}

} // namespace platform::base
