#include "fs_service.hpp"

#include "vector_lister.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <platform/storage/path.hpp>
#include <system_error>

namespace platform::storage {

namespace {

    namespace fs = std::filesystem;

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

    std::error_code last_error()
    {
        return std::error_code(errno, std::generic_category());
    }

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
        if (!fs::is_regular_file(status))
            return metadata;
        metadata.mode = EntryMode::File;
        std::error_code error;
        auto const size = fs::file_size(path, error);
        if (!error)
            metadata.content_length = size;
        return metadata;
    }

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
            std::error_code error;
            auto const path = local(key);
            auto const status = fs::status(path, error);
            if (error || !fs::exists(status))
                return not_found(key);
            if (key.ends_with('/') && !fs::is_directory(status))
                return not_found(key);
            return metadata_of(path, status);
        }

        Result<std::string> do_read(std::string const& key) override
        {
            auto const path = local(key);
            std::error_code error;
            if (fs::is_directory(path, error))
                return Error { ErrorKind::IsFolder, "`" + key + "` is a folder" };
            std::ifstream file(path, std::ios::binary);
            if (!file)
                return system_error("read", key, last_error());
            std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (file.bad())
                return system_error("read", key, last_error());
            return content;
        }

        Result<void> do_write(std::string const& key, std::string_view bytes, WriteOptions const& options) override
        {
            auto const path = local(key);
            std::error_code error;
            fs::create_directories(path.parent_path(), error);
            if (error)
                return system_error("write", key, error);
            auto const mode = std::ios::binary | (options.append ? std::ios::app : std::ios::trunc);
            std::ofstream file(path, mode);
            if (!file)
                return system_error("write", key, last_error());
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            file.flush();
            if (!file)
                return system_error("write", key, last_error());
            return {};
        }

        Result<void> do_copy(std::string const& source, std::string const& target) override
        {
            if (auto checked = existing_file(source); checked.is_error())
                return checked;
            auto const target_path = local(target);
            std::error_code error;
            fs::create_directories(target_path.parent_path(), error);
            if (!error)
                fs::copy_file(local(source), target_path, fs::copy_options::overwrite_existing, error);
            if (error)
                return system_error("copy to", target, error);
            return {};
        }

        Result<void> do_rename(std::string const& source, std::string const& target) override
        {
            if (auto checked = existing_file(source); checked.is_error())
                return checked;
            auto const target_path = local(target);
            std::error_code error;
            fs::create_directories(target_path.parent_path(), error);
            if (!error)
                fs::rename(local(source), target_path, error);
            if (error)
                return system_error("rename to", target, error);
            return {};
        }

        Result<void> do_remove(std::string const& key) override
        {
            if (key.empty())
                return Error { ErrorKind::InvalidPath, "the service root cannot be deleted" };
            std::error_code error;
            fs::remove(local(key), error);
            if (error && error != std::errc::no_such_file_or_directory)
                return system_error("delete", key, error);
            return {};
        }

        Result<void> do_remove_all(std::string const& key) override
        {
            std::error_code error;
            if (!key.empty()) {
                fs::remove_all(local(key), error);
                if (error && error != std::errc::no_such_file_or_directory)
                    return system_error("remove", key, error);
                return {};
            }
            // The root itself stays; everything in it goes.
            fs::directory_iterator entries(m_root, error);
            for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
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
            std::error_code error;
            fs::create_directories(local(key), error);
            if (error)
                return system_error("create the folder", key, error);
            return {};
        }

        Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options) override
        {
            std::vector<Entry> entries;
            auto const folder = local(key);
            std::error_code error;
            auto const status = fs::status(folder, error);
            if (error || !fs::is_directory(status))
                return std::unique_ptr<Lister>(std::make_unique<VectorLister>(std::move(entries)));
            entries.push_back(Entry { entry_path(key), metadata_of(folder, status) });
            if (auto listed = list_into(entries, key, options.recursive); listed.is_error())
                return listed.release_error();
            return std::unique_ptr<Lister>(std::make_unique<VectorLister>(std::move(entries)));
        }

    private:
        fs::path local(std::string const& key) const
        {
            auto relative = key;
            if (relative.ends_with('/'))
                relative.pop_back();
            return relative.empty() ? m_root : m_root / relative;
        }

        Result<void> existing_file(std::string const& key) const
        {
            std::error_code error;
            auto const status = fs::status(local(key), error);
            if (error || !fs::exists(status))
                return not_found(key);
            if (fs::is_directory(status))
                return Error { ErrorKind::IsFolder, "`" + key + "` is a folder" };
            return {};
        }

        // Appends the entries of the folder `key` sorted by name; folders by their link-free kind are entered when
        // the listing is recursive, so a link never leads the walk in a circle.
        Result<void> list_into(std::vector<Entry>& entries, std::string const& key, bool recursive) const
        {
            std::error_code error;
            std::vector<fs::directory_entry> children;
            fs::directory_iterator iterator(local(key), error);
            for (; !error && iterator != fs::directory_iterator(); iterator.increment(error))
                children.push_back(*iterator);
            if (error)
                return system_error("list", key, error);
            std::ranges::sort(children, {}, [](fs::directory_entry const& entry) { return entry.path().filename(); });
            for (auto const& child : children) {
                auto const status = child.status(error);
                auto metadata = error ? Metadata {} : metadata_of(child.path(), status);
                auto child_key = key + child.path().filename().string();
                if (metadata.mode == EntryMode::Folder)
                    child_key.push_back('/');
                entries.push_back(Entry { child_key, std::move(metadata) });
                if (!recursive || !child.is_directory(error) || child.is_symlink(error))
                    continue;
                if (auto listed = list_into(entries, child_key, true); listed.is_error())
                    return listed;
            }
            return {};
        }

        fs::path m_root;
    };

} // namespace

Result<std::unique_ptr<Service>> open_fs_service(Settings const& settings)
{
    auto const root = settings.find("root");
    if (root == settings.end() || root->second.empty())
        return Error { ErrorKind::ConfigInvalid, "the fs service needs its `root` folder" };
    return std::unique_ptr<Service>(std::make_unique<FsService>(fs::path(root->second)));
}

} // namespace platform::storage
