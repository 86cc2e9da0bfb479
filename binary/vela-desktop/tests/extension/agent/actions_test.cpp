/*
 * Checks the cell pairs built for the agent's actions on files and images: a material cell holding
 * the path or address, and a chat cell holding the translated prompt, a blank line and that same
 * text. A fake translator with a changeable table stands behind the prompt cache and counts the
 * lookups that reach it. The first test follows the successful path through the five builders. The
 * second changes the table between calls to tell a kept translation from a fresh one and to see
 * how failures are reported.
 */
#include <vela_engine/extension/agent/actions.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <map>

namespace {

using vela_engine::extension::KeptTranslations;
using vela_notebook::cell::CellFlag;
using vela_notebook::cell::InputKind;

// Translates from a table that a test may change, counting the translations of each key.
struct FakeTranslator {
    // The transparent comparison lets `find` take a `string_view` without building a string first.
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, int, std::less<>> calls;

    // The returned cache calls back into this object through `this`, so the translator must
    // outlive it and must not be moved while it is in use.
    KeptTranslations kept()
    {
        return KeptTranslations([this](std::string_view key) -> tarn_core::Result<std::string> {
            // Counted before the lookup, so a failed translation counts as well. The retry test
            // depends on that.
            ++calls[std::string(key)];
            auto const found = texts.find(key);
            if (found == texts.end())
                return tarn_core::error::Error("no localization message");
            return found->second;
        });
    }
};

// The order within the pair matters: the material comes first, so that the chat cell stands below
// what it asks about.
TEST(AgentActions, BuildTheMaterialCellThenTheChatCellOfEachAction)
{
    FakeTranslator translator {
        { { "agent-prompts.recognize-image", "Recognize:" }, { "agent-prompts.translate-text", "Translate:" },
            { "agent-prompts.generate-slides", "Slides:" }, { "agent-prompts.interpret-image", "Interpret:" },
            { "agent-prompts.translate-image", "Translate image:" } },
        {}
    };
    auto kept = translator.kept();
    // The escape `%20` and the query show that an address reaches both cells unchanged, neither
    // decoded nor cut. The doubled slash in one of the file cases does the same for paths.
    std::string_view const url = "https://img.example.test/a%20b.png?x=1";
    struct Case {
        std::string_view name;
        tarn_core::Result<vela_engine::extension::agent::ActionCells> cells;
        InputKind material_kind;
        std::string_view material;
        std::string_view chat;
    };
    // The builders run while this array is initialised, before the loop, so the prompts must
    // already be in the translator's table.
    Case const cases[] = {
        { "generate slides", vela_engine::extension::agent::generate_slides_cells("/home/me/notes/a b.md", kept),
            InputKind::File, "/home/me/notes/a b.md", "Slides:\n\n/home/me/notes/a b.md" },
        { "translate text", vela_engine::extension::agent::translate_text_cells("/srv//docs/x.txt", kept),
            InputKind::File, "/srv//docs/x.txt", "Translate:\n\n/srv//docs/x.txt" },
        { "recognize image", vela_engine::extension::agent::recognize_image_cells(url, kept), InputKind::Web, url,
            "Recognize:\n\nhttps://img.example.test/a%20b.png?x=1" },
        { "translate image", vela_engine::extension::agent::translate_image_cells(url, kept), InputKind::Web, url,
            "Translate image:\n\nhttps://img.example.test/a%20b.png?x=1" },
        { "interpret image", vela_engine::extension::agent::interpret_image_cells(url, kept), InputKind::Web, url,
            "Interpret:\n\nhttps://img.example.test/a%20b.png?x=1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.cells.is_error()) << c.cells.error().message();
        // The binding needs exactly two cells. The assertion above must stay in front of it,
        // because a failed result has no value to unpack.
        auto const& [material, chat] = c.cells.value();
        EXPECT_EQ(material.input.kind(), c.material_kind);
        EXPECT_EQ(material.input.source(), c.material);
        EXPECT_TRUE(material.has(CellFlag::OutputKind));
        EXPECT_EQ(chat.input.kind(), InputKind::Chat);
        EXPECT_EQ(chat.input.source(), c.chat);
    }
}

// A failure must not be kept, or a prompt missing once would stay missing. A success is kept, so a
// later change of the text goes unnoticed by the same cache.
TEST(AgentActions, TranslateAPromptOnceAndRetryOnlyAFailure)
{
    FakeTranslator translator;
    auto kept = translator.kept();
    auto const failed = vela_engine::extension::agent::translate_text_cells("/a.txt", kept);
    ASSERT_TRUE(failed.is_error());
    // The message names the action that failed, not the translator's own "no localization
    // message".
    EXPECT_EQ(failed.error().message(), "fail to get the prompt for translating the text");

    translator.texts["agent-prompts.translate-text"] = "first";
    auto const first = TARN_ASSERT_OK(vela_engine::extension::agent::translate_text_cells("/a.txt", kept));
    translator.texts["agent-prompts.translate-text"] = "after a change of locale";
    auto const second = TARN_ASSERT_OK(vela_engine::extension::agent::translate_text_cells("/b.txt", kept));
    EXPECT_EQ(first[1].input.source(), "first\n\n/a.txt");
    EXPECT_EQ(second[1].input.source(), "first\n\n/b.txt");
    // Three builds but two translations: the first failed, the second succeeded and was kept, and
    // the third was answered from the cache.
    EXPECT_EQ(translator.calls["agent-prompts.translate-text"], 2);

    struct Failure {
        tarn_core::Result<vela_engine::extension::agent::ActionCells> cells;
        std::string_view message;
    };
    // None of these four prompts is in the table, so each builder fails and must report its own
    // message. The kept translation of another key does not help them.
    Failure const failures[] = {
        { vela_engine::extension::agent::generate_slides_cells("/a", kept),
            "fail to get the prompt for generating Markdown slides" },
        { vela_engine::extension::agent::recognize_image_cells("u", kept),
            "fail to get the prompt for recognizing the content of an image" },
        { vela_engine::extension::agent::translate_image_cells("u", kept),
            "fail to get the prompt for translating the content of an image" },
        { vela_engine::extension::agent::interpret_image_cells("u", kept),
            "fail to get the prompt for interpreting an image" },
    };
    for (auto const& failure : failures) {
        ASSERT_TRUE(failure.cells.is_error());
        EXPECT_EQ(failure.cells.error().message(), failure.message);
    }
}

} // namespace
