/*
 * Mounts one record card, as the history or the search draws it, and checks its HTML, what it
 * copies, what it logs and when its colours arrive. `EntryPage` keeps the record in a signal, so
 * that setting the signal draws the entry again as a list would. Tests of work done on the workers
 * hold them with a gate, change the record, look at the page, and then open the gate and drain.
 * Colour caches and counters outlive a single card, so those tests use unique sources and compare
 * counters with values taken just before.
 */
#include "vela_engine/view/record/card.hpp"

#include <vela_engine/view/history/record_entry.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/searcher/record_entry.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/schema/mask.hpp>

#include <tarn_core/state/variables.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/layout_host.hpp>
#include <support/recording_clipboard.hpp>
#include <test_support/temporary_folder.hpp>
#include <view/view_support.hpp>

#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::record {
namespace {

    using vela_engine::model::record::Record;
    using vela_engine::testing::LayoutHost;
    using vela_engine::view::record::RecordEntryProps;
    namespace history = vela_engine::view::history;
    namespace searcher = vela_engine::view::searcher;

    // The record has no origin and, unless given, no model, so its metadata shows just the time.
    // Tests that need an address or a path set it afterwards.
    Record make_record(std::string cell_type, std::string source, std::string raw_text, std::string model = {})
    {
        auto record = Record::create();
        record.cell_type = std::move(cell_type);
        record.source = std::move(source);
        record.raw_text = std::move(raw_text);
        record.model = std::move(model);
        // The metadata test expects this time as "2026-01-01 00:00:00".
        record.created_at = tarn_core::datetime::DateTime(1767225600, 0, 0);
        return record;
    }

    using Entry = Node (*)(Scope&, RecordEntryProps const&);

    // The element tree under `node` as text: tags, attributes and texts.
    std::string outline(reactive::FakeNode const& node)
    {
        if (node.is_text)
            return node.text;
        std::string text = "<" + node.tag;
        // Attributes are listed in the order the node holds them, so two outlines are equal only
        // if that order is too. HTML set through `inner_html` is not part of the outline.
        for (auto const& attribute : node.attributes)
            text += " " + attribute.name + "=" + attribute.value;
        text += ">";
        for (auto const* child : node.children)
            text += outline(*child);
        return text + "</" + node.tag + ">";
    }

    // One entry of `record` in the layout host, with a clipboard that records into `clipboard` (or refuses).
    struct EntryPage {
        // Without a `refusal` the clipboard accepts the writes; with one, the text given is the
        // error that each copy reports.
        EntryPage(Entry entry, Record record, std::optional<std::string> refusal = std::nullopt)
            : props(std::move(record))
            , host(component(Holder, HolderProps { .entry = entry, .record = props }),
                  [this, refusal](vela_engine::view::layout::LayoutSeed& seed) {
                      clipboard->refusal = refusal;
                      seed.clipboard = vela_engine::testing::recording_clipboard(clipboard);
                  })
        {
        }

        // A write without a text counts as an empty string, so it still shows up in the number of
        // copies.
        std::vector<std::string> copied() const
        {
            std::vector<std::string> texts;
            for (auto const& write : clipboard->writes)
                texts.push_back(write.alternative.value_or(""));
            return texts;
        }

        // The signal is handed over rather than the record, so a later `set` on the page's `props`
        // reaches the mounted holder.
        struct HolderProps {
            Entry entry;
            Signal<Record> record;
        };
        // Renders the entry of the record the signal holds, as a list renders it again.
        static Node Holder(Scope&, HolderProps const& props)
        {
            // Reading the signal during the render ties the holder to it: a `set` followed by a
            // settle renders this again with the new record.
            return component(props.entry, RecordEntryProps { .record = props.record.read() });
        }

        reactive::TestPage& page() { return host.page(); }

        // The order of these members matters. `host` is built last because its seed callback uses
        // `clipboard` and its component holds `props`.
        std::shared_ptr<vela_engine::testing::ClipboardLog> clipboard {
            std::make_shared<vela_engine::testing::ClipboardLog>()
        };
        Signal<Record> props;
        LayoutHost host;
    };

    // Both lists must show the same parts for each kind, and a kind that has no input of its own
    // is shown as a chat.
    TEST(RecordCard, ShowsModelTimeInputAndOutputOfEachKind)
    {
        struct Case {
            std::string cell_type;
            std::string source;
            std::string model;
            std::string label_kind; // the kind whose tag the label shows
            std::string input;
        };
        // The expected input is what is left after rendering: "chat:" is cut off the source, and
        // the "# " of the heading turns into markup. For SQL just "select" is looked for, as
        // colouring can put tags between the words.
        Case const cases[] = {
            { "chat", "chat:what is tea", "glm-4", "chat", "what is tea" },
            { "python", "print(1)", "", "chat", "print(1)" }, // no input of its own: a chat input
            { "auto", "hello", "", "chat", "hello" },
            { "no such kind", "hello", "", "chat", "hello" },
            { "markdown", "# Title", "", "markdown", "Title" },
            { "schema", "schema = \"rss\"", "", "schema", "rss" },
            { "sql", "select 1", "", "sql", "select" },
        };
        for (Entry const entry : { &history::RecordEntry, &searcher::RecordEntry }) {
            for (auto const& c : cases) {
                SCOPED_TRACE(c.cell_type);
                EntryPage page(entry, make_record(c.cell_type, c.source, "**bold** answer", c.model));
                auto* metadata = page.page().query(".cell-record .record-metadata");
                ASSERT_NE(metadata, nullptr);
                // Model and time are separate elements with no text between them, so "glm-4" reads
                // "glm-42026-01-01 00:00:00" here.
                EXPECT_EQ(metadata->text_content(), c.model + "2026-01-01 00:00:00");
                // The record has neither address nor path, so in the search too this element can
                // only be the model.
                EXPECT_EQ(page.page().query(".record-metadata .mr-3") != nullptr, !c.model.empty());
                // The reference card differs only in its kind. Equal outlines of the two labels
                // show that "python", for example, is labelled just like "chat".
                EntryPage reference(entry, make_record(c.label_kind, c.source, "**bold** answer", c.model));
                EXPECT_EQ(
                    outline(*page.page().query(".input-label")), outline(*reference.page().query(".input-label")));
                // Two labels without a tag would also compare equal, so the tag is checked by
                // itself.
                EXPECT_NE(page.page().query(".input-label .tag"), nullptr);
                EXPECT_NE(page.page().query(".input-block")->inner_html.value_or("").find(c.input), std::string::npos);
                EXPECT_NE(page.page().query(".output-block")->inner_html.value_or("").find("<strong>bold</strong>"),
                    std::string::npos);
            }
        }
    }

    TEST(RecordCard, AnEmptyOutputIsHiddenByClassInTheHistoryAndByAttributeInTheSearch)
    {
        struct Case {
            Entry entry;
            std::string raw_text;
            std::optional<std::string> class_text;
            bool hidden;
        };
        // The class is compared as exact text, including the space the history leaves behind
        // "output-container" when there is an answer.
        Case const cases[] = {
            { &history::RecordEntry, "", "output-container is-hidden", false },
            { &history::RecordEntry, "answer", "output-container ", false },
            { &searcher::RecordEntry, "", "output-container", true },
            { &searcher::RecordEntry, "answer", "output-container", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.raw_text);
            EntryPage page(c.entry, make_record("chat", "q", c.raw_text));
            auto* card = page.page().query(".cell-record");
            ASSERT_NE(card, nullptr);
            // The output is reached by position, as the third child, so a part added to the card
            // in front of it would move it.
            ASSERT_EQ(card->children.size(), 3U);
            auto* output = card->children[2];
            EXPECT_EQ(output->attribute("class"), c.class_text);
            EXPECT_EQ(output->attribute("hidden").has_value(), c.hidden);
            // An empty output hides only itself; the input is still drawn.
            EXPECT_NE(page.page().query(".input-container"), nullptr);
        }
    }

    // The two blocks treat markup differently: the output is rendered as Markdown with its active
    // parts taken out, while the input is escaped and stays readable as text.
    TEST(RecordCard, HostileOutputRendersInert)
    {
        EntryPage page(&searcher::RecordEntry,
            make_record("chat", "<script>alert(1)</script>",
                "<script>alert(1)</script><img src=x onerror=\"alert(1)\"> [link](javascript:alert(1)) "
                "<a href=\"https://tea.example\" onclick=\"alert(1)\">tea</a>"));
        auto const output = page.page().query(".output-block")->inner_html.value_or("");
        EXPECT_EQ(output.find("<script"), std::string::npos) << output;
        EXPECT_EQ(output.find("onerror"), std::string::npos) << output;
        EXPECT_EQ(output.find("onclick"), std::string::npos) << output;
        EXPECT_EQ(output.find("href=\"javascript"), std::string::npos) << output; // the link is dropped, its text stays
        // The link itself must survive without its `onclick`, so dropping the whole element would
        // fail here.
        EXPECT_NE(output.find("https://tea.example"), std::string::npos) << output;
        auto const input = page.page().query(".input-block")->inner_html.value_or("");
        EXPECT_EQ(input.find("<script"), std::string::npos) << input;
        EXPECT_NE(input.find("&lt;script&gt;"), std::string::npos) << input;
    }

    TEST(RecordCard, LabelsCopyTheInputAndTheRawOutput)
    {
        EntryPage page(&history::RecordEntry, make_record("chat", "chat:what is tea", "tea is **a drink**"));
        page.page().page().click(*page.page().query(".input-label"));
        // The button inside the output label has no handler of its own: the label hears its click.
        page.page().page().click(*page.page().query(".output-label button"));
        page.page().settle();
        // The input is copied without its "chat:" prefix, and the output as the Markdown source
        // with its asterisks rather than as rendered text.
        EXPECT_EQ(page.copied(), (std::vector<std::string> { "what is tea", "tea is **a drink**" }));
    }

    // The history and the search draw similar cards but log under targets of their own, so a
    // failed copy can be traced to the list it came from.
    TEST(RecordCard, ARefusedCopyIsLoggedUnderTheEntrysTarget)
    {
        struct Case {
            Entry entry;
            std::string_view target;
        };
        Case const cases[] = {
            { &history::RecordEntry, "vela_engine::view::history" },
            { &searcher::RecordEntry, "vela_engine::view::searcher" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.target);
            // A capture for each case keeps the events of the case before out of the count.
            tarn_core::trace::CaptureSink capture;
            EntryPage page(c.entry, make_record("chat", "q", "a"), "the clipboard is busy");
            page.page().page().click(*page.page().query(".input-label"));
            page.page().page().click(*page.page().query(".output-label"));
            page.page().settle();
            auto const events = capture.events_of(c.target);
            // Each of the two labels was clicked once and logs its own failure, input first.
            ASSERT_EQ(events.size(), 2U);
            EXPECT_EQ(events[0].field("message"), "fail to copy input source to clipboard: the clipboard is busy");
            EXPECT_EQ(events[1].field("message"), "fail to copy output content to clipboard: the clipboard is busy");
        }
    }

    // The card compares id and version, not the texts. Code that changes a stored record must
    // therefore raise the version, or the card keeps showing the old answer.
    TEST(RecordCard, AnEntryOfTheSameIdAndVersionIsNotDrawnAgain)
    {
        auto record = make_record("chat", "q", "first answer");
        EntryPage page(&history::RecordEntry, record);
        // Only the text changes here, so the card must still show the first answer after the
        // settle.
        record.raw_text = "second answer";
        page.props.set(record);
        page.page().settle();
        EXPECT_NE(page.page().query(".output-block")->inner_html.value_or("").find("first answer"), std::string::npos);

        // The text is the same as in the previous `set`; the raised version alone makes the card
        // draw it.
        record.version += 1;
        page.props.set(record);
        page.page().settle();
        EXPECT_NE(page.page().query(".output-block")->inner_html.value_or("").find("second answer"), std::string::npos);
    }

    // A source no other test colours: the colours of the process's cache stay out of the way.
    std::string unique_source(std::string_view text)
    {
        // The identifier goes at the end, so the text in front keeps its syntax and each call
        // still gives a new source.
        return std::string(text) + tarn_core::uuid::Uuid::now_v7().to_string();
    }

    // A missing block and a block without HTML both give an empty string, so a caller's comparison
    // fails instead of reading through null.
    std::string input_html(EntryPage& page)
    {
        auto* block = page.page().query(".cell-record .input-block");
        return block && block->inner_html ? *block->inner_html : std::string();
    }

    std::string without_spans(std::string const& html)
    {
        // Opening and closing tags are both dropped, so `<span class="k">select</span>` becomes
        // `select`. The expression is compiled once and kept.
        static std::regex const span("</?span[^>]*>");
        return std::regex_replace(html, span, "");
    }

    // The HTML that a notebook's input block of the record's kind and source shows once coloured.
    std::string coloured_html(Record const& record)
    {
        // The record's kind must be a known name here; the fallback to chat that the card makes is
        // not repeated.
        auto const type = vela_notebook::cell::CellType::from_name(record.cell_type).release_value();
        // The result follows the theme in force when this is called, so call it after switching
        // the theme, not before.
        return notebook::highlight_cell_source(vela_notebook::cell::CellInput::from_kind(type, record.source).input);
    }

    std::string output_html(EntryPage& page)
    {
        auto* block = page.page().query(".cell-record .output-block");
        return block && block->inner_html ? *block->inner_html : std::string();
    }

    // An answer with a code block of a language, which no other test colours.
    std::string answer_with_code()
    {
        // The `a < 1` in the block makes escaping part of the comparison between plain and
        // coloured output.
        return "The query:\n\n```sql\nselect " + unique_source("answer_") + " from t where a < 1\n```\n";
    }

    // Each card starts on a record whose colours are done, and is then given a record of another source and answer
    // with both workers held, so that its colours can come only from the workers once the test lets them run.
    TEST(RecordCardColours, ThePlainSourceShowsFirstInTheSameRoomAndAWorkerColoursIt)
    {
        struct Case {
            std::string cell_type;
            std::string text;
            std::string syntax;
            std::string secret; // a text that no HTML of the card may show
        };
        // Where the language has a line comment at hand, the text ends by opening one, so the
        // identifier added behind it does not disturb the syntax.
        Case const cases[] = {
            { "sql", "select a < b from t -- ", "SQL", "" },
            { "javascript", "let x = 'a' & 1; // ", "JavaScript", "" },
            { "markdown", "# Title *em* ", "Markdown", "" },
            { "typst", "#set page(width: 10cm)\n= Heading ", "Typst", "" },
            { "schema", "schema = \"rss\"\napi_key = \"s3cr3t\"\n# ", "TOML", "s3cr3t" },
        };
        for (Entry const entry : { &history::RecordEntry, &searcher::RecordEntry }) {
            for (auto const& c : cases) {
                SCOPED_TRACE(c.cell_type);
                EntryPage page(entry, make_record("chat", "q", "a"));
                // The first record's work must be finished before the gate closes, or its results
                // could be taken for those of the second.
                vela_engine::testing::drain_workers(page.page());
                auto record = make_record(c.cell_type, unique_source(c.text), answer_with_code());
                // A schema is masked before it is shown, so the plain text to expect is the masked
                // one, without the key.
                auto const shown_text
                    = c.cell_type == "schema" ? vela_notebook::schema::mask_schema_text(record.source) : record.source;
                auto const on_this_thread = notebook::highlighted_source_count();
                auto const outputs = rendered_record_output_count();
                // The gate has to hold both workers before the signal is set; one left free could
                // colour the source before the plain HTML is read.
                vela_engine::testing::WorkerGate gate(page.page(), 2);
                page.props.set(record);
                page.page().settle();
                auto const plain = input_html(page);
                auto const plain_output = output_html(page);

                gate.open();
                vela_engine::testing::drain_workers(page.page());
                auto const coloured = input_html(page);
                auto const coloured_output = output_html(page);
                // The only output rendered here is the plain one; the colours came from the workers.
                EXPECT_EQ(notebook::highlighted_source_count(), on_this_thread) << "coloured on the UI thread";
                EXPECT_EQ(rendered_record_output_count(), outputs + 1);

                EXPECT_EQ(plain, notebook::plain_source_html(shown_text, c.syntax));
                // The expected value comes from the notebook's own highlighter, so the card has to
                // agree with a notebook's block of the same source.
                EXPECT_EQ(coloured, coloured_html(record));
                EXPECT_NE(coloured.find("<span"), std::string::npos);
                EXPECT_EQ(without_spans(coloured), plain) << "the colours take no more room than the plain text";
                EXPECT_EQ(
                    plain_output, render_record_output(record.raw_text, vela_notebook::markdown::CodeColours::Plain));
                // With no span in the plain output, the spans found in the coloured one must have
                // come with the colours.
                EXPECT_EQ(plain_output.find("<span"), std::string::npos);
                EXPECT_EQ(coloured_output, render_record_output(record.raw_text));
                EXPECT_NE(coloured_output.find("<span"), std::string::npos);
                EXPECT_EQ(without_spans(coloured_output), plain_output);
                // Both stages are covered: the plain input shown first, and the whole page once
                // the colours are in.
                if (!c.secret.empty()) {
                    EXPECT_EQ(plain.find(c.secret), std::string::npos);
                    EXPECT_EQ(page.page().render_to_html().find(c.secret), std::string::npos);
                }

                // Another card of the same source and answer, in the other list, with every worker held: the colours
                // come from the caches the cards share.
                vela_engine::testing::WorkerGate held(page.page(), 2);
                // The second record shares the kind and the texts with the first, and these are
                // enough to find the cached colours.
                auto again = make_record(c.cell_type, record.source, record.raw_text);
                EntryPage other(entry == &history::RecordEntry ? &searcher::RecordEntry : &history::RecordEntry, again);
                other.page().settle();
                EXPECT_EQ(input_html(other), coloured);
                EXPECT_EQ(output_html(other), coloured_output);
            }
        }
    }

    // The settings select switches the theme through `switch_theme`; the window reads the settings store on the UI
    // thread, as the application does.
    TEST(RecordCardColours, FollowASwitchOfTheWindowsTheme)
    {
        auto record = make_record("sql", unique_source("select themed from t where a > "), answer_with_code());
        EntryPage page(&history::RecordEntry, record);
        auto const window_settings = page.host.settings_store().lookup(tarn_core::state::process_variables());
        // While this scope lasts, the thread reads the window's settings, so the expected HTML
        // made here gets the same theme as the card.
        vela_notebook::cell::RunSettingsScope in_window(window_settings);
        auto const& contexts = page.host.contexts();
        auto const switch_to = [&](tarn_ui::ThemeMode mode) {
            layout::switch_theme(contexts.app_init, page.host.settings_store(), contexts.theme_mode, mode);
            page.page().settle();
        };
        // The start is set explicitly, so the test does not depend on the theme that the host
        // begins with.
        switch_to(tarn_ui::ThemeMode::Light);
        vela_engine::testing::drain_workers(page.page());
        auto const light = input_html(page);
        auto const light_output = output_html(page);
        EXPECT_EQ(light, coloured_html(record));
        EXPECT_EQ(light_output, render_record_output(record.raw_text));

        // The counter is read only now because making the expected output above also renders on
        // this thread.
        auto const outputs = rendered_record_output_count();
        vela_engine::testing::WorkerGate gate(page.page(), 2);
        switch_to(tarn_ui::ThemeMode::Dark);
        EXPECT_EQ(input_html(page), light) << "the light colours stay until the dark ones are back";
        EXPECT_EQ(output_html(page), light_output);
        gate.open();
        vela_engine::testing::drain_workers(page.page());
        EXPECT_EQ(rendered_record_output_count(), outputs) << "the output's colours are made on the workers";
        auto const dark = input_html(page);
        auto const dark_output = output_html(page);
        EXPECT_EQ(dark, coloured_html(record));
        // If the theme had no effect, the checks against freshly made HTML could still hold; this
        // one could not.
        EXPECT_NE(dark, light);
        EXPECT_EQ(without_spans(dark), without_spans(light));
        EXPECT_EQ(dark_output, render_record_output(record.raw_text));
        EXPECT_NE(dark_output, light_output);

        // Back to light with the workers held: its colours are still cached.
        vela_engine::testing::WorkerGate held(page.page(), 2);
        // The switch back must show the light colours after a settle alone, which works only if
        // the dark ones did not replace them in the cache.
        switch_to(tarn_ui::ThemeMode::Light);
        EXPECT_EQ(input_html(page), light);
        EXPECT_EQ(output_html(page), light_output);
    }

    TEST(SearchRecordEntry, ShowsWhereTheRecordCameFrom)
    {
        test_support::TemporaryFolder folder;
        auto const existing = (folder.path() / "notes.md").string();
        std::ofstream(existing) << "# Notes\n";
        // This path is never created, which makes it the case of a file that has gone.
        auto const missing = (folder.path() / "gone.vela").string();

        struct Case {
            std::string url;
            std::string path;
            std::optional<std::string> source_tag;
            std::string source_text;
        };
        // An address wins over a path. A path becomes a link only if its file exists and is
        // otherwise a plain span; without either there is no origin element.
        Case const cases[] = {
            { "https://notes.example/a.vela", existing, "a", "https://notes.example/a.vela" },
            { "", existing, "a", existing },
            { "", missing, "span", missing },
            { "", "", std::nullopt, "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.url + c.path);
            auto record = make_record("chat", "q", "a");
            record.notebook_url = c.url;
            record.file_path = c.path;
            // The page starts on a record without origin, so looking up the case's file begins
            // only after the gate is closed.
            EntryPage page(&searcher::RecordEntry, make_record("chat", "q", "a"));
            vela_engine::testing::drain_workers(page.page());
            {
                // Until a worker has looked the file up, its path is plain text.
                vela_engine::testing::WorkerGate gate(page.page(), 2);
                page.props.set(record);
                page.page().settle();
                // An address needs no lookup, so only the cases that rest on the path are checked
                // while the workers are held.
                if (c.url.empty() && !c.path.empty()) {
                    auto* looking = page.page().query(".record-metadata .mr-3");
                    ASSERT_NE(looking, nullptr);
                    EXPECT_EQ(looking->tag, "span");
                }
            }
            vela_engine::testing::drain_workers(page.page());
            auto* metadata = page.page().query(".record-metadata");
            ASSERT_NE(metadata, nullptr);
            // The origin is expected as the first child of the metadata, in front of the time.
            auto* first = metadata->children.empty() ? nullptr : metadata->children.front();
            // The record has no model either, so nothing else could put this element into the
            // metadata.
            if (!c.source_tag) {
                EXPECT_EQ(page.page().query(".record-metadata .mr-3"), nullptr);
                continue;
            }
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->tag, *c.source_tag);
            EXPECT_EQ(first->text_content(), c.source_text);
        }
    }

    TEST(SearchRecordEntry, TheFileLinkOpensTheFileAndABadUrlOpensNothing)
    {
        test_support::TemporaryFolder folder;
        auto const path = (folder.path() / "notes.md").string();
        std::ofstream(path) << "# Notes\n";

        auto record = make_record("chat", "q", "a");
        record.file_path = path;
        EntryPage file_page(&searcher::RecordEntry, record);
        // The path turns into a link only after a worker has found the file; before that there
        // would be no anchor to click.
        vela_engine::testing::drain_workers(file_page.page());
        file_page.page().page().click(*file_page.page().query(".record-metadata a"));
        // Opening goes on after the click, so the test waits until the active notebook has the one
        // cell that "# Notes" makes.
        EXPECT_TRUE(vela_engine::testing::run_until(file_page.page(),
            [&] { return file_page.host.contexts().workspace.peek().active_notebook().cell_order().size() == 1U; }));

        tarn_core::trace::CaptureSink capture;
        // The record keeps its valid path, but the address takes precedence, so the link now
        // stands for "not a url".
        record.notebook_url = "not a url";
        EntryPage url_page(&searcher::RecordEntry, record);
        // The workspace is kept as it was before the click, so the comparison would notice a
        // notebook that was added or changed.
        auto const before = url_page.host.contexts().workspace.peek();
        url_page.page().page().click(*url_page.page().query(".record-metadata a"));
        url_page.page().settle();
        EXPECT_EQ(url_page.host.contexts().workspace.peek().notebooks(), before.notebooks());
        // The click on the bad address is expected to pass silently, with no event under the
        // search's target.
        EXPECT_TRUE(capture.events_of("vela_engine::view::searcher").empty());
    }

} // namespace
} // namespace vela_engine::view::record
