/*
 * Picks the article out of an HTML page by scoring and renders it as text, together with the
 * page's metadata. One walk over the parsed tree gives points for each text block to the elements
 * around it; the element with the best score, less its share of link text, becomes the article,
 * and siblings that score well or read like prose join it. A second walk gathers meta tags, links
 * and headings, from which the result's fields are filled in order of preference. Scoring has to
 * be finished before blocks are chosen, and the nodes chosen live only as long as the parsed tree.
 */
#include "readable/extract.hpp"

#include "readable/html.hpp"
#include "readable/text.hpp"
#include "readable/url.hpp"

#include <platform/html/block.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <vector>

namespace vela_notebook::readable {

namespace {

    // Class and id words of page furniture, and words that rescue an element that also carries one of them.
    constexpr std::array unlikely_words
        = { "banner", "breadcrumb", "combx", "comment", "community", "cookie", "disqus", "footer", "gdpr", "header",
              "menu", "navbar", "navigation", "pager", "pagination", "popup", "related", "remark", "replies", "share",
              "shoutbox", "sidebar", "skyscraper", "social", "sponsor", "subscribe", "newsletter", "promo", "advert" };
    // An element with the class `main-header` matches `header` above but also `main` here, so it
    // is kept.
    constexpr std::array maybe_words = { "article", "body", "column", "content", "main", "post", "story" };

    constexpr std::array positive_words = { "article", "body", "content", "entry", "hentry", "h-entry", "main", "page",
        "post", "text", "blog", "story" };
    constexpr std::array negative_words = { "hidden", "banner", "combx", "comment", "com-", "contact", "footer", "gdpr",
        "masthead", "meta", "outbrain", "promo", "related", "scroll", "share", "shoutbox", "sidebar", "skyscraper",
        "sponsor", "shopping", "tags", "widget" };

    constexpr std::array furniture_roles = { "navigation", "banner", "contentinfo", "complementary", "menu", "menubar",
        "search", "dialog", "alertdialog" };

    // Matches parts of words, so `main` is also found in `maintenance`. The lists are in lower
    // case, and the text has to be lowered before the call.
    template<std::size_t Count> bool contains_any(std::string_view text, std::array<char const*, Count> const& words)
    {
        return std::any_of(
            words.begin(), words.end(), [text](char const* word) { return text.find(word) != std::string_view::npos; });
    }

    // Tags that hold page furniture or no readable text at all.
    bool is_furniture_tag(GumboTag tag)
    {
        switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
        // The head is left out of scoring and text only; `read_metadata` does not ask this
        // function about it and still walks through it.
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_MENU:
            return true;
        default:
            return false;
        }
    }

    // The points an element starts with when it first becomes a candidate, before its text blocks
    // add theirs. Lists, forms and headings start below zero, so they need more text to win.
    double tag_weight(GumboTag tag)
    {
        switch (tag) {
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_MAIN:
            return 10;
        case GUMBO_TAG_DIV:
            return 5;
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_BLOCKQUOTE:
            return 3;
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_FORM:
            return -3;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_TH:
            return -5;
        default:
            return 0;
        }
    }

    std::string class_and_id(GumboNode const* node)
    {
        // The space keeps the end of the class and the start of the id from forming a word
        // together, as `side` and `bar` would.
        return ascii_lower(attribute_of(node, "class")) + " " + ascii_lower(attribute_of(node, "id"));
    }

    // Class and id are weighed apart, so the result lies between -50 and 50. Within one attribute
    // a good and a bad word cancel out: `post-meta` matches `post` and `meta` and gives 0.
    double class_weight(GumboNode const* node)
    {
        double weight = 0;
        for (auto const* name : { "class", "id" }) {
            auto const value = ascii_lower(attribute_of(node, name));
            if (value.empty())
                continue;
            if (contains_any(value, negative_words))
                weight -= 25;
            if (contains_any(value, positive_words))
                weight += 25;
        }
        return weight;
    }

    // The `hidden` attribute counts by its presence, whatever its value, while `aria-hidden` has
    // to be `true`.
    bool is_hidden(GumboNode const* node)
    {
        if (has_attribute(node, "hidden") || ascii_lower(attribute_of(node, "aria-hidden")) == "true")
            return true;
        auto style = ascii_lower(attribute_of(node, "style"));
        // Blanks are removed so that `display: none` and `display:none` match the same search.
        std::erase_if(style, [](char character) { return character == ' ' || character == '\t'; });
        return style.find("display:none") != std::string::npos || style.find("visibility:hidden") != std::string::npos;
    }

    // Navigation, menus, asides, hidden parts and everything else a reader of the article skips.
    bool is_furniture(GumboNode const* node)
    {
        if (!is_element(node))
            return false;
        auto const tag = tag_of(node);
        if (is_furniture_tag(tag) || is_hidden(node))
            return true;
        auto const role = ascii_lower(attribute_of(node, "role"));
        if (std::find(furniture_roles.begin(), furniture_roles.end(), role) != furniture_roles.end())
            return true;
        // These elements can hold the whole article, so a class such as `has-sidebar` on the body
        // must not discard the page. The tests above for hidden parts and roles still apply to
        // them.
        if (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_ARTICLE || tag == GUMBO_TAG_MAIN)
            return false;
        auto const words = class_and_id(node);
        return contains_any(words, unlikely_words) && !contains_any(words, maybe_words);
    }

    // Text with its white space collapsed, and the number of its bytes that stand inside links.
    // The density is a share from 0 to 1, and 0 for an empty text, which avoids a division by
    // zero.
    struct TextMeasure {
        std::string text;
        std::size_t link_length { 0 };

        [[nodiscard]] double link_density() const
        {
            return text.empty() ? 0.0 : static_cast<double>(link_length) / static_cast<double>(text.size());
        }
    };

    // Appends text in document order to `all`, and the part below a link to `links` as well.
    // Nothing is put between neighbouring elements, so two adjacent paragraphs `a` and `b` give
    // `ab`. The node passed in is tested too: furniture measures as empty.
    void collect_text(GumboNode const* node, std::size_t depth, bool in_link, std::string& all, std::string& links)
    {
        if (depth > max_walk_depth)
            return;
        if (is_text(node)) {
            all += node->v.text.text;
            if (in_link)
                links += node->v.text.text;
            return;
        }
        if (!is_element(node) || is_furniture(node))
            return;
        // Once inside a link, the flag holds for the whole subtree, so text in a `span` within a
        // link counts as link text.
        bool const link = in_link || tag_of(node) == GUMBO_TAG_A;
        for (auto const* child : children_of(node))
            collect_text(child, depth + 1, link, all, links);
    }

    // The visible text of an element (furniture left out) and how much of it is link text.
    TextMeasure measure(GumboNode const* node)
    {
        std::string all;
        std::string links;
        collect_text(node, 0, false, all, links);
        TextMeasure measured { collapse_white_space(all), 0 };
        // Both texts are collapsed separately; the cap keeps the link share from exceeding 1.
        measured.link_length = std::min(collapse_white_space(links).size(), measured.text.size());
        return measured;
    }

    // Looks at direct children only; a block wrapped in an inline element is not noticed.
    bool has_block_child(GumboNode const* node)
    {
        auto const children = children_of(node);
        return std::any_of(children.begin(), children.end(), [](GumboNode const* child) {
            return is_element(child) && platform::html::is_block_element(tag_of(child));
        });
    }

    // Elements whose own text counts as one paragraph: divs and sections without blocks inside are paragraphs too.
    bool is_paragraph_like(GumboNode const* node)
    {
        switch (tag_of(node)) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_BLOCKQUOTE:
            return true;
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
            return !has_block_child(node);
        default:
            return false;
        }
    }

    // Holds the scores of one page. Call `score` on the document first and `article_blocks` after
    // it, because final scores are cached on first use. The settings are kept by reference and
    // must outlive the finder.
    class ArticleFinder {
    public:
        explicit ArticleFinder(ExtractSettings const& settings)
            : m_settings(settings)
        {
        }

        void score(GumboNode const* node, std::size_t depth)
        {
            if (depth > max_walk_depth || (node->type != GUMBO_NODE_DOCUMENT && !is_element(node)))
                return;
            // Returning here drops the whole subtree, so text inside furniture gives no points to
            // the elements outside it.
            if (is_furniture(node))
                return;
            if (is_paragraph_like(node))
                score_paragraph(node);
            // The walk goes on below a paragraph too: a `p` inside a `blockquote` is scored by
            // itself as well as within the text of the quote.
            for (auto const* child : children_of(node))
                score(child, depth + 1);
        }

        // The blocks of the article in document order: the best candidate and the siblings that score close to it;
        // none when nothing on the page reads like an article.
        [[nodiscard]] std::vector<GumboNode const*> article_blocks()
        {
            GumboNode const* top = nullptr;
            double top_score = 0;
            // The list fixes the order, which the hash map would not. With the strict comparison
            // below, the first candidate wins a tie, and one whose final score is zero or less is
            // never chosen.
            for (auto const* candidate : m_order) {
                auto const final_score = final_score_of(candidate);
                if (final_score > top_score) {
                    top = candidate;
                    top_score = final_score;
                }
            }
            if (!top)
                return {};
            auto const* parent = top->parent;
            if (!parent || !is_element(parent) || tag_of(top) == GUMBO_TAG_BODY)
                return { top };
            // With a top score of 100 a sibling needs 20 points; with 30 it needs 10, since a
            // fifth would be only 6.
            auto const threshold = std::max(10.0, top_score * 0.2);
            auto const top_class = attribute_of(top, "class");
            std::vector<GumboNode const*> blocks;
            // Going through all children of the parent keeps the blocks in document order, with
            // the top element in its place among them.
            for (auto const* sibling : children_of(parent)) {
                if (sibling == top || joins_article(sibling, threshold, top_score, top_class))
                    blocks.push_back(sibling);
            }
            return blocks;
        }

        // Whether a part of the article is left out of its text: furniture, and lists, tables and containers that
        // are mostly links (link collections beside the text).
        [[nodiscard]] static bool skipped_inside_article(GumboNode const* node)
        {
            if (is_furniture(node))
                return true;
            switch (tag_of(node)) {
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL:
            case GUMBO_TAG_DIV:
            case GUMBO_TAG_SECTION:
            case GUMBO_TAG_TABLE:
                // A list with 200 bytes of text, 120 of them in links, has a density of 0.6 and is
                // dropped. Paragraphs are not measured here, so one that consists of a single link
                // stays.
                return measure(node).link_density() > 0.5;
            default:
                return false;
            }
        }

    private:
        // Rates one text block and shares the points among its ancestors. The block itself gets
        // nothing for its own text, so it becomes a candidate only through blocks inside it.
        void score_paragraph(GumboNode const* node)
        {
            auto const measured = measure(node);
            auto const length = measured.text.size();
            if (length < m_settings.min_paragraph_length)
                return;
            auto const commas = static_cast<double>(std::count(measured.text.begin(), measured.text.end(), ','));
            // The division is on integers: 250 bytes give 2 points, and from 300 on the length
            // gives 3. With 4 commas, a text of 250 bytes scores 1 + 4 + 2 = 7.
            auto const score = 1.0 + commas + std::min(static_cast<double>(length / 100), 3.0);
            auto const* ancestor = node->parent;
            for (std::size_t level = 0; level < m_settings.ancestor_levels && ancestor; ++level) {
                // Stopping here keeps the `html` element and the document from becoming
                // candidates.
                if (!is_element(ancestor) || tag_of(ancestor) == GUMBO_TAG_HTML)
                    break;
                // A score of 7 gives the parent 7, the grandparent 3.5 and the next ancestor 7 /
                // 6, about 1.17. Nearer elements gain more, so the closest common container tends
                // to beat the page around it.
                auto const divider = level == 0 ? 1.0 : level == 1 ? 2.0 : static_cast<double>(level) * 3.0;
                ensure_candidate(ancestor) += score / divider;
                ancestor = ancestor->parent;
            }
        }

        double& ensure_candidate(GumboNode const* node)
        {
            // The start weight is added only on the first visit, however many text blocks lie
            // below. An `article` with the class `post` starts at 10 + 25 = 35. References into
            // the map stay valid when it grows.
            auto const [found, inserted] = m_scores.try_emplace(node, 0.0);
            if (inserted) {
                found->second = tag_weight(tag_of(node)) + class_weight(node);
                m_order.push_back(node);
            }
            return found->second;
        }

        // The score less its share of link text; measured once per candidate, as a candidate's text can be the
        // whole page.
        double final_score_of(GumboNode const* node)
        {
            auto const found = m_scores.find(node);
            if (found == m_scores.end())
                return 0;
            // The cached value does not follow later changes to the score, so this may run only
            // after the scoring walk. A score of 50 with a link share of 0.4 becomes 30.
            auto const [final_score, inserted] = m_final_scores.try_emplace(node, 0.0);
            if (inserted)
                final_score->second = found->second * (1.0 - measure(node).link_density());
            return final_score->second;
        }

        // A sibling joins by its score, or as a plain paragraph that reads like running text. The
        // second way matters for a `p` beside the top element, which often has no score of its
        // own.
        bool joins_article(GumboNode const* sibling, double threshold, double top_score, std::string_view top_class)
        {
            if (!is_element(sibling) || is_furniture(sibling))
                return false;
            auto bonus = 0.0;
            // With a top score of 30, the same class adds 6 points, so such a sibling needs only 4
            // of its own to reach 10.
            if (!top_class.empty() && attribute_of(sibling, "class") == top_class)
                bonus = top_score * 0.2;
            // The bonus alone can equal the threshold, as with a top score of 100, so a sibling
            // without any score has to be ruled out first.
            if (m_scores.contains(sibling) && final_score_of(sibling) + bonus >= threshold)
                return true;
            if (tag_of(sibling) != GUMBO_TAG_P)
                return false;
            auto const measured = measure(sibling);
            auto const length = measured.text.size();
            auto const density = measured.link_density();
            if (length > 80)
                return density < 0.25;
            // A short paragraph needs to be free of link text and look like a sentence: `It
            // rained.` joins, `Read more` does not.
            return length > 0 && density == 0
                && (measured.text.ends_with('.') || measured.text.find(". ") != std::string::npos);
        }

        ExtractSettings const& m_settings;
        std::unordered_map<GumboNode const*, double> m_scores;
        std::unordered_map<GumboNode const*, double> m_final_scores;
        // Candidates in the order they were first scored, so for one text block the parent comes
        // before the grandparent.
        std::vector<GumboNode const*> m_order;
    };

    // What the head and the first heading say about the page.
    struct PageMetadata {
        // Keys are in lower case. The transparent comparison lets `first_of` search with a
        // `string_view` without building a string.
        std::map<std::string, std::string, std::less<>> meta;
        std::optional<std::string> title;
        std::optional<std::string> first_heading;
        std::optional<std::string> language;
        std::optional<std::string> base;
        std::optional<std::string> canonical;
        std::optional<std::string> icon;
        std::optional<std::string> touch_icon;

        // The order of the keys sets the preference, not the order of the tags in the page.
        [[nodiscard]] std::optional<std::string> first_of(std::initializer_list<std::string_view> keys) const
        {
            for (auto const key : keys) {
                if (auto const found = meta.find(key); found != meta.end())
                    return found->second;
            }
            return std::nullopt;
        }
    };

    std::vector<std::string> space_separated(std::string_view text)
    {
        std::vector<std::string> words;
        std::string word;
        for (auto const character : text) {
            if (character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f') {
                if (!word.empty())
                    words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before it is
                // filled again.
                word.clear();
                continue;
            }
            word += character;
        }
        if (!word.empty())
            words.push_back(std::move(word));
        return words;
    }

    std::optional<std::string> non_empty(std::string text)
    {
        if (text.empty())
            return std::nullopt;
        return text;
    }

    std::string text_of(GumboNode const* node)
    {
        return measure(node).text;
    }

    void read_meta(GumboNode const* node, PageMetadata& metadata)
    {
        auto const content = collapse_white_space(attribute_of(node, "content"));
        // An empty tag is passed over, so that it does not block a later one with the same key.
        if (content.empty())
            return;
        // One `property` can name several keys, so `og:title twitter:title` stores the content
        // under both. `name` and `itemprop` are each taken as a single key.
        std::vector<std::string> keys = space_separated(ascii_lower(attribute_of(node, "property")));
        for (auto const* name : { "name", "itemprop" }) {
            if (auto const key = collapse_white_space(ascii_lower(attribute_of(node, name))); !key.empty())
                keys.push_back(key);
        }
        for (auto& key : keys)
            metadata.meta.try_emplace(std::move(key), content);
    }

    void read_link(GumboNode const* node, PageMetadata& metadata)
    {
        auto const href = attribute_of(node, "href");
        if (collapse_white_space(href).empty())
            return;
        // `rel` is a list of words: `shortcut icon` is read as `shortcut`, which is ignored, and
        // `icon`, which sets the icon.
        for (auto const& rel : space_separated(ascii_lower(attribute_of(node, "rel")))) {
            if (rel == "canonical" && !metadata.canonical)
                metadata.canonical = std::string(href);
            else if (rel == "icon" && !metadata.icon)
                metadata.icon = std::string(href);
            else if (rel == "apple-touch-icon" && !metadata.touch_icon)
                metadata.touch_icon = std::string(href);
        }
    }

    // Walks the body as well as the head, so meta tags placed among the content are found too. The
    // fields filled from links, titles and headings keep their first usable value.
    void read_metadata(GumboNode const* node, std::size_t depth, PageMetadata& metadata)
    {
        if (depth > max_walk_depth || (node->type != GUMBO_NODE_DOCUMENT && !is_element(node)))
            return;
        // The title and metadata of embedded SVG or MathML belong to the drawing, not to the page.
        if (is_element(node) && node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return;
        switch (tag_of(node)) {
        case GUMBO_TAG_HTML:
            if (auto language = collapse_white_space(attribute_of(node, "lang")); !language.empty())
                metadata.language = std::move(language);
            break;
        case GUMBO_TAG_META:
            read_meta(node, metadata);
            return;
        case GUMBO_TAG_LINK:
            read_link(node, metadata);
            return;
        case GUMBO_TAG_BASE:
            if (!metadata.base && has_attribute(node, "href"))
                metadata.base = std::string(attribute_of(node, "href"));
            return;
        case GUMBO_TAG_TITLE:
            // An empty title leaves the field unset, so a later one can still fill it.
            if (!metadata.title)
                metadata.title = non_empty(text_of(node));
            return;
        case GUMBO_TAG_H1:
            // Only the heading itself is tested. One inside a `header` element still counts,
            // although the scoring walk skips that element.
            if (!metadata.first_heading && !is_furniture(node))
                metadata.first_heading = non_empty(text_of(node));
            return;
        default:
            break;
        }
        for (auto const* child : children_of(node))
            read_metadata(child, depth + 1, metadata);
    }

} // namespace

Result<Article> extract_article(std::string_view html, std::string_view url, ExtractSettings const& settings)
{
    // Owns the tree that `document`, the blocks and the finder's maps point into, so it has to
    // live until the last of them has been used.
    auto const parsed = parse_html(html);
    if (!parsed || !parsed->document) {
        // The parser's library may be what failed: its reason says what to mend.
        if (auto const library = platform::html::gumbo_library(); library.is_error())
            return error::Error("fail to parse the HTML document: " + library.error().message);
        return error::Error("fail to parse the HTML document");
    }
    GumboNode const* const document = parsed->document;

    ArticleFinder finder(settings);
    finder.score(document, 0);
    auto const blocks = finder.article_blocks();
    if (blocks.empty())
        return error::Error(std::string(no_article_message));
    Article article;
    article.content
        = render_text(blocks, [](GumboNode const* node) { return ArticleFinder::skipped_inside_article(node); });
    // Rendering skips furniture and link-heavy parts, so blocks that were chosen by score can
    // still come out empty.
    if (article.content.empty())
        return error::Error(std::string(no_article_message));

    PageMetadata metadata;
    read_metadata(document, 0, metadata);
    // Relative addresses of the page resolve against its base element, itself read against the page's address.
    auto const base = metadata.base ? resolve_url(url, *metadata.base) : std::string(url);
    // Gives no value for a missing reference, and none when the resolved address is empty.
    auto const absolute = [&base](std::optional<std::string> const& reference) -> std::optional<std::string> {
        if (!reference)
            return std::nullopt;
        return non_empty(resolve_url(base, *reference));
    };

    // The title is the one text field besides the content that is not optional: with no meta
    // title, title element or heading it is an empty string.
    article.title = metadata.first_of({ "og:title", "twitter:title", "dc.title" })
                        .value_or(metadata.title.value_or(metadata.first_heading.value_or(std::string())));
    article.description
        = metadata.first_of({ "og:description", "description", "twitter:description", "dc.description" });
    article.site_name = metadata.first_of({ "og:site_name", "application-name" });
    article.locale = metadata.first_of({ "og:locale" });
    // The two sources can differ in form: Open Graph writes `en_US`, a `lang` attribute `en-US`.
    // The value is passed on as found.
    if (!article.locale)
        article.locale = metadata.language;
    // Keys such as `datepublished` are in lower case because `read_meta` lowers them. The values
    // stay text and are not checked to be dates.
    article.published_time = metadata.first_of(
        { "article:published_time", "og:published_time", "datepublished", "dc.date", "date", "pubdate" });
    article.modified_time
        = metadata.first_of({ "article:modified_time", "og:updated_time", "datemodified", "last-modified" });
    article.image = absolute(
        metadata.first_of({ "og:image", "og:image:url", "og:image:secure_url", "twitter:image", "twitter:image:src" }));
    article.favicon = absolute(metadata.icon ? metadata.icon : metadata.touch_icon);
    // The page's canonical link comes before its Open Graph address. With neither, the field stays
    // empty and is not filled with `url`.
    article.url = absolute(metadata.canonical ? metadata.canonical : metadata.first_of({ "og:url" }));
    return article;
}

} // namespace vela_notebook::readable
