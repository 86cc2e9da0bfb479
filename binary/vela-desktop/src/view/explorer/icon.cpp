/*
 * Picks the icon for a file from its extension in two steps: file_shape maps the extension to a
 * shape through a table, and FileIcon maps the shape to an SVG component. A new extension for an
 * existing shape needs only a table entry; a new shape needs a row and a case in the switch.
 */
#include <vela_engine/view/explorer/icon.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/unreachable.hpp>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace vela_engine::view::explorer::icon {

using tarn_ui::icon::SvgIcon;
using tarn_ui::icon::SvgIconProps;
namespace bootstrap = tarn_ui::icon::bootstrap;

namespace {

    struct ShapeRow {
        FileShape shape;
        // The views point at string literals, and the arrays behind the lists last as long as the
        // table because the rows are initialized as aggregates.
        std::initializer_list<std::string_view> extensions;
    };

    // The rows do not overlap, so their order does not matter.
    std::array<ShapeRow, 11> const shape_rows { {
        { FileShape::Markdown, { "md" } },
        { FileShape::Code, { "js", "py", "sql" } },
        { FileShape::Notebook, { "vela", "velad", "ipynb" } },
        { FileShape::Word, { "doc", "docx", "wps" } },
        { FileShape::Excel, { "xls", "xlsx" } },
        { FileShape::Slides, { "ppt", "pptx" } },
        { FileShape::Pdf, { "pdf" } },
        { FileShape::Archive, { "7z", "gz", "rar", "tar", "zip" } },
        { FileShape::Image, { "avif", "gif", "ico", "jpeg", "jpg", "png", "svg", "tiff", "webp" } },
        { FileShape::Audio, { "aac", "flac", "m4a", "mp3", "oga", "opus", "wav" } },
        { FileShape::Video, { "avi", "mkv", "mov", "mp4", "mpeg", "mpg", "ogg", "webm" } },
    } };

} // namespace

// Compares whole strings, case included, and expects no dot: "jpg" gives Image, but "JPG", ".jpg"
// and an empty extension match no row and give Text. "oga" is Audio while "ogg" is Video.
FileShape file_shape(std::string_view extension)
{
    for (auto const& row : shape_rows) {
        if (std::ranges::find(row.extensions, extension) != row.extensions.end())
            return row.shape;
    }
    return FileShape::Text;
}

Node FileIcon(Scope&, FileIconProps const& props)
{
    auto const icon = SvgIconProps { .width = props.width };
    // There is no default case, so a compiler can warn when a shape is added without an icon.
    // "docx" gives Word and so FileWord.
    switch (file_shape(props.extension)) {
    case FileShape::Text:
        return component(&SvgIcon<bootstrap::FileText>, icon);
    case FileShape::Markdown:
        return component(&SvgIcon<bootstrap::FileEarmarkText>, icon);
    case FileShape::Code:
        return component(&SvgIcon<bootstrap::FileEarmarkCode>, icon);
    case FileShape::Notebook:
        return component(&SvgIcon<bootstrap::FileEarmarkRichtext>, icon);
    case FileShape::Word:
        return component(&SvgIcon<bootstrap::FileWord>, icon);
    case FileShape::Excel:
        return component(&SvgIcon<bootstrap::FileExcel>, icon);
    case FileShape::Slides:
        return component(&SvgIcon<bootstrap::FilePpt>, icon);
    case FileShape::Pdf:
        return component(&SvgIcon<bootstrap::FilePdf>, icon);
    case FileShape::Archive:
        return component(&SvgIcon<bootstrap::FileZip>, icon);
    case FileShape::Image:
        return component(&SvgIcon<bootstrap::FileImage>, icon);
    case FileShape::Audio:
        return component(&SvgIcon<bootstrap::FileMusic>, icon);
    case FileShape::Video:
        return component(&SvgIcon<bootstrap::FilePlay>, icon);
    }
    // Reached only for a value that is none of the shapes above, which file_shape does not return.
    tarn_core::unreachable();
}

} // namespace vela_engine::view::explorer::icon
