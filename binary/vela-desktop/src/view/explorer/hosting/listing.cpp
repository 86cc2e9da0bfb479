/*
 * Turns the storage's answer to a list request into sorted folders and files.
 * parse_hosting_listing walks the two lists of the answer through for_each_listed, which skips
 * elements it cannot use and hands on the path, URL and modification time of the others. The URL
 * and the time are optional and are checked on their own, so a bad one is dropped without losing
 * its entry. Nothing here reports an error: an answer of the wrong shape gives a shorter or empty
 * listing.
 */
#include <vela_engine/view/explorer/hosting/listing.hpp>
#include <vela_engine/view/explorer/path.hpp>

#include <tarn_core/datetime/from_str.hpp>
#include <tarn_core/http/url.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

namespace vela_engine::view::explorer::hosting {

using vela_notebook::storage::FolderEntry;
using vela_notebook::storage::natural_less;
using vela_notebook::storage::StorageEntry;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;

namespace {

    bool is_digit(char character)
    {
        return character >= '0' && character <= '9';
    }

    // Whether `text` from `start` on is exactly `count` digits followed by `next` (or the end when `next` is 0).
    bool digits_then(std::string_view text, std::size_t start, std::size_t count, char next)
    {
        // Checked first, so that the loop never indexes past the end.
        if (text.size() < start + count)
            return false;
        for (std::size_t i = start; i < start + count; ++i) {
            if (!is_digit(text[i]))
                return false;
        }
        // With 0 nothing is asked about what follows. is_offset has already fixed the end by the
        // length, and has_listing_time_shape reads on from there itself.
        if (next == 0)
            return true;
        return text.size() > start + count && text[start + count] == next;
    }

    // The UTC offset "+HH:MM" (or "-HH:MM", with ":SS" when it has seconds) that ends the text.
    bool is_offset(std::string_view text)
    {
        if (text.empty() || (text.front() != '+' && text.front() != '-'))
            return false;
        // "+02:00" has six characters: digits at 1 and 2, the colon at 3, digits at 4 and 5. Only
        // the shape is tested, so "+99:99" passes here and is left to the reader.
        if (text.size() == 6)
            return digits_then(text, 1, 2, ':') && digits_then(text, 4, 2, 0);
        if (text.size() == 9)
            return digits_then(text, 1, 2, ':') && digits_then(text, 4, 2, ':') && digits_then(text, 7, 2, 0);
        return false;
    }

    // The shape of the storage cell's time stamps, checked before the reader, which takes a text without an offset
    // as UTC.
    bool has_listing_time_shape(std::string_view text)
    {
        // The date and time up to the seconds, as in "2024-05-01 12:30:45", take 19 characters.
        // The length test also makes the access to text[10] below valid.
        if (!digits_then(text, 0, 4, '-') || !digits_then(text, 5, 2, '-') || text.size() < 19)
            return false;
        if (text[10] != ' ' && text[10] != 'T')
            return false;
        if (!digits_then(text, 8, 2, text[10]) || !digits_then(text, 11, 2, ':') || !digits_then(text, 14, 2, ':')
            || !digits_then(text, 17, 2, 0))
            return false;
        // The first position after the seconds. In "2024-05-01 12:30:45.123456 +00:00" the
        // fraction moves it from 19 to 26 and the space to 27, where the offset starts.
        auto position = std::size_t { 19 };
        if (position < text.size() && text[position] == '.') {
            auto const fraction_start = ++position;
            while (position < text.size() && is_digit(text[position]))
                ++position;
            // A point must be followed by at least one digit; their number is not limited.
            if (position == fraction_start)
                return false;
        }
        if (position < text.size() && text[position] == ' ')
            ++position;
        // When the text ends here the rest is empty and is refused, so a time without an offset
        // never reaches the reader. A closing "Z" is refused as well.
        return is_offset(text.substr(position));
    }

    // The result is a view, so callers copy what they want to keep. A missing key and a value of
    // another type look the same to them.
    std::optional<std::string_view> text_entry(Dict const& dict, std::string_view key)
    {
        auto const* value = dict.find(key);
        if (!value || !value->is_string())
            return std::nullopt;
        return value->as_string();
    }

    // The dict elements of the list under `key` that have a text `path`, with that path.
    template<typename Visit> void for_each_listed(Dict const& answer, std::string_view key, Visit&& visit)
    {
        auto const* list = answer.find(key);
        if (!list || !list->is_list())
            return;
        for (auto const& element : list->as_list()) {
            if (!element.is_dict())
                continue;
            auto const& dict = element.as_dict();
            auto const path = text_entry(dict, "path");
            if (!path)
                continue;
            std::optional<std::string> url;
            if (auto const text = text_entry(dict, "url"))
                url = openable_address(*text);
            std::optional<tarn_core::datetime::DateTime> modified;
            if (auto const text = text_entry(dict, "last_modified"))
                modified = listing_modified_time(*text);
            // The path is copied out of the answer and the other values are moved, so the visitor
            // owns all it receives.
            visit(std::filesystem::path(std::string(*path)), std::move(url), std::move(modified));
        }
    }

    std::string ascii_lower(std::string text)
    {
        // The parameter is unsigned because tolower is undefined for negative values, which a
        // plain char can hold for bytes above 127.
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

} // namespace

std::optional<std::string> openable_address(std::string_view text)
{
    auto const parts = tarn_core::http::parse_url(text);
    if (parts.is_error())
        return std::nullopt;
    auto const scheme = ascii_lower(parts.value().scheme);
    if ((scheme != "http" && scheme != "https") || parts.value().host.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<tarn_core::datetime::DateTime> listing_modified_time(std::string_view text)
{
    if (!has_listing_time_shape(text))
        return std::nullopt;
    auto const read = tarn_core::datetime::date_time_from_str(text);
    if (read.is_error())
        return std::nullopt;
    // Rebuilt from the whole Unix seconds, so a fraction in the text is accepted but not kept.
    return tarn_core::datetime::DateTime::from_unix(read.value().unix_seconds(), 0);
}

HostingListing parse_hosting_listing(Value const& answer)
{
    HostingListing listing;
    if (!answer.is_dict())
        return listing;
    auto const& dict = answer.as_dict();
    for_each_listed(dict, "folders", [&](std::filesystem::path path, auto url, auto modified) {
        // Taken before the path is moved into the entry. A path without a final name gets an empty
        // one.
        auto name = explorer::final_name(path).value_or(std::string());
        listing.folders.push_back(FolderEntry { std::move(path), std::move(name), std::move(url), modified });
    });
    for_each_listed(dict, "files", [&](std::filesystem::path path, auto url, auto modified) {
        auto entry = StorageEntry::from_path(std::move(path));
        entry.url = std::move(url);
        entry.modified = modified;
        listing.files.push_back(std::move(entry));
    });
    // Sorted by name, not by path. The sort is stable, so entries whose names compare equal stay
    // in the order of the answer.
    std::ranges::stable_sort(listing.folders, natural_less, &FolderEntry::name);
    std::ranges::stable_sort(listing.files, natural_less, &StorageEntry::name);
    return listing;
}

} // namespace vela_engine::view::explorer::hosting
