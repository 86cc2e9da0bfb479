/*
 * Turns pasted content into resources and passes clipboard calls on to the system clipboard.
 * Decoding needs no clipboard: it works only on the content given and yields an image, a resource
 * described by JSON, or plain text. The `Clipboard` methods each check `m_system` first and fail
 * with the same error when there is none.
 */
#include "vela_notebook/clipboard.hpp"

#include "media/png.hpp"

#include <vela_notebook/value/read.hpp>

#include <tarn_core/json/parse.hpp>

#include <limits>
#include <utility>

namespace vela_notebook::clipboard {

namespace {

    error::Error no_system_clipboard()
    {
        return error::notebook_error("no system clipboard");
    }

    Result<value::Resource> plain_text(std::string text)
    {
        return value::Resource { TARN_TRY(media::Mime::parse("text/plain")), std::move(text) };
    }

    Result<value::Resource> image_resource(PastedImage const& image)
    {
        constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
        // The dimensions are narrowed to 32 bits below, so larger ones must fail here rather than
        // be cut off.
        if (image.width > u32_max || image.height > u32_max)
            return error::Error("out of range integral type conversion attempted");
        auto const width = static_cast<std::uint32_t>(image.width);
        auto const height = static_cast<std::uint32_t>(image.height);
        value::Resource resource { TARN_TRY(media::Mime::parse("image/png")), value::Bytes() };
        resource.extra.insert("width", value::Value(static_cast<std::int64_t>(width)));
        resource.extra.insert("height", value::Value(static_cast<std::int64_t>(height)));
        // Compared by division: width × height × 4 may not fit 64 bits.
        bool const enough_pixels = width != 0 && height != 0 && image.pixels.size() / 4 / width >= height;
        // A 2 × 2 image needs 16 values: 16 / 4 / 2 is 2 rows, which suffices, while 15 gives 1
        // and does not. With too few pixels or a zero side the resource keeps its empty content,
        // yet still carries width and height.
        if (enough_pixels)
            resource.content = value::Bytes(TARN_TRY(media::encode_png(width, height, image.pixels)));
        return resource;
    }

} // namespace

Result<value::Resource> decode_base64_json_value(PastedContent const& content)
{
    // An image wins over text, and `base_text` is used only when neither is present.
    if (content.image)
        return image_resource(*content.image);
    if (!content.text)
        return plain_text(content.base_text);
    // Only a JSON map is read as a resource. Text such as `5` or `[1]` parses too but stays plain
    // text, as does text that is not JSON.
    if (auto json = tarn_core::json::parse(*content.text); !json.is_error() && json.value().is_map()) {
        auto value = value::value_from_json(json.value());
        return value::resource_value(value.as_dict());
    }
    return plain_text(*content.text);
}

Result<void> Clipboard::copy(ClipboardContent content)
{
    if (!m_system)
        return no_system_clipboard();
    if (auto const* html = std::get_if<HtmlContent>(&content)) {
        // The view points into `content`, which this call owns until it returns.
        auto const alternative = html->alternative ? std::optional<std::string_view>(*html->alternative) : std::nullopt;
        return m_system->set_html(html->html, alternative);
    }
    // `std::get` throws for anything but `ImageContent`, so a further kind of content needs its
    // own branch above.
    return m_system->set_image(std::get<ImageContent>(content));
}

Result<void> Clipboard::set_text(std::string_view text)
{
    if (!m_system)
        return no_system_clipboard();
    return m_system->set_text(text);
}

Result<std::string> Clipboard::text()
{
    if (!m_system)
        return no_system_clipboard();
    return m_system->text();
}

Result<ImageContent> Clipboard::image()
{
    if (!m_system)
        return no_system_clipboard();
    return m_system->image();
}

} // namespace vela_notebook::clipboard
