#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::webview {

/// A stylesheet of the index page: a local file, whose text the page carries inline, or an address the page links.
struct PageStylesheet {
    /// The local file; none for a remote stylesheet.
    std::optional<std::filesystem::path> file;
    /// Linked in place of the text when there is no file, or when the file cannot be read, is not UTF-8 or holds
    /// text that would end its `<style>` element.
    std::string address;

    friend bool operator==(PageStylesheet const&, PageStylesheet const&) = default;
};

/// The markup of the index page's stylesheets, in their order, built once: the page needs no request for a local
/// stylesheet, and a page load reads a file again only once its modification time or size changed (so that a
/// reloaded page sees the file as it is now). UI thread only.
class PageStylesheets {
public:
    explicit PageStylesheets(std::vector<PageStylesheet> stylesheets);

    /// `<style>` elements and `<link rel="stylesheet">` elements, one per stylesheet.
    std::string const& markup();

private:
    struct Stamp {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;

        friend bool operator==(Stamp const&, Stamp const&) = default;
    };
    struct Entry {
        PageStylesheet stylesheet;
        std::optional<Stamp> stamp;
        /// The text as of `stamp`; none when the stylesheet is linked.
        std::optional<std::string> text;
    };

    std::vector<Entry> m_entries;
    std::string m_markup;
    bool m_built = false;
};

} // namespace platform::webview
