#pragma once

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/fetch.hpp>
#include <vela_notebook/value/html.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::notebook {

struct Notebook;

/// The file formats a Typst cell exports to.
enum class DocumentFormat : std::uint8_t {
    Pdf = 0,
    Png = 1,
    Svg = 2,
};

/// The extension of a document format: "pdf", "png" or "svg".
[[nodiscard]] std::string_view document_format_extension(DocumentFormat format);

/// What reading, saving and exporting notebook files call on beyond the notebook library itself. Every member may be
/// left empty; the documented fallback applies then.
struct FileServices {
    /// Guesses the kind of a cell from its source; none when the kind cannot be told. Empty: every source is taken
    /// as undetectable (a raw cell).
    std::function<std::optional<cell::CellType>(std::string_view source)> detect_cell_type;
    /// Renders the source of a Markdown document read into the notebook. Empty: `markdown_cell_output`.
    std::function<Result<std::string>(std::string_view markdown)> render_markdown;
    /// The services a document address is fetched through.
    value::FetchServices fetch;
    /// The notebook as one Typst document, written for the extension "typ". Empty: saving as ".typ" fails with
    /// "typst export is not available".
    std::function<std::string(Notebook const& notebook)> render_typst_markdown;
    /// Compiles a Typst cell into a document of `format` at `path`. Empty: exporting fails with "typst export is not
    /// available".
    std::function<Result<void>(cell::TypstInput const& input, DocumentFormat format, std::filesystem::path const& path)>
        export_typst_document;
    /// The HTML of a command cell's input in the standalone page. Empty: the command text, escaped.
    std::function<std::string(cell::CommandInput const& input)> command_html;
    /// The HTML of a file or web cell's output entries in the standalone page, within about `limit` bytes of HTML
    /// while it renders, and whether anything was left out for it (see `cell::OutputDisplayServices`). Empty: the
    /// output's value HTML, or its escaped error in a code element.
    std::function<value::BoundedHtml(cell::CellInput const& input, cell::Output const& output, std::size_t limit)>
        render_entries;
    /// The texts of the stylesheets the application's notebook page uses, in their order; the standalone page carries
    /// the rules of theirs that it needs. Empty: the page has its own layout rules only.
    std::function<std::vector<std::string>()> page_stylesheets;
    /// The `svg` element of a named icon, carried inline by the standalone page. Empty, or an empty answer: the label
    /// shows the icon's name.
    std::function<std::string(std::string_view name)> icon_svg;
    /// The language the standalone page declares (a language tag such as "en" or "zh-CN"). Empty: "en".
    std::string language;
};

} // namespace vela_notebook::notebook
