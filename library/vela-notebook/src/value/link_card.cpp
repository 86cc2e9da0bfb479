#include <vela_notebook/value/link_card.hpp>

#include <tarn_core/http/url.hpp>

#include <platform/base/text/html_escape.hpp>

namespace vela_notebook::value {

namespace {

    std::string const* text_of(Dict const& card, std::string_view key)
    {
        auto const* item = card.find(key);
        return item ? item->if_string() : nullptr;
    }

    bool is_filled(std::string const* text)
    {
        return text && !text->empty();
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
        html.append(render_link_card(card.if_dict() ? *card.if_dict() : Dict()));
        html.append("</section>");
    }
    html.append("</div>");
    return html;
}

} // namespace vela_notebook::value
