/*
 * Checks how a file extension turns into a drawn icon. The first test runs the plain mapping from
 * extension to shape, one table row at a time. The second mounts the icon component under a small
 * host that reads its props from a signal, so setting the signal is what drives a new render. It
 * then looks at the HTML for size and shape, and at the page's batch count for renders that should
 * not happen.
 */
#include <vela_engine/view/explorer/icon.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/test_page.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vela_engine::view::explorer::icon {
namespace {

    TEST(FileIcon, ChoosesTheShapeByTheExactExtension)
    {
        struct Case {
            std::string_view extension;
            FileShape shape;
        };
        // Matching is case sensitive and takes the whole extension: "md" is Markdown, while "Md"
        // and "mdx" fall back to Text. Near twins may part ways, as "ogg" is Video and "oga" is
        // Audio.
        Case const cases[] = {
            { "md", FileShape::Markdown },
            { "txt", FileShape::Text },
            { "", FileShape::Text },
            { "vela", FileShape::Notebook },
            { "velad", FileShape::Notebook },
            { "ipynb", FileShape::Notebook },
            { "JPG", FileShape::Text },
            { "Md", FileShape::Text },
            { "tar", FileShape::Archive },
            { "gz", FileShape::Archive },
            { "ogg", FileShape::Video },
            { "oga", FileShape::Audio },
            { "sql", FileShape::Code },
            { "docx", FileShape::Word },
            { "xlsx", FileShape::Excel },
            { "pptx", FileShape::Slides },
            { "pdf", FileShape::Pdf },
            { "webp", FileShape::Image },
            { "typ", FileShape::Text },
            { "mdx", FileShape::Text },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.extension);
            EXPECT_EQ(file_shape(c.extension), c.shape);
        }
    }

    struct IconHostProps {
        Signal<FileIconProps> icon;
        bool operator==(IconHostProps const&) const = default;
    };

    Node icon_host(Scope&, IconHostProps const& props)
    {
        // Reading the signal during the host's render ties the host to it, so a later set()
        // reaches the icon as new props.
        return component(&FileIcon, props.icon.get());
    }

    TEST(FileIcon, DrawsOneIconOfItsWidthAndRendersAgainOnlyForNewProps)
    {
        Signal<FileIconProps> icon(FileIconProps { .extension = "md", .width = 14 });
        reactive::TestPage page(component(&icon_host, IconHostProps { .icon = icon }));
        auto const markdown = tarn_ui::icon::symbol_reference(
            tarn_ui::icon::shape_table[tarn_ui::icon::bootstrap::FileEarmarkText::index]);
        auto html = page.render_to_html();
        EXPECT_TRUE(html.starts_with(R"(<span class="icon" style=""><svg width="14" height="14")")) << html;
        EXPECT_NE(html.find(markdown), std::string::npos);

        // The count is taken after the first render; setting equal props and settling must leave
        // it unchanged.
        auto const batches = page.page().batch_count();
        icon.set(FileIconProps { .extension = "md", .width = 14 });
        page.settle();
        EXPECT_EQ(page.page().batch_count(), batches);

        icon.set(FileIconProps { .extension = "md", .width = 20 });
        html = page.render_to_html();
        EXPECT_NE(html.find(R"(<svg width="20" height="20")"), std::string::npos) << html;
    }

} // namespace
} // namespace vela_engine::view::explorer::icon
