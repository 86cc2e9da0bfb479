/*
 * Keeps objects in one sorted map from full key to bytes and metadata, with folders told apart by
 * a closing "/". Because the map is ordered, everything below a folder forms one unbroken run, so
 * listing, recursive removal and the test for a folder's existence start at a lower bound and go
 * on while the prefix matches. The opener turns `root` into the prefix, and the methods put it
 * before the keys they get; listings and errors show keys without it.
 */
#include "memory_service.hpp"

#include "vector_lister.hpp"

#include <map>
#include <platform/storage/path.hpp>
#include <set>

namespace platform::storage {

namespace {

    struct StoredObject {
        std::string bytes;
        Metadata metadata;
    };

    Instant now()
    {
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    }

    Error not_found(std::string const& key)
    {
        return Error { ErrorKind::NotFound, "`" + entry_path(key) + "` is not found" };
    }

    // Objects and folder markers under their full keys (the root prefix included); folder markers end with "/".
    // A folder exists when it has a marker or anything is stored below it.
    class MemoryService final : public Service {
    public:
        explicit MemoryService(std::string prefix)
            : m_prefix(std::move(prefix))
        {
        }

        std::string_view scheme() const override { return "memory"; }

    protected:
        Result<Metadata> do_stat(std::string const& key) override
        {
            // The root and keys ending in "/" are folders, which may exist without a map entry of
            // their own; other keys need an exact match, so `a` is not found when the map holds
            // just `a/`.
            if (key.empty() || key.ends_with('/')) {
                if (auto metadata = folder_metadata(key))
                    return *metadata;
                return not_found(key);
            }
            auto const found = m_objects.find(m_prefix + key);
            if (found == m_objects.end())
                return not_found(key);
            return found->second.metadata;
        }

        Result<std::string> do_read(std::string const& key) override
        {
            auto const found = m_objects.find(m_prefix + key);
            if (found == m_objects.end())
                return not_found(key);
            return found->second.bytes;
        }

        Result<void> do_write(std::string const& key, std::string_view bytes, WriteOptions const& options) override
        {
            // A missing key gets an empty object here, so an append to it acts as a first write.
            auto& object = m_objects[m_prefix + key];
            // Replacing resets the metadata too: a content type from an earlier write survives an
            // append but not an overwrite.
            if (!options.append)
                object = StoredObject {};
            object.bytes.append(bytes);
            auto& metadata = object.metadata;
            metadata.mode = EntryMode::File;
            metadata.content_length = object.bytes.size();
            metadata.last_modified = now();
            if (options.content_type)
                metadata.content_type = options.content_type;
            if (options.content_disposition)
                metadata.content_disposition = options.content_disposition;
            if (options.cache_control)
                metadata.cache_control = options.cache_control;
            return {};
        }

        Result<void> do_copy(std::string const& source, std::string const& target) override
        {
            auto const found = m_objects.find(m_prefix + source);
            if (found == m_objects.end())
                return not_found(source);
            auto copied = found->second;
            copied.metadata.last_modified = now();
            m_objects[m_prefix + target] = std::move(copied);
            return {};
        }

        Result<void> do_rename(std::string const& source, std::string const& target) override
        {
            // A missing source returns here, before anything is erased or the target is touched.
            if (auto copied = do_copy(source, target); copied.is_error())
                return copied;
            m_objects.erase(m_prefix + source);
            return {};
        }

        Result<void> do_remove(std::string const& key) override
        {
            // Erasing an absent key counts as success. For a folder this drops just its marker, so
            // the folder still exists while something is stored below it.
            m_objects.erase(m_prefix + key);
            return {};
        }

        Result<void> do_remove_all(std::string const& key) override
        {
            auto const full = m_prefix + key;
            // The closing slash keeps siblings out of the range: removing `a` takes `a` and `a/x`
            // but leaves `ab`. An empty full key stays empty, matches everything and clears the
            // map.
            auto const below = full.empty() || full.ends_with('/') ? full : full + "/";
            m_objects.erase(full);
            auto first = m_objects.lower_bound(below);
            auto last = first;
            while (last != m_objects.end() && last->first.starts_with(below))
                ++last;
            m_objects.erase(first, last);
            return {};
        }

        Result<void> do_create_dir(std::string const& key) override
        {
            // The root needs no marker, since `folder_metadata` reports it even in an empty store.
            if (key.empty())
                return {};
            auto& marker = m_objects[m_prefix + key];
            marker.metadata.mode = EntryMode::Folder;
            marker.metadata.last_modified = now();
            return {};
        }

        Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options) override
        {
            std::vector<Entry> entries;
            auto const self = folder_metadata(key);
            // A folder that does not exist gives an empty listing, not an error.
            if (!self)
                return std::unique_ptr<Lister>(std::make_unique<VectorLister>(std::move(entries)));
            entries.push_back(Entry { entry_path(key), *self });
            std::set<std::string> folders_listed;
            auto const full = m_prefix + key;
            // With `a/` listed and `a/b/c/d` stored, a recursive listing yields `a/b/`, `a/b/c/`
            // and `a/b/c/d`, while a flat one stops after `a/b/`. Folders without a marker are
            // thus found through the keys below them.
            for (auto it = m_objects.lower_bound(full); it != m_objects.end() && it->first.starts_with(full); ++it) {
                auto const relative = std::string_view(it->first).substr(full.size());
                if (relative.empty())
                    continue;
                // Folders between the listed one and this key, each once.
                for (auto slash = relative.find('/'); slash != std::string_view::npos;
                     slash = relative.find('/', slash + 1)) {
                    auto folder = key + std::string(relative.substr(0, slash + 1));
                    if (folders_listed.insert(folder).second)
                        entries.push_back(Entry { folder, *folder_metadata(folder) });
                    if (!options.recursive)
                        break;
                }
                // Markers were already reported as folders by the loop above, and in a flat
                // listing anything deeper is represented by its first folder.
                if (relative.ends_with('/') || (!options.recursive && relative.find('/') != std::string_view::npos))
                    continue;
                entries.push_back(Entry { key + std::string(relative), it->second.metadata });
            }
            return std::unique_ptr<Lister>(std::make_unique<VectorLister>(std::move(entries)));
        }

    private:
        // The metadata of an existing folder (a marker's, else the bare kind); none when the folder does not exist.
        std::optional<Metadata> folder_metadata(std::string const& key) const
        {
            // The key must be empty or end in "/", as a plain prefix test would take `ab` for
            // something inside `a`. One lookup serves both cases: the lower bound is the marker
            // itself if there is one, else the first key that could lie below.
            auto const full = m_prefix + key;
            auto const found = m_objects.lower_bound(full);
            if (found != m_objects.end() && found->first == full)
                return found->second.metadata;
            if (key.empty() || (found != m_objects.end() && found->first.starts_with(full))) {
                Metadata folder;
                folder.mode = EntryMode::Folder;
                return folder;
            }
            return std::nullopt;
        }

        std::string m_prefix;
        std::map<std::string, StoredObject> m_objects;
    };

} // namespace

Result<std::unique_ptr<Service>> open_memory_service(Settings const& settings)
{
    std::string prefix;
    if (auto const root = settings.find("root"); root != settings.end()) {
        auto key = normalize_path(root->second);
        if (key.is_error())
            return Error { ErrorKind::ConfigInvalid, "the memory service's `root`: " + key.error().message };
        prefix = key.release_value();
        // The slash separates root and key: `data` and `x` become `data/x`, not `datax`. A root of
        // `/` normalizes to nothing and adds no prefix.
        if (!prefix.empty() && !prefix.ends_with('/'))
            prefix.push_back('/');
    }
    return std::unique_ptr<Service>(std::make_unique<MemoryService>(std::move(prefix)));
}

} // namespace platform::storage
