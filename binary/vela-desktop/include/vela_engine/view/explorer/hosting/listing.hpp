#pragma once

#include <vela_notebook/storage/entry.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/datetime/date_time.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::explorer::hosting {

/// The sub-folders and files of one listed storage folder, each list in natural order of the names.
using HostingListing = vela_notebook::storage::FolderListing;

/// The address of a listed object when the explorer may open it: an absolute http or https URL; none for any other
/// text (a `file:` or other address leaves its row inert).
[[nodiscard]] std::optional<std::string> openable_address(std::string_view text);

/// A listing's modification time: the date, a blank or "T", the time with an optional fraction, an optional blank
/// and the UTC offset "+HH:MM"; in local time with the sub-second part dropped. None for a text without an offset
/// or one that does not read as a date-time.
[[nodiscard]] std::optional<tarn_core::datetime::DateTime> listing_modified_time(std::string_view text);

/// The listing in the storage cell's answer to a "list" request: the elements of `folders` and `files` that are dicts
/// with a text `path` (others skipped), with their `url` (`openable_address`) and `last_modified`
/// (`listing_modified_time`) when those read; an answer that is not a dict gives the empty listing.
[[nodiscard]] HostingListing parse_hosting_listing(vela_notebook::value::Value const& answer);

} // namespace vela_engine::view::explorer::hosting
