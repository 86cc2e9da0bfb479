/*
 * Checks the default document renderers with real input: Markdown has to come out as HTML without
 * the script tag written into it, and Typst as SVG.
 */
#include <vela_notebook/notebook/default_services.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

namespace vela_notebook::notebook {
namespace {

    TEST(DefaultDocumentRenderers, RenderMarkdownWithoutRawHtmlAndTypstAsSvg)
    {
        auto const renderers = default_document_renderers();
        ASSERT_TRUE(renderers.markdown_html);
        auto const html = renderers.markdown_html("**bold** <script>alert(1)</script>");
        TARN_ASSERT_OK(html);
        EXPECT_NE(html.value().find("<strong>bold</strong>"), std::string::npos) << html.value();
        EXPECT_EQ(html.value().find("<script>"), std::string::npos) << html.value();

        ASSERT_TRUE(renderers.typst_svg);
        auto const svg = renderers.typst_svg("= Title");
        TARN_ASSERT_OK(svg);
        EXPECT_NE(svg.value().find("<svg"), std::string::npos);
        // The `let` binding has no value, which is a Typst syntax error; the renderer has to
        // report it as an error result, not as an image.
        EXPECT_TRUE(renderers.typst_svg("#let x = ").is_error());
    }

} // namespace
} // namespace vela_notebook::notebook
