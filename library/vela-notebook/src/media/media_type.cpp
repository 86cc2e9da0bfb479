/*
 * Sorts content into media kinds by MIME type, file extension, URL or text. The paths build on
 * each other: detect hands web addresses to from_url, which tries the extension of the path
 * through from_extension and from_mime, and turns to the UrlMediaTypes lookup only when that
 * yields nothing.
 */
#include "vela_notebook/media/media_type.hpp"

#include "media/http_url.hpp"
#include "media/url_media_types.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/mime.hpp>

#include <array>
#include <string>

namespace vela_notebook::media {

namespace {

    // Indexed by the number of the kind, so the order must follow the enumeration. from_name
    // relies on the same order to turn a position back into a kind.
    constexpr std::array<std::string_view, MediaType::count> names = {
        "document",
        "hyperlink",
        "image",
        "audio",
        "video",
        "model",
        "font",
        "list",
        "table",
        "dictionary",
        "slider",
        "inline-code",
        "code-block",
        "date-time",
        "geography",
        "math",
        "chart",
        "text",
        "binary",
        "error",
        "value",
    };

} // namespace

std::string_view MediaType::name() const
{
    return names[m_kind];
}

Result<MediaType> MediaType::from_name(std::string_view name)
{
    for (std::size_t code = 0; code < names.size(); ++code) {
        if (names[code] == name)
            return MediaType(static_cast<Kind>(code));
    }
    return error::Error("invalid media type `" + std::string(name) + "`");
}

MediaType MediaType::from_mime(Mime const& mime)
{
    auto const type = mime.type();
    if (type == "image")
        return Image;
    if (type == "audio")
        return Audio;
    if (type == "video")
        return Video;
    if (type == "model")
        return Model;
    if (type == "font")
        return Font;
    if (type == "text")
        return Text;
    // The subtype is compared without its suffix, so "application/mathml+xml" arrives at the math
    // test below as "mathml". Types that no test accepts, such as "application/zip", become
    // Binary.
    if (type == "application" && mime.subtype_base() == "pdf")
        return Document;
    if (type == "application" && mime.subtype_base() == "mathml")
        return Math;
    return Binary;
}

std::optional<MediaType> MediaType::from_extension(std::string_view extension)
{
    // Word processor files carry application types that from_mime would call Binary, so they are
    // recognised by extension first.
    if (extension == "doc" || extension == "docx" || extension == "pdf" || extension == "wps")
        return Document;
    auto const mime = mime_of_extension(extension);
    if (!mime)
        return std::nullopt;
    return from_mime(*mime);
}

// A known extension settles the kind without a request, even when that kind is Binary. Without a
// lookup object the answer then rests on the extension alone.
std::optional<MediaType> MediaType::from_url(std::string_view url, UrlMediaTypes* urls, Wait wait)
{
    auto const parsed = parse_http_url(url);
    if (!parsed)
        return std::nullopt;
    if (auto const extension = url_path_extension(parsed->path)) {
        if (auto const kind = from_extension(*extension))
            return kind;
    }
    if (!urls)
        return std::nullopt;
    return urls->lookup(std::string(url), wait);
}

// Looks at web addresses first, then at math markup, and falls back to Text.
MediaType MediaType::detect(std::string_view text, UrlMediaTypes* urls, Wait wait)
{
    if (text.starts_with("https://") || text.starts_with("http://")) {
        if (!parse_http_url(text))
            return Text;
        auto const kind = from_url(text, urls, wait);
        // Only image, audio and video addresses take the kind of their target. An address ending
        // in ".pdf" gives Document from from_url and so remains a Hyperlink here, as does one
        // whose kind is not known yet.
        if (kind && (*kind == Image || *kind == Audio || *kind == Video))
            return *kind;
        return Hyperlink;
    }
    if (is_math_markup(text))
        return Math;
    return Text;
}

} // namespace vela_notebook::media
