#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vela_engine::view::explorer::icon {

/// The file shapes of the explorers' rows.
enum class FileShape : std::uint8_t {
    Text,
    Markdown,
    Code,
    Notebook,
    Word,
    Excel,
    Slides,
    Pdf,
    Archive,
    Image,
    Audio,
    Video,
};

/// The shape of a file with `extension` (no dot), compared exactly and case-sensitively; anything else, the empty
/// text included, is `FileShape::Text`.
[[nodiscard]] FileShape file_shape(std::string_view extension);

/// The props of `FileIcon`: the file's extension as the caller has it and the icon's width in pixels.
struct FileIconProps {
    std::string extension;
    std::uint32_t width = 14;

    bool operator==(FileIconProps const&) const = default;
};

/// The icon of a file by its extension: one square icon of the shape `file_shape` chooses, nothing around it.
platform::reactive::Node FileIcon(platform::reactive::Scope& scope, FileIconProps const& props);

} // namespace vela_engine::view::explorer::icon
