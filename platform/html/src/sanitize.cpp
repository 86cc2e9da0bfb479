/*
 * Rebuilds a fragment from its parse tree, so that nothing of the source markup is copied through.
 * `sanitize` measures the nesting, parses, and lets a `Writer` walk the body's children
 * recursively, appending to one string. For each element the namespace picks the tables of
 * elements and attributes, the nearest written element decides whether it may stand there, and the
 * `ValueKind` of each attribute picks the check of its value. The walk calls the parser library's
 * functions directly, which works only after a parse has loaded it.
 */
#include "platform/html/sanitize.hpp"

#include "body_fragment.hpp"
#include "platform/html/nesting.hpp"
#include "platform/html/parser_input.hpp"
#include "platform/html/url.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::html {

namespace {

    // What an attribute's value must be to be kept.
    enum class ValueKind : std::uint8_t {
        // Kept whatever it says; escaping on output is all that such a value needs.
        Text,
        // A style declaration or a presentation attribute: nothing in it may load or run anything.
        Css,
        // Followed only when the reader chooses to, so the `SanitizeOptions` have no say in it,
        // only `is_allowed_url`.
        Link,
        // Loaded as soon as the page shows it, so it must pass `is_allowed_url` and then the
        // options as well.
        Image,
        // The source of audio, video and their tracks.
        Media,
        // A reference to an element of the same page ("#id").
        Fragment,
    };

    // One row of an allow list. An attribute without a matching row is dropped, so forgetting a
    // row loses an attribute but never lets one through.
    struct AttributeRule {
        std::string_view element; // empty: every element of the namespace
        // Compared exactly, so it must be spelled as the parser gives it: lower case for HTML,
        // mixed case such as "viewBox" for SVG, and with the prefix that `attribute_name` puts
        // back, as in "xlink:href".
        std::string_view attribute;
        ValueKind kind;
    };

    // Names in lower case, as `element_name` returns them. A name missing here is not necessarily
    // lost with its content: that happens only if it also stands in `html_dropped_elements`.
    // "input" is listed, but `write_element` lets only checkboxes pass.
    constexpr std::string_view html_elements[] = { "a", "abbr", "address", "article", "aside", "audio", "b", "bdi",
        "bdo", "big", "blockquote", "br", "caption", "center", "cite", "code", "col", "colgroup", "data", "dd", "del",
        "details", "dfn", "div", "dl", "dt", "em", "figcaption", "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6",
        "header", "hgroup", "hr", "i", "img", "input", "ins", "kbd", "li", "main", "mark", "nav", "ol", "p", "pre", "q",
        "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "section", "small", "source", "span", "strike", "strong", "sub",
        "summary", "sup", "table", "tbody", "td", "tfoot", "th", "thead", "time", "tr", "track", "tt", "u", "ul", "var",
        "video", "wbr" };

    // HTML elements that go with their content: what runs script, loads documents or plugins, submits, holds raw
    // text the parser does not read as markup, or belongs in a document's head.
    // Controls (button, select, textarea) are not among them: they give way to their text, which is what they say.
    constexpr std::string_view html_dropped_elements[]
        = { "applet", "area", "base", "basefont", "bgsound", "canvas", "datalist", "embed", "frame", "frameset", "head",
              "iframe", "isindex", "keygen", "link", "map", "marquee", "meta", "noembed", "noframes", "noscript",
              "object", "param", "plaintext", "script", "style", "template", "title", "xmp" };

    // These are written without content or end tag. Those that are in no allow list, such as
    // "embed", never get as far as this check; "br", "img" and the like do.
    constexpr std::string_view html_void_elements[] = { "area", "base", "br", "col", "embed", "hr", "img", "input",
        "link", "meta", "param", "source", "track", "wbr" };

    // Event handlers such as "onclick" are refused simply by having no row. "srcset" has none
    // either: it holds several URLs in one value, which the check of a single URL does not take
    // apart.
    constexpr AttributeRule html_attributes[] = {
        { "", "class", ValueKind::Text },
        { "", "dir", ValueKind::Text },
        { "", "hidden", ValueKind::Text },
        { "", "id", ValueKind::Text },
        { "", "lang", ValueKind::Text },
        { "", "role", ValueKind::Text },
        { "", "style", ValueKind::Css },
        { "", "tabindex", ValueKind::Text },
        { "", "title", ValueKind::Text },
        // What the Markdown renderer marks code blocks and footnotes with; other data attributes may mean something
        // to the application's own page.
        { "", "data-footnote-backref", ValueKind::Text },
        { "", "data-footnote-ref", ValueKind::Text },
        { "", "data-footnotes", ValueKind::Text },
        { "", "data-meta", ValueKind::Text },
        { "a", "href", ValueKind::Link },
        { "a", "rel", ValueKind::Text },
        { "a", "target", ValueKind::Text },
        { "audio", "controls", ValueKind::Text },
        { "audio", "loop", ValueKind::Text },
        { "audio", "muted", ValueKind::Text },
        { "audio", "preload", ValueKind::Text },
        { "audio", "src", ValueKind::Media },
        { "blockquote", "cite", ValueKind::Link },
        { "col", "span", ValueKind::Text },
        { "col", "width", ValueKind::Text },
        { "colgroup", "span", ValueKind::Text },
        { "data", "value", ValueKind::Text },
        { "del", "cite", ValueKind::Link },
        { "del", "datetime", ValueKind::Text },
        { "details", "open", ValueKind::Text },
        { "img", "alt", ValueKind::Text },
        { "img", "height", ValueKind::Text },
        { "img", "loading", ValueKind::Text },
        { "img", "src", ValueKind::Image },
        { "img", "width", ValueKind::Text },
        { "input", "checked", ValueKind::Text },
        { "input", "disabled", ValueKind::Text },
        { "input", "type", ValueKind::Text },
        { "ins", "cite", ValueKind::Link },
        { "ins", "datetime", ValueKind::Text },
        { "li", "value", ValueKind::Text },
        { "ol", "reversed", ValueKind::Text },
        { "ol", "start", ValueKind::Text },
        { "ol", "type", ValueKind::Text },
        { "q", "cite", ValueKind::Link },
        { "source", "src", ValueKind::Media },
        { "source", "type", ValueKind::Text },
        { "table", "align", ValueKind::Text },
        { "td", "align", ValueKind::Text },
        { "td", "colspan", ValueKind::Text },
        { "td", "rowspan", ValueKind::Text },
        { "th", "abbr", ValueKind::Text },
        { "th", "align", ValueKind::Text },
        { "th", "colspan", ValueKind::Text },
        { "th", "rowspan", ValueKind::Text },
        { "th", "scope", ValueKind::Text },
        { "time", "datetime", ValueKind::Text },
        { "track", "default", ValueKind::Text },
        { "track", "kind", ValueKind::Text },
        { "track", "label", ValueKind::Text },
        { "track", "src", ValueKind::Media },
        { "track", "srclang", ValueKind::Text },
        { "video", "controls", ValueKind::Text },
        { "video", "height", ValueKind::Text },
        { "video", "loop", ValueKind::Text },
        { "video", "muted", ValueKind::Text },
        { "video", "poster", ValueKind::Image },
        { "video", "preload", ValueKind::Text },
        { "video", "src", ValueKind::Media },
        { "video", "width", ValueKind::Text },
    };

    // Drawing elements and links: no script, style, animation (which can set any attribute, "href" included) or
    // foreignObject.
    constexpr std::string_view svg_elements[] = { "a", "circle", "clipPath", "defs", "desc", "ellipse", "g", "image",
        "line", "linearGradient", "marker", "mask", "path", "pattern", "polygon", "polyline", "radialGradient", "rect",
        "stop", "svg", "symbol", "text", "title", "tspan", "use" };

    // Presentation attributes are `Css` because their values may hold "url(...)": fill="url(#g)"
    // stays, while fill="url(x.svg#g)" is dropped. Coordinates, sizes and units are plain `Text`.
    // A new attribute that accepts a paint, a mask or any other reference belongs to the first
    // group.
    constexpr AttributeRule svg_attributes[] = {
        { "", "class", ValueKind::Text },
        { "", "clip-path", ValueKind::Css },
        { "", "clip-rule", ValueKind::Css },
        { "", "clipPathUnits", ValueKind::Text },
        { "", "color", ValueKind::Css },
        { "", "cx", ValueKind::Text },
        { "", "cy", ValueKind::Text },
        { "", "d", ValueKind::Text },
        { "", "display", ValueKind::Css },
        { "", "dominant-baseline", ValueKind::Css },
        { "", "dx", ValueKind::Text },
        { "", "dy", ValueKind::Text },
        { "", "fill", ValueKind::Css },
        { "", "fill-opacity", ValueKind::Css },
        { "", "fill-rule", ValueKind::Css },
        { "", "font-family", ValueKind::Css },
        { "", "font-size", ValueKind::Css },
        { "", "font-style", ValueKind::Css },
        { "", "font-weight", ValueKind::Css },
        { "", "fx", ValueKind::Text },
        { "", "fy", ValueKind::Text },
        { "", "gradientTransform", ValueKind::Text },
        { "", "gradientUnits", ValueKind::Text },
        { "", "height", ValueKind::Text },
        { "", "id", ValueKind::Text },
        { "", "letter-spacing", ValueKind::Css },
        { "", "marker-end", ValueKind::Css },
        { "", "marker-mid", ValueKind::Css },
        { "", "marker-start", ValueKind::Css },
        { "", "markerHeight", ValueKind::Text },
        { "", "markerUnits", ValueKind::Text },
        { "", "markerWidth", ValueKind::Text },
        { "", "mask", ValueKind::Css },
        { "", "maskContentUnits", ValueKind::Text },
        { "", "maskUnits", ValueKind::Text },
        { "", "offset", ValueKind::Text },
        { "", "opacity", ValueKind::Css },
        { "", "orient", ValueKind::Text },
        { "", "overflow", ValueKind::Css },
        { "", "paint-order", ValueKind::Css },
        { "", "patternContentUnits", ValueKind::Text },
        { "", "patternTransform", ValueKind::Text },
        { "", "patternUnits", ValueKind::Text },
        { "", "points", ValueKind::Text },
        { "", "preserveAspectRatio", ValueKind::Text },
        { "", "r", ValueKind::Text },
        { "", "refX", ValueKind::Text },
        { "", "refY", ValueKind::Text },
        { "", "rotate", ValueKind::Text },
        { "", "rx", ValueKind::Text },
        { "", "ry", ValueKind::Text },
        { "", "spreadMethod", ValueKind::Text },
        { "", "stop-color", ValueKind::Css },
        { "", "stop-opacity", ValueKind::Css },
        { "", "stroke", ValueKind::Css },
        { "", "stroke-dasharray", ValueKind::Css },
        { "", "stroke-dashoffset", ValueKind::Css },
        { "", "stroke-linecap", ValueKind::Css },
        { "", "stroke-linejoin", ValueKind::Css },
        { "", "stroke-miterlimit", ValueKind::Css },
        { "", "stroke-opacity", ValueKind::Css },
        { "", "stroke-width", ValueKind::Css },
        { "", "style", ValueKind::Css },
        { "", "text-anchor", ValueKind::Css },
        { "", "transform", ValueKind::Css },
        { "", "vector-effect", ValueKind::Css },
        { "", "version", ValueKind::Text },
        { "", "viewBox", ValueKind::Text },
        { "", "visibility", ValueKind::Css },
        { "", "width", ValueKind::Text },
        { "", "word-spacing", ValueKind::Css },
        { "", "x", ValueKind::Text },
        { "", "x1", ValueKind::Text },
        { "", "x2", ValueKind::Text },
        { "", "y", ValueKind::Text },
        { "", "y1", ValueKind::Text },
        { "", "y2", ValueKind::Text },
        { "a", "href", ValueKind::Link },
        { "a", "xlink:href", ValueKind::Link },
        { "a", "target", ValueKind::Text },
        { "image", "href", ValueKind::Image },
        { "image", "xlink:href", ValueKind::Image },
        // A gradient or pattern takes its stops or content from another one of the page.
        { "linearGradient", "href", ValueKind::Fragment },
        { "linearGradient", "xlink:href", ValueKind::Fragment },
        { "pattern", "href", ValueKind::Fragment },
        { "pattern", "xlink:href", ValueKind::Fragment },
        { "radialGradient", "href", ValueKind::Fragment },
        { "radialGradient", "xlink:href", ValueKind::Fragment },
        { "use", "href", ValueKind::Fragment },
        { "use", "xlink:href", ValueKind::Fragment },
    };

    // Presentation MathML; no "maction", "annotation-xml" (which may hold HTML) or links.
    constexpr std::string_view mathml_elements[]
        = { "annotation", "math", "menclose", "merror", "mfenced", "mfrac", "mi", "mmultiscripts", "mn", "mo", "mover",
              "mpadded", "mphantom", "mprescripts", "mroot", "mrow", "ms", "mspace", "msqrt", "mstyle", "msub",
              "msubsup", "msup", "mtable", "mtd", "mtext", "mtr", "munder", "munderover", "none", "semantics" };

    // Each row leaves the element empty, so an attribute listed here is accepted on every MathML
    // element that is kept. The two colours are checked as CSS, like the style attribute.
    constexpr AttributeRule mathml_attributes[] = {
        { "", "accent", ValueKind::Text },
        { "", "accentunder", ValueKind::Text },
        { "", "class", ValueKind::Text },
        { "", "close", ValueKind::Text },
        { "", "columnalign", ValueKind::Text },
        { "", "columnlines", ValueKind::Text },
        { "", "columnspacing", ValueKind::Text },
        { "", "columnspan", ValueKind::Text },
        { "", "denomalign", ValueKind::Text },
        { "", "depth", ValueKind::Text },
        { "", "dir", ValueKind::Text },
        { "", "display", ValueKind::Text },
        { "", "displaystyle", ValueKind::Text },
        { "", "encoding", ValueKind::Text },
        { "", "fence", ValueKind::Text },
        { "", "form", ValueKind::Text },
        { "", "frame", ValueKind::Text },
        { "", "height", ValueKind::Text },
        { "", "id", ValueKind::Text },
        { "", "largeop", ValueKind::Text },
        { "", "linethickness", ValueKind::Text },
        { "", "lspace", ValueKind::Text },
        { "", "mathbackground", ValueKind::Css },
        { "", "mathcolor", ValueKind::Css },
        { "", "mathsize", ValueKind::Text },
        { "", "mathvariant", ValueKind::Text },
        { "", "maxsize", ValueKind::Text },
        { "", "minsize", ValueKind::Text },
        { "", "movablelimits", ValueKind::Text },
        { "", "notation", ValueKind::Text },
        { "", "numalign", ValueKind::Text },
        { "", "open", ValueKind::Text },
        { "", "rowalign", ValueKind::Text },
        { "", "rowlines", ValueKind::Text },
        { "", "rowspacing", ValueKind::Text },
        { "", "rowspan", ValueKind::Text },
        { "", "rspace", ValueKind::Text },
        { "", "scriptlevel", ValueKind::Text },
        { "", "separator", ValueKind::Text },
        { "", "separators", ValueKind::Text },
        { "", "stretchy", ValueKind::Text },
        { "", "style", ValueKind::Css },
        { "", "symmetric", ValueKind::Text },
        { "", "voffset", ValueKind::Text },
        { "", "width", ValueKind::Text },
    };

    // An exact, case-sensitive search that takes both the arrays above and the spans of a
    // `Policy`. An empty range holds nothing, so it refuses every name.
    template<typename Range> bool contains(Range const& names, std::string_view name)
    {
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    }

    // ASCII only and independent of the locale, so that the bytes of a UTF-8 sequence pass
    // unchanged.
    char to_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    std::string ascii_lower(std::string_view text)
    {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(), to_lower);
        return lower;
    }

    bool equals_ignoring_case(std::string_view a, std::string_view b)
    {
        // The sizes are compared first, since `std::equal` is given no end for `b` and would read
        // past a shorter one.
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == to_lower(y); });
    }

    // Only for element nodes: `v` is a union, and for a text node this member would be read from
    // other data.
    std::span<GumboNode* const> children_of(GumboNode const* node)
    {
        auto const& children = node->v.element.children;
        // An empty vector may have no storage, so its data pointer is not touched.
        if (children.length == 0)
            return {};
        return { reinterpret_cast<GumboNode* const*>(children.data), children.length };
    }

    // The span looks into the parse tree and is valid only as long as the `ParsedDocument` that
    // owns the tree. As with `children_of`, the node must be an element.
    std::span<GumboAttribute* const> attributes_of(GumboNode const* node)
    {
        auto const& attributes = node->v.element.attributes;
        if (attributes.length == 0)
            return {};
        return { reinterpret_cast<GumboAttribute* const*>(attributes.data), attributes.length };
    }

    // The element's local name as a page's DOM spells it: lower case, SVG names in their mixed case. Empty when
    // the parser kept no source text for an element it does not know.
    std::string element_name(GumboNode const* node)
    {
        auto const& element = node->v.element;
        std::string name;
        if (element.tag != GUMBO_TAG_UNKNOWN) {
            // For a tag the parser knows, the name comes from its own table and is already in
            // lower case.
            name = gumbo().normalized_tagname(element.tag);
        } else {
            // A copy, because the call below narrows the piece in place, from the whole source tag
            // to its name: "<My-Tag id=x>" becomes "My-Tag". The characters still lie in the
            // document's input text.
            auto piece = element.original_tag;
            gumbo().tag_from_original_text(&piece);
            // A null pointer means that there is no source text; the name is then empty, and
            // `write_element` leaves such an element out.
            name = ascii_lower(std::string_view(piece.data ? piece.data : "", piece.data ? piece.length : 0));
        }
        if (element.tag_namespace != GUMBO_NAMESPACE_SVG || name.empty())
            return name;
        GumboStringPiece const piece { name.data(), name.size() };
        // The library knows which SVG names are in mixed case: "clippath" becomes "clipPath",
        // which is how `svg_elements` spells it. It gives null for a name that needs no change,
        // such as "rect", and the lower-case name stands.
        if (auto const* adjusted = gumbo().normalize_svg_tagname(&piece))
            return adjusted;
        return name;
    }

    // The parser splits the prefix of a foreign attribute off into a namespace. It is put back
    // here so that the tables can tell "xlink:href" from "href", and so that the attribute is
    // written as it was read. No table has a row for an "xml:" or "xmlns:" name, so those are
    // dropped later.
    std::string attribute_name(GumboAttribute const* attribute)
    {
        switch (attribute->attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_NONE:
            return attribute->name;
        case GUMBO_ATTR_NAMESPACE_XLINK:
            return std::string("xlink:") + attribute->name;
        case GUMBO_ATTR_NAMESPACE_XML:
            return std::string("xml:") + attribute->name;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            return std::string("xmlns:") + attribute->name;
        }
        return attribute->name;
    }

    bool is_css_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }

    // Returns a view into `text`, not a copy; a text of nothing but white space comes back empty.
    std::string_view trim_css(std::string_view text)
    {
        while (!text.empty() && is_css_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_css_space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // Whether a declaration of `lower` (a style in lower case, without escapes or comments) places its element
    // against the viewport or keeps it on screen while the page scrolls: out of the block that holds it.
    bool escapes_its_block(std::string_view lower)
    {
        // Takes one declaration per round. "color:red; position : fixed" gives "color:red" first,
        // then " position : fixed", whose trimmed name matches and whose value holds "fixed".
        while (!lower.empty()) {
            auto const end = lower.find(';');
            auto const declaration = lower.substr(0, end);
            // After the last declaration there is no ";", and the emptied view ends the loop.
            lower = end == std::string_view::npos ? std::string_view() : lower.substr(end + 1);
            auto const colon = declaration.find(':');
            // A presentation value such as "red" has no colon and so declares no position.
            if (colon == std::string_view::npos || trim_css(declaration.substr(0, colon)) != "position")
                continue;
            auto const value = declaration.substr(colon + 1);
            // Looked for anywhere in the value, so that "fixed !important" and a prefixed
            // "-webkit-sticky" are found too. Other positions, "absolute" included, are let
            // through.
            if (value.find("fixed") != std::string_view::npos || value.find("sticky") != std::string_view::npos)
                return true;
        }
        return false;
    }

    // Whether a style declaration or presentation value loads or runs nothing and keeps its element in its block: no
    // URL but a reference into the page ("url(#id)"), no image functions, no script URL or legacy expression, no
    // fixed or sticky position, and no escape or comment that could spell one of them in pieces.
    bool is_safe_css(std::string_view value)
    {
        // CSS ignores the case of its keywords, so all the searches below run on one lower-case
        // copy.
        auto const lower = ascii_lower(value);
        constexpr std::string_view refused[] = { "\\", "/*", "<", "@", "expression", "javascript", "behavior",
            "binding", "image(", "image-set(", "element(", "cross-fade(", "src(" };
        for (auto const piece : refused) {
            if (lower.find(piece) != std::string::npos)
                return false;
        }
        std::size_t position = 0;
        // Every "url(" is checked, not just the first: in "url(#a) url(b.png)" the second one
        // refuses the whole value.
        while ((position = lower.find("url(", position)) != std::string::npos) {
            position += 4;
            // Blanks and quotes may stand before the address, so "url( '#a')" is accepted. Any
            // other character there, a tab included, is taken as the start of the address and
            // refused unless it is "#".
            while (position < lower.size()
                && (lower[position] == ' ' || lower[position] == '"' || lower[position] == '\''))
                ++position;
            // Also refuses a value that ends right after the bracket or the quote, which names no
            // target.
            if (position >= lower.size() || lower[position] != '#')
                return false;
        }
        // Comes last because it expects a text without escapes or comments, which the list above
        // has established.
        return !escapes_its_block(lower);
    }

    // Whether the options let an image or media source at `url` (which `is_allowed_url` allows) load.
    bool may_load(std::string_view url, SanitizeOptions const& options)
    {
        // Decided first and by its own option alone: a remote URL stays or goes whatever
        // `local_resources` says.
        if (is_remote_url(url))
            return options.remote_resources;
        // What is left is relative, of the application's scheme or a data URL. With local
        // resources off, the comparison below tells them apart: "data:image/..." is allowed for an
        // image but not for media and stays, while "a.png" is allowed for both and goes. A media
        // source that is not remote therefore never stays in that case.
        if (options.local_resources)
            return true;
        // Without local resources only what the URL carries itself stays: the data URLs images may have.
        return is_allowed_url(url, UrlUse::Image) && !is_allowed_url(url, UrlUse::Media);
    }

    // Expects the value as the parser gives it, with character references resolved;
    // `is_allowed_url` requires that, and `is_safe_css` would not recognise a word spelled with
    // them.
    bool is_allowed_value(ValueKind kind, std::string_view value, SanitizeOptions const& options)
    {
        switch (kind) {
        case ValueKind::Text:
            return true;
        case ValueKind::Css:
            return is_safe_css(value);
        case ValueKind::Link:
            return is_allowed_url(value, UrlUse::Link);
        case ValueKind::Image:
            return is_allowed_url(value, UrlUse::Image) && may_load(value, options);
        case ValueKind::Media:
            return is_allowed_url(value, UrlUse::Media) && may_load(value, options);
        case ValueKind::Fragment:
            // Nothing is trimmed: an empty value or one with a blank before the "#" is refused.
            return value.starts_with('#');
        }
        // Reached only by a value outside the enumeration, which is refused. A new kind needs a
        // case of its own above, or its attributes all disappear.
        return false;
    }

    // Views of the constant tables, which live as long as the program, so a policy can be returned
    // and copied freely.
    struct Policy {
        std::span<std::string_view const> elements;
        std::span<AttributeRule const> attributes;
    };

    Policy policy_of(GumboNamespaceEnum element_namespace)
    {
        switch (element_namespace) {
        case GUMBO_NAMESPACE_HTML:
            return { html_elements, html_attributes };
        case GUMBO_NAMESPACE_SVG:
            return { svg_elements, svg_attributes };
        case GUMBO_NAMESPACE_MATHML:
            return { mathml_elements, mathml_attributes };
        }
        // Empty tables: in a namespace that is not known, no element and no attribute is allowed.
        return {};
    }

    // The first matching row decides, and no result means that the attribute is dropped: "href" is
    // a `Link` on "a" but has no row for "div". No attribute has both a general row and one for a
    // single element, so the order of the rows does not matter; keep it so, or put the special row
    // first.
    std::optional<ValueKind> attribute_kind(
        GumboNamespaceEnum element_namespace, std::string_view element, std::string_view attribute)
    {
        for (auto const& rule : policy_of(element_namespace).attributes) {
            if (rule.attribute == attribute && (rule.element.empty() || rule.element == element))
                return rule.kind;
        }
        // WAI-ARIA states only describe the element.
        if (element_namespace == GUMBO_NAMESPACE_HTML && attribute.starts_with("aria-"))
            return ValueKind::Text;
        return std::nullopt;
    }

    // Inside these elements the HTML5 parser reads most start tags as HTML again.
    // `sits_where_parsed` uses this both ways: they may hold HTML elements, and may not hold
    // MathML ones.
    bool is_mathml_text_point(std::string_view name)
    {
        return name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext";
    }

    // The element that a kept node is written into: the fragment itself, or an element kept before it.
    struct Parent {
        // The defaults describe the top of the fragment, which will stand in HTML content.
        GumboNamespaceEnum element_namespace { GUMBO_NAMESPACE_HTML };
        // A view of the name held by the `write_element` call that is writing this parent. It
        // stays valid because the children are written before that call returns.
        std::string_view name;
    };

    // Whether parsing the written markup puts the element back where it is, in the same namespace: an HTML element
    // inside HTML or inside MathML's text elements, "svg" and "math" as the way from HTML into their namespaces, and
    // other SVG and MathML elements only inside their own namespace. Anything else is how markup changes meaning
    // between a parse and the next one.
    bool sits_where_parsed(GumboNamespaceEnum element_namespace, std::string_view name, Parent const& parent)
    {
        switch (element_namespace) {
        case GUMBO_NAMESPACE_HTML:
            // An HTML element directly under an SVG one is refused, for example a "p" in "desc",
            // although the parser itself can build such a tree.
            return parent.element_namespace == GUMBO_NAMESPACE_HTML
                || (parent.element_namespace == GUMBO_NAMESPACE_MATHML && is_mathml_text_point(parent.name));
        case GUMBO_NAMESPACE_SVG:
            // From HTML only "svg" opens the namespace. One inside MathML is refused by the line
            // below, even in a text element such as "mi".
            if (parent.element_namespace == GUMBO_NAMESPACE_HTML)
                return name == "svg";
            return parent.element_namespace == GUMBO_NAMESPACE_SVG;
        case GUMBO_NAMESPACE_MATHML:
            if (parent.element_namespace == GUMBO_NAMESPACE_HTML)
                return name == "math";
            // A MathML element inside "mi" or "mtext" is refused because the next parse could read
            // its tag as HTML.
            return parent.element_namespace == GUMBO_NAMESPACE_MATHML && !is_mathml_text_point(parent.name);
        }
        return false;
    }

    // Serves both texts and attribute values, so it escapes the double quote that `write_element`
    // puts around values; single quotes may stay as they are. The "&" is escaped even where it
    // begins a reference, so a text that reads "&lt;" still reads so after the next parse.
    void append_escaped(std::string& out, std::string_view text)
    {
        for (char c : text) {
            switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                out.push_back(c);
            }
        }
    }

    // Holds no position of its own: the parent and the depth travel as arguments through the
    // mutual recursion of `write_children`, `write_node` and `write_element`. The string and the
    // options are only referred to and must outlive the writer.
    class Writer {
    public:
        Writer(std::string& out, SanitizeOptions const& options)
            : m_out(out)
            , m_options(options)
        {
        }

        // `depth` is the depth of the children, not of `node`, and `parent` is the element they
        // are written into, which need not be `node` itself.
        void write_children(GumboNode const* node, Parent const& parent, std::size_t depth)
        {
            for (auto const* child : children_of(node))
                write_node(child, parent, depth);
        }

    private:
        void write_node(GumboNode const* node, Parent const& parent, std::size_t depth)
        {
            switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                // The parser has decoded the text, so it must be escaped again: "&lt;b&gt;" in the
                // source arrives here as "<b>" and would otherwise become a tag.
                append_escaped(m_out, node->v.text.text);
                return;
            case GUMBO_NODE_ELEMENT:
                write_element(node, parent, depth);
                return;
            // These leave nothing, and what a template node holds is not visited.
            case GUMBO_NODE_DOCUMENT:
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_TEMPLATE:
                return;
            }
        }

        void write_element(GumboNode const* node, Parent const& parent, std::size_t depth)
        {
            // The children of the body are at depth 0, so depths 0 to 511 are kept. Elements that
            // give way to their content count too, which makes this the bound on the recursion and
            // its stack use.
            if (depth >= max_kept_depth)
                return;
            auto const element_namespace = node->v.element.tag_namespace;
            auto const name = element_name(node);
            // Comes before the allow list, so a misplaced element goes with all its content, even
            // if it is of an allowed kind.
            if (name.empty() || !sits_where_parsed(element_namespace, name, parent))
                return;
            // When an element gives way, its children get the unchanged `parent`, since they end
            // up in the nearest element that is really written. The options of an "inert-select"
            // lose both layers of tags this way, and their text remains.
            if (!contains(policy_of(element_namespace).elements, name)) {
                // Unknown HTML elements give way to their content; elsewhere the content means nothing without them.
                if (element_namespace == GUMBO_NAMESPACE_HTML && !contains(html_dropped_elements, name))
                    write_children(node, parent, depth + 1);
                return;
            }
            // An input without a type is a text field and goes as well. It has no content that
            // would have to be kept.
            if (name == "input" && !is_checkbox(node))
                return;

            // From here on the element is written, and every path below must close it.
            m_out.push_back('<');
            m_out.append(name);
            for (auto const* attribute : attributes_of(node)) {
                auto const attribute_text = attribute_name(attribute);
                auto const kind = attribute_kind(element_namespace, name, attribute_text);
                // Only the attribute is dropped, not its element: an image whose source is refused
                // still shows its "alt" text.
                if (!kind || !is_allowed_value(*kind, attribute->value, m_options))
                    continue;
                m_out.push_back(' ');
                m_out.append(attribute_text);
                m_out.append("=\"");
                // The value was decoded by the parser and needs escaping again. An attribute
                // without a value comes out with an empty one, as in checked="".
                append_escaped(m_out, attribute->value);
                m_out.push_back('"');
            }

            auto const children = children_of(node);
            bool const is_html = element_namespace == GUMBO_NAMESPACE_HTML;
            // Asked only for HTML, since in SVG and MathML any element may close itself and that
            // depends on its content, as handled below.
            if (is_html && contains(html_void_elements, name)) {
                m_out.append(" />");
                return;
            }
            m_out.push_back('>');
            // Taken right after the ">", so an unchanged size later means that nothing was written
            // inside, whether there were no children or all of them were dropped.
            auto const content_begin = m_out.size();
            // The parser drops one line end right after these start tags; a text that begins with one needs another.
            if (is_html && (name == "pre" || name == "listing") && !children.empty()
                && starts_with_line_end(children.front()))
                m_out.push_back('\n');
            // From here this element is the parent, and its children are judged against its
            // namespace and name.
            write_children(node, Parent { element_namespace, name }, depth + 1);
            // SVG and MathML elements left empty close themselves, as a second parse of "<x></x>" writes them.
            if (!is_html && m_out.size() == content_begin) {
                // The last character is still the ">" of the start tag. It is overwritten, so that
                // "<path>" becomes "<path />".
                m_out.back() = ' ';
                m_out.append("/>");
                return;
            }
            m_out.append("</").append(name).push_back('>');
        }

        // For the source "<pre>", two line ends and "x", the parser leaves one line end and "x".
        // Writing only that would lose the second line end at the next parse.
        static bool starts_with_line_end(GumboNode const* node)
        {
            bool const is_text = node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE
                || node->type == GUMBO_NODE_CDATA;
            return is_text && std::string_view(node->v.text.text).starts_with('\n');
        }

        static bool is_checkbox(GumboNode const* node)
        {
            // Null when the element has no such attribute, which counts as not being a checkbox.
            auto const* type = gumbo().get_attribute(&node->v.element.attributes, "type");
            return type && equals_ignoring_case(type->value, "checkbox");
        }

        std::string& m_out;
        SanitizeOptions const& m_options;
    };

} // namespace

std::string sanitize(std::string_view fragment)
{
    // The temporary options live until the call has returned, which is as long as the writer
    // refers to them.
    return sanitize(fragment, SanitizeOptions {});
}

std::string sanitize(std::string_view fragment, SanitizeOptions const& options)
{
    std::string out;
    // Must come before the parse, whose time is what the limit bounds. `max_kept_depth` acts only
    // later, on a finished tree.
    if (nests_deeper_than(fragment, max_fragment_nesting)) {
        // The raw source is escaped here, not decoded text, so the reader sees the markup itself,
        // references included.
        append_escaped(out, fragment);
        return out;
    }
    // Must stay alive during the whole walk: it owns the nodes, their texts and the input that
    // unknown tag names are read from.
    auto const document = parse_body_fragment(fragment);
    // Only a first guess; escaping and added end tags can make the result longer than the
    // fragment.
    out.reserve(fragment.size());
    if (auto const* body = body_of(document)) {
        // The body itself is not written, only its children, so an empty fragment gives an empty
        // string.
        Writer(out, options).write_children(body, Parent {}, 0);
        return out;
    }
    // No tree: the parser could not be loaded. The fragment is shown as its text, so nothing of it is lost and nothing
    // of it runs or styles the page.
    append_escaped(out, fragment);
    return out;
}

} // namespace platform::html
