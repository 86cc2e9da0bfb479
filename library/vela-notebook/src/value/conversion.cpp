/*
 * Converts between notebook values and media: dictionaries to resources, values to media content,
 * code blocks to typed dictionaries, and text to bytes or JSON values. The shared form is a
 * dictionary with `mime_type` and `content`: `code_block_value` makes one, `resource_value` reads
 * one, and `value_to_media_content` uses that reader for dictionaries.
 */
#include "vela_notebook/value/conversion.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/value/read.hpp>

#include <platform/base/text/base64.hpp>

namespace vela_notebook::value {

namespace {

    std::string_view trim(std::string_view text)
    {
        auto const first = text.find_first_not_of(" \t\r\n\f\v");
        // A text of nothing but whitespace has no first character to keep; without this return,
        // `substr` would be called with an invalid position.
        if (first == std::string_view::npos)
            return {};
        auto const last = text.find_last_not_of(" \t\r\n\f\v");
        return text.substr(first, last - first + 1);
    }

    std::string markup_mime(std::string_view format, std::string_view content)
    {
        // Trimming serves the detection alone; the caller stores the content with its whitespace.
        // Text that is neither SVG nor MathML falls back to the type its format names.
        auto const trimmed = trim(content);
        if (media::is_svg_markup(trimmed))
            return "image/svg+xml";
        if (media::is_math_markup(trimmed))
            return "application/mathml+xml";
        return format == "html" ? "text/html" : "text/xml";
    }

} // namespace

Result<Resource> resource_value(Dict const& dict)
{
    auto const* mime_text = dict.find("mime_type");
    if (!mime_text || !mime_text->is_string())
        return error::Error("a `mime_type` key is absent");
    auto mime = TARN_TRY(media::Mime::parse(mime_text->as_string()));
    auto const* content = dict.find("content");
    if (!content)
        return error::Error("a `content` key is absent");
    // The remaining keys travel with the resource, so nothing in the dictionary is lost.
    Dict extra;
    for (auto const& entry : dict) {
        if (entry.key != "mime_type" && entry.key != "content")
            extra.insert(entry.key, entry.value);
    }
    // Text types accept any value: a string as it is, anything else in its text form.
    if (mime.type() == "text") {
        if (auto const* text = content->if_string())
            return Resource { std::move(mime), *text, std::move(extra) };
        return Resource { std::move(mime), content->to_string(), std::move(extra) };
    }
    if (content->is_bytes())
        return Resource { std::move(mime), content->as_bytes(), std::move(extra) };
    // For the other types a string stands for binary data written as Base64; one that does not
    // decode is an error and is not kept as text.
    if (auto const* text = content->if_string()) {
        auto bytes = platform::base::text::base64_decode(*text);
        if (bytes.is_error())
            return error::Error(bytes.release_error().message);
        return Resource { std::move(mime), Bytes(bytes.release_value()), std::move(extra) };
    }
    return error::Error("invalid binary `content`");
}

Result<MediaContent> value_to_media_content(Value const& value)
{
    if (auto const* text = value.if_string())
        return MediaContent(*text);
    if (value.is_bytes())
        return MediaContent(value.as_bytes());
    if (auto const* dict = value.if_dict()) {
        auto resource = TARN_TRY(resource_value(*dict));
        // Hands on the content alone; the type and the extra keys are dropped.
        return std::move(resource.content);
    }
    return error::Error("invalid media content");
}

Value code_block_value(std::string_view format, std::string_view content)
{
    std::string mime;
    if (format == "mathml") {
        mime = "application/mathml+xml";
    } else if (format == "svg") {
        mime = "image/svg+xml";
    } else if (format == "html" || format == "xml") {
        mime = markup_mime(format, content);
    } else {
        // Stays "text/plain" unless the language leads to an extension and that extension to a
        // type.
        mime = "text/plain";
        if (auto const extension = media::code_language_extension(format, content)) {
            if (auto const found = media::mime_of_extension(*extension))
                mime = found->to_string();
        }
    }
    return Value(Dict({ { "mime_type", Value(std::move(mime)) }, { "content", Value(content) } }));
}

Result<Value> evaluate_value_text(std::string_view text)
{
    // Base64 is tried before JSON, so a text valid as both, such as `1234`, gives three bytes and
    // not a number.
    if (auto bytes = platform::base::text::base64_decode(text); !bytes.is_error())
        return Value(Bytes(bytes.release_value()));
    return value_from_json_text(text);
}

} // namespace vela_notebook::value
