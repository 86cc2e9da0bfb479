#include <vela_notebook/media/media_type.hpp>

#include <array>
#include <string>

namespace vela_notebook::media {

namespace {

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

} // namespace vela_notebook::media
