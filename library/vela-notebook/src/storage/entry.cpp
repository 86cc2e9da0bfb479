/*
 * Lists the direct children of a local folder as entries in natural name order. Both listing
 * functions share one directory walk that passes over symbolic links, and they differ in whether
 * folders are kept. Entries are gathered in directory order and sorted at the end. Failing to open
 * the folder is returned as an error, while an entry whose status cannot be read is left out and
 * an unreadable time leaves the entry without one.
 */
#include <vela_notebook/storage/entry.hpp>

#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vela_notebook::storage {

namespace {

    // Compares with ASCII digits only, so no byte of a multi-byte UTF-8 character is taken for a
    // digit.
    bool is_digit(char character)
    {
        return character >= '0' && character <= '9';
    }

    // A name that is not valid UTF-8 becomes empty rather than failing the listing; the entry's
    // path still identifies the file.
    std::string text_or_empty(std::string text)
    {
        return platform::base::text::is_valid_utf8(text) ? text : std::string();
    }

    // Bytes outside A to Z are left alone, so valid UTF-8 stays valid.
    std::string ascii_lower(std::string text)
    {
        for (auto& character : text) {
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
        }
        return text;
    }

    // The last-write time of a directory entry in local time; none when it cannot be read or represented.
    std::optional<tarn_core::datetime::DateTime> last_write_time(std::filesystem::directory_entry const& entry)
    {
        std::error_code error;
        auto const written = entry.last_write_time(error);
        if (error)
            return std::nullopt;
        // The epoch of the file clock depends on the standard library, so the time is moved to the
        // system clock, which counts from 1970, before seconds are taken.
        auto const system_time = std::chrono::file_clock::to_sys(written);
        auto const since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(system_time.time_since_epoch());
        // Rounding down keeps the remainder from 0 to 999999999 for times before 1970 too: -0.5 s
        // becomes second -1 and 500000000 ns. Rounding toward zero would leave a negative
        // remainder, which the unsigned cast would wrap.
        auto const seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
        auto const nanoseconds = since_epoch - seconds;
        return tarn_core::datetime::DateTime::from_unix(
            seconds.count(), static_cast<std::uint32_t>(nanoseconds.count()));
    }

    // Walks the entries of a folder that are not symbolic links; `visit` gets each entry and whether it is a folder.
    template<typename Visit> Result<void> for_each_entry(std::filesystem::path const& path, Visit&& visit)
    {
        std::error_code error;
        std::filesystem::directory_iterator entries(path, error);
        if (error)
            return error::notebook_error(error::io_error_to_string(error));
        for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (error)
                break;
            auto const& entry = *entries;
            // `symlink_status` does not follow links; `status` would report the target and the
            // link would go unnoticed.
            auto const status = entry.symlink_status(error);
            if (error || std::filesystem::is_symlink(status))
                continue;
            visit(entry, std::filesystem::is_directory(status));
        }
        return {};
    }

    template<typename Entry> void sort_by_name(std::vector<Entry>& entries)
    {
        // A stable sort keeps entries with equal names, such as several empty ones, in the order
        // the directory gave them.
        std::ranges::stable_sort(entries, natural_less, &Entry::name);
    }

} // namespace

StorageEntry StorageEntry::from_path(std::filesystem::path path)
{
    StorageEntry entry;
    entry.name = text_or_empty(path.filename().string());
    // The extension comes with its dot, which is cut off below: "photo.tar.GZ" gives "gz". A name
    // like ".profile" has no extension.
    auto extension = path.extension().string();
    if (!extension.empty())
        entry.extension = ascii_lower(text_or_empty(extension.substr(1)));
    // Moved last, since the name and the extension are read from it.
    entry.path = std::move(path);
    return entry;
}

// Orders digit runs by their number and other text byte by byte, so "a2" comes before "a10". Runs
// are compared as text and not converted, so a run of great length cannot overflow.
bool natural_less(std::string_view left, std::string_view right)
{
    std::size_t i = 0;
    std::size_t j = 0;
    // Set right after two equal digit runs, for the one character that follows them.
    bool after_digits = false;
    while (i < left.size() && j < right.size()) {
        if (!is_digit(left[i]) || !is_digit(right[j])) {
            auto const left_byte = static_cast<unsigned char>(left[i]);
            auto const right_byte = static_cast<unsigned char>(right[j]);
            if (left_byte != right_byte) {
                // Right after a number, a character beyond U+00FF (a lead byte from 0xC4 on) comes before one at or
                // below it, so "1月" sorts before "1a" as the file lists have it.
                bool const left_wide = left_byte >= 0xC4;
                bool const right_wide = right_byte >= 0xC4;
                if (after_digits && left_wide != right_wide)
                    return left_wide;
                // Otherwise UTF-8 bytes order as their code points do.
                return left_byte < right_byte;
            }
            after_digits = false;
            ++i;
            ++j;
            continue;
        }
        auto const run_end = [](std::string_view text, std::size_t start) {
            while (start < text.size() && is_digit(text[start]))
                ++start;
            return start;
        };
        auto const left_end = run_end(left, i);
        auto const right_end = run_end(right, j);
        auto left_start = i;
        auto right_start = j;
        // The last digit is kept even when it is zero, so "000" is compared as "0" and not as an
        // empty run.
        while (left_start + 1 < left_end && left[left_start] == '0')
            ++left_start;
        while (right_start + 1 < right_end && right[right_start] == '0')
            ++right_start;
        auto const left_digits = left.substr(left_start, left_end - left_start);
        auto const right_digits = right.substr(right_start, right_end - right_start);
        // Without leading zeros the longer run is the larger number, 9 before 10. Runs of one
        // length order the same as text and as numbers.
        if (left_digits.size() != right_digits.size())
            return left_digits.size() < right_digits.size();
        if (left_digits != right_digits)
            return left_digits < right_digits;
        // Equal numbers: the one written with fewer leading zeros first.
        if (left_end - i != right_end - j)
            return left_end - i < right_end - j;
        i = left_end;
        j = right_end;
        after_digits = true;
    }
    // At least one name has run out, and the one with less left comes first: "a" before "a1".
    // Identical names give false, as a sort comparison requires.
    return left.size() - i < right.size() - j;
}

Result<FolderListing> list_folder_entries(std::filesystem::path const& path)
{
    FolderListing listing;
    TARN_TRY(for_each_entry(path, [&](std::filesystem::directory_entry const& entry, bool is_folder) {
        if (is_folder) {
            listing.folders.push_back(FolderEntry {
                entry.path(), text_or_empty(entry.path().filename().string()), std::nullopt, last_write_time(entry) });
            return;
        }
        auto file = StorageEntry::from_path(entry.path());
        // `from_path` looks only at the path's text, so the time is filled in from the directory
        // entry.
        file.modified = last_write_time(entry);
        listing.files.push_back(std::move(file));
    }));
    sort_by_name(listing.folders);
    sort_by_name(listing.files);
    listing.path = path;
    return listing;
}

Result<std::vector<StorageEntry>> list_dir_entries(std::filesystem::path const& path)
{
    std::vector<StorageEntry> files;
    TARN_TRY(for_each_entry(path, [&](std::filesystem::directory_entry const& entry, bool is_folder) {
        if (is_folder)
            return;
        auto file = StorageEntry::from_path(entry.path());
        file.modified = last_write_time(entry);
        files.push_back(std::move(file));
    }));
    sort_by_name(files);
    return files;
}

} // namespace vela_notebook::storage
