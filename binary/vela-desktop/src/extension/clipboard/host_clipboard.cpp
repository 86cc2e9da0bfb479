/*
 * Implements the notebook's clipboard interface on top of the platform's desktop services. Each
 * method converts between the notebook's types and the platform's, and turns a platform failure or
 * an absent value into a notebook error. The object has no fields, so separate instances share
 * nothing but the host's clipboard.
 */
#include <vela_engine/extension/clipboard/host_clipboard.hpp>

#include <platform/webview/desktop_services.hpp>

#include <string>

namespace vela_engine::extension::clipboard {

namespace {

    using vela_notebook::Result;
    using vela_notebook::clipboard::ImageContent;
    using vela_notebook::error::notebook_error;

    // Carries only the message across from the platform's error type to the notebook's.
    Result<void> placed(platform::webview::Result<void> result)
    {
        if (result.is_error())
            return notebook_error(result.error().message);
        return {};
    }

    class HostClipboard final : public vela_notebook::clipboard::SystemClipboard {
    public:
        Result<void> set_html(std::string_view html, std::optional<std::string_view> alternative) override
        {
            // A missing alternative is passed as an empty string, so the platform call sees no
            // difference between none and an empty one.
            return placed(
                platform::webview::set_clipboard_html(std::string(html), std::string(alternative.value_or(""))));
        }

        Result<void> set_image(ImageContent const& image) override
        {
            return placed(platform::webview::set_clipboard_image({ image.width, image.height, image.pixels }));
        }

        Result<void> set_text(std::string_view text) override
        {
            platform::webview::set_clipboard_text(std::string(text));
            return {};
        }

        Result<std::string> text() override
        {
            auto text = platform::webview::wait_for_clipboard_text();
            // An absent value is an error, while text that is present but empty is returned as it
            // is.
            if (!text)
                return notebook_error("the clipboard holds no text");
            return std::move(*text);
        }

        Result<ImageContent> image() override
        {
            auto image = platform::webview::wait_for_clipboard_image();
            if (!image)
                return notebook_error("the clipboard holds no image");
            // The pixels are moved out of the local image, which saves copying the buffer.
            return ImageContent { image->width, image->height, std::move(image->pixels) };
        }
    };

} // namespace

std::unique_ptr<vela_notebook::clipboard::SystemClipboard> host_clipboard()
{
    return std::make_unique<HostClipboard>();
}

} // namespace vela_engine::extension::clipboard
