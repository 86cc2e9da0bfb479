#pragma once

#include <vela_notebook/error.hpp>

#include <tarn_core/datetime/date_time.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::storage {

/// One file of a local folder or of an object-storage listing.
struct StorageEntry {
    /// The full path.
    std::filesystem::path path;
    /// The file name; empty when it is not valid UTF-8.
    std::string name;
    /// The extension in ASCII lower case; empty when there is none or it is not valid UTF-8.
    std::string extension;
    /// The object's address in object storage; none for local files.
    std::optional<std::string> url;
    /// The last change, in local time; none when unknown.
    std::optional<tarn_core::datetime::DateTime> modified;

    /// The entry of `path` with its name and extension, no address and no time. Reads nothing from the disk.
    static StorageEntry from_path(std::filesystem::path path);

    friend bool operator==(StorageEntry const&, StorageEntry const&) = default;
};

/// One folder of a local folder or of an object-storage listing.
struct FolderEntry {
    std::filesystem::path path;
    /// The last component of the path; empty when it is not valid UTF-8.
    std::string name;
    std::optional<std::string> url;
    std::optional<tarn_core::datetime::DateTime> modified;

    friend bool operator==(FolderEntry const&, FolderEntry const&) = default;
};

/// The listing of one folder: its sub-folders and its files, each sorted by name in natural order.
struct FolderListing {
    std::filesystem::path path;
    std::vector<FolderEntry> folders;
    std::vector<StorageEntry> files;

    friend bool operator==(FolderListing const&, FolderListing const&) = default;
};

/// Orders names naturally: runs of ASCII digits compare by their numeric value (of equal values the one with more
/// leading zeros after), other characters by code point, except that right after a number a character beyond U+00FF
/// comes before one at or below it; a name that is a prefix of another comes first.
[[nodiscard]] bool natural_less(std::string_view left, std::string_view right);

/// The sub-folders and files of a local folder, one level deep, symbolic links left out, each list sorted naturally
/// by name. Entries that cannot be read are left out. Fails with the system's message when the folder cannot be
/// opened.
[[nodiscard]] Result<FolderListing> list_folder_entries(std::filesystem::path const& path);

/// The files of a local folder, one level deep (sub-folders and symbolic links left out), sorted naturally by name.
/// Fails with the system's message when the folder cannot be opened.
[[nodiscard]] Result<std::vector<StorageEntry>> list_dir_entries(std::filesystem::path const& path);

} // namespace vela_notebook::storage
