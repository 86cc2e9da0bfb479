/*
 * Checks how a typed piece of cell text becomes a cell input through CellInput::from_kind, and
 * that input kinds match their names. Most tests run a table of cases: the cell type and text go
 * in, then the kind, the kept text and the flags or the alternative behind get_if are compared.
 * The tables fix which prefixes are stripped, when a file path needs resolving, when web text is a
 * query and how value text is parsed. One table asks the disk about a temporary folder; the others
 * depend on their literals alone.
 */
#include <vela_notebook/cell/cell.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

using namespace vela_notebook;
using cell::CellFlag;
using cell::CellInput;
using cell::CellType;
using cell::InputKind;

namespace {

// Cast to the byte type so that it compares directly with the flags of the created cell.
constexpr auto folded = static_cast<std::uint8_t>(CellFlag::Folded);

} // namespace

// Stripping depends on the exact lower-case prefix. "vela: 20! " loses the prefix and the outer
// white space and gives "20!", while "Vela: 20!" and " 7!! " stay as typed, spaces included.
TEST(CellInputFromKind, ChoosesTheKindStripsPrefixesAndSetsFolding)
{
    struct Case {
        CellType type;
        std::string text;
        InputKind kind;
        std::string source;
        std::uint8_t flags;
    };
    // Python and the codes 14 and 255 have no input kind of their own and fall back to chat. Raw
    // and Markdown are the types here that start folded.
    Case const cases[] = {
        { CellType::Raw, " raw ", InputKind::Raw, " raw ", folded },
        { CellType::Markdown, "# title", InputKind::Markdown, "# title", folded },
        { CellType::Typst, "= title", InputKind::Typst, "= title", 0 },
        { CellType::Command, "chart(1, 2)", InputKind::Command, "chart(1, 2)", 0 },
        { CellType::Sql, "select 1", InputKind::Sql, "select 1", 0 },
        { CellType::JavaScript, "let a = 1", InputKind::JavaScript, "let a = 1", 0 },
        { CellType::Vela, "vela: 20! ", InputKind::Vela, "20!", 0 },
        { CellType::Vela, "vela:", InputKind::Vela, "", 0 },
        { CellType::Vela, "Vela: 20!", InputKind::Vela, "Vela: 20!", 0 },
        { CellType::Vela, " 7!! ", InputKind::Vela, " 7!! ", 0 }, // untouched without the prefix
        { CellType::Auto, "chat:  hello ", InputKind::Chat, "hello", 0 },
        { CellType::Chat, "Chat:  hello ", InputKind::Chat, "Chat:  hello ", 0 },
        { CellType::Chat, "chat:\u3000hi\u00a0", InputKind::Chat, "hi", 0 }, // Unicode white space
        { CellType::Python, "print(1)", InputKind::Chat, "print(1)", 0 },
        { CellType::from_code(14), "x", InputKind::Chat, "x", 0 },
        { CellType::from_code(255), "x", InputKind::Chat, "x", 0 },
        { CellType::Schema, "schema = \"http\"", InputKind::Schema, "schema = \"http\"", 0 },
        { CellType::Value, "[1]", InputKind::Value, "[1]", 0 },
    };
    for (auto const& c : cases) {
        // The code is cast to int so that the trace shows a number rather than a character.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type.code()) << " " << c.text);
        auto const cell = CellInput::from_kind(c.type, c.text);
        EXPECT_EQ(cell.input.kind(), c.kind);
        EXPECT_EQ(cell.input.source(), c.source);
        EXPECT_EQ(cell.flags, c.flags);
    }
}

TEST(CellInputFromKind, FileInputsResolveUnlessTheyNameAnExistingEntry)
{
    // A real folder gives one absolute path that exists and one that does not, whatever machine
    // runs the test.
    test_support::TemporaryFolder folder;
    auto const existing = folder.folder("data").string();
    auto const missing = (folder.path() / "missing.csv").string();
    struct Case {
        std::string text;
        std::string path;
        // False just for an absolute path that is already on the disk and was typed without the
        // prefix.
        bool resolve;
    };
    // The drive-letter path gives the same answer on every platform: it is relative on POSIX
    // systems and a missing absolute path on Windows. A bare "file:" leaves an empty path that
    // still asks for resolution.
    Case const cases[] = {
        { "", "", true },
        { "file: a.csv", "a.csv", true },
        { "file:   ", "", true },
        { "file:" + existing, existing, true }, // the prefix always asks for resolution
        { existing, existing, false },
        { missing, missing, true },
        { "data/a.csv", "data/a.csv", true }, // relative: the disk is not asked
        { "C:\\nowhere\\a.csv", "C:\\nowhere\\a.csv", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const cell = CellInput::from_kind(CellType::File, c.text);
        auto const* input = cell.input.get_if<cell::FileInput>();
        // Stops the test here if another alternative is held, since the next lines dereference the
        // pointer.
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->path, c.path);
        EXPECT_EQ(input->resolve, c.resolve);
    }
}

TEST(CellInputFromKind, WebInputsAreQueriesUnlessTheyAreAddresses)
{
    struct Case {
        std::string text;
        std::string kept;
        bool is_query;
    };
    // The "web:" prefix makes even a full address a query, with the prefix and outer spaces
    // removed. Without the prefix, both slashes after the scheme are needed, so
    // "https:/example.test" counts as a query.
    Case const cases[] = {
        { "https://example.test/a", "https://example.test/a", false },
        { "http://example.test/a", "http://example.test/a", false },
        { "web: https://example.test/a ", "https://example.test/a", true },
        { "https:/example.test", "https:/example.test", true },
        { "abc", "abc", true },
        { "web:", "", true },
        { "rust language", "rust language", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const cell = CellInput::from_kind(CellType::Web, c.text);
        auto const* input = cell.input.get_if<cell::WebInput>();
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->text, c.kept);
        EXPECT_EQ(input->is_query, c.is_query);
    }
}

TEST(CellInputFromKind, ValueInputsReadValueLikeTextsAsJsonAndOthersAsBase64)
{
    using value::Value;
    struct Case {
        std::string text;
        // Empty when the text reads neither as JSON nor as base64. That differs from a present
        // null value, which the text "null" gives.
        std::optional<Value> value;
    };
    // JSON is tried first, so "1234" is a number although it is also valid base64. "abcd" is no
    // JSON and decodes to the three bytes 69 b7 1d. The empty text is no JSON either and gives
    // empty bytes, not null.
    Case const cases[] = {
        { "{\"a\": 1}", Value(value::Dict({ { "a", Value(1) } })) },
        { "aGVsbG8=", Value(value::Bytes(std::string_view("hello"))) },
        { "true", Value(true) }, // also four base64 letters, but it reads as the boolean it shows
        { "1234", Value(1234) }, { "null", Value() }, { "abcd", Value(value::Bytes(std::string_view("i\xb7\x1d", 3))) },
        { "", Value(value::Bytes()) }, { "[1, 2]", Value(value::List { Value(1), Value(2) }) },
        { "\"text\"", Value("text") }, { "not json", std::nullopt },
        { "aGVsbG8", std::nullopt }, // missing padding and no JSON
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const cell = CellInput::from_kind(CellType::Value, c.text);
        auto const* input = cell.input.get_if<cell::ValueInput>();
        ASSERT_NE(input, nullptr);
        // The typed text is kept unchanged even when no value could be read from it.
        EXPECT_EQ(input->text, c.text);
        EXPECT_EQ(input->value, c.value);
    }
}

TEST(CellInputFromKind, StartsTheEvaluationStateEmpty)
{
    auto const typst = CellInput::from_kind(CellType::Typst, "= a");
    ASSERT_NE(typst.input.get_if<cell::TypstInput>(), nullptr);
    EXPECT_EQ(typst.input.get_if<cell::TypstInput>()->resolved, "");
    EXPECT_TRUE(typst.input.get_if<cell::TypstInput>()->context.empty());

    auto const markdown = CellInput::from_kind(CellType::Markdown, "a");
    ASSERT_NE(markdown.input.get_if<cell::MarkdownInput>(), nullptr);
    EXPECT_FALSE(markdown.input.get_if<cell::MarkdownInput>()->origin);
}

// The position in the table is the numeric code of the kind, so inserting a kind in the middle of
// the enumeration shifts the names after it. The loop runs to the table's length, so a kind added
// at the end is covered once its name is added here.
TEST(InputKind, NamesFollowTheKindOrder)
{
    std::string_view const names[] = { "raw", "markdown", "typst", "file", "web", "chat", "command", "sql",
        "javascript", "vela", "schema", "value" };
    for (std::uint8_t code = 0; code < std::size(names); ++code)
        EXPECT_EQ(cell::input_kind_name(static_cast<InputKind>(code)), names[code]);
    // The kind follows from the alternative that the input holds; no separate tag is passed.
    EXPECT_EQ(cell::CellInput(cell::ValueInput {}).kind(), InputKind::Value);
    EXPECT_EQ(cell::CellInput(schema::SchemaInput {}).kind(), InputKind::Schema);
}
