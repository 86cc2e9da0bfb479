// The HTML sanitiser: whatever the fragment, what it writes holds nothing that runs. The output is parsed again as a
// browser would (the content of a <div>) and walked: no script element (HTML or SVG), no event-handler attribute,
// no srcdoc, no element that loads or redirects a page, and no URL attribute whose scheme runs code.
#include <platform/html/sanitize.hpp>

#include <gumbo.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string lower(std::string_view text)
{
    std::string lowered(text);
    for (auto& character : lowered)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return lowered;
}

// The scheme as a browser reads it: leading spaces and control characters dropped, tabs and line ends removed
// anywhere, ASCII letters compared without case.
bool runs_code(std::string_view url)
{
    std::string cleaned;
    for (auto const character : url) {
        auto const byte = static_cast<unsigned char>(character);
        if (byte == '\t' || byte == '\n' || byte == '\r')
            continue;
        if (cleaned.empty() && byte <= ' ')
            continue;
        cleaned.push_back(static_cast<char>(std::tolower(byte)));
    }
    return cleaned.starts_with("javascript:") || cleaned.starts_with("vbscript:")
        || (cleaned.starts_with("data:") && !cleaned.starts_with("data:image/"));
}

bool is_url_attribute(std::string_view name)
{
    for (std::string_view const url_name : { "href", "src", "action", "formaction", "xlink:href", "data", "poster",
             "background", "cite", "longdesc", "srcset", "usemap", "lowsrc", "dynsrc", "codebase", "manifest" }) {
        if (name == url_name)
            return true;
    }
    return false;
}

[[noreturn]] void finding(std::string_view what, std::string_view detail, std::string const& output)
{
    std::fprintf(stderr, "unsafe output: %.*s %.*s\n%s\n", static_cast<int>(what.size()), what.data(),
        static_cast<int>(detail.size()), detail.data(), output.c_str());
    std::abort();
}

void check(GumboNode const* node, std::string const& output)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT)
        return;
    GumboVector const* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
        children = &node->v.document.children;
    } else {
        auto const& element = node->v.element;
        std::string name;
        if (element.tag == GUMBO_TAG_UNKNOWN) {
            GumboStringPiece original = element.original_tag;
            gumbo_tag_from_original_text(&original);
            name = lower(std::string_view(original.data, original.length));
        } else {
            name = gumbo_normalized_tagname(element.tag);
        }
        for (std::string_view const forbidden : { "script", "iframe", "frame", "frameset", "object", "embed", "applet",
                 "meta", "base", "link", "form", "style", "portal" }) {
            if (name == forbidden)
                finding("element", name, output);
        }
        for (unsigned index = 0; index < element.attributes.length; ++index) {
            auto const* attribute = static_cast<GumboAttribute const*>(element.attributes.data[index]);
            auto const attribute_name = lower(attribute->name);
            if (attribute_name.starts_with("on") || attribute_name == "srcdoc" || attribute_name == "formaction")
                finding("attribute", attribute_name, output);
            if ((is_url_attribute(attribute_name) || attribute_name.ends_with(":href")) && runs_code(attribute->value))
                finding("URL", attribute->value, output);
            // SVG animation writes attribute values of its own; none may target an event or a link.
            if (attribute_name == "attributename") {
                auto const target = lower(attribute->value);
                if (target.starts_with("on") || target.ends_with("href"))
                    finding("animated attribute", target, output);
            }
            if (attribute_name == "style" && lower(attribute->value).find("javascript:") != std::string::npos)
                finding("style", attribute->value, output);
        }
        children = &element.children;
    }
    for (unsigned index = 0; index < children->length; ++index)
        check(static_cast<GumboNode const*>(children->data[index]), output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const output = platform::html::sanitize(std::string_view(reinterpret_cast<char const*>(data), size));
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    GumboOutput* parsed = gumbo_parse_with_options(&options, output.data(), output.size());
    check(parsed->document, output);
    gumbo_destroy_output(&options, parsed);
    return 0;
}
