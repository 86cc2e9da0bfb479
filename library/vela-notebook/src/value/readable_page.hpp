#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <string_view>

namespace vela_notebook::value {

/// The page dict of the web page `html` read at `url`: `title` and `content` (the article's readable text, without
/// the page's navigation and decoration), then whichever of `description`, `site_name`, `locale`,
/// `published_time`, `modified_time`, `image`, `favicon` and `url` (the canonical address) the page gives, the
/// addresses made absolute against `url`. Fails with "fail to parse the HTML document" or "fail to find an article
/// in the page".
[[nodiscard]] Result<Dict> readable_page_from_html(std::string_view html, std::string_view url);

} // namespace vela_notebook::value
