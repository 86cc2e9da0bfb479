#include "vela_engine/view/record/card.hpp"

#include <vela_engine/view/history/record_entry.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/searcher/record_entry.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/layout_host.hpp>
#include <support/recording_clipboard.hpp>
#include <test_support/temporary_folder.hpp>
#include <view/view_support.hpp>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::view::record {
namespace {

    using vela_engine::model::record::Record;
    using vela_engine::testing::LayoutHost;
    using vela_engine::view::record::RecordEntryProps;
    namespace history = vela_engine::view::history;
    namespace searcher = vela_engine::view::searcher;

    Record make_record(std::string cell_type, std::string source, std::string raw_text, std::string model = {})
    {
        auto record = Record::create();
        record.cell_type = std::move(cell_type);
        record.source = std::move(source);
        record.raw_text = std::move(raw_text);
        record.model = std::move(model);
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
        for (auto const& attribute : node.attributes)
            text += " " + attribute.name + "=" + attribute.value;
        text += ">";
        for (auto const* child : node.children)
            text += outline(*child);
        return text + "</" + node.tag + ">";
    }

    // One entry of `record` in the layout host, with a clipboard that records into `clipboard` (or refuses).
    struct EntryPage {
        EntryPage(Entry entry, Record record, std::optional<std::string> refusal = std::nullopt)
            : props(std::move(record))
            , host(component(Holder, HolderProps { .entry = entry, .record = props }),
                  [this, refusal](vela_engine::view::layout::LayoutSeed& seed) {
                      clipboard->refusal = refusal;
                      seed.clipboard = vela_engine::testing::recording_clipboard(clipboard);
                  })
        {
        }

        std::vector<std::string> copied() const
        {
            std::vector<std::string> texts;
            for (auto const& write : clipboard->writes)
                texts.push_back(write.alternative.value_or(""));
            return texts;
        }

        struct HolderProps {
            Entry entry;
            Signal<Record> record;
        };
        // Renders the entry of the record the signal holds, as a list renders it again.
        static Node Holder(Scope&, HolderProps const& props)
        {
            return component(props.entry, RecordEntryProps { .record = props.record.read() });
        }

        reactive::TestPage& page() { return host.page(); }

        std::shared_ptr<vela_engine::testing::ClipboardLog> clipboard {
            std::make_shared<vela_engine::testing::ClipboardLog>()
        };
        Signal<Record> props;
        LayoutHost host;
    };

    TEST(RecordCard, ShowsModelTimeInputAndOutputOfEachKind)
    {
        struct Case {
            std::string cell_type;
            std::string source;
            std::string model;
            std::string label_kind; // the kind whose tag the label shows
            std::string input;
        };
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
                EXPECT_EQ(metadata->text_content(), c.model + "2026-01-01 00:00:00");
                EXPECT_EQ(page.page().query(".record-metadata .mr-3") != nullptr, !c.model.empty());
                EntryPage reference(entry, make_record(c.label_kind, c.source, "**bold** answer", c.model));
                EXPECT_EQ(
                    outline(*page.page().query(".input-label")), outline(*reference.page().query(".input-label")));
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
            ASSERT_EQ(card->children.size(), 3U);
            auto* output = card->children[2];
            EXPECT_EQ(output->attribute("class"), c.class_text);
            EXPECT_EQ(output->attribute("hidden").has_value(), c.hidden);
            EXPECT_NE(page.page().query(".input-container"), nullptr);
        }
    }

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
        EXPECT_EQ(page.copied(), (std::vector<std::string> { "what is tea", "tea is **a drink**" }));
    }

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
            tarn_core::trace::CaptureSink capture;
            EntryPage page(c.entry, make_record("chat", "q", "a"), "the clipboard is busy");
            page.page().page().click(*page.page().query(".input-label"));
            page.page().page().click(*page.page().query(".output-label"));
            page.page().settle();
            auto const events = capture.events_of(c.target);
            ASSERT_EQ(events.size(), 2U);
            EXPECT_EQ(events[0].field("message"), "fail to copy input source to clipboard: the clipboard is busy");
            EXPECT_EQ(events[1].field("message"), "fail to copy output content to clipboard: the clipboard is busy");
        }
    }

    TEST(RecordCard, AnEntryOfTheSameIdAndVersionIsNotDrawnAgain)
    {
        auto record = make_record("chat", "q", "first answer");
        EntryPage page(&history::RecordEntry, record);
        record.raw_text = "second answer";
        page.props.set(record);
        page.page().settle();
        EXPECT_NE(page.page().query(".output-block")->inner_html.value_or("").find("first answer"), std::string::npos);

        record.version += 1;
        page.props.set(record);
        page.page().settle();
        EXPECT_NE(page.page().query(".output-block")->inner_html.value_or("").find("second answer"), std::string::npos);
    }

    TEST(SearchRecordEntry, ShowsWhereTheRecordCameFrom)
    {
        test_support::TemporaryFolder folder;
        auto const existing = (folder.path() / "notes.md").string();
        std::ofstream(existing) << "# Notes\n";
        auto const missing = (folder.path() / "gone.vela").string();

        struct Case {
            std::string url;
            std::string path;
            std::optional<std::string> source_tag;
            std::string source_text;
        };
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
            EntryPage page(&searcher::RecordEntry, record);
            auto* metadata = page.page().query(".record-metadata");
            ASSERT_NE(metadata, nullptr);
            auto* first = metadata->children.empty() ? nullptr : metadata->children.front();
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
        file_page.page().page().click(*file_page.page().query(".record-metadata a"));
        EXPECT_TRUE(vela_engine::testing::run_until(file_page.page(),
            [&] { return file_page.host.contexts().workspace.peek().active_notebook().cell_order().size() == 1U; }));

        tarn_core::trace::CaptureSink capture;
        record.notebook_url = "not a url";
        EntryPage url_page(&searcher::RecordEntry, record);
        auto const before = url_page.host.contexts().workspace.peek();
        url_page.page().page().click(*url_page.page().query(".record-metadata a"));
        url_page.page().settle();
        EXPECT_EQ(url_page.host.contexts().workspace.peek().notebooks(), before.notebooks());
        EXPECT_TRUE(capture.events_of("vela_engine::view::searcher").empty());
    }

} // namespace
} // namespace vela_engine::view::record
