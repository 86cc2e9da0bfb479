#include <vela_engine/view/layout/page_export.hpp>

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/standalone.hpp>

#include <tarn_ui/icon/shapes.hpp>

#include <gtest/gtest.h>

#include <utility>

namespace vela_engine::view::layout {
namespace {

    // The page draws the kit's own shapes in the text colour: stroked sets as outlines, filled sets as areas.
    TEST(PageExport, IconsAreTheKitsShapesInline)
    {
        auto const outline = icon_svg_markup("triangle-alert");
        EXPECT_TRUE(
            outline.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
                                "viewBox=\"0 0 24 24\" aria-hidden=\"true\" fill=\"none\" stroke=\"currentColor\""))
            << outline;
        EXPECT_TRUE(outline.ends_with("</svg>"));
        EXPECT_NE(icon_svg_markup("database").find("fill=\"currentColor\"><path d=\""), std::string::npos);
        EXPECT_EQ(icon_svg_markup("no-such-icon"), "");
    }

    TEST(PageExport, ThePageCarriesTheLanguageAndTheWindowsStyles)
    {
        vela_notebook::notebook::Notebook notebook;
        auto const id = vela_notebook::notebook::CellId::now_v7();
        notebook.add_cell(
            id, vela_notebook::cell::CellInput::from_kind(vela_notebook::cell::CellType::Sql, "SELECT 1"));
        vela_notebook::cell::Output output;
        output.data = vela_notebook::value::Value(1);
        notebook.set_output(id, std::move(output));
        auto const page = vela_notebook::notebook::export_html(notebook, page_export_file_services("zh-CN"));
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"zh-CN\">")) << page.substr(0, 80);
        // Bulma's variables and the output blocks' confinement come from the stylesheets the window lists.
        EXPECT_NE(page.find("--bulma-scheme-main"), std::string::npos);
        EXPECT_NE(page.find(".output-block{"), std::string::npos);
        EXPECT_NE(page.find("title=\"database\"><svg"), std::string::npos);
        // A page read outside the window has no icon sprite: its icons carry their drawings.
        EXPECT_EQ(page.find("<use"), std::string::npos);
        EXPECT_NE(
            page.find(std::string(tarn_ui::icon::shape_table[tarn_ui::icon::font_awesome_solid::Database::index].body)),
            std::string::npos);
    }

} // namespace
} // namespace vela_engine::view::layout
