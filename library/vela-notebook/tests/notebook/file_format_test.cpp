/*
 * Checks the notebook's TOML form in both directions, and its Markdown export. Round trips compare
 * a written notebook with the one read from its text, and a literal fixes the exact layout. The
 * reading tests start from a notebook that already holds something, because parsing changes it in
 * place: a section that is present replaces what was there, a missing one keeps it, and text that
 * does not parse changes nothing. Malformed cells fall back one field at a time, with cell type
 * detection supplied by the caller through FileServices.
 */
#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <chrono>
#include <string>

using namespace vela_notebook;
using cell::CellFlag;
using cell::CellInput;
using cell::CellType;
using notebook::CellId;
using notebook::FileServices;
using notebook::Notebook;
using notebook::NotebookFlag;
using value::Value;

namespace {

// Only for literals that are valid UUIDs, since the parsed value is taken without looking for an
// error.
CellId id_of(std::string_view text)
{
    return tarn_core::uuid::Uuid::parse(text).value();
}

CellId add_cell(Notebook& notebook, CellType type, std::string source, std::uint8_t extra_flags = 0)
{
    auto const id = CellId::now_v7();
    auto cell = CellInput::from_kind(type, std::move(source));
    // The extra flags are added to those the kind starts with. Completed is set because a cell
    // read without a `completed` line gets it too, so both sides of a round trip compare equal.
    cell.flags = static_cast<std::uint8_t>(cell.flags | extra_flags | static_cast<std::uint8_t>(CellFlag::Completed));
    notebook.add_cell(id, std::move(cell));
    return id;
}

cell::Output value_output(Value value, media::MediaType type, std::chrono::nanoseconds time = {})
{
    cell::Output output;
    output.data = std::move(value);
    output.media_type = type;
    output.execution_time = time;
    return output;
}

// Detection stands in for the real one: sources starting with "SELECT" are SQL, everything else undetectable.
FileServices detecting_services()
{
    FileServices services;
    services.detect_cell_type = [](std::string_view source) -> std::optional<CellType> {
        if (source.starts_with("SELECT"))
            return CellType::Sql;
        return std::nullopt;
    };
    return services;
}

// Reads into a fresh notebook, so whatever the result holds beyond the defaults came from the
// text.
Notebook read_back(std::string const& text, FileServices const& services = {})
{
    Notebook notebook;
    auto read = notebook::parse_notebook_toml(notebook, text, services);
    // The part after `<<` is evaluated only when the check fails, so error() is not called on a
    // successful read.
    EXPECT_FALSE(read.is_error()) << read.error().message();
    return notebook;
}

} // namespace

TEST(NotebookToml, RoundTripsEveryCellKindOutputKindAndFlag)
{
    Notebook notebook;
    notebook.spec_version = "0.2";
    auto constexpr folded = static_cast<std::uint8_t>(CellFlag::Folded);
    auto constexpr locked = static_cast<std::uint8_t>(CellFlag::Locked);
    std::vector<CellId> ids {
        add_cell(notebook, CellType::Raw, "plain \"quoted\"\ttext\n"),
        add_cell(notebook, CellType::Markdown, "# Title\n\nbody with \\ backslash"),
        add_cell(notebook, CellType::Typst, "= Heading", folded),
        add_cell(notebook, CellType::File, "data/a.csv", locked),
        add_cell(notebook, CellType::Web, "https://example.test/page"),
        add_cell(notebook, CellType::Chat, "explain tides", folded | locked),
        add_cell(notebook, CellType::Command, "/help"),
        add_cell(notebook, CellType::Sql, "SELECT 1"),
        add_cell(notebook, CellType::JavaScript, "1 + 1"),
        add_cell(notebook, CellType::Vela, "20!"),
        add_cell(notebook, CellType::Schema, "schema = \"rss\"\nurl = \"https://feed.test\""),
        add_cell(notebook, CellType::Value, "{\"a\": [1, 2.5, true]}"),
        add_cell(notebook, CellType::Raw, "null"),
    };
    // A cell whose last run did not finish.
    notebook.set_cell_flag(ids[7], CellFlag::Completed, false);

    using media::MediaType;
    // The indices follow the list above. Cells 2, 10 and 12 get no output, so the round trip also
    // covers cells without one.
    notebook.set_output(ids[0], value_output(Value("text"), MediaType::Text, std::chrono::milliseconds(1500)));
    notebook.set_output(ids[1], value_output(Value("<h1>Title</h1>"), MediaType::Document));
    notebook.set_output(ids[3],
        value_output(Value(value::List { Value(1), Value(-2), Value(3.0) }), MediaType::List, std::chrono::seconds(2)));
    // 1 << 40 is 1099511627776, too large for 32 bits, so it comes back equal only if integers
    // keep their full width.
    notebook.set_output(ids[4],
        value_output(Value(value::Dict({ { "title", Value("T") }, { "n", Value(std::int64_t { 1 } << 40) } })),
            MediaType::Dictionary));
    // The length is given because the first byte is zero, where a view made from a plain C string
    // would end.
    notebook.set_output(
        ids[6], value_output(Value(value::Bytes(std::string_view("\x00\x01\xff", 3))), MediaType::Binary));
    // Goes with the cell whose Completed flag was cleared above. The output has a `completed` of
    // its own, and the line break in its message has to survive the file as well.
    cell::Output failed;
    failed.data = cell::ErrorText { "no such table: `t`\nline two" };
    failed.media_type = MediaType::Error;
    failed.completed = false;
    notebook.set_output(ids[7], failed);
    notebook.set_output(ids[8], value_output(Value(true), MediaType::Value));
    notebook.set_output(ids[9], value_output(Value(0.25), MediaType::Value));
    auto chat = value_output(Value("<p>answer</p>"), MediaType::Document);
    chat.extra.insert("raw_text", Value("answer"));
    notebook.set_output(ids[5], chat);
    notebook.set_output(ids[11], value_output(Value(), MediaType::Value));
    // Storing an output marks the cells whose output renders as HTML of its own; the file does not keep that bit.
    for (auto const id : ids)
        notebook.set_cell_flag(id, CellFlag::OutputKind, false);

    auto const text = notebook.to_toml();
    EXPECT_EQ(notebook.to_toml(), text) << "writing twice gives the same text";

    auto const read = read_back(text);
    EXPECT_EQ(read.notebook_id, notebook.notebook_id);
    EXPECT_EQ(read.spec_version, "0.2");
    EXPECT_EQ(read.cell_order(), notebook.cell_order());
    // These compare equal although `from_file` differs between the two sides, as the last loop
    // shows, so equality does not take that field into account.
    EXPECT_EQ(read.outputs(), notebook.outputs());
    for (std::size_t index = 0; index < ids.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(read.cells().at(ids[index]), notebook.cells().at(ids[index]));
    }
    EXPECT_EQ(read.to_toml(), text) << "a read notebook writes back byte for byte";
    // Every output read is known to come from the file; the written ones, made here, are not.
    for (auto const& [id, output] : read.outputs()) {
        EXPECT_TRUE(output.from_file);
        EXPECT_FALSE(notebook.outputs().at(id).from_file);
    }
}

TEST(NotebookToml, WritesTheFixedLayout)
{
    Notebook notebook;
    notebook.notebook_id = id_of("0190a000-0000-7000-8000-000000000001");
    auto const first = id_of("0190a000-0000-7000-8000-00000000000a");
    auto const second = id_of("0190a000-0000-7000-8000-00000000000b");
    // Flags are written only where they differ from what a reader assumes. 0x10 yields no flag
    // line at all, while 0x01 | 0x02 yields `folded`, `locked` and, as 0x10 is absent, `completed
    // = false`.
    notebook.add_cell(first, cell::Cell { cell::SqlInput { "SELECT 1", {} }, 0x10 });
    notebook.add_cell(second, cell::Cell { cell::RawInput { "a" }, 0x01 | 0x02 },
        value_output(Value("x"), media::MediaType::Text, std::chrono::seconds(3)));

    // Compares the whole text, so the order of keys, the blank lines and the time of three seconds
    // written as the float 3.0 are all part of the format.
    EXPECT_EQ(notebook.to_toml(),
        "notebook_id = \"0190a000-0000-7000-8000-000000000001\"\n"
        "\n[metadata]\n"
        "spec_version = \"0.1\"\n"
        "\n[[cells]]\n"
        "id = \"0190a000-0000-7000-8000-00000000000a\"\n"
        "type = \"sql\"\n"
        "source = \"SELECT 1\"\n"
        "\n[[cells]]\n"
        "id = \"0190a000-0000-7000-8000-00000000000b\"\n"
        "type = \"raw\"\n"
        "source = \"a\"\n"
        "folded = true\n"
        "locked = true\n"
        "completed = false\n"
        "\n[cells.output]\n"
        "media_type = \"text\"\n"
        "execution_time = 3.0\n"
        "data = \"x\"\n");
}

TEST(NotebookToml, EmptyNotebookWritesAnEmptyCellListThatEmptiesTheReader)
{
    Notebook empty;
    empty.notebook_id = id_of("0190a000-0000-7000-8000-000000000001");
    // The empty list has to stand before `[metadata]`, because in TOML a key after a table header
    // belongs to that table.
    auto const text = empty.to_toml();
    EXPECT_EQ(text,
        "notebook_id = \"0190a000-0000-7000-8000-000000000001\"\n"
        "cells = []\n"
        "\n[metadata]\n"
        "spec_version = \"0.1\"\n");

    Notebook target;
    add_cell(target, CellType::Raw, "old");
    // Set beforehand to show that a successful read clears it: the notebook then matches its file.
    target.set(NotebookFlag::Modified);
    TARN_ASSERT_OK(notebook::parse_notebook_toml(target, text, {}));
    EXPECT_TRUE(target.cells().empty());
    EXPECT_TRUE(target.cell_order().empty());
    EXPECT_FALSE(target.has(NotebookFlag::Modified));
}

// The auxiliary notebook's nil id is its own: reading never gives it another, nor gives it to another notebook.
TEST(NotebookToml, TheNilIdIsNeitherReplacedNorTaken)
{
    auto const file_id = id_of("0190a000-0000-7000-8000-000000000001");
    auto const fresh_id = CellId::now_v7();
    struct Case {
        char const* name;
        CellId before;
        CellId in_file;
        CellId expected;
    };
    // `CellId()` is the nil id. It is kept when the notebook has it and ignored when the file has
    // it; in the remaining case the file's id wins.
    Case const cases[] = {
        { "a notebook takes the file's id", fresh_id, file_id, file_id },
        { "the auxiliary keeps the nil id", CellId(), file_id, CellId() },
        { "a nil id in the file is not taken", fresh_id, CellId(), fresh_id },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        notebook.notebook_id = c.before;
        auto const text = "notebook_id = \"" + c.in_file.to_string() + "\"\ncells = []\n";
        TARN_ASSERT_OK(notebook::parse_notebook_toml(notebook, text, {}));
        EXPECT_EQ(notebook.notebook_id, c.expected);
    }
}

TEST(NotebookToml, ReadsMalformedCellsByTheirFallbacks)
{
    // Bad ids, types, flags and sources side by side; every line names what it checks.
    auto const text = R"toml(notebook_id = "not-a-uuid"
metadata = { other = 1 }

[[cells]]
id = "0190a000-0000-7000-8000-00000000000a"
type = "nonsense"
source = "SELECT 2"
completed = "no"

[[cells]]
id = 12
type = "auto"
source = "undetectable text"
folded = "yes"
locked = true

[[cells]]
type = 3
source = "null"
completed = false

[[cells]]
id = "0190a000-0000-7000-8000-00000000000b"
type = "python"
source = "print(1)"

[[cells]]
type = "raw"
source = ""
output = { media_type = "text", data = "dropped" }

[[cells]]
type = "sql"
output = { media_type = "text", data = "no source" }

[[cells]]
id = "0190a000-0000-7000-8000-00000000000a"
type = "markdown"
source = "later duplicate"
folded = false
output = "plain"
)toml";
    Notebook notebook;
    auto const kept_id = notebook.notebook_id;
    // Neither the default nor a value from the file, so the check below can tell a reset version
    // from one that was kept.
    notebook.spec_version = "9.9";
    TARN_ASSERT_OK(notebook::parse_notebook_toml(notebook, text, detecting_services()));

    EXPECT_EQ(notebook.notebook_id, kept_id);
    EXPECT_EQ(notebook.spec_version, "0.1") << "a metadata table without spec_version";
    auto const duplicate = id_of("0190a000-0000-7000-8000-00000000000a");
    // Of the seven tables, the fifth has an empty source and the sixth has none, so both are
    // dropped. Positions 0 to 3 are the first four tables and position 4 is the last one.
    ASSERT_EQ(notebook.cell_order().size(), 5U);
    EXPECT_EQ(notebook.cell_order()[0], duplicate);
    EXPECT_NE(notebook.cell_order()[4], duplicate) << "a repeated id names its first cell only";
    EXPECT_EQ(notebook.cells().size(), 5U) << "the later cell of a repeated id is kept under a new id";
    EXPECT_EQ(notebook.cells().at(duplicate).input.source(), "SELECT 2");

    auto const& later = notebook.cells().at(notebook.cell_order()[4]);
    EXPECT_EQ(later.input, CellInput(cell::MarkdownInput { "later duplicate", std::nullopt }));
    EXPECT_TRUE(later.has(CellFlag::Folded)) << "markdown stays folded whatever `folded` says";
    EXPECT_TRUE(later.has(CellFlag::Completed));
    // This `output` is a bare string and not a table; it is taken as the data itself.
    EXPECT_EQ(notebook.outputs().at(notebook.cell_order()[4]).value()->as_string(), "plain");

    auto const& detected = notebook.cells().at(notebook.cell_order()[1]);
    // `auto` asks the detection service, which knows only sources starting with "SELECT"; without
    // an answer the cell becomes raw.
    EXPECT_EQ(detected.input, CellInput(cell::RawInput { "undetectable text" }));
    EXPECT_EQ(notebook.cell_order()[1].version(), 7U) << "a bad id is replaced by a new one";
    EXPECT_TRUE(detected.has(CellFlag::Locked));
    // `folded = "yes"` is not a boolean and is ignored, so the flag the kind starts with remains,
    // while the proper `locked = true` beside it counts.
    EXPECT_TRUE(detected.has(CellFlag::Folded)) << "raw cells are built folded";

    auto const& null_source = notebook.cells().at(notebook.cell_order()[2]);
    EXPECT_EQ(null_source.input, CellInput(cell::RawInput { "null" })) << "a `null` text is kept";
    // A real boolean is followed here, unlike the string "no" in the first table.
    EXPECT_FALSE(null_source.has(CellFlag::Completed));

    auto const& python = notebook.cells().at(id_of("0190a000-0000-7000-8000-00000000000b"));
    // The type name "python" is read as a chat cell.
    EXPECT_EQ(python.input.kind(), cell::InputKind::Chat);
    EXPECT_EQ(notebook.outputs().size(), 1U) << "outputs of dropped cells are dropped with them";
}

TEST(NotebookToml, NonStringTypeFallsBackToDetection)
{
    auto const read = read_back("[[cells]]\ntype = 8\nsource = \"SELECT 3\"\n", detecting_services());
    ASSERT_EQ(read.cell_order().size(), 1U);
    EXPECT_EQ(read.cells().begin()->second.input, CellInput(cell::SqlInput { "SELECT 3", {} }));
    // SQL cells do not start folded as raw ones do, so this also shows that the flags come from
    // the detected kind.
    EXPECT_FALSE(read.cells().begin()->second.has(CellFlag::Folded));
}

TEST(NotebookToml, MissingSectionsKeepWhatTheNotebookHolds)
{
    Notebook notebook;
    notebook.spec_version = "0.7";
    notebook.file_path = "/somewhere/a.vela";
    auto const id = add_cell(notebook, CellType::Sql, "SELECT 1");
    auto const before = notebook;

    // `cells` is present but is not an array, which counts as missing and keeps the cells. An
    // empty array would have removed them.
    TARN_ASSERT_OK(notebook::parse_notebook_toml(notebook, "title = \"x\"\ncells = \"not an array\"\n", {}));
    EXPECT_EQ(notebook, before);

    // The sections are independent of each other: the version is replaced while the cells, absent
    // from this text, stay.
    TARN_ASSERT_OK(notebook::parse_notebook_toml(notebook, "metadata = { spec_version = \"1.0\" }\n", {}));
    EXPECT_EQ(notebook.spec_version, "1.0");
    EXPECT_TRUE(notebook.cells().contains(id));
}

TEST(NotebookToml, InvalidTomlLeavesTheNotebookUnchanged)
{
    Notebook notebook;
    add_cell(notebook, CellType::Raw, "keep me");
    auto const before = notebook;
    // The array is never closed, so the text fails as a whole and no part of it reaches the
    // notebook.
    auto const read = notebook::parse_notebook_toml(notebook, "cells = [\nnotebook_id = ", {});
    ASSERT_TRUE(read.is_error());
    EXPECT_NE(read.error().message().find("line"), std::string_view::npos) << read.error().message();
    EXPECT_EQ(notebook, before);
}

TEST(NotebookMarkdown, TakesMarkdownSourcesAndChatAnswers)
{
    Notebook notebook;
    add_cell(notebook, CellType::Markdown, "# One");
    add_cell(notebook, CellType::Typst, "= Two");
    auto const chat = add_cell(notebook, CellType::Chat, "question");
    auto const unanswered = add_cell(notebook, CellType::Chat, "another");
    auto answer = value_output(Value("<p>html</p>"), media::MediaType::Document);
    answer.extra.insert("raw_text", Value("the *answer*"));
    notebook.set_output(chat, answer);
    auto no_text = answer;
    // Replaces the entry copied from `answer` with a number. A chat whose `raw_text` is not a
    // string adds nothing to the Markdown.
    no_text.extra.insert("raw_text", Value(3));
    notebook.set_output(unanswered, no_text);

    // The Typst cell and the chat questions are left out, and the answer comes from `raw_text` and
    // not from the HTML shown in the notebook.
    EXPECT_EQ(notebook.to_markdown(), "# One\nthe *answer*\n");
}
