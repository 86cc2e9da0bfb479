#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/metadata.hpp>
#include <vela_notebook/typst/world.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::typst {

/// Which preamble a cell source gets.
enum class Preamble : std::uint8_t {
    /// The cell display: the page line, the font list at 12pt, grey text in dark mode.
    Display,
    /// PDF and PNG exports: the page line and 12pt text.
    Export,
};

/// `source` behind the page line of `metadata` and the text line of `preamble`.
[[nodiscard]] std::string typst_document_text(
    std::string_view source, notebook::Metadata const& metadata, Preamble preamble);

/// The folder a cell's relative paths resolve against: the folder of the file the cell was read from (`origin`), else
/// the parent of `main_path` (none for a bare file name, which then resolves against the current folder), else
/// `project_dir`, else none.
[[nodiscard]] std::optional<std::filesystem::path> typst_root_folder(notebook::Metadata const& metadata);

/// A cell source as SVG text with the display preamble, given up once `stop` is requested; fails with
/// `typst_error_to_string` of the diagnostic.
[[nodiscard]] Result<std::string> compile_typst_svg(
    std::string_view source, notebook::Metadata metadata, std::stop_token stop = {});

/// A cell source as PDF bytes with the export preamble; fails with `typst_error_to_string` of the diagnostic.
[[nodiscard]] Result<std::vector<std::uint8_t>> compile_typst_pdf(std::string_view source, notebook::Metadata metadata);

/// A cell source as a PNG image with the export preamble; fails with `typst_error_to_string` of the diagnostic.
[[nodiscard]] Result<std::vector<std::uint8_t>> compile_typst_png(std::string_view source, notebook::Metadata metadata);

/// A source compiled as it stands (no preamble) against `root` into SVG text; fails with the engine's diagnostic.
[[nodiscard]] TypstResult<std::string> compile_source_svg(
    std::string_view source, std::optional<std::filesystem::path> root);

/// A source compiled as it stands against `root` into PDF bytes; fails with the engine's diagnostic.
[[nodiscard]] TypstResult<std::vector<std::uint8_t>> compile_source_pdf(
    std::string_view source, std::optional<std::filesystem::path> root);

/// A source compiled as it stands against `root` into a PNG image; fails with the engine's diagnostic.
[[nodiscard]] TypstResult<std::vector<std::uint8_t>> compile_source_png(
    std::string_view source, std::optional<std::filesystem::path> root);

/// Compiles the Typst file at `path` (relative paths against its folder) and writes "<stem>.pdf" beside it,
/// replacing one that exists; fails with the read, compile or write error's text and then writes nothing.
[[nodiscard]] Result<void> export_cell_pdf(std::filesystem::path const& path);

/// As `export_cell_pdf`, writing "<stem>.png", all pages in one image.
[[nodiscard]] Result<void> export_cell_png(std::filesystem::path const& path);

/// As `export_cell_pdf`, writing "<stem>.svg", all pages in one SVG.
[[nodiscard]] Result<void> export_cell_svg(std::filesystem::path const& path);

/// The text of a diagnostic: its message, or "a panic occurred in executing the cell" when the engine stopped.
[[nodiscard]] std::string typst_error_to_string(Diagnostic diagnostic);

/// A Typst cell's document export (the `FileServices::export_typst_document` hook): its resolved source when it has
/// one, else its source, with its metadata (standalone), compiled to `format` and written to `path`; fails with the
/// compile's or the write's error text.
[[nodiscard]] Result<void> typst_page_preamble(
    cell::TypstInput const& input, notebook::DocumentFormat format, std::filesystem::path const& path);

} // namespace vela_notebook::typst
