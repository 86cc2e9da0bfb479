#pragma once

#include <vela_notebook/value/html.hpp>
#include <vela_notebook/value/value.hpp>

#include <cstddef>
#include <string>

namespace vela_notebook::value {

/// The HTML of one link card (a dict of optional texts `icon`, `media` or `site_name`, `link` or `url`, `title` and
/// `content`): the icon, the source name and a link labelled by the address's host, then the title and snippet when
/// both are given. Every inserted text is escaped; never fails.
[[nodiscard]] std::string render_link_card(Dict const& card);

/// The HTML of a list of link cards: each card's HTML in a `section`, all in one `div`. Items that are not dicts are
/// shown as empty cards. Never fails.
[[nodiscard]] std::string render_link_cards(List cards);

/// `render_link_cards` within about `limit` bytes of HTML, and whether anything was left out for it: each card's
/// title, snippet and source name are cut to what is left, an icon or address longer than that is left out rather
/// than cut (a cut address would lead elsewhere), and the cards past the limit are left out. A huge list or text
/// never builds its whole HTML.
[[nodiscard]] BoundedHtml render_link_cards(List const& cards, std::size_t limit);

} // namespace vela_notebook::value
