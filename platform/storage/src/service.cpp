#include <platform/storage/path.hpp>
#include <platform/storage/service.hpp>

namespace platform::storage {

namespace {

    bool is_folder_key(std::string const& key)
    {
        return key.empty() || key.ends_with('/');
    }

    Result<std::string> object_key(std::string_view path, std::string_view action)
    {
        auto key = normalize_path(path);
        if (key.is_error())
            return key;
        if (is_folder_key(key.value()))
            return Error { ErrorKind::IsFolder,
                std::string(action) + " needs an object path, not the folder path `" + std::string(path) + "`" };
        return key;
    }

    Result<std::string> folder_key(std::string_view path, std::string_view action)
    {
        auto key = normalize_path(path);
        if (key.is_error())
            return key;
        if (!is_folder_key(key.value()))
            return Error { ErrorKind::NotFolder,
                std::string(action) + " needs a folder path ending with \"/\", not `" + std::string(path) + "`" };
        return key;
    }

    struct KeyPair {
        std::string source;
        std::string target;
    };

    Result<KeyPair> object_pair(std::string_view source, std::string_view target, std::string_view action)
    {
        auto source_key = object_key(source, action);
        if (source_key.is_error())
            return source_key.release_error();
        auto target_key = object_key(target, action);
        if (target_key.is_error())
            return target_key.release_error();
        if (source_key.value() == target_key.value())
            return Error { ErrorKind::InvalidPath,
                std::string(action) + " needs a target other than its source `" + std::string(source) + "`" };
        return KeyPair { source_key.release_value(), target_key.release_value() };
    }

} // namespace

std::string entry_path(std::string const& key)
{
    return key.empty() ? std::string("/") : key;
}

Result<Metadata> Service::stat(std::string_view path)
{
    auto key = normalize_path(path);
    if (key.is_error())
        return key.release_error();
    return do_stat(key.value());
}

Result<std::string> Service::read(std::string_view path)
{
    auto key = object_key(path, "read");
    if (key.is_error())
        return key.release_error();
    return do_read(key.value());
}

Result<bool> Service::exists(std::string_view path)
{
    auto metadata = stat(path);
    if (!metadata.is_error())
        return true;
    if (metadata.error().kind == ErrorKind::NotFound)
        return false;
    return metadata.release_error();
}

Result<void> Service::write(std::string_view path, std::string_view bytes, WriteOptions const& options)
{
    auto key = object_key(path, "write");
    if (key.is_error())
        return key.release_error();
    return do_write(key.value(), bytes, options);
}

Result<void> Service::copy(std::string_view source, std::string_view target)
{
    auto keys = object_pair(source, target, "copy");
    if (keys.is_error())
        return keys.release_error();
    return do_copy(keys.value().source, keys.value().target);
}

Result<void> Service::rename(std::string_view source, std::string_view target)
{
    auto keys = object_pair(source, target, "rename");
    if (keys.is_error())
        return keys.release_error();
    return do_rename(keys.value().source, keys.value().target);
}

Result<void> Service::remove(std::string_view path)
{
    auto key = normalize_path(path);
    if (key.is_error())
        return key.release_error();
    return do_remove(key.value());
}

Result<void> Service::remove_all(std::string_view path)
{
    auto key = normalize_path(path);
    if (key.is_error())
        return key.release_error();
    return do_remove_all(key.value());
}

Result<void> Service::create_dir(std::string_view path)
{
    auto key = folder_key(path, "create_dir");
    if (key.is_error())
        return key.release_error();
    return do_create_dir(key.value());
}

Result<std::unique_ptr<Lister>> Service::list(std::string_view path, ListOptions const& options)
{
    auto key = folder_key(path, "list");
    if (key.is_error())
        return key.release_error();
    return do_list(key.value(), options);
}

Result<std::string> Service::presign_read(std::string_view path, std::chrono::seconds expires)
{
    auto key = object_key(path, "presign_read");
    if (key.is_error())
        return key.release_error();
    if (expires < std::chrono::seconds(1) || expires > max_presign_expiry)
        return Error { ErrorKind::InvalidPath,
            "presign_read needs an expiry from 1 second to 7 days, not " + std::to_string(expires.count()) + " s" };
    return do_presign_read(key.value(), expires);
}

Result<std::string> Service::do_presign_read(std::string const& key, std::chrono::seconds)
{
    return Error { ErrorKind::Unsupported,
        std::string(scheme()) + ": cannot presign `" + key + "`: the service has no presigned URLs" };
}

} // namespace platform::storage
