/*
 * Maps a whole regular file, closes the descriptor at once since the mapping outlives it, and
 * leaves unmapping to the last owner of the returned pointer.
 */
#include "mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::highlight::detail {

std::optional<std::pair<std::shared_ptr<void const>, std::string_view>> map_file(std::filesystem::path const& path)
{
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status { };
    void* mapped = MAP_FAILED;
    std::size_t size = 0;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        size = static_cast<std::size_t>(status.st_size);
        // mmap refuses a length of zero, so an empty file takes null, which differs from
        // MAP_FAILED and yields an empty view.
        mapped = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    }
    ::close(descriptor);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    // The deleter runs for a null pointer too, hence its check.
    std::shared_ptr<void const> held(mapped, [size](void const* address) {
        if (address != nullptr)
            ::munmap(const_cast<void*>(address), size);
    });
    return std::pair { std::move(held), std::string_view(static_cast<char const*>(mapped), size) };
}

} // namespace platform::highlight::detail
