/*
 * Copies files and folder trees between the local disk and a storage service, in both directions.
 * An upload resolves the chosen path to its canonical form once and hands the walk to an Uploader,
 * which calls itself for the entries of a folder and checks links against that root. A download
 * lists the storage folder and calls itself for the entries found. In both directions the target
 * of one level becomes the destination folder of the next. Both stop at the first failure, and
 * what was copied before it stays in place.
 */
#include "storage/transfer.hpp"

#include "notebook/write_file.hpp"
#include "storage/environment.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/inline_mime.hpp>
#include <vela_notebook/storage/request.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>
#include <platform/storage/path.hpp>

#include <algorithm>
#include <system_error>
#include <vector>

namespace vela_notebook::storage {

namespace {

    namespace fs = std::filesystem;

    error::Error system_error(std::error_code const& error)
    {
        return error::notebook_error(error.message());
    }

    Result<std::string> read_local_file(fs::path const& path)
    {
        auto read = platform::base::read_file(path);
        // The read error carries an errno number, so the generic category turns it into the
        // system's text.
        if (read.is_error())
            return system_error(std::error_code(read.error().number, std::generic_category()));
        return read.release_value();
    }

    // The folder text, one separator and the name; no separator after an empty folder or one that ends with a
    // separator ("/" or "\\": backslashes become "/" on the storage side).
    std::string join_storage(std::string_view folder, std::string_view name)
    {
        std::string joined(folder);
        if (!joined.empty() && !joined.ends_with('/') && !joined.ends_with('\\'))
            joined.push_back('/');
        joined.append(name);
        return joined;
    }

    // The extension of a name: after its last ".", none when there is no "." or the only one starts the name.
    std::optional<std::string_view> extension_of(std::string_view name)
    {
        auto const dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0)
            return std::nullopt;
        // A name that ends with "." gives an empty extension here, not none.
        return name.substr(dot + 1);
    }

    // The content type is guessed from the extension alone, without looking at the bytes. Without
    // a usable extension or a known type the options stay at their defaults.
    platform::storage::WriteOptions media_headers(std::string_view storage_path)
    {
        platform::storage::WriteOptions options;
        auto const name = platform::storage::path_name(storage_path);
        auto const extension = name ? extension_of(*name) : std::nullopt;
        if (!extension || !platform::base::text::is_valid_utf8(*extension))
            return options;
        auto const mime = media::mime_of_extension(*extension);
        if (!mime)
            return options;
        // Text types are labelled as UTF-8 whatever the file holds; the bytes are not converted.
        options.content_type = mime->type() == "text" ? mime->essence() + "; charset=utf-8" : mime->essence();
        if (media::is_inline_mime(*mime))
            options.content_disposition = "inline";
        return options;
    }

    // Whether `path` lies inside the folder `root` (both canonical).
    bool is_inside(fs::path const& path, fs::path const& root)
    {
        // The comparison goes by path components, not characters: with the root "/a/b", "/a/b/c"
        // is inside but "/a/bc" is not, because "bc" differs from "b". The root counts as inside
        // itself.
        auto const [root_end, path_end] = std::ranges::mismatch(root, path);
        return root_end == root.end();
    }

    // Walks one chosen path for one upload. The service is held by reference and must outlive the
    // walk.
    class Uploader {
    public:
        Uploader(platform::storage::Service& service, fs::path root)
            : m_service(service)
            , m_root(std::move(root))
        {
        }

        Result<void> upload(fs::path const& local_path, std::string_view remote_folder, bool recursive)
        {
            auto const name = platform::storage::path_name(local_path.native());
            if (!name)
                return {};
            // For the local folder "photos" and the remote folder "backup" the target is
            // "backup/photos"; the recursive call passes that on, so "photos/b.png" ends up at
            // "backup/photos/b.png".
            auto const target = join_storage(remote_folder, *name);
            std::error_code error;
            // A path that cannot be examined counts as no folder too, so that reading it as a file
            // reports the failure.
            if (!fs::is_directory(local_path, error))
                return upload_file(local_path, target);

            // A folder whose target is not valid UTF-8 is not created by itself, but the walk goes
            // on: upload_file writes its files under a path with the bad bytes replaced.
            if (platform::base::text::is_valid_utf8(target))
                TARN_TRY(from_storage(m_service.create_dir(normalize_folder_path(target))));
            if (!recursive)
                return {};
            fs::directory_iterator entries(local_path, error);
            if (error)
                return system_error(error);
            for (; entries != fs::directory_iterator(); entries.increment(error)) {
                if (error)
                    return system_error(error);
                auto const& entry = *entries;
                // Only entries met during the walk are tested; the path the caller chose may
                // itself be a link and is followed.
                if (entry.is_symlink(error) && !is_followed_link(entry.path()))
                    continue;
                TARN_TRY(upload(entry.path(), target, true));
            }
            // A failed increment turns the iterator into the end iterator, which ends the loop as
            // if the folder were done. Without this check a partly read folder would pass for a
            // complete one.
            if (error)
                return system_error(error);
            return {};
        }

    private:
        Result<void> upload_file(fs::path const& local_path, std::string const& target)
        {
            auto const bytes = TARN_TRY(read_local_file(local_path));
            auto storage_path = platform::base::text::replace_invalid_utf8(target);
            // A backslash is an ordinary character in a POSIX file name, but it separates folders
            // on the storage side. The headers are derived afterwards, from the path that is
            // really written.
            std::ranges::replace(storage_path, '\\', '/');
            TARN_TRY(from_storage(m_service.write(storage_path, bytes, media_headers(storage_path))));
            return {};
        }

        // A link inside the uploaded folder is followed only to a file that is inside it too: links to folders could
        // lead the walk in a circle, links out of the folder would upload what was not chosen.
        bool is_followed_link(fs::path const& link) const
        {
            std::error_code error;
            auto const resolved = fs::canonical(link, error);
            // A dangling link fails to resolve and is skipped rather than reported.
            if (error || fs::is_directory(resolved, error))
                return false;
            return is_inside(resolved, m_root);
        }

        platform::storage::Service& m_service;
        fs::path m_root;
    };

    // The system calls take paths that end at the first NUL, so "a\0b" would silently name the
    // file "a".
    bool holds_nul(std::string_view name)
    {
        return name.find('\0') != std::string_view::npos;
    }

} // namespace

Result<void> upload_path(platform::storage::Service& service, std::filesystem::path const& local_path,
    std::string_view remote_folder, bool recursive)
{
    std::error_code error;
    auto root = fs::canonical(local_path, error);
    // When the path cannot be resolved it is used as given, and the upload itself then reports
    // what is wrong with it.
    Uploader uploader(service, error ? local_path : root);
    return uploader.upload(local_path, remote_folder, recursive);
}

Result<void> download_path(platform::storage::Service& service, std::string_view remote_path,
    std::filesystem::path const& local_folder, bool recursive)
{
    auto const name = platform::storage::path_name(remote_path);
    if (!name)
        return {};
    if (holds_nul(*name))
        return error::notebook_error("invalid file name in `"
            + platform::base::text::replace_invalid_utf8(remote_path.substr(0, remote_path.find('\0'))) + "`");
    auto const target = local_folder.empty() ? fs::path(*name) : local_folder / *name;

    std::error_code error;
    // Only the trailing "/" tells a folder from an object; the service is not asked.
    if (!remote_path.ends_with('/')) {
        auto const bytes = TARN_TRY(from_storage(service.read(remote_path)));
        return notebook::write_file_atomically(target, bytes);
    }

    // The folder is never made or entered through a link: it could lead anywhere.
    if (fs::is_symlink(fs::symlink_status(target, error)))
        return system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    fs::create_directories(target, error);
    if (error)
        return system_error(error);
    if (!recursive)
        return {};

    std::vector<platform::storage::Entry> entries;
    // The listing is read to its end before the first entry is copied, so a failure while listing
    // leaves nothing from below this folder half copied.
    auto lister = TARN_TRY(from_storage(service.list(remote_path, {})));
    for (;;) {
        auto entry = TARN_TRY(from_storage(lister->next()));
        if (!entry)
            break;
        entries.push_back(std::move(*entry));
    }
    for (auto const& entry : entries) {
        if (entry.metadata.mode == platform::storage::EntryMode::Unknown)
            continue;
        // A listing may contain the listed folder itself; entering it again would recurse without
        // end.
        if (entry.metadata.mode == platform::storage::EntryMode::Folder
            && platform::storage::same_path(entry.path, remote_path))
            continue;
        TARN_TRY(download_path(service, entry.path, target, true));
    }
    return {};
}

} // namespace vela_notebook::storage
