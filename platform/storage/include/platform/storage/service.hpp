#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/storage/entry.hpp>
#include <platform/storage/result.hpp>
#include <string>
#include <string_view>

namespace platform::storage {

/// How an object is written; a header that is none is not sent.
struct WriteOptions {
    bool append = false;
    /// The size of the pieces a service that uploads in parts cuts the content into.
    std::optional<std::uint64_t> chunk;
    std::optional<std::string> content_type;
    std::optional<std::string> content_disposition;
    std::optional<std::string> cache_control;
};

/// How a folder is listed.
struct ListOptions {
    /// The page size of a service that lists in pages; none lets the service choose.
    std::optional<std::size_t> limit;
    /// Whether the entries of every depth are listed, each under its full path.
    bool recursive = false;
};

/// The entries of one listing, handed out one at a time in the service's order.
class Lister {
public:
    virtual ~Lister() = default;
    /// The next entry, none at the end; fails with the service's error when the next page cannot be read.
    [[nodiscard]] virtual Result<std::optional<Entry>> next() = 0;
};

/// One storage service. Paths are relative to the service root and "/"-separated, a folder path ends with "/"; a path
/// with a ".." part or a NUL byte fails with `InvalidPath` before the service is asked. Every call blocks until done.
class Service {
public:
    virtual ~Service() = default;

    /// The scheme the service was opened with.
    [[nodiscard]] virtual std::string_view scheme() const = 0;

    /// The metadata of a path; `NotFound` when nothing is stored there.
    [[nodiscard]] Result<Metadata> stat(std::string_view path);
    /// All bytes of an object; `NotFound` when it is missing, `IsFolder` for a folder.
    [[nodiscard]] Result<std::string> read(std::string_view path);
    /// Whether something is stored at the path; any failure but `NotFound` is an error.
    [[nodiscard]] Result<bool> exists(std::string_view path);
    /// Writes (or appends to) an object; refuses a folder path with `IsFolder`.
    [[nodiscard]] Result<void> write(std::string_view path, std::string_view bytes, WriteOptions const& options);
    /// Copies an object; refuses folder paths and a target equal to the source with `InvalidPath`.
    [[nodiscard]] Result<void> copy(std::string_view source, std::string_view target);
    /// Moves an object to a new path, with the refusals of `copy`.
    [[nodiscard]] Result<void> rename(std::string_view source, std::string_view target);
    /// Deletes an object, or an empty folder for a folder path; a missing path is no error.
    [[nodiscard]] Result<void> remove(std::string_view path);
    /// Deletes the path and everything stored below it; a missing path is no error.
    [[nodiscard]] Result<void> remove_all(std::string_view path);
    /// Creates a folder with its missing parents; refuses a path without the trailing "/" with `NotFolder`.
    [[nodiscard]] Result<void> create_dir(std::string_view path);
    /// Lists a folder (the folder itself first when the service knows it); refuses a path without the trailing "/"
    /// with `NotFolder`. A folder that does not exist lists nothing.
    [[nodiscard]] Result<std::unique_ptr<Lister>> list(std::string_view path, ListOptions const& options);
    /// A URL that reads the object with a plain GET, without further credentials, until `expires` (from 1 second to
    /// 7 days) has passed; computed locally, whether the object exists or not. Refuses a folder path with `IsFolder`,
    /// another expiry with `InvalidPath`, and fails with `Unsupported` where the service signs no such URLs (or has
    /// no credentials to sign with).
    [[nodiscard]] Result<std::string> presign_read(std::string_view path, std::chrono::seconds expires);

    /// The longest expiry `presign_read` accepts.
    static constexpr std::chrono::seconds max_presign_expiry { 7 * 24 * 3600 };

protected:
    // Each call gets its path as `normalize_path` gives it ("" for the root), already checked.
    [[nodiscard]] virtual Result<Metadata> do_stat(std::string const& key) = 0;
    [[nodiscard]] virtual Result<std::string> do_read(std::string const& key) = 0;
    [[nodiscard]] virtual Result<void> do_write(
        std::string const& key, std::string_view bytes, WriteOptions const& options)
        = 0;
    [[nodiscard]] virtual Result<void> do_copy(std::string const& source, std::string const& target) = 0;
    [[nodiscard]] virtual Result<void> do_rename(std::string const& source, std::string const& target) = 0;
    [[nodiscard]] virtual Result<void> do_remove(std::string const& key) = 0;
    [[nodiscard]] virtual Result<void> do_remove_all(std::string const& key) = 0;
    [[nodiscard]] virtual Result<void> do_create_dir(std::string const& key) = 0;
    [[nodiscard]] virtual Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options)
        = 0;
    /// Services that sign read URLs override this; the others keep the `Unsupported` answer.
    [[nodiscard]] virtual Result<std::string> do_presign_read(std::string const& key, std::chrono::seconds expires);
};

/// The path under which a listing reports a key: "/" for the root, the key itself otherwise.
[[nodiscard]] std::string entry_path(std::string const& key);

} // namespace platform::storage
