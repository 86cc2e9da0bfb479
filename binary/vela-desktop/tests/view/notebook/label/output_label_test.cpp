/*
 * Checks the label beside a cell's output: when it exists, which icon and colour it takes, and
 * what a click puts on the clipboard. The fixture seeds a Chat cell without output, and tests then
 * set or remove the output through the workspace context and let the page settle, so the label
 * follows the same state that it copies from. Copies and refusals pass through a shared clipboard
 * log, and a trace sink catches the errors the label reports.
 */
#include "vela_engine/view/notebook/label/output_label.hpp"

#include "support/layout_host.hpp"
#include "support/recording_clipboard.hpp"

#include <vela_engine/view/notebook/label/input_label.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook::label {
namespace {

    using vela_engine::testing::ClipboardLog;
    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::cell::ErrorText;
    using vela_notebook::cell::Output;
    using vela_notebook::clipboard::HtmlContent;
    using vela_notebook::media::MediaType;

    // Gives the markup of a shape rendered alone, to compare with the string the label builds for
    // a media type.
    template<typename Shape> std::string icon_markup()
    {
        reactive::TestPage page(component(&tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps::build()));
        return page.render_to_html();
    }

    // A set drops duplicates, so it reaches the full count when no two media types share an icon.
    // The loop takes the codes to run from zero to count without a gap, and a newly added type
    // needs a distinct icon to pass.
    TEST(OutputLabelIcon, EveryMediaTypeHasAnIconOfItsOwn)
    {
        std::set<std::string> seen;
        for (std::uint8_t code = 0; code < MediaType::count; ++code)
            seen.insert(output_label_icon_markup(static_cast<MediaType::Kind>(code)));
        EXPECT_EQ(seen.size(), MediaType::count);

        namespace lucide = tarn_ui::icon::lucide;
        namespace solid = tarn_ui::icon::font_awesome_solid;
        // Distinctness alone would still hold if two icons changed places, so a few types are
        // pinned to their exact shape.
        EXPECT_EQ(output_label_icon_markup(MediaType::Error), icon_markup<lucide::TriangleAlert>());
        EXPECT_EQ(output_label_icon_markup(MediaType::InlineCode), icon_markup<solid::Code>());
        EXPECT_EQ(output_label_icon_markup(MediaType::CodeBlock), icon_markup<lucide::SquareCode>());
        EXPECT_EQ(output_label_icon_markup(MediaType::Table), icon_markup<tarn_ui::icon::bootstrap::Table>());
    }

    // An output label of one cell whose output the test sets.
    struct OutputLabelFixture {
        // The cell starts without an output, which is the state of a cell that has never run.
        OutputLabelFixture()
        {
            host.emplace(
                component(OutputLabel, OutputLabelProps { .cell_id = cell_id }), [this](layout::LayoutSeed& seed) {
                    seed.clipboard = testing::recording_clipboard(log);
                    auto& notebook = seed.workspace.active_notebook();
                    notebook.add_cell(cell_id, CellInput::from_kind(CellType::Chat, "hello"));
                });
        }

        // The old output is removed before the new one is set, so nothing of the previous case is
        // carried over. Passing nullopt stops after the removal and leaves the cell without
        // output.
        void set_output(std::optional<Output> output)
        {
            host->contexts().workspace.update([&](vela_notebook::workspace::Workspace& workspace) {
                auto& notebook = workspace.active_notebook();
                notebook.remove_output(cell_id);
                if (output)
                    notebook.set_output(cell_id, std::move(*output));
            });
            host->page().settle();
        }
        // Returns null when the cell has no label, which tests use to check its absence.
        reactive::FakeNode* label() { return host->page().query("div.output-label"); }
        // Needs an output to have been set first, since the label is dereferenced without a check.
        void click()
        {
            host->page().page().click(*label());
            host->page().settle();
        }

        std::shared_ptr<ClipboardLog> log { std::make_shared<ClipboardLog>() };
        tarn_core::uuid::Uuid cell_id { tarn_core::uuid::Uuid::now_v7() };
        std::optional<LayoutHost> host;
    };

    // Passing false for completed stands for a run still in progress.
    Output text_output(std::string text, MediaType type, bool completed = true)
    {
        Output output;
        output.data = vela_notebook::value::Value(std::move(text));
        output.media_type = type;
        output.completed = completed;
        return output;
    }

    // The message is stored as an ErrorText and not as a plain value, and the media type is set to
    // match it.
    Output error_output(std::string message)
    {
        Output output;
        output.data = ErrorText { std::move(message) };
        output.media_type = MediaType::Error;
        return output;
    }

    TEST(OutputLabel, ColoursTheButtonByTheRunState)
    {
        OutputLabelFixture fixture;
        EXPECT_EQ(fixture.label(), nullptr); // never run: no label

        struct Case {
            std::string_view name;
            Output output;
            std::string_view button_class;
            MediaType icon;
        };
        // The cases go through one fixture in turn, so the label must change from running to done
        // to failed in place. An unfinished output gives has-text-info, a finished one
        // has-text-success, and an error has-text-danger.
        Case const cases[] = {
            { "running", text_output("", MediaType::Text, false), "has-text-info", MediaType::Text },
            { "done", text_output("<p>hi</p>", MediaType::Document), "has-text-success", MediaType::Document },
            { "failed", error_output("division by zero"), "has-text-danger", MediaType::Error },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            fixture.set_output(c.output);
            ASSERT_NE(fixture.label(), nullptr);
            EXPECT_EQ(fixture.label()->attribute("title"), "Copy the output");
            // A tabindex of 0 puts the label, which is a div, into the keyboard's focus order.
            EXPECT_EQ(fixture.label()->attribute("tabindex"), "0");
            // The button takes the colour of the label's class.
            EXPECT_EQ(fixture.label()->attribute("class"), "output-label " + std::string(c.button_class));
            EXPECT_EQ(fixture.label()->inner_html, "<button>" + output_label_icon_markup(c.icon) + "</button>");
        }
        // Taking the output away must remove the label again, not just leave it in its last
        // colour.
        fixture.set_output(std::nullopt);
        EXPECT_EQ(fixture.label(), nullptr);
    }

    TEST(OutputLabel, CopiesTheOutputWithItsRawTextAsThePlainForm)
    {
        // The raw text sits among the output's extra values under the key raw_text, beside the
        // rendered HTML in its data.
        auto chat = text_output("<p><b>Hi</b></p>", MediaType::Text);
        chat.extra.insert("raw_text", vela_notebook::value::Value("**Hi**"));
        // A raw_text of the number 7 is present but is no string, so the copy must fall back to
        // the HTML for both forms.
        auto numeric_raw = text_output("<p>plain</p>", MediaType::Text);
        numeric_raw.extra.insert("raw_text", vela_notebook::value::Value(7));
        struct Case {
            std::string_view name;
            Output output;
            HtmlContent copied;
        };
        // The first form is the HTML and the second the plain text. The error is escaped in both:
        // "a < b" is copied as "a &lt; b".
        Case const cases[] = {
            { "raw text as the plain form", chat, { "<p><b>Hi</b></p>", "**Hi**" } },
            { "no raw text", text_output("<p>plain</p>", MediaType::Text), { "<p>plain</p>", "<p>plain</p>" } },
            { "raw text that is no text", numeric_raw, { "<p>plain</p>", "<p>plain</p>" } },
            { "an error escaped", error_output("a < b"), { "a &lt; b", "a &lt; b" } },
        };
        OutputLabelFixture fixture;
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            fixture.set_output(c.output);
            fixture.click();
            EXPECT_EQ(fixture.log->last(), c.copied);
        }
    }

    TEST(OutputLabel, AFailedCopyLogsOnceAndAVanishedOutputCopiesNothing)
    {
        tarn_core::trace::CaptureSink capture;
        OutputLabelFixture fixture;
        fixture.set_output(text_output("x", MediaType::Text));
        fixture.log->refusal = "clipboard busy";
        fixture.click();
        auto const events = capture.events_of(label_target);
        // The refusal must be reported once; the check is fatal because the first event is read
        // next.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_EQ(events[0].field("message"), "fail to copy output content to clipboard: clipboard busy");

        // The output goes without a render in between: the click finds nothing and copies nothing.
        fixture.log->refusal.reset();
        // The label is looked up before the notebook is reset, and the silent update does not
        // redraw the page, so the click reaches a label whose output has already gone.
        auto* label = fixture.label();
        fixture.host->contexts().workspace.update_silently(
            [](vela_notebook::workspace::Workspace& workspace) { workspace.active_notebook().reset(); });
        fixture.host->page().page().click(*label);
        fixture.host->page().settle();
        // The refusal has been lifted, so a copy would have been recorded; an empty log means that
        // none was made.
        EXPECT_FALSE(fixture.log->last().has_value());
        // Still the one event from the refused copy: an output that has vanished is not reported
        // as an error.
        EXPECT_EQ(capture.events_of(label_target).size(), 1u);
    }

} // namespace
} // namespace vela_engine::view::notebook::label
