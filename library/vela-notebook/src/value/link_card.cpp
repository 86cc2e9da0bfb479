/*
 * Builds small HTML fragments from link-card dictionaries. One function lays out a single card,
 * escaping each text it inserts and leaving out absent parts, and the two list functions wrap its
 * output in sections inside one div. The list function with a limit first makes a shortened copy
 * of each card, so trimming works on plain text before escaping and does not split tags or
 * entities.
 */
#include <vela_notebook/value/link_card.hpp>

#include <tarn_core/http/url.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>

namespace vela_notebook::value {

namespace {

    // Null covers both a missing key and a value that is not a string, so callers treat the two
    // alike.
    std::string const* text_of(Dict const& card, std::string_view key)
    {
        auto const* item = card.find(key);
        return item ? item->if_string() : nullptr;
    }

    bool is_filled(std::string const* text)
    {
        return text && !text->empty();
    }

    // The card with its texts within `limit` bytes: the shown texts cut at a character, an icon or address that does
    // not fit left out.
    Dict bounded_card(Dict const& card, std::size_t limit, bool& cut)
    {
        Dict bounded;
        // These are the keys render_link_card reads; a key missing here would vanish from bounded
        // output without setting `cut`.
        for (std::string_view const key : { "icon", "media", "site_name", "link", "url", "title", "content" }) {
            auto const* text = text_of(card, key);
            // A link left out does not let the card's other address stand in for it.
            if (!text || (key == "url" && text_of(card, "link")))
                continue;
            bool const whole_or_nothing = key == "icon" || key == "link" || key == "url";
            if (text->size() <= limit) {
                bounded.insert(std::string(key), Value(*text));
                continue;
            }
            // `cut` is set here but not cleared, so one flag gathers the result over a whole list.
            cut = true;
            if (!whole_or_nothing)
                bounded.insert(std::string(key), Value(std::string(platform::base::text::utf8_prefix(*text, limit))));
        }
        return bounded;
    }

} // namespace

std::string render_link_card(Dict const& card)
{
    using platform::base::text::escape_html;
    std::string html = "<p>";
    if (auto const* icon = text_of(card, "icon"); is_filled(icon))
        html.append("<img src=\"").append(escape_html(*icon)).append("\" width=\"16\" alt=\"\"> ");
    // An empty `media` text still takes precedence over `site_name`.
    auto const* source = text_of(card, "media");
    if (!source)
        source = text_of(card, "site_name");
    if (is_filled(source))
        html.append("<span>").append(escape_html(*source)).append("</span> \u2022 ");
    auto const* address = text_of(card, "link");
    if (!address)
        address = text_of(card, "url");
    if (address) {
        // The host serves as the link's text, so an address that does not parse or has no host
        // gives no anchor.
        if (auto parts = tarn_core::http::parse_url(*address); !parts.is_error() && !parts.value().host.empty()) {
            html.append("<a href=\"")
                .append(escape_html(*address))
                .append("\">")
                .append(escape_html(parts.value().host))
                .append("</a>");
        }
    }
    html.append("</p>");
    auto const* title = text_of(card, "title");
    auto const* content = text_of(card, "content");
    if (is_filled(title) && is_filled(content)) {
        html.append("<h4>")
            .append(escape_html(*title))
            .append("</h4><p>")
            .append(escape_html(*content))
            .append("...</p>");
    }
    return html;
}

std::string render_link_cards(List cards)
{
    std::string html = "<div>";
    for (auto const& card : cards) {
        html.append("<section>");
        // An item that is not a dictionary still gets a section, holding just an empty paragraph.
        html.append(render_link_card(card.if_dict() ? *card.if_dict() : Dict()));
        html.append("</section>");
    }
    html.append("</div>");
    return html;
}

BoundedHtml render_link_cards(List const& cards, std::size_t limit)
{
    BoundedHtml bounded { "<div>", false };
    for (std::size_t index = 0; index < cards.size(); ++index) {
        // With a limit of 5 the opening tag alone fills it, so a non-empty list gives an empty div
        // with `cut` set. Stopping here also keeps the subtraction below from wrapping around.
        if (bounded.html.size() >= limit) {
            bounded.cut = true;
            break;
        }
        auto const* card = cards[index].if_dict();
        // Each text is held to this many bytes on its own, before tags and escaping are added, so
        // the finished HTML can be longer than `limit`.
        auto const left = limit - bounded.html.size();
        bounded.html.append("<section>");
        bounded.html.append(render_link_card(card ? bounded_card(*card, left, bounded.cut) : Dict()));
        bounded.html.append("</section>");
    }
    bounded.html.append("</div>");
    return bounded;
}

} // namespace vela_notebook::value
