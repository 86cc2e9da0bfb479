/*
 * Fills two structs of callables with this library's own implementations, one for reading and
 * exporting notebook files and one for rendering Typst and Markdown. Building them reads no file:
 * the stylesheets are read anew whenever `page_stylesheets` is called. Code that takes the structs
 * can be given other functions instead.
 */
#include "vela_notebook/notebook/default_services.hpp"

#include "typst/markdown.hpp"

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/resources.hpp>
#include <vela_notebook/typst/compile.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/file.hpp>

namespace vela_notebook::notebook {

namespace {

    // The stylesheets of the window's notebook page (`desktop.stylesheets` of the configuration) that style what a
    // standalone page shows: the kit's, the formulas', the window's own, the output blocks' and the notebook page's.
    std::vector<std::string> notebook_page_stylesheets()
    {
        auto const& resources = process_resources();
        // The texts are returned in this order. In CSS a later rule wins over an earlier one of
        // equal weight, so moving an entry can change how the page looks.
        std::filesystem::path const files[] = { resources.npm_modules_dir / "bulma" / "css" / "bulma.min.css",
            resources.npm_modules_dir / "temml" / "dist" / "Temml-Local.css", resources.root / "public" / "app.css",
            resources.root / "public" / "css" / "output.css", resources.root / "public" / "css" / "notebook.css" };
        std::vector<std::string> texts;
        for (auto const& file : files) {
            auto text = platform::base::read_file(file);
            if (text.is_error()) {
                TARN_WARN("vela_notebook::notebook",
                    { "message", "fail to read the stylesheet `" + file.string() + "`; the page goes without it" });
                // The result is then shorter than `files`, so a position in it does not tell which
                // sheet it holds.
                continue;
            }
            texts.push_back(text.release_value());
        }
        return texts;
    }

} // namespace

FileServices default_file_services()
{
    FileServices services;
    // `parse_notebook_toml` calls this for a cell whose `type` is missing, unknown or automatic.
    services.detect_cell_type = cell::detect_cell_type;
    services.render_typst_markdown = typst::render_typst_markdown;
    services.export_typst_document = typst::typst_page_preamble;
    services.page_stylesheets = notebook_page_stylesheets;
    return services;
}

cell::DocumentRenderers default_document_renderers()
{
    // Both lambdas settle an option their callers cannot choose: Typst compiles with empty
    // metadata, and Markdown is rendered as untrusted.
    cell::DocumentRenderers renderers;
    renderers.typst_svg = [](std::string_view source) { return typst::compile_typst_svg(source, Metadata {}); };
    renderers.markdown_html = [](std::string_view markdown) {
        return markdown::markdown_to_html(markdown, markdown::HtmlTrust::Untrusted);
    };
    return renderers;
}

} // namespace vela_notebook::notebook
