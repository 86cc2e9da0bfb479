/*
 * Checks the path from a notebook cell or a .typ file to SVG, PDF and PNG. The first tests look at
 * the pieces, the preamble put before a source and the folder that relative paths start from; the
 * later ones run the real Typst engine on sources in a temporary folder. Outputs are recognised by
 * their first bytes, a tag or the image size, and failures by the exact text of the error,
 * including its place in the source.
 */
#include "vela_notebook/typst/compile.hpp"

#include "typst/typst_fixture.hpp"

#include <vela_notebook/cell/dispatch.hpp>

#include <gtest/gtest.h>

namespace {

using namespace vela_notebook;
using namespace vela_notebook::typst;
using namespace vela_notebook::typst::testing;

// Goes between the brackets of the font argument exactly as written, so its order is the order of
// preference. The entries marked latin-in-cjk leave characters such as quotation marks to the CJK
// fonts at the end.
constexpr std::string_view font_list = "(name: \"Times New Roman\", covers: \"latin-in-cjk\"), "
                                       "(name: \"DejaVu Serif\", covers: \"latin-in-cjk\"), "
                                       "(name: \"Noto Serif\", covers: \"latin-in-cjk\"), "
                                       "(name: \"Libertinus Serif\", covers: \"latin-in-cjk\"), "
                                       "\"SimSun\", \"STSongti SC\", \"Noto Serif CJK SC\"";

TEST(TypstDocumentText, PutsThePreambleOfEachKindBeforeTheSource)
{
    notebook::Metadata wide;
    wide.page_width = "12cm";
    notebook::Metadata dark;
    dark.dark_mode = true;
    std::string const page_line = "#set page(fill: none, width: 595.28pt, height: auto, margin: (x: 0pt, y: 0.5em))\n";
    struct Case {
        char const* name;
        notebook::Metadata metadata;
        Preamble preamble;
        std::string expected;
    };
    // The whole text is compared, so each space and line feed counts. The blank line after the
    // preamble also puts the source at the start of a line, without which "= Title" would not be a
    // heading. Only the display names fonts; the export leaves the choice to the engine.
    Case const cases[] = {
        { "display", {}, Preamble::Display,
            page_line + "#set text(font: (" + std::string(font_list) + "), size: 12pt)\n\n= Title" },
        { "dark display", dark, Preamble::Display,
            page_line + "#set text(font: (" + std::string(font_list)
                + "), size: 12pt, fill: rgb(171, 177, 191))\n\n= Title" },
        { "export", {}, Preamble::Export, page_line + "#set text(size: 12pt)\n\n= Title" },
        // Dark mode is for the display only.
        { "dark export", dark, Preamble::Export, page_line + "#set text(size: 12pt)\n\n= Title" },
        { "page width as given", wide, Preamble::Export,
            "#set page(fill: none, width: 12cm, height: auto, margin: (x: 0pt, y: 0.5em))\n#set text(size: 12pt)\n\n= "
            "Title" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typst_document_text("= Title", c.metadata, c.preamble), c.expected);
    }
}

TEST(TypstRootFolder, PrefersTheMainFilesFolderOverTheProject)
{
    // An absent folder and an empty path are different results, which is why the expected value is
    // optional: the first means no root at all.
    struct Case {
        std::optional<std::filesystem::path> main_path;
        std::optional<std::filesystem::path> project_dir;
        std::optional<std::filesystem::path> expected;
    };
    Case const cases[] = {
        { "/work/paper/main.typ", "/work/project", "/work/paper" },
        { std::nullopt, "/work/project", "/work/project" },
        // A bare name has the empty folder as its parent: the current folder, not the project.
        { "main.typ", "/work/project", std::filesystem::path() },
        // The root folder has no parent.
        { "/", "/work/project", "/work/project" },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.main_path.value_or("<none>").string());
        notebook::Metadata metadata;
        metadata.main_path = c.main_path;
        metadata.project_dir = c.project_dir;
        EXPECT_EQ(typst_root_folder(metadata), c.expected);
    }
}

TEST(TypstCellCompile, CompilesWithTheMetadataAndReportsTheEnginesMessage)
{
    TemporaryFolder folder;
    write_file(folder.path() / "data.txt", "beside main");
    notebook::Metadata metadata;
    metadata.main_path = folder.path() / "main.typ";
    // The source panics unless it reads the expected content, so a successful compile proves that
    // the relative path was resolved beside main.typ. That file is never created; only its folder
    // matters.
    auto svg = compile_typst_svg("#if read(\"data.txt\") != \"beside main\" { panic(\"wrong\") }", metadata);
    ASSERT_FALSE(svg.is_error()) << svg.error().to_string();
    EXPECT_NE(svg.value().find("<svg"), std::string::npos);

    auto pdf = compile_typst_pdf("= Title", {});
    ASSERT_FALSE(pdf.is_error()) << pdf.error().to_string();
    EXPECT_EQ(std::string(pdf.value().begin(), pdf.value().begin() + 5), "%PDF-");

    // 4cm is 113.39pt: 227 pixels at 2 pixels per point.
    notebook::Metadata narrow;
    narrow.page_width = "4cm";
    auto png = compile_typst_png("Hello", narrow);
    ASSERT_FALSE(png.is_error()) << png.error().to_string();
    auto const size = png_size(png.value());
    ASSERT_TRUE(size.has_value());
    // Only the width is checked, because the page height is automatic and follows from the fonts.
    EXPECT_EQ(size->first, 227u);

    notebook::Metadata invalid;
    // The width goes into the page rule without quotes, so Typst takes abc for the name of a
    // variable.
    invalid.page_width = "abc";
    auto failed = compile_typst_svg("Hello", invalid);
    ASSERT_TRUE(failed.is_error());
    // The error lies in the page set-up, not in a line of the cell: no place is given.
    EXPECT_EQ(failed.error().to_string(), "unknown variable: abc");
}

TEST(TypstFileExport, WritesTheFormatBesideTheFileOrNothing)
{
    TemporaryFolder folder;
    auto const paper = folder.path() / "paper.typ";
    write_file(folder.path() / "body.typ", "#set page(width: 100pt, height: 50pt)\nA #pagebreak() B");
    write_file(paper, "#include \"body.typ\"");

    ASSERT_FALSE(export_cell_png(paper).is_error());
    auto const png = read_file(folder.path() / "paper.png");
    // At 2 pixels per point a page of 100pt by 50pt is 200 by 100 pixels. The page break makes two
    // pages, and they are stacked without a gap, which gives 200 by 200.
    EXPECT_EQ(png_size(std::vector<std::uint8_t>(png.begin(), png.end())),
        (std::pair<std::uint32_t, std::uint32_t> { 200, 200 }));
    ASSERT_FALSE(export_cell_pdf(paper).is_error());
    EXPECT_EQ(read_file(folder.path() / "paper.pdf").substr(0, 5), "%PDF-");
    // The export replaces the file, never writes into it: another name of the old file keeps the old content.
    write_file(folder.path() / "paper.svg", "old");
    std::filesystem::create_hard_link(folder.path() / "paper.svg", folder.path() / "other-name.svg");
    ASSERT_FALSE(export_cell_svg(paper).is_error());
    EXPECT_NE(read_file(folder.path() / "paper.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(read_file(folder.path() / "other-name.svg"), "old");

    auto const broken = folder.path() / "broken.typ";
    write_file(broken, "#let x = (");
    auto failed = export_cell_pdf(broken);
    ASSERT_TRUE(failed.is_error());
    // The place is that of the bracket left open, the tenth character of the line.
    EXPECT_EQ(failed.error().to_string(), "unclosed delimiter at line 1, column 10");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "broken.pdf"));

    auto missing = export_cell_svg(folder.path() / "missing.typ");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().to_string(), "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.svg"));
}

TEST(TypstCellExport, ExportsTheResolvedSourceInEachFormat)
{
    TemporaryFolder folder;
    // The first text panics when it is compiled, so each export that succeeds must have used the
    // second, resolved one.
    cell::TypstInput input { "#panic(\"the unresolved source ran\")", "Resolved", {} };
    struct Case {
        notebook::DocumentFormat format;
        char const* file;
        std::string_view start;
    };
    Case const cases[] = {
        { notebook::DocumentFormat::Pdf, "cell.pdf", "%PDF-" },
        { notebook::DocumentFormat::Png, "cell.png", "\x89PNG" },
        { notebook::DocumentFormat::Svg, "cell.svg", "<svg" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto written = typst_page_preamble(input, c.format, folder.path() / c.file);
        ASSERT_FALSE(written.is_error()) << written.error().to_string();
        EXPECT_EQ(read_file(folder.path() / c.file).substr(0, c.start.size()), c.start);
    }
    // A directory already holds the target's name, so the finished output cannot take its place.
    std::filesystem::create_directory(folder.path() / "taken.pdf");
    auto blocked = typst_page_preamble(input, notebook::DocumentFormat::Pdf, folder.path() / "taken.pdf");
    ASSERT_TRUE(blocked.is_error());
    EXPECT_EQ(
        blocked.error().to_string(), "fail to write `" + (folder.path() / "taken.pdf").string() + "`: Is a directory");
    // The three exports and the directory make four entries; a file left over from the blocked
    // write would be a fifth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4) << "no temporary left";

    // With no resolved text the source itself is compiled, and its panic shows that it ran. Column
    // 2 is the word after the hash sign.
    input.resolved.clear();
    auto failed = typst_page_preamble(input, notebook::DocumentFormat::Pdf, folder.path() / "failed.pdf");
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().to_string(), "panicked with: \"the unresolved source ran\" at line 1, column 2");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "failed.pdf"));
}

// An ordinary error keeps its own message, while a diagnostic of the panic kind has its message
// replaced by the fixed text that cells show for a panic.
TEST(TypstErrorText, IsTheMessageOrThePanicText)
{
    EXPECT_EQ(typst_error_to_string(Diagnostic { "unclosed delimiter", DiagnosticKind::Error }), "unclosed delimiter");
    EXPECT_EQ(
        typst_error_to_string(Diagnostic { "the Typst helper stopped", DiagnosticKind::Panic }), cell::panic_message);
}

} // namespace
