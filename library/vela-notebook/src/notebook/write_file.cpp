#include "notebook/write_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vela_notebook::notebook {

namespace {

error::Error system_error(int number)
{
    return error::notebook_error(error::io_error_to_string(number));
}

// Writes all of `content`, retrying short writes and interrupted calls.
bool write_all(int descriptor, std::string_view content)
{
    while (!content.empty()) {
        auto const written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

Result<void> write_file_atomically(std::filesystem::path const& path, std::string_view content)
{
    auto const folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The temporary file lies in the target's folder: a rename within one file system replaces the target at once.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int const descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        return system_error(errno);
    bool const written = write_all(descriptor, content) && ::fsync(descriptor) == 0;
    int const write_error = errno;
    // mkstemp creates the file readable by its owner only; a saved document gets the usual permissions.
    (void)::fchmod(descriptor, 0644);
    bool const closed = ::close(descriptor) == 0;
    if (!written || !closed) {
        int const failure = written ? errno : write_error;
        ::unlink(temporary.c_str());
        return system_error(failure);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int const failure = errno;
        ::unlink(temporary.c_str());
        return system_error(failure);
    }
    return {};
}

} // namespace vela_notebook::notebook
