/*
 * Turns a stored object's path and metadata into a dict, in one form for files and one for
 * folders. Both share a helper for the URL and the modification time. An unknown value leaves its
 * key out, except a file's length, which falls back to 0.
 */
#include "storage/entry_dict.hpp"

#include "storage/object_url.hpp"
#include "value/build.hpp"

#include <chrono>

namespace vela_notebook::storage {

namespace {

    void insert_url_and_time(value::Dict& dict, std::string const& path,
        std::optional<platform::storage::Instant> const& modified, value::Dict const& request,
        HostedStoreSettings const& hosted)
    {
        if (auto url = object_url(path, request, hosted))
            dict.insert("url", value::Value(std::move(*url)));
        if (!modified)
            return;
        auto const since_epoch = modified->time_since_epoch();
        // Rounding down keeps the remainder non-negative before 1970 too, as the unsigned cast
        // needs: -0.25 s is second -1 plus 0.75 s.
        auto const seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
        auto const nanoseconds = static_cast<std::uint32_t>((since_epoch - seconds).count());
        auto const moment = tarn_core::datetime::DateTime::from_unix(seconds.count(), nanoseconds);
        dict.insert("last_modified", value::Value(last_modified_text(moment)));
    }

} // namespace

value::Dict file_entry_dict(std::string path, platform::storage::Metadata metadata, value::Dict const& request,
    HostedStoreSettings const& hosted)
{
    value::Dict dict;
    // Has to run before `path` is moved into the dict below, because the URL is built from it.
    insert_url_and_time(dict, path, metadata.last_modified, request, hosted);
    value::dict_insert_number(dict, "content_length", metadata.content_length.value_or(0));
    if (metadata.content_type)
        dict.insert("content_type", value::Value(std::move(*metadata.content_type)));
    dict.insert("path", value::Value(std::move(path)));
    return dict;
}

value::Dict folder_entry_dict(std::string path, platform::storage::Metadata metadata, value::Dict const& request,
    HostedStoreSettings const& hosted)
{
    value::Dict dict;
    insert_url_and_time(dict, path, metadata.last_modified, request, hosted);
    dict.insert("path", value::Value(std::move(path)));
    return dict;
}

} // namespace vela_notebook::storage
