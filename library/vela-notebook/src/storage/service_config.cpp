/*
 * Turns a scheme and a request into the service name and the text settings needed to open it. The
 * "default" scheme is mapped to an oss service with the hosted store's settings. Other schemes
 * take their options either all from the request or all from the user's configuration, never a mix
 * of the two. Nothing is validated here, so a missing option shows up only when the service is
 * opened or used.
 */
#include "storage/service_config.hpp"

#include "storage/default_bucket.hpp"

#include <vela_notebook/storage/request.hpp>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace vela_notebook::storage {

namespace {

    // The lists sit in a namespace-scope array built by aggregate initialization, which keeps
    // their backing storage alive as long as the array. A SchemeOptions returned from a function
    // would not have that guarantee.
    struct SchemeOptions {
        std::string_view scheme;
        std::initializer_list<std::string_view> options;
    };

    // The options each scheme reads, in order; every one is a text except `delete_max_size`, a count.
    std::array<SchemeOptions, 8> const scheme_options { {
        { "fs", { "root" } },
        { "memory", { "root" } },
        { "s3", { "root", "bucket", "region", "endpoint", "access_key_id", "secret_access_key" } },
        { "oss",
            { "root", "bucket", "endpoint", "access_key_id", "access_key_secret", "server_side_encryption",
                "server_side_encryption_key_id", "delete_max_size" } },
        { "cos", { "root", "bucket", "endpoint", "secret_id", "secret_key" } },
        { "obs", { "root", "bucket", "endpoint", "access_key_id", "secret_access_key" } },
        { "onedrive", { "root", "access_token" } },
        { "aliyun-drive", { "root", "client_id", "client_secret", "refresh_token", "drive_type" } },
    } };

    // An empty hosted setting is left out altogether, so the service sees it as not given rather
    // than as an empty value.
    void set_if_given(platform::storage::Settings& settings, std::string_view name, std::string const& text)
    {
        if (!text.empty())
            settings.emplace(std::string(name), text);
    }

} // namespace

ServiceConfig service_config(std::string_view scheme, value::Dict const& request, StorageEnvironment const& environment)
{
    ServiceConfig config;
    if (scheme == "default") {
        // For "default", the device id is the only option read from the request; a bucket,
        // endpoint or key given there has no effect.
        auto const device_id = get_text(request, "device_id");
        auto const& hosted = environment.hosted;
        config.scheme = "oss";
        config.settings.emplace("root", device_folder_root(device_id.value_or(environment.machine_id)));
        config.settings.emplace("bucket", std::string(hosted_bucket_name));
        set_if_given(config.settings, "endpoint", hosted.endpoint);
        set_if_given(config.settings, "access_key_id", hosted.access_key_id);
        set_if_given(config.settings, "access_key_secret", hosted.access_key_secret);
        return config;
    }
    config.scheme = std::string(scheme);
    for (auto const& row : scheme_options) {
        if (row.scheme != scheme)
            continue;
        // A request that names none of the service's options (the explorer's, which carry only the scheme) uses the
        // service the user configured in the settings; one that names any is on its own, so that the configured
        // keys only ever go to the configured service.
        bool const names_options = std::any_of(row.options.begin(), row.options.end(),
            [&](std::string_view option) { return request.find(option) != nullptr; });
        if (!names_options && environment.configured) {
            for (auto const option : row.options) {
                // Empty configured values are dropped. Here `delete_max_size` is passed on as the
                // text that was stored, without the count check used for requests.
                if (auto value = environment.configured(option); value && !value->empty())
                    config.settings.emplace(std::string(option), std::move(*value));
            }
            return config;
        }
        for (auto const option : row.options) {
            // The request holds this option as an integer, so 1000 becomes "1000"; a negative
            // number or a text is ignored.
            if (option == "delete_max_size") {
                if (auto const count = get_count(request, option))
                    config.settings.emplace(std::string(option), std::to_string(*count));
            } else if (auto const text = get_text(request, option)) {
                // Unlike a configured value, an empty text from the request is passed on.
                config.settings.emplace(std::string(option), std::string(*text));
            }
        }
    }
    // A scheme without a row also ends here, with its name set and no settings.
    return config;
}

} // namespace vela_notebook::storage
