#pragma once

#include <vela_notebook/value/value.hpp>

#include <string>

namespace vela_notebook::value {

/// The HTML of one link card (a dict of optional texts `icon`, `media` or `site_name`, `link` or `url`, `title` and
/// `content`): the icon, the source name and a link labelled by the address's host, then the title and snippet when
/// both are given. Every inserted text is escaped; never fails.
[[nodiscard]] std::string render_link_card(Dict const& card);

/// The HTML of a list of link cards: each card's HTML in a `section`, all in one `div`. Items that are not dicts are
/// shown as empty cards. Never fails.
[[nodiscard]] std::string render_link_cards(List cards);

} // namespace vela_notebook::value
