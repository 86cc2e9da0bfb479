#pragma once

#include <vela_notebook/error.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vela_notebook::media {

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

    friend constexpr bool operator==(MediaType, MediaType) = default;

private:
    Kind m_kind;
};

} // namespace vela_notebook::media
