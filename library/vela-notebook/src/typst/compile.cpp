/*
 * Compiles Typst source to SVG, PDF or PNG by building a TypstWorld and handing it to the matching
 * exporter. Cells go through cell_world, which puts a preamble ahead of the source and takes the
 * root folder from the metadata; their errors come back as plain text. Bare sources go through
 * source_world with no preamble and keep the full Diagnostic. The export_cell functions read a
 * file, compile it as a bare source and write the result beside it, while typst_page_preamble
 * compiles a cell's input and writes it to a given path.
 */
#include "vela_notebook/typst/compile.hpp"

#include <vela_notebook/cell/dispatch.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/file.hpp>

#include <utility>

namespace vela_notebook::typst {

namespace {

    // The display font list: serif Latin faces that leave CJK to the faces after them.
    constexpr std::string_view display_fonts = "(name: \"Times New Roman\", covers: \"latin-in-cjk\"), "
                                               "(name: \"DejaVu Serif\", covers: \"latin-in-cjk\"), "
                                               "(name: \"Noto Serif\", covers: \"latin-in-cjk\"), "
                                               "(name: \"Libertinus Serif\", covers: \"latin-in-cjk\"), "
                                               "\"SimSun\", \"STSongti SC\", \"Noto Serif CJK SC\"";

    // Callers of the cell functions get the message alone; the rest of the Diagnostic ends here.
    template<typename T> Result<T> with_error_text(TypstResult<T> result)
    {
        if (result.is_error())
            return error::notebook_error(typst_error_to_string(result.release_error()));
        return result.release_value();
    }

    // The main file's path below its own folder, which is then the root: "/paper.typ".
    std::optional<std::string> main_in_folder(std::optional<std::filesystem::path> const& file)
    {
        // typst_root_folder makes the same has_filename test on the origin, so whenever a main
        // path is set, the root is the folder that holds it.
        if (!file || !file->has_filename())
            return std::nullopt;
        return "/" + file->filename().string();
    }

    TypstWorld cell_world(std::string_view source, notebook::Metadata const& metadata, Preamble preamble)
    {
        auto text = typst_document_text(source, metadata, preamble);
        // This works only because typst_document_text appends the source last and unchanged. The
        // size must also be taken before text is moved into the world.
        auto const preamble_size = text.size() - source.size();
        auto world = TypstWorld::from_string(std::move(text));
        world.line_offset = static_cast<std::size_t>(std::count(
            world.main_source.begin(), world.main_source.begin() + static_cast<std::ptrdiff_t>(preamble_size), '\n'));
        world.root = typst_root_folder(metadata);
        // Only the origin gives a main path. A cell whose root comes from metadata.main_path has
        // none.
        world.main_path = main_in_folder(metadata.origin);
        return world;
    }

    TypstWorld source_world(std::string_view source, std::optional<std::filesystem::path> root,
        std::optional<std::string> main_path = std::nullopt)
    {
        auto world = TypstWorld::from_string(std::string(source));
        world.root = std::move(root);
        world.main_path = std::move(main_path);
        return world;
    }

    Result<std::string> read_text(std::filesystem::path const& path)
    {
        auto read = platform::base::read_file(path);
        if (read.is_error())
            return error::notebook_error(read.error().reason());
        return read.release_value();
    }

    // One template serves both the SVG string and the PDF and PNG byte vectors, since it needs
    // just data() and size().
    template<typename Bytes> Result<void> write_bytes(std::filesystem::path const& path, Bytes const& bytes)
    {
        auto written = platform::base::replace_file(
            path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
        if (written.is_error())
            return error::notebook_error(written.error().message);
        return {};
    }

    // compile takes the source and an optional root and returns a TypstResult, as the
    // compile_source functions do. Nothing is written unless both the read and the compile
    // succeed.
    template<typename Compile>
    Result<void> export_file(std::filesystem::path const& path, std::string_view extension, Compile compile)
    {
        auto source = read_text(path);
        if (source.is_error())
            return source.release_error();
        // A bare name such as paper.typ has an empty parent, which is passed on as no root at all.
        auto parent = path.parent_path();
        auto compiled = compile(
            source.value(), parent.empty() ? std::nullopt : std::optional<std::filesystem::path>(std::move(parent)));
        if (compiled.is_error())
            return error::notebook_error(typst_error_to_string(compiled.release_error()));
        auto target = path;
        // The extension comes without its dot, which replace_extension adds: notes/paper.typ
        // becomes notes/paper.pdf.
        target.replace_extension(extension);
        return write_bytes(target, compiled.value());
    }

} // namespace

std::string typst_document_text(std::string_view source, notebook::Metadata const& metadata, Preamble preamble)
{
    std::string text;
    // The extra 512 bytes are room for the preamble and only spare reallocations; a longer one
    // still fits.
    text.reserve(source.size() + 512);
    // page_width goes in as Typst code without quotes, so it must be something Typst takes as a
    // width, such as 400pt or auto. The automatic height lets the page grow with its content.
    text.append("#set page(fill: none, width: ")
        .append(metadata.page_width)
        .append(", height: auto, margin: (x: 0pt, y: 0.5em))\n");
    switch (preamble) {
    // Only this preamble names fonts and looks at dark_mode, where it sets a light text colour.
    // The page has no fill, so the text has to suit whatever background it is shown on.
    case Preamble::Display:
        text.append("#set text(font: (").append(display_fonts);
        text.append(metadata.dark_mode ? "), size: 12pt, fill: rgb(171, 177, 191))\n" : "), size: 12pt)\n");
        text.append("\n");
        break;
    case Preamble::Export:
        text.append("#set text(size: 12pt)\n\n");
        break;
    }
    // The source has to stay the last part, as cell_world works out the preamble's length from the
    // total size.
    text.append(source);
    return text;
}

// The origin wins over main_path, and main_path over project_dir. An origin without a file name,
// such as notes/, is passed over and the next one is tried.
std::optional<std::filesystem::path> typst_root_folder(notebook::Metadata const& metadata)
{
    // A cell read from a file compiles in that file's folder, as the file would on its own.
    if (metadata.origin && metadata.origin->has_filename())
        return metadata.origin->parent_path();
    // A bare file name's parent is the empty path: relative files resolve against the current folder, and
    // `project_dir` does not apply. Only a root folder, which has no parent, falls through.
    if (metadata.main_path && metadata.main_path->has_relative_path())
        return metadata.main_path->parent_path();
    return metadata.project_dir;
}

Result<std::string> compile_typst_svg(std::string_view source, notebook::Metadata metadata, std::stop_token stop)
{
    auto world = cell_world(source, metadata, Preamble::Display);
    // The token is put on the world after it is built; the PDF and PNG versions take no token.
    world.stop = std::move(stop);
    return with_error_text(typst_export_svg(world));
}

Result<std::vector<std::uint8_t>> compile_typst_pdf(std::string_view source, notebook::Metadata metadata)
{
    return with_error_text(typst_export_pdf(cell_world(source, metadata, Preamble::Export)));
}

Result<std::vector<std::uint8_t>> compile_typst_png(std::string_view source, notebook::Metadata metadata)
{
    return with_error_text(typst_export_png(cell_world(source, metadata, Preamble::Export)));
}

// The Diagnostic is returned untouched, so the caller decides how to turn it into text;
// export_file does so with typst_error_to_string.
TypstResult<std::string> compile_source_svg(std::string_view source, std::optional<std::filesystem::path> root)
{
    return typst_export_svg(source_world(source, std::move(root)));
}

TypstResult<std::vector<std::uint8_t>> compile_source_pdf(
    std::string_view source, std::optional<std::filesystem::path> root)
{
    return typst_export_pdf(source_world(source, std::move(root)));
}

TypstResult<std::vector<std::uint8_t>> compile_source_png(
    std::string_view source, std::optional<std::filesystem::path> root)
{
    return typst_export_png(source_world(source, std::move(root)));
}

Result<void> export_cell_pdf(std::filesystem::path const& path)
{
    return export_file(path, "pdf", compile_source_pdf);
}

Result<void> export_cell_png(std::filesystem::path const& path)
{
    return export_file(path, "png", compile_source_png);
}

Result<void> export_cell_svg(std::filesystem::path const& path)
{
    return export_file(path, "svg", compile_source_svg);
}

// Takes the diagnostic by value so that its message can be moved out. For a panic the diagnostic's
// own message is dropped in favour of the fixed cell::panic_message.
std::string typst_error_to_string(Diagnostic diagnostic)
{
    switch (diagnostic.kind) {
    case DiagnosticKind::Error:
        return std::move(diagnostic.message);
    case DiagnosticKind::Panic:
        return std::string(cell::panic_message);
    }
    tarn_core::unreachable();
}

Result<void> typst_page_preamble(
    cell::TypstInput const& input, notebook::DocumentFormat format, std::filesystem::path const& path)
{
    // The resolved text is preferred, and the raw source is used when it is empty. The view points
    // into input, which outlives the compile calls below.
    std::string_view const source = input.resolved.empty() ? input.source : input.resolved;
    auto metadata = notebook::metadata_defaults(input.context);
    metadata.standalone = true;
    switch (format) {
    case notebook::DocumentFormat::Pdf: {
        auto pdf = compile_typst_pdf(source, std::move(metadata));
        if (pdf.is_error())
            return pdf.release_error();
        return write_bytes(path, pdf.value());
    }
    case notebook::DocumentFormat::Png: {
        auto png = compile_typst_png(source, std::move(metadata));
        if (png.is_error())
            return png.release_error();
        return write_bytes(path, png.value());
    }
    case notebook::DocumentFormat::Svg: {
        // SVG is compiled with the display preamble, so the font list and dark_mode apply here,
        // unlike in the two formats above.
        auto svg = compile_typst_svg(source, std::move(metadata));
        if (svg.is_error())
            return svg.release_error();
        return write_bytes(path, svg.value());
    }
    }
    tarn_core::unreachable();
}

} // namespace vela_notebook::typst
