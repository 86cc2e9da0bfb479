/*
 * Reads whole files into memory and replaces files so that readers see the old content or the new,
 * not a half-written mix. A replacement clears leftovers, writes a randomly named temporary in the
 * target's own folder, sets its permissions, flushes it, renames it over the target and then
 * flushes the folder; that order is what makes the result survive a crash. Both read functions
 * share one template and differ in the container they fill. System call failures travel as errno
 * numbers until they are paired with a message naming the path.
 */
#include "platform/base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace platform::base {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view temporary_infix = ".tmp-";
    // Creation and recognition of temporaries both use this length, so changing it leaves files
    // with the old length unrecognised by the cleanup.
    constexpr std::size_t temporary_suffix_length = 6;
    constexpr std::string_view suffix_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

    FileError file_error(fs::path const& path, int number, std::string_view action = "write")
    {
        return FileError { number,
            "fail to " + std::string(action) + " `" + path.string()
                + "`: " + std::error_code(number, std::generic_category()).message() };
    }

    // Reads the whole file into `content` (a `std::string` or a byte vector). Files of the kernel's own folders report
    // no size, so the size only reserves room and the loop reads to the end.
    template<typename Content>
    Result<Content, FileError> read_whole(fs::path const& path, std::optional<std::uint64_t> size_limit)
    {
        int const descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return file_error(path, errno, "read");
        // The number arrives by value, so errno is read before `close` can overwrite it.
        auto const fail = [&](int number) -> Result<Content, FileError> {
            ::close(descriptor);
            return file_error(path, number, "read");
        };
        struct stat status { };
        if (::fstat(descriptor, &status) != 0)
            return fail(errno);
        // Opening a folder read-only succeeds, so it is turned away here before the first read.
        if (S_ISDIR(status.st_mode))
            return fail(EISDIR);
        auto const size = static_cast<std::uint64_t>(status.st_size);
        // Dereferences `size_limit`, so it may be called only after a check that a limit is set.
        auto const too_large = [&] {
            ::close(descriptor);
            return FileError { EFBIG,
                "fail to read `" + path.string() + "`: it holds more than " + std::to_string(*size_limit) + " bytes" };
        };
        if (size_limit && size > *size_limit)
            return too_large();
        Content content;
        content.reserve(static_cast<std::size_t>(size));
        std::array<char, 65536> buffer {};
        while (true) {
            auto const got = ::read(descriptor, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            if (got == 0)
                break;
            content.insert(content.end(), buffer.data(), buffer.data() + got);
            // Checked again because the reported size may be zero or the file may grow: with a
            // limit of 100, a file reporting 0 passes the first check and is stopped here. At most
            // one buffer is held beyond the limit.
            if (size_limit && content.size() > *size_limit)
                return too_large();
        }
        ::close(descriptor);
        return content;
    }

    std::string temporary_prefix(fs::path const& path)
    {
        return "." + path.filename().string() + std::string(temporary_infix);
    }

    // For a target `a.json` the prefix is `.a.json.tmp-`, 12 bytes, so only names of exactly 18
    // bytes whose last six are letters or digits match, such as `.a.json.tmp-x7Kq2Z`.
    bool is_temporary_of(std::string_view name, std::string_view prefix)
    {
        if (!name.starts_with(prefix) || name.size() != prefix.size() + temporary_suffix_length)
            return false;
        return name.substr(prefix.size()).find_first_not_of(suffix_characters) == std::string_view::npos;
    }

    // Writes all of `content`, retrying short writes and interrupted calls; false with errno set on failure.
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

    // A new, empty temporary beside `path`, created with `mode` less the umask and never through a link; -1 with errno
    // set on failure.
    int create_temporary(fs::path const& path, std::string& temporary, mode_t mode)
    {
        // A bare file name has an empty parent path, which cannot be opened, so the current folder
        // stands in. Staying in the target's folder also keeps the later rename within one file
        // system.
        auto const folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        auto const prefix = temporary_prefix(path);
        std::random_device device;
        std::uniform_int_distribution<std::size_t> pick(0, suffix_characters.size() - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix;
            for (std::size_t i = 0; i < temporary_suffix_length; ++i)
                name.push_back(suffix_characters[pick(device)]);
            temporary = (folder / name).string();
            int const descriptor
                = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            // Only a name already taken is worth another try; other errors would come back with
            // any name.
            if (descriptor >= 0 || errno != EEXIST)
                return descriptor;
        }
        errno = EEXIST;
        return -1;
    }

    // Flushes the folder's entry list, so the rename itself survives a crash. File systems that cannot flush a
    // folder say so with EINVAL; that is no failure of the write.
    int sync_folder(fs::path const& path)
    {
        auto const folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        int const descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return errno;
        int result = 0;
        if (::fsync(descriptor) != 0 && errno != EINVAL)
            result = errno;
        ::close(descriptor);
        return result;
    }

    // The permission bits the new file takes: 0600 for a private file, else those of the file it replaces; none when
    // a new file keeps what it was created with.
    std::optional<mode_t> target_mode(fs::path const& path, FileAccess access)
    {
        // `stat` follows a symbolic link, so the mode comes from the file it points to, although
        // the rename replaces the link itself.
        if (access == FileAccess::Private)
            return S_IRUSR | S_IWUSR;
        struct stat replaced { };
        if (::stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
            return replaced.st_mode & 07777;
        return std::nullopt;
    }

} // namespace

Result<void, FileError> replace_file(fs::path const& path, std::string_view content, FileAccess access)
{
    remove_stale_temporaries(path);
    std::string temporary;
    int const descriptor = create_temporary(path, temporary, access == FileAccess::Private ? 0600 : 0666);
    // Returns without unlinking: after a failed creation, `temporary` may name a file that belongs
    // to someone else.
    if (descriptor < 0)
        return file_error(path, errno);
    auto const fail = [&](int number) -> Result<void, FileError> {
        ::unlink(temporary.c_str());
        return file_error(path, number);
    };

    // Creation was subject to the umask, so the exact mode is set here: with umask 022 a new file
    // gets 0644, and a replaced file's 0664 would be lost. Doing it before writing means the
    // content is never stored under the wrong mode.
    if (auto const mode = target_mode(path, access); mode && ::fchmod(descriptor, *mode) != 0) {
        // Saved first, as `close` may change errno.
        int const number = errno;
        ::close(descriptor);
        return fail(number);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (!write_all(descriptor, content) || ::fsync(descriptor) != 0) {
        int const number = errno;
        ::close(descriptor);
        return fail(number);
    }
    if (::close(descriptor) != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    // The temporary's name is gone by now, so there is nothing to unlink. An error here means the
    // new content is in place but may not outlast a crash.
    if (int const number = sync_folder(path); number != 0)
        return file_error(path, number);
    return {};
}

Result<std::string, FileError> read_file(fs::path const& path, std::optional<std::uint64_t> size_limit)
{
    return read_whole<std::string>(path, size_limit);
}

Result<std::vector<std::uint8_t>, FileError> read_file_bytes(
    fs::path const& path, std::optional<std::uint64_t> size_limit)
{
    return read_whole<std::vector<std::uint8_t>>(path, size_limit);
}

// Works as best effort: a folder that cannot be listed ends the loop at once, and failed removals
// are ignored.
void remove_stale_temporaries(fs::path const& path)
{
    auto const folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    auto const prefix = temporary_prefix(path);
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        auto const name = entries->path().filename().string();
        std::error_code kind_error;
        // `is_regular_file` looks through links, so links need their own test to be left alone.
        if (!is_temporary_of(name, prefix) || !entries->is_regular_file(kind_error) || entries->is_symlink(kind_error))
            continue;
        std::error_code removal;
        fs::remove(entries->path(), removal);
    }
}

} // namespace platform::base
