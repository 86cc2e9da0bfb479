/*
 * Builds the URL of a stored object as plain text, and writes modification times for display. The
 * scheme picks the source of the URL's parts: the request's own bucket options for s3, oss, cos
 * and obs, or the hosted store's settings and a device folder for the default scheme. Both ways
 * end in one builder that joins scheme, host, root and path and percent-encodes the last two. No
 * store is asked whether the object exists.
 */
#include "storage/object_url.hpp"

#include <vela_notebook/storage/request.hpp>

#include <chrono>
#include <cstdio>

namespace vela_notebook::storage {

namespace {

    std::string_view trim_leading_slashes(std::string_view text)
    {
        while (text.starts_with('/'))
            text.remove_prefix(1);
        return text;
    }

    std::string_view trim_slashes(std::string_view text)
    {
        text = trim_leading_slashes(text);
        while (text.ends_with('/'))
            text.remove_suffix(1);
        return text;
    }

    bool is_unreserved(char character)
    {
        return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
            || (character >= '0' && character <= '9') || character == '-' || character == '.' || character == '_'
            || character == '~';
    }

    // Percent-encodes every byte but the unreserved characters and "/", so each segment stays one segment.
    void append_encoded_path(std::string& url, std::string_view path)
    {
        constexpr char hex_digits[] = "0123456789ABCDEF";
        for (char character : path) {
            if (is_unreserved(character) || character == '/') {
                url.push_back(character);
                continue;
            }
            // As a negative `char`, a byte such as 0xC3 would give an index outside the table;
            // unsigned, both halves lie in 0 to 15. A space becomes "%20" and "é" becomes
            // "%C3%A9".
            auto const byte = static_cast<unsigned char>(character);
            url.push_back('%');
            url.push_back(hex_digits[byte >> 4]);
            url.push_back(hex_digits[byte & 0x0F]);
        }
    }

    // Expects `root` without slashes at its ends and adds the one that parts it from the path:
    // root "a/b" and path "/c d.txt" end the URL in "/a/b/c%20d.txt". The host is appended
    // unencoded.
    std::string build_url(
        std::string_view url_scheme, std::string_view host, std::string_view root, std::string_view path)
    {
        std::string url;
        url.append(url_scheme).append("://").append(host).push_back('/');
        // An empty root is left out together with its slash, which would otherwise double the one
        // after the host.
        if (!root.empty()) {
            append_encoded_path(url, root);
            url.push_back('/');
        }
        append_encoded_path(url, trim_leading_slashes(path));
        return url;
    }

    std::optional<std::string> bucket_url(std::string_view path, value::Dict const& request)
    {
        auto const root = get_text(request, "root");
        auto const bucket = get_text(request, "bucket");
        auto const endpoint = get_text(request, "endpoint");
        // All three options must be present, though a root of "/" will do: it is trimmed to
        // nothing and adds no segment.
        if (!root || !bucket || !endpoint)
            return std::nullopt;
        auto const separator = endpoint->find("://");
        if (separator == std::string_view::npos)
            return std::nullopt;
        std::string host(*bucket);
        host.push_back('.');
        // A given `domain` replaces the endpoint's host, but the URL's scheme still comes from the
        // endpoint.
        if (auto const domain = get_text(request, "domain")) {
            host.append(*domain);
        } else {
            // Skips the three characters of "://" and drops trailing slashes, as `build_url` puts
            // its own after the host.
            auto remainder = endpoint->substr(separator + 3);
            while (remainder.ends_with('/'))
                remainder.remove_suffix(1);
            host.append(remainder);
        }
        return build_url(endpoint->substr(0, separator), host, trim_slashes(*root), path);
    }

    std::optional<std::string> hosted_url(
        std::string_view path, value::Dict const& request, HostedStoreSettings const& hosted)
    {
        // The same check as the hosted store's operations: the identifier becomes a folder of the URL's path.
        auto const device_id = get_text(request, "device_id");
        if (!device_id || !is_valid_device_id(*device_id))
            return std::nullopt;
        // Without "://" there is no scheme to take, so an endpoint that is not configured gives no
        // URL.
        auto const separator = hosted.endpoint.find("://");
        if (separator == std::string::npos)
            return std::nullopt;
        auto const root = device_folder_root(*device_id);
        return build_url(std::string_view(hosted.endpoint).substr(0, separator), "vela." + hosted.public_domain,
            trim_slashes(root), path);
    }

    // Writes exactly two digits and drops higher ones: 7 gives "07", 123 gives "23".
    void append_two_digits(std::string& text, unsigned value)
    {
        text.push_back(static_cast<char>('0' + value / 10 % 10));
        text.push_back(static_cast<char>('0' + value % 10));
    }

} // namespace

std::optional<std::string> object_url(
    std::string_view path, value::Dict const& request, HostedStoreSettings const& hosted)
{
    auto const scheme = get_text(request, "scheme").value_or("default");
    if (scheme == "s3" || scheme == "oss" || scheme == "cos" || scheme == "obs")
        return bucket_url(path, request);
    if (scheme == "default")
        return hosted_url(path, request, hosted);
    return std::nullopt;
}

// Writes the moment in its own offset, as in "2024-03-05 07:08:09.500 +08:00".
std::string last_modified_text(tarn_core::datetime::DateTime const& moment)
{
    using namespace std::chrono;
    // The offset is added before the split into fields, so this holds local wall-clock time in a
    // system-clock type and is no longer the real instant.
    auto const local = sys_seconds(seconds(moment.unix_seconds() + moment.offset_seconds()));
    // Rounding down keeps the time of day non-negative before 1970: -1 s is the day before the
    // epoch at 23:59:59.
    auto const day = floor<days>(local);
    year_month_day const date(day);
    hh_mm_ss const clock(local - day);

    char date_text[16];
    std::snprintf(date_text, sizeof date_text, "%04d-", static_cast<int>(date.year()));
    std::string text(date_text);
    append_two_digits(text, static_cast<unsigned>(date.month()));
    text.push_back('-');
    append_two_digits(text, static_cast<unsigned>(date.day()));
    text.push_back(' ');
    append_two_digits(text, static_cast<unsigned>(clock.hours().count()));
    text.push_back(':');
    append_two_digits(text, static_cast<unsigned>(clock.minutes().count()));
    text.push_back(':');
    append_two_digits(text, static_cast<unsigned>(clock.seconds().count()));

    auto const nanoseconds = moment.nanoseconds();
    // The fraction takes the shortest of three, six or nine digits that loses nothing: 500000000
    // gives ".500", 1500000 gives ".001500" and 1 gives ".000000001". A whole second has none.
    if (nanoseconds != 0) {
        char fraction[16];
        if (nanoseconds % 1'000'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%03u", nanoseconds / 1'000'000);
        else if (nanoseconds % 1'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%06u", nanoseconds / 1'000);
        else
            std::snprintf(fraction, sizeof fraction, ".%09u", nanoseconds);
        text.append(fraction);
    }

    auto const offset = moment.offset_seconds();
    text.push_back(' ');
    text.push_back(offset < 0 ? '-' : '+');
    // The sign is already written, so the division works on the magnitude: -19800 gives 5 hours
    // and 330 % 60 = 30 minutes, "-05:30".
    auto const magnitude = static_cast<unsigned>(offset < 0 ? -offset : offset);
    append_two_digits(text, magnitude / 3600);
    text.push_back(':');
    append_two_digits(text, magnitude / 60 % 60);
    // Seconds appear only in offsets that are not whole minutes: 29143 is written "+08:05:43".
    if (magnitude % 60 != 0) {
        text.push_back(':');
        append_two_digits(text, magnitude % 60);
    }
    return text;
}

} // namespace vela_notebook::storage
