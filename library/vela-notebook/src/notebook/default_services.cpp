#include "typst/markdown.hpp"

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/notebook/default_services.hpp>
#include <vela_notebook/typst/compile.hpp>

namespace vela_notebook::notebook {

FileServices default_file_services()
{
    FileServices services;
    services.detect_cell_type = cell::detect_cell_type;
    services.render_typst_markdown = typst::render_typst_markdown;
    services.export_typst_document = typst::typst_page_preamble;
    return services;
}

cell::DocumentRenderers default_document_renderers()
{
    cell::DocumentRenderers renderers;
    renderers.typst_svg = [](std::string_view source) { return typst::compile_typst_svg(source, Metadata {}); };
    renderers.markdown_html = [](std::string_view markdown) {
        return markdown::markdown_to_html(markdown, markdown::HtmlTrust::Untrusted);
    };
    return renderers;
}

} // namespace vela_notebook::notebook
