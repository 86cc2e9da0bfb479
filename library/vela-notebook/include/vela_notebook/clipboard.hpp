#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/conversion.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vela_notebook::clipboard {

/// An HTML fragment with an optional plain-text alternative.
struct HtmlContent {
    std::string html;
    std::optional<std::string> alternative;

    friend bool operator==(HtmlContent const&, HtmlContent const&) = default;
};

/// An image as rows of 8-bit RGBA pixels, `width` × `height` × 4 bytes.
struct ImageContent {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> pixels;

    friend bool operator==(ImageContent const&, ImageContent const&) = default;
};

/// What a copy puts on the clipboard.
using ClipboardContent = std::variant<HtmlContent, ImageContent>;

/// An image read from the clipboard: its size as the host reports it (which may exceed what an image can be) and
/// its 8-bit RGBA pixels, row by row.
struct PastedImage {
    std::uint64_t width { 0 };
    std::uint64_t height { 0 };
    std::vector<std::uint8_t> pixels {};
};

/// What a paste read from the clipboard: the base text, a text that takes precedence over it and an image that
/// takes precedence over both.
struct PastedContent {
    std::string base_text;
    std::optional<std::string> text {};
    std::optional<PastedImage> image {};
};

/// The resource of pasted content. An image becomes "image/png" (its PNG encoding, or empty content when it holds
/// fewer than width × height × 4 pixel bytes) with "width" and "height" in `extra`; a text that is a JSON object is
/// read by `value::resource_value`; any other text, or the base text, is "text/plain". Fails with "out of range
/// integral type conversion attempted" for a size past 32 bits, the PNG encoder's message, or the errors of
/// `value::resource_value`.
[[nodiscard]] Result<value::Resource> decode_base64_json_value(PastedContent const& content);

/// The system clipboard as the desktop host provides it. Every operation answers the system's refusal as an error
/// whose message is the system's text.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;

    /// Puts HTML on the clipboard, with its plain-text alternative when there is one.
    virtual Result<void> set_html(std::string_view html, std::optional<std::string_view> alternative) = 0;
    virtual Result<void> set_image(ImageContent const& image) = 0;
    virtual Result<void> set_text(std::string_view text) = 0;
    /// The text on the clipboard; fails when it holds none.
    virtual Result<std::string> text() = 0;
    /// The image on the clipboard; fails when it holds none.
    virtual Result<ImageContent> image() = 0;
};

/// The notebook library's handle of the system clipboard; the application installs the host's clipboard in it.
class Clipboard {
public:
    /// A clipboard that refuses every operation with "no system clipboard" (in tests and headless runs).
    Clipboard() = default;
    explicit Clipboard(std::unique_ptr<SystemClipboard> system)
        : m_system(std::move(system))
    {
    }

    /// Puts `content` on the system clipboard (HTML as HTML with its alternative, images as images) and returns the
    /// clipboard's own success or error.
    Result<void> copy(ClipboardContent content);

    /// Puts a plain text on the clipboard; fails with the system's error.
    Result<void> set_text(std::string_view text);

    /// The text on the clipboard; fails when there is none.
    [[nodiscard]] Result<std::string> text();

    /// The image on the clipboard; fails when there is none.
    [[nodiscard]] Result<ImageContent> image();

private:
    std::unique_ptr<SystemClipboard> m_system;
};

} // namespace vela_notebook::clipboard
