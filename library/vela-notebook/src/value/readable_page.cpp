/*
 * Turns fetched HTML into a dict: the extractor does the work, and its fields are then moved over
 * one by one. An extraction error is returned before any dict is built.
 */
#include "value/readable_page.hpp"

#include "readable/extract.hpp"

#include <optional>

namespace vela_notebook::value {

Result<Dict> readable_page_from_html(std::string_view html, std::string_view url)
{
    auto article = TARN_TRY(readable::extract_article(html, url));
    Dict page;
    page.insert("title", Value(std::move(article.title)));
    page.insert("content", Value(std::move(article.content)));
    // A field the page lacks adds no key, so readers must test for the key and not for null.
    auto const insert_found = [&page](std::string_view key, std::optional<std::string>& found) {
        if (found)
            page.insert(key, Value(std::move(*found)));
    };
    insert_found("description", article.description);
    insert_found("site_name", article.site_name);
    insert_found("locale", article.locale);
    insert_found("published_time", article.published_time);
    insert_found("modified_time", article.modified_time);
    insert_found("image", article.image);
    insert_found("favicon", article.favicon);
    insert_found("url", article.url);
    return page;
}

} // namespace vela_notebook::value
