#pragma once

#include <vela_notebook/error.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vela_notebook::readable {

/// The error of a page in which no article is found.
inline constexpr std::string_view no_article_message = "fail to find an article in the page";

/// What the extractor found in a page; the addresses are absolute, resolved against the page's address.
struct Article {
    std::string title;
    /// The article's readable text (`render_text` of its blocks).
    std::string content;
    std::optional<std::string> description;
    std::optional<std::string> site_name;
    std::optional<std::string> locale;
    std::optional<std::string> published_time;
    std::optional<std::string> modified_time;
    std::optional<std::string> image;
    std::optional<std::string> favicon;
    /// The canonical address the page names for itself.
    std::optional<std::string> url;
};

/// How the extractor weighs a page.
struct ExtractSettings {
    /// Text blocks shorter than this many bytes add nothing to the score of the blocks around them.
    std::size_t min_paragraph_length { 25 };
    /// How many ancestors of a text block share its score.
    std::size_t ancestor_levels { 5 };
};

/// Finds the article of the page `html` read at `url`: the element whose text blocks score highest (long texts with
/// commas, in elements whose class or id looks like content, little of it link text), with its siblings that score
/// close to it, rendered as text without navigation, menus, asides, hidden or link-heavy parts; and the page's
/// metadata (Open Graph and other meta tags, title, language, icon, canonical link). Fails with "fail to parse the
/// HTML document" (followed by the loader's reason when the parser cannot be loaded) or `no_article_message`.
[[nodiscard]] Result<Article> extract_article(
    std::string_view html, std::string_view url, ExtractSettings const& settings = {});

} // namespace vela_notebook::readable
