#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vela_notebook/error.hpp>

namespace vela_notebook::media {

class Mime;
class UrlMediaTypes;

/// Whether a look-up that needs the network waits for the answer. The UI thread never waits.
enum class Wait : std::uint8_t {
    No,
    Yes,
};

/// The media kind of a value or an output: how it is meant to be shown. Written and read by its name.
class MediaType {
public:
    /// The kinds with their codes; the names are "document", "hyperlink", ..., "inline-code", "code-block",
    /// "date-time", ..., "value".
    enum Kind : std::uint8_t {
        Document,
        Hyperlink,
        Image,
        Audio,
        Video,
        Model,
        Font,
        List,
        Table,
        Dictionary,
        Slider,
        InlineCode,
        CodeBlock,
        DateTime,
        Geography,
        Math,
        Chart,
        Text,
        Binary,
        Error,
        Value,
    };

    static constexpr std::size_t count = 21;

    constexpr MediaType(Kind kind) // NOLINT(google-explicit-constructor): a kind is a media type.
        : m_kind(kind)
    {
    }

    [[nodiscard]] constexpr Kind kind() const { return m_kind; }
    [[nodiscard]] constexpr std::uint8_t code() const { return m_kind; }

    /// The kind's name, as notebook files store it.
    [[nodiscard]] std::string_view name() const;

    /// The kind of exactly this name; fails with "invalid media type `<name>`".
    static Result<MediaType> from_name(std::string_view name);

    /// The kind of a MIME type by its top-level type: image, audio, video, model, font and text their kinds,
    /// application/pdf document, application/mathml (any "+" suffix) math, everything else binary.
    static MediaType from_mime(Mime const& mime);

    /// The kind of a file extension: "doc", "docx", "pdf" and "wps" are documents, others go through
    /// `mime_of_extension`; none for an extension of no known MIME type.
    static std::optional<MediaType> from_extension(std::string_view extension);

    /// The kind of an http or https URL: by its path's extension, else by its server's content type through `urls`
    /// (waiting for the answer or not, as `wait` says); none when neither says anything or `urls` is null.
    static std::optional<MediaType> from_url(std::string_view url, UrlMediaTypes* urls, Wait wait);

    /// The kind of a text. An http or https URL gives image, audio or video when `from_url` says so and hyperlink
    /// otherwise; a text that starts like one but does not parse as a URL gives text. MathML markup gives math,
    /// anything else text.
    static MediaType detect(std::string_view text, UrlMediaTypes* urls = nullptr, Wait wait = Wait::No);

    friend constexpr bool operator==(MediaType, MediaType) = default;

private:
    Kind m_kind;
};

} // namespace vela_notebook::media
