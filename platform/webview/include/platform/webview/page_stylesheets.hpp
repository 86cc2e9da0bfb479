#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::webview {

/// A stylesheet of the index page: a local file, served from memory, or an address the page links.
struct PageStylesheet {
    /// The local file; none for a remote stylesheet.
    std::optional<std::filesystem::path> file;
    /// Linked when there is no file, and for a file that cannot join the others (unreadable, not UTF-8, or with an
    /// `@import`, which holds only at the start of a stylesheet).
    std::string address;

    friend bool operator==(PageStylesheet const&, PageStylesheet const&) = default;
};

/// The index page's stylesheets, in their order: each run of consecutive local files becomes one stylesheet (the
/// files' texts one after the other), so that the page asks for it once. A bundle's text is held from the page's
/// build until the page asks for it, and then handed over, not kept: the web view holds what it was sent, and a copy
/// here would stay for as long as the window does. A file is read again once its modification time or size changed,
/// or its bundle was handed over, when the page is next built: a reloaded page sees the files as they are then.
/// UI thread only.
class PageStylesheets {
public:
    /// `bundle_base` begins the address of each bundle, which ends in "<number>.css".
    PageStylesheets(std::vector<PageStylesheet> stylesheets, std::string bundle_base);

    /// The `<link rel="stylesheet">` elements of the page, one per line, after reading again what changed.
    std::string const& markup();
    /// The text of the bundle named `name` ("<number>.css") as of the last `markup`; none for an unknown name or one
    /// handed over since.
    std::optional<std::string_view> bundle(std::string_view name) const;
    /// The text of the bundle named `name`, to be sent to the page: the one held since the last `markup`, no longer
    /// held after, or, asked again before the page is built again, its files' texts read again as they are then.
    /// None for an unknown name, or when a file of the bundle can no longer be read.
    std::optional<std::string> take_bundle(std::string_view name);

private:
    struct Stamp {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;

        friend bool operator==(Stamp const&, Stamp const&) = default;
    };
    /// Where a file's text as of its stamp lies in its bundle: each text is held once, there.
    struct Place {
        std::size_t bundle = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    struct Entry {
        PageStylesheet stylesheet;
        std::optional<Stamp> stamp;
        /// Where the text is; none when the stylesheet is linked by its address.
        std::optional<Place> place;
    };

    std::vector<Entry> m_entries;
    std::string m_bundle_base;
    /// The bundle of that number, when `name` is the name of one.
    std::optional<std::size_t> bundle_index(std::string_view name) const;

    std::vector<std::string> m_bundles;
    /// Whether each bundle's text was handed over, so is no longer held.
    std::vector<bool> m_handed_over;
    std::string m_markup;
    bool m_built = false;
};

} // namespace platform::webview
