/*
 * Renders the notebook's input label, and its icon alone, into a test page and checks the markup,
 * what a click does and what is logged. Expected icons are rendered separately from their shapes,
 * so the tests compare finished markup rather than copies of the drawings. The fixture seeds one
 * workspace with one cell and a recording clipboard, then hands the label the id of that cell.
 * From there a test clicks, lets the page settle, and reads the run counter, the clipboard log or
 * the captured events.
 */
#include "vela_engine/view/notebook/label/input_label.hpp"

#include "support/layout_host.hpp"
#include "support/recording_clipboard.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook::label {
namespace {

    using tarn_ui::icon::SvgIcon;
    using tarn_ui::icon::SvgIconProps;
    using vela_engine::testing::ClipboardLog;
    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::clipboard::HtmlContent;
    using vela_notebook::schema::SchemaKind;

    namespace bootstrap = tarn_ui::icon::bootstrap;
    namespace solid = tarn_ui::icon::font_awesome_solid;
    namespace brands = tarn_ui::icon::font_awesome_brands;

    // Renders the bare shape with default icon properties. The icon tests compare whole strings
    // against this, so a wrapper element or another size around the label's icon would fail them.
    template<typename Shape> std::string icon_markup()
    {
        reactive::TestPage page(component(&SvgIcon<Shape>, SvgIconProps::build()));
        return page.render_to_html();
    }

    // The schema kind travels as a plain byte, as the label's own properties hold it, which lets a
    // test pass a value that has no name in the enum.
    std::string label_icon_markup(CellType type, SchemaKind schema_kind)
    {
        reactive::TestPage page(component(InputLabelIcon,
            InputLabelIconProps { .cell_type = type, .schema_kind = static_cast<std::uint8_t>(schema_kind) }));
        return page.render_to_html();
    }

    // Schema cells choose their icon by schema kind and the other types by cell type alone. Values
    // that have no icon of their own must still fall back to one instead of rendering nothing.
    TEST(InputLabelIcon, ShowsTheIconOfEveryKindAndSchemaKind)
    {
        struct Case {
            CellType type;
            SchemaKind schema_kind;
            std::string icon;
        };
        // Two fallbacks are fixed here. Types built from the codes 14 and 200 show the Code icon,
        // and 200 is paired with Rss to prove that the schema kind is not consulted for it. A
        // Schema cell with kind 9 shows the Gear, the same icon as Config and Batch.
        Case const cases[] = {
            { CellType::Auto, SchemaKind::Config, icon_markup<solid::Code>() },
            { CellType::Raw, SchemaKind::Config, icon_markup<solid::Code>() },
            { CellType::Markdown, SchemaKind::Config, icon_markup<bootstrap::Markdown>() },
            { CellType::Typst, SchemaKind::Config, icon_markup<bootstrap::Newspaper>() },
            { CellType::Command, SchemaKind::Config, icon_markup<solid::Terminal>() },
            { CellType::File, SchemaKind::Config, icon_markup<bootstrap::FileText>() },
            // A non-schema kind ignores the schema kind.
            { CellType::Web, SchemaKind::Storage, icon_markup<bootstrap::Globe>() },
            { CellType::Chat, SchemaKind::Config, icon_markup<bootstrap::ChatDots>() },
            { CellType::Sql, SchemaKind::Config, icon_markup<solid::Database>() },
            { CellType::Python, SchemaKind::Config, icon_markup<brands::Python>() },
            { CellType::JavaScript, SchemaKind::Config, icon_markup<brands::Js>() },
            { CellType::Vela, SchemaKind::Config, icon_markup<solid::Code>() },
            { CellType::Value, SchemaKind::Config, icon_markup<bootstrap::Braces>() },
            { CellType::from_code(14), SchemaKind::Config, icon_markup<solid::Code>() },
            { CellType::from_code(200), SchemaKind::Rss, icon_markup<solid::Code>() },
            { CellType::Schema, SchemaKind::Config, icon_markup<bootstrap::Gear>() },
            { CellType::Schema, SchemaKind::Http, icon_markup<bootstrap::Globe>() },
            { CellType::Schema, SchemaKind::Arxiv, icon_markup<solid::Rss>() },
            { CellType::Schema, SchemaKind::Inspirehep, icon_markup<solid::Rss>() },
            { CellType::Schema, SchemaKind::Rss, icon_markup<solid::Rss>() },
            { CellType::Schema, SchemaKind::Storage, icon_markup<solid::HardDrive>() },
            { CellType::Schema, SchemaKind::Batch, icon_markup<bootstrap::Gear>() },
            { CellType::Schema, static_cast<SchemaKind>(9), icon_markup<bootstrap::Gear>() },
        };
        for (auto const& c : cases) {
            // The casts make a failure print numeric codes; a byte streamed as it is would come
            // out as a character.
            SCOPED_TRACE(::testing::Message() << "type " << int(c.type.code()) << ", schema " << int(c.schema_kind));
            EXPECT_EQ(label_icon_markup(c.type, c.schema_kind), c.icon);
        }
    }

    // One label over a workspace holding a Markdown cell, with a recording clipboard.
    struct LabelFixture {
        // The type given here reaches the label's properties and not the seeded cell, which is
        // Markdown whatever is passed. The run handler captures this, so a fixture must stay where
        // it was built.
        explicit LabelFixture(bool locked, CellType type = CellType::Markdown)
        {
            // The host is built in the constructor's body, when the log, the id and the counter
            // already exist. It is also the last member, so it is destroyed first, while the
            // things its callbacks refer to are still alive.
            host.emplace(component(InputLabel,
                             InputLabelProps { .cell_id = cell_id,
                                 .on_run = reactive::Handler<std::monostate>([this](std::monostate) { ++runs; }),
                                 .cell_type = type,
                                 .schema_kind = 0,
                                 .locked = locked }),
                [this](layout::LayoutSeed& seed) {
                    // The clipboard shares the log with the fixture, so a test can read what was
                    // copied, or set a refusal after the label has been rendered.
                    seed.clipboard = testing::recording_clipboard(log);
                    auto cell = CellInput::from_kind(CellType::Markdown, "# Notes");
                    // The cell carries the Locked flag even when the label is built as unlocked.
                    // That the unlocked label still runs shows that its own property decides, not
                    // the flag of the cell.
                    cell.set(vela_notebook::cell::CellFlag::Locked);
                    auto& notebook = seed.workspace.active_notebook();
                    notebook.add_cell(cell_id, std::move(cell));
                });
        }

        // The query result is dereferenced at once, so the label must be on the page when this is
        // called.
        reactive::FakeNode& label() { return *host->page().query("div.input-label"); }
        std::string html() { return host->page().render_to_html(); }
        // Settling after the click lets the updates it caused finish before a test looks at the
        // result.
        void click()
        {
            host->page().page().click(label());
            host->page().settle();
        }

        std::shared_ptr<ClipboardLog> log { std::make_shared<ClipboardLog>() };
        tarn_core::uuid::Uuid cell_id { tarn_core::uuid::Uuid::now_v7() };
        int runs = 0;
        std::optional<LayoutHost> host;
    };

    TEST(InputLabel, AnUnlockedLabelRunsTheCell)
    {
        LabelFixture fixture(false);
        EXPECT_EQ(fixture.label().attribute("title"), "Run this Markdown cell");
        auto const html = fixture.html();
        // The class attribute is matched to the letter, including the run of three spaces, so a
        // change in how the label joins its classes shows up here.
        EXPECT_NE(html.find(R"(class="tag is-link is-light   is-hoverable")"), std::string::npos) << html;
        EXPECT_NE(html.find(label_icon_markup(CellType::Markdown, SchemaKind::Config)), std::string::npos);
        fixture.click();
        EXPECT_EQ(fixture.runs, 1);
        // Running must leave the clipboard untouched.
        EXPECT_FALSE(fixture.log->last().has_value());
    }

    TEST(InputLabel, ALockedLabelCopiesTheSourceInsteadOfRunning)
    {
        LabelFixture fixture(true);
        EXPECT_EQ(fixture.label().attribute("title"), "Copy the source of this locked cell");
        EXPECT_NE(fixture.html().find(R"(class="tag is-light    is-hoverable")"), std::string::npos) << fixture.html();
        fixture.click();
        EXPECT_EQ(fixture.runs, 0);
        // The source arrives as the second, plain form of the content, unrendered: the Markdown
        // heading keeps its number sign.
        EXPECT_EQ(fixture.log->last(), (HtmlContent { "", "# Notes" }));
    }

    TEST(InputLabel, TheTagFollowsTheWindowMode)
    {
        struct Case {
            bool locked;
            tarn_ui::ThemeMode mode;
            std::string_view tag_class;
        };
        // An unspecified mode counts as light. Going dark, an unlocked tag keeps is-link and drops
        // is-light, which leaves four spaces instead of three, while a locked tag swaps is-light
        // for is-dark.
        Case const cases[] = {
            { false, tarn_ui::ThemeMode::Light, R"(class="tag is-link is-light   is-hoverable")" },
            { false, tarn_ui::ThemeMode::Unspecified, R"(class="tag is-link is-light   is-hoverable")" },
            { false, tarn_ui::ThemeMode::Dark, R"(class="tag is-link    is-hoverable")" },
            { true, tarn_ui::ThemeMode::Light, R"(class="tag is-light    is-hoverable")" },
            { true, tarn_ui::ThemeMode::Unspecified, R"(class="tag is-light    is-hoverable")" },
            { true, tarn_ui::ThemeMode::Dark, R"(class="tag is-dark    is-hoverable")" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(::testing::Message() << "locked " << c.locked << ", mode " << int(c.mode));
            LabelFixture fixture(c.locked);
            // The mode changes after the first render: the label follows it.
            fixture.host->contexts().theme_mode.set(c.mode);
            // Without settling, the markup could still be that of the first render.
            fixture.host->page().settle();
            EXPECT_NE(fixture.html().find(c.tag_class), std::string::npos) << fixture.html();
        }
    }

    TEST(InputLabel, CopyingFindsNothingForACellThatIsGoneAndLogsARefusal)
    {
        // The sink is created ahead of both fixtures so that it is listening before the first
        // click.
        tarn_core::trace::CaptureSink capture;
        LabelFixture fixture(true);
        // Resetting the notebook removes the cell while the label keeps its id, so the click looks
        // up a cell that no longer exists.
        fixture.host->contexts().workspace.update(
            [&](vela_notebook::workspace::Workspace& workspace) { workspace.active_notebook().reset(); });
        fixture.click();
        EXPECT_FALSE(fixture.log->last().has_value());
        // A missing cell is passed over silently. This also means that the single event counted
        // further down can come from the refused copy alone.
        EXPECT_TRUE(capture.events_of(label_target).empty());

        LabelFixture refused(true);
        refused.log->refusal = "the clipboard is held by another program";
        refused.click();
        auto const events = capture.events_of(label_target);
        // A fatal check, because the lines after it index the first event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_EQ(events[0].field("message"),
            "fail to copy input source to clipboard: the clipboard is held by another program");
    }

    TEST(InputLabel, TheNewInputLabelNamesAuto)
    {
        // The seeded cell is Markdown, yet the title and the icon must say Auto, so both come from
        // the type passed to the label and not from the cell behind the id.
        LabelFixture fixture(false, CellType::Auto);
        EXPECT_EQ(fixture.label().attribute("title"), "Run this Auto cell");
        EXPECT_NE(fixture.html().find(label_icon_markup(CellType::Auto, SchemaKind::Config)), std::string::npos);
    }

} // namespace
} // namespace vela_engine::view::notebook::label
