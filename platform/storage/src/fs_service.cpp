/*
 * Stores objects as plain files below one local folder. A call turns its key into a place on disk
 * with `resolve`, which walks the key part by part, follows links and refuses places outside the
 * root. Writes go through `path_to_write`, which first creates the root because `resolve` needs an
 * existing one, and end in `replace`, which hands over the whole content at once. A copy is a read
 * followed by such a write, while renames and removals act on a final link itself. Listings are
 * collected in full, sorted folder by folder, before the first entry is handed out.
 */
#include "fs_service.hpp"

#include "vector_lister.hpp"

#include <platform/base/file.hpp>
#include <platform/storage/path.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace platform::storage {

namespace {

    namespace fs = std::filesystem;

    // "Not a directory" counts as not found because it arises when a key such as "a/b" passes
    // through a plain file "a": nothing can be stored there. Other system failures become
    // `Unexpected`. For the key "a.txt" and the action "read" the text starts with "fail to read
    // `a.txt`: ", followed by the system's own words.
    Error system_error(std::string_view action, std::string const& key, std::error_code const& error)
    {
        auto const kind = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory
            ? ErrorKind::NotFound
            : ErrorKind::Unexpected;
        return Error { kind, "fail to " + std::string(action) + " `" + entry_path(key) + "`: " + error.message() };
    }

    Error not_found(std::string const& key)
    {
        return Error { ErrorKind::NotFound, "`" + entry_path(key) + "` is not found" };
    }

    // Gives none instead of failing, so a file that vanishes or cannot be queried still gets the
    // rest of its metadata. The file clock may count from another epoch than the system clock,
    // hence the conversion before the cast to nanoseconds.
    std::optional<Instant> modified_at(fs::path const& path)
    {
        std::error_code error;
        auto const written = fs::last_write_time(path, error);
        if (error)
            return std::nullopt;
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written));
    }

    // The metadata of an existing path, links followed; a dangling link is of unknown kind.
    Metadata metadata_of(fs::path const& path, fs::file_status status)
    {
        Metadata metadata;
        metadata.last_modified = modified_at(path);
        if (fs::is_directory(status)) {
            metadata.mode = EntryMode::Folder;
            return metadata;
        }
        // Pipes, sockets, devices and dangling links stop here and keep the mode `Unknown` without
        // a length.
        if (!fs::is_regular_file(status))
            return metadata;
        metadata.mode = EntryMode::File;
        std::error_code error;
        auto const size = fs::file_size(path, error);
        // On failure `file_size` returns the largest value of its type, which must not be reported
        // as a length.
        if (!error)
            metadata.content_length = size;
        return metadata;
    }

    // The kind must differ from `NotFound`: removals take "not found" as success and listings take
    // it as an empty folder, while a path that leads out has to reach the caller as an error.
    Error leaves_root(std::string const& key)
    {
        return Error { ErrorKind::InvalidPath, "the path `" + entry_path(key) + "` leads out of the service root" };
    }

    // Whether `path` is `root` or lies below it; both are free of links and of "." and "..".
    bool is_within(fs::path const& root, fs::path const& path)
    {
        // Compared part by part, not as text: with the root "/srv/data", the path "/srv/database"
        // shares the text prefix but fails at "data" against "database". The root itself is
        // within, and a path shorter than the root runs out of parts and is not.
        auto inside = path.begin();
        for (auto const& part : root) {
            if (inside == path.end() || *inside != part)
                return false;
            ++inside;
        }
        return true;
    }

    // What to make of a link that is the last part of a path.
    enum class FinalLink : std::uint8_t {
        // The path means the link's target (reads, writes, listings).
        Follow,
        // The path means the link itself (renames and removals move or delete the link, not its target), wherever the
        // link leads: only the link, which lies inside the root, is touched. A key ending in "/" still means the
        // folder the link names.
        Keep,
    };

    // Keeps no cache and no open handles: a call resolves its key against the disk as it is at
    // that moment, so the root may appear, move behind a link or vanish between calls.
    class FsService final : public Service {
    public:
        explicit FsService(fs::path root)
            : m_root(std::move(root))
        {
        }

        std::string_view scheme() const override { return "fs"; }

    protected:
        Result<Metadata> do_stat(std::string const& key) override
        {
            auto const path = resolve(key, FinalLink::Follow);
            if (path.is_error())
                return path.error().kind == ErrorKind::NotFound ? not_found(key) : path.error();
            std::error_code error;
            auto const status = fs::status(path.value(), error);
            // `status` follows links, so a dangling final link, which `resolve` returns as it is,
            // ends up as not found here.
            if (error || !fs::exists(status))
                return not_found(key);
            // `resolve` drops the trailing "/", so the key "a.txt/" arrives at the file "a.txt"; a
            // folder key must not answer with a file.
            if (key.ends_with('/') && !fs::is_directory(status))
                return not_found(key);
            return metadata_of(path.value(), status);
        }

        Result<std::string> do_read(std::string const& key) override
        {
            auto const resolved_path = resolve(key, FinalLink::Follow);
            if (resolved_path.is_error())
                return resolved_path.error();
            auto const& path = resolved_path.value();
            std::error_code error;
            // Asked first so that a folder gets its own error kind. A failure of this check is not
            // reported here: it gives false, and the read below then fails with the actual reason.
            if (fs::is_directory(path, error))
                return Error { ErrorKind::IsFolder, "`" + key + "` is a folder" };
            auto read = platform::base::read_file(path);
            // The number is an errno value, so it needs the generic category for `system_error` to
            // recognize a missing file and answer `NotFound`.
            if (read.is_error())
                return system_error("read", key, std::error_code(read.error().number, std::generic_category()));
            return read.release_value();
        }

        // Of the options only `append` has an effect here; the headers and the piece size are not
        // stored or used.
        Result<void> do_write(std::string const& key, std::string_view bytes, WriteOptions const& options) override
        {
            auto const written_path = path_to_write("write", key);
            if (written_path.is_error())
                return written_path.error();
            auto const& path = written_path.value();
            if (!options.append)
                return replace(key, path, bytes);
            // Appending writes the whole file again, so a crash never leaves it torn either.
            std::string content;
            // Appending to a missing file starts from empty content and so creates it. An existing
            // "ab" with "c" appended is written back as "abc", which costs memory and time for the
            // whole file, not just for the added bytes.
            if (std::error_code error; fs::is_regular_file(path, error)) {
                auto existing = do_read(key);
                if (existing.is_error())
                    return existing.release_error();
                content = existing.release_value();
            }
            content.append(bytes);
            return replace(key, path, content);
        }

        Result<void> do_copy(std::string const& source, std::string const& target) override
        {
            // The source is checked and read before `path_to_write` runs, so a missing source or a
            // folder fails without leaving new folders at the target. A link as the source is
            // followed: the copy holds the bytes of the file it names.
            if (auto checked = existing_file(source); checked.is_error())
                return checked;
            auto content = do_read(source);
            if (content.is_error())
                return content.release_error();
            auto const target_path = path_to_write("copy to", target);
            if (target_path.is_error())
                return target_path.error();
            return replace(target, target_path.value(), content.value());
        }

        Result<void> do_rename(std::string const& source, std::string const& target) override
        {
            // With `Keep` a link passes as a file even when it names a folder or nothing at all,
            // since the link itself is what moves.
            if (auto checked = existing_file(source, FinalLink::Keep); checked.is_error())
                return checked;
            auto const resolved_source_path = resolve(source, FinalLink::Keep);
            if (resolved_source_path.is_error())
                return resolved_source_path.error();
            auto const& source_path = resolved_source_path.value();
            // A link at the target is kept as well, so the rename replaces that link and leaves
            // the file it names untouched.
            auto const resolved_target_path = resolve(target, FinalLink::Keep);
            if (resolved_target_path.is_error())
                return resolved_target_path.error();
            auto const& target_path = resolved_target_path.value();
            std::error_code error;
            fs::create_directories(target_path.parent_path(), error);
            // Both steps share one error code: the rename is tried only if the folders above the
            // target exist by now, and the check below reports whichever step failed.
            if (!error)
                fs::rename(source_path, target_path, error);
            if (error)
                return system_error("rename to", target, error);
            return {};
        }

        Result<void> do_remove(std::string const& key) override
        {
            // Without this refusal the empty key would resolve to the root folder, and an empty
            // root would be deleted.
            if (key.empty())
                return Error { ErrorKind::InvalidPath, "the service root cannot be deleted" };
            auto const path = resolve(key, FinalLink::Keep);
            // `resolve` answers `NotFound` only when the root itself cannot be resolved, and then
            // there is nothing to delete. A halfway link that leads out is still an error.
            if (path.is_error())
                return path.error().kind == ErrorKind::NotFound ? Result<void>() : Result<void>(path.error());
            std::error_code error;
            // Deletes a file, a link or an empty folder; a folder that still holds something makes
            // it fail, which protects the contents from a plain `remove`.
            fs::remove(path.value(), error);
            if (error && error != std::errc::no_such_file_or_directory)
                return system_error("delete", key, error);
            return {};
        }

        Result<void> do_remove_all(std::string const& key) override
        {
            auto const path = resolve(key, FinalLink::Keep);
            if (path.is_error())
                return path.error().kind == ErrorKind::NotFound ? Result<void>() : Result<void>(path.error());
            std::error_code error;
            if (!key.empty()) {
                // A link goes itself; removal never descends through links.
                fs::remove_all(path.value(), error);
                if (error && error != std::errc::no_such_file_or_directory)
                    return system_error("remove", key, error);
                return {};
            }
            // The root itself stays; everything in it goes.
            fs::directory_iterator entries(path.value(), error);
            for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
                // A code of its own, because `error` belongs to the iterator and decides whether
                // the loop goes on. The first entry that cannot be removed ends the call, and
                // those removed before it stay gone.
                std::error_code removal;
                fs::remove_all(entries->path(), removal);
                if (removal)
                    return system_error("remove", key, removal);
            }
            if (error && error != std::errc::no_such_file_or_directory)
                return system_error("remove", key, error);
            return {};
        }

        Result<void> do_create_dir(std::string const& key) override
        {
            // Has to come before `resolve`, which fails with `NotFound` as long as the root does
            // not exist.
            if (auto created = ensure_root("create the folder", key); created.is_error())
                return created;
            auto const resolved_path = resolve(key, FinalLink::Follow);
            if (resolved_path.is_error())
                return resolved_path.error();
            auto const& path = resolved_path.value();
            std::error_code error;
            fs::create_directories(path, error);
            if (error)
                return system_error("create the folder", key, error);
            return {};
        }

        Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options) override
        {
            std::vector<Entry> entries;
            auto const folder = resolve(key, FinalLink::Follow);
            if (folder.is_error() && folder.error().kind != ErrorKind::NotFound)
                return folder.error();
            std::error_code error;
            // The value of `folder` may be read only when it resolved, so a missing root gets an
            // empty status instead. A missing root, a missing folder and a key that names a file
            // all end in the empty listing below.
            auto const status = folder.is_error() ? fs::file_status() : fs::status(folder.value(), error);
            if (folder.is_error() || error || !fs::is_directory(status))
                return std::unique_ptr<Lister>(std::make_unique<VectorLister>(std::move(entries)));
            // The folder comes before its contents: listing "a/" gives "a/" first, then entries
            // such as "a/x". The page limit plays no part, as the whole listing is built here.
            entries.push_back(Entry { entry_path(key), metadata_of(folder.value(), status) });
            if (auto listed = list_into(entries, key, folder.value(), options.recursive); listed.is_error())
                return listed.release_error();
            return std::unique_ptr<Lister>(std::make_unique<VectorLister>(std::move(entries)));
        }

    private:
        Result<void> ensure_root(std::string_view action, std::string const& key) const
        {
            std::error_code error;
            fs::create_directories(m_root, error);
            if (error)
                return system_error(action, key, error);
            return {};
        }

        // Where a file written under `key` goes on disk, with the folders above it created.
        Result<fs::path> path_to_write(std::string_view action, std::string const& key) const
        {
            if (auto created = ensure_root(action, key); created.is_error())
                return created.error();
            auto path = resolve(key, FinalLink::Follow);
            if (path.is_error())
                return path;
            std::error_code error;
            // Done only after `resolve` has accepted the place, so no folder is ever created for a
            // key refused as leading out of the root. The folders stay even if the write itself
            // fails later.
            fs::create_directories(path.value().parent_path(), error);
            if (error)
                return system_error(action, key, error);
            return path;
        }

        // Where `key` is on disk: the root and every part of the key that exists, with links resolved, then the
        // parts that do not exist yet. Fails when that place is outside the root, also through a link that leads
        // out (or that cannot be resolved) halfway; a missing root is "not found".
        Result<fs::path> resolve(std::string const& key, FinalLink final_link) const
        {
            std::error_code error;
            // Made canonical because `is_within` compares parts literally: a root reached through
            // a link would not match the resolved targets.
            auto const root = fs::canonical(m_root, error);
            if (error)
                return not_found(key);
            auto relative = key;
            // A path ending in "/" iterates with an empty last part. Without the slash, "a/b/" has
            // "b" as its last part, which the test for a final link relies on.
            if (relative.ends_with('/'))
                relative.pop_back();
            auto const parts = fs::path(relative);
            auto current = root;
            for (auto part = parts.begin(); part != parts.end(); ++part) {
                // The key must be normalized: a ".." part would step out of the root without a
                // check, as only link targets are compared with it. With the root "/srv/data" and
                // the key "a/new/x", where just "a" exists, the walk reaches "/srv/data/a", finds
                // "new" missing and returns "/srv/data/a/new/x". An empty key has no parts and
                // gives the root.
                auto next = current / *part;
                auto const status = fs::symlink_status(next, error);
                if (error || !fs::exists(status)) {
                    // Nothing more exists below: the rest of the key is created as written.
                    for (; part != parts.end(); ++part)
                        current /= *part;
                    return current;
                }
                if (!fs::is_symlink(status)) {
                    current = std::move(next);
                    continue;
                }
                bool const is_last = std::next(part) == parts.end();
                if (is_last && final_link == FinalLink::Keep && !key.ends_with('/'))
                    return next;
                // Resolves a whole chain of links in one go, so the one check below judges the
                // final place, and the walk continues from there with the remaining parts.
                auto target = fs::canonical(next, error);
                if (error) {
                    // A dangling link at the end is the link itself: reads find nothing, writes replace it.
                    if (is_last)
                        return next;
                    return leaves_root(key);
                }
                if (!is_within(root, target))
                    return leaves_root(key);
                current = std::move(target);
            }
            return current;
        }

        Result<void> replace(std::string const& key, fs::path const& path, std::string_view content) const
        {
            auto written = platform::base::replace_file(path, content);
            if (written.is_error())
                return system_error("write", key, std::error_code(written.error().number, std::generic_category()));
            return {};
        }

        // Whether `key` names a file; with `FinalLink::Keep` a final link is such a file itself, wherever it leads.
        Result<void> existing_file(std::string const& key, FinalLink final_link = FinalLink::Follow) const
        {
            auto const resolved_path = resolve(key, final_link);
            if (resolved_path.is_error())
                return resolved_path.error();
            auto const& path = resolved_path.value();
            std::error_code error;
            // `symlink_status` describes the link itself, so under `Keep` a dangling link exists
            // and a link to a folder is no folder; `status` looks at what the link names.
            auto const status
                = final_link == FinalLink::Keep ? fs::symlink_status(path, error) : fs::status(path, error);
            if (error || !fs::exists(status))
                return not_found(key);
            if (fs::is_directory(status))
                return Error { ErrorKind::IsFolder, "`" + key + "` is a folder" };
            return {};
        }

        // Appends the entries of the folder `key` (at `folder` on disk) sorted by name; links that lead out of the
        // root are left out. Folders by their link-free kind are entered when the listing is recursive, so a link
        // never leads the walk in a circle.
        Result<void> list_into(
            std::vector<Entry>& entries, std::string const& key, fs::path const& folder, bool recursive) const
        {
            std::error_code error;
            auto const root = fs::canonical(m_root, error);
            if (error)
                return system_error("list", key, error);
            std::vector<fs::directory_entry> children;
            fs::directory_iterator iterator(folder, error);
            for (; !error && iterator != fs::directory_iterator(); iterator.increment(error))
                children.push_back(*iterator);
            if (error)
                return system_error("list", key, error);
            // The iterator's order is unspecified. Sorting by name within each folder keeps a
            // folder next to its contents in a recursive listing: "a/", "a/x", "a-b", where
            // sorting the full paths as text would put "a-b" first.
            std::ranges::sort(children, {}, [](fs::directory_entry const& entry) { return entry.path().filename(); });
            for (auto const& child : children) {
                if (child.is_symlink(error)) {
                    // A link that cannot be resolved is not skipped: it stays in the listing with
                    // the mode `Unknown`.
                    auto const target = fs::canonical(child.path(), error);
                    if (!error && !is_within(root, target))
                        continue;
                }
                auto const status = child.status(error);
                auto metadata = error ? Metadata {} : metadata_of(child.path(), status);
                // `key` must be empty or end with "/", since the name is simply appended: "a/" and
                // "b" give "a/b", and a folder then becomes "a/b/", ready to be the key of the
                // next level.
                auto child_key = key + child.path().filename().string();
                if (metadata.mode == EntryMode::Folder)
                    child_key.push_back('/');
                entries.push_back(Entry { child_key, std::move(metadata) });
                // `is_directory` follows links, so the link test is needed as well: a link to a
                // folder is listed with its "/" but not entered.
                if (!recursive || !child.is_directory(error) || child.is_symlink(error))
                    continue;
                // One folder that cannot be read fails the whole listing, not just its own branch.
                if (auto listed = list_into(entries, child_key, child.path(), true); listed.is_error())
                    return listed;
            }
            return {};
        }

        // Kept as given, since the folder may not exist yet when the service is opened.
        fs::path m_root;
    };

} // namespace

Result<std::unique_ptr<Service>> open_fs_service(Settings const& settings)
{
    // Only the setting is checked, not the disk: a root that does not exist yet is accepted, reads
    // as empty of objects and is created by the first write or `create_dir`.
    auto const root = settings.find("root");
    if (root == settings.end() || root->second.empty())
        return Error { ErrorKind::ConfigInvalid, "the fs service needs its `root` folder" };
    return std::unique_ptr<Service>(std::make_unique<FsService>(fs::path(root->second)));
}

} // namespace platform::storage
