/*
 * Builds the dicts that the hosted-storage explorer sends to the storage. Each starts from
 * hosting_request_map, which carries over the configured scheme, and then gets its operation and
 * path; the download request builds on the general path request. Paths enter as text only when
 * they are valid UTF-8, and callers may add further keys before sending.
 */
#include "vela_engine/view/explorer/hosting/request.hpp"

#include <vela_engine/extension/init/app_init.hpp>

#include <vela_notebook/storage/request.hpp>

#include <platform/base/text/utf8.hpp>

namespace vela_engine::view::explorer::hosting {

using vela_notebook::storage::dict_insert_optional_text;
using vela_notebook::storage::dict_insert_text;
using vela_notebook::value::Dict;

Dict hosting_request_map(extension::init::AppInit const& settings)
{
    Dict request;
    auto const options = extension::init::storage_options(settings);
    // Without options, or with a scheme that is not text, the request simply has no scheme;
    // callers still add their own keys.
    if (!options)
        return request;
    if (auto const* scheme = options->find("scheme"); scheme && scheme->is_string())
        dict_insert_text(request, "scheme", scheme->as_string());
    return request;
}

std::optional<std::string> storage_path_text(std::filesystem::path const& path)
{
    auto text = path.string();
    if (!platform::base::text::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

Dict hosting_path_request(extension::init::AppInit const& settings, std::string_view operation, std::string_view key,
    std::filesystem::path const& path)
{
    auto request = hosting_request_map(settings);
    dict_insert_text(request, "operation", operation);
    auto const text = storage_path_text(path);
    // The key is present even when the path is not valid UTF-8; its value is then null.
    dict_insert_optional_text(request, key, text ? std::optional<std::string_view>(*text) : std::nullopt);
    return request;
}

Dict hosting_download_request(
    extension::init::AppInit const& settings, std::filesystem::path const& remote_path, Recursive recursive)
{
    auto request = hosting_path_request(settings, "download", "remote_path", remote_path);
    // Added for files too, as false, so the key is always there.
    request.insert("recursive", recursive == Recursive::Yes);
    return request;
}

Dict hosting_list_request(extension::init::AppInit const& settings, std::filesystem::path const& path, bool is_root)
{
    auto request = hosting_request_map(settings);
    // The root is listed as "/" whatever its path is. For other folders a path that is not valid
    // UTF-8 leaves the key out, unlike the null of hosting_path_request.
    if (is_root)
        dict_insert_text(request, "path", "/");
    else if (auto const text = storage_path_text(path))
        dict_insert_text(request, "path", *text);
    dict_insert_text(request, "operation", "list");
    // One level at a time: the folders below are not asked for in this request.
    request.insert("recursive", false);
    return request;
}

} // namespace vela_engine::view::explorer::hosting
