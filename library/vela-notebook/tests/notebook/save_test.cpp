/*
 * Drives a notebook through saving, backup copies and exports inside a throwaway folder, then
 * checks the files on disk against the notebook's state. Most tests start from a notebook made
 * unsaved by reading one SQL cell, call a save or export with the fixture's services, and compare
 * the file with `to_toml()` or its name with a pattern. The target path, the working folder and
 * the Modified flag decide what a call does, so tests set or clear them first. Where age matters,
 * file times are set by hand after the writes and before the backup is restored.
 */
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

using namespace vela_notebook;
using cell::CellType;
using notebook::CellId;
using notebook::DocumentFormat;
using notebook::FileServices;
using notebook::Notebook;
using notebook::NotebookFlag;
using value::Value;

namespace {

// GoogleTest builds a new fixture for each test, so the folder and the services, including any
// callback a test installs, are not shared between tests.
class NotebookSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `mkdtemp` needs the six trailing X characters and overwrites them in place with the
        // unique part, so the pattern has to be a mutable string; afterwards it holds the real
        // folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "vela-save-XXXXXX").string();
        // A fatal failure here skips the test body, so no test runs with an empty `m_folder` and
        // writes relative to the current directory.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // teardown; the error itself is ignored.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    // The names of the files directly in `folder`, without the workspace folder.
    static std::set<std::string> names_in(std::filesystem::path const& folder)
    {
        // The set is sorted, and the export tests rely on it: `begin()` is the name with suffix
        // `-0` and `rbegin()` the one with `-1`.
        std::set<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            // Only the exact name `.vela` is skipped. Files such as `n.vela` and hidden ones such
            // as `.n.vela.tmp-k1LLed` are listed, which is how the tests notice a temporary left
            // behind.
            if (entry.path().filename() != ".vela")
                names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::string content_of(std::filesystem::path const& path) { return test_support::read_file(path); }

    // Reading a cell is what sets the Modified flag that `save` looks at. The file path stays
    // unset, so a test that needs a named notebook assigns one itself.
    Notebook modified_notebook() const
    {
        Notebook notebook;
        notebook.working_dir = m_folder;
        notebook.read_sql("SELECT 1");
        return notebook;
    }

    std::filesystem::path m_folder;
    FileServices m_services;
};

// Stores a cell with its output already in place, so nothing has to be run. The cell goes in
// first, and the output is then attached under the same id, which the caller needs for the export
// calls.
CellId add_output(Notebook& notebook, cell::CellInput input, Value data, std::string_view raw_text = {})
{
    auto const id = CellId::now_v7();
    notebook.add_cell(id, cell::Cell { std::move(input), 0 });
    cell::Output output;
    output.data = std::move(data);
    // Without raw text the key is left out altogether rather than stored empty; the answer with no
    // code to export is built that way.
    if (!raw_text.empty())
        output.extra.insert("raw_text", Value(raw_text));
    notebook.set_output(id, std::move(output));
    return id;
}

} // namespace

TEST_F(NotebookSave, NewNotebookGetsAnUntitledFileAndKeepsIt)
{
    // With no file path, the save has only the working folder to go by and makes up a name there
    // from 14 digits.
    auto notebook = modified_notebook();
    TARN_ASSERT_OK(notebook.save(m_services));
    ASSERT_TRUE(notebook.file_path.has_value());
    EXPECT_EQ(notebook.file_path->parent_path(), m_folder);
    EXPECT_TRUE(std::regex_match(notebook.file_path->filename().string(), std::regex("Untitled-[0-9]{14}\\.vela")))
        << *notebook.file_path;
    EXPECT_FALSE(notebook.has(NotebookFlag::Modified));
    // The text is taken from the notebook after the save, so this also holds that saving changes
    // nothing that `to_toml()` writes.
    EXPECT_EQ(content_of(*notebook.file_path), notebook.to_toml());
    EXPECT_EQ(names_in(m_folder).size(), 1U) << "no temporary file is left behind";

    // Unmodified: nothing is written, even when the file is gone.
    auto const saved = *notebook.file_path;
    // Deleting the file makes a skipped write visible: the next save succeeds, yet the file does
    // not reappear.
    std::filesystem::remove(saved);
    TARN_ASSERT_OK(notebook.save(m_services));
    EXPECT_FALSE(std::filesystem::exists(saved));

    // Another read sets the flag again, and the save now writes to the path kept from the first
    // time instead of making a new stamped name.
    notebook.read_sql("SELECT 2");
    TARN_ASSERT_OK(notebook.save(m_services));
    EXPECT_EQ(notebook.file_path, saved);
    EXPECT_EQ(content_of(saved), notebook.to_toml());
}

TEST_F(NotebookSave, ReportsWhereNothingCanBeSaved)
{
    auto notebook = modified_notebook();
    // With the working folder gone and no file path ever set, neither a file nor a backup has a
    // place to go. Both messages are compared whole, so changing their text means changing it here
    // too.
    notebook.working_dir.reset();
    auto const saved = notebook.save(m_services);
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().message(), "no file path to save");
    auto const backup = notebook.save_temp(m_services);
    ASSERT_TRUE(backup.is_error());
    EXPECT_EQ(backup.error().message(), "no temporay file path to save");
}

TEST_F(NotebookSave, TempCopyLeavesTheNotebookAsItWas)
{
    auto notebook = modified_notebook();
    // The path is only assigned, and no such file is written. The copy takes its name from the
    // path's last part and its place from the folder.
    notebook.file_path = m_folder / "a.vela";
    TARN_ASSERT_OK(notebook.save_temp(m_services));
    auto const copy = m_folder / ".vela" / "tmp" / "a.vela";
    EXPECT_EQ(content_of(copy), notebook.to_toml());
    // Readable by its owner only, as the notebook may hold what was typed as a key.
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::mask,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A backup is not a save: the path stays, the work still counts as unsaved, and the notebook's
    // own file is not created.
    EXPECT_EQ(notebook.file_path, m_folder / "a.vela");
    EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "a.vela"));
}

// The work kept over a restart: an imported notebook's copy is a `.vela` file beside the others, it comes back only
// when it is newer than the notebook's file, and saving takes it away.
TEST_F(NotebookSave, BackupCopiesComeBackWhenNewerThanTheirFileAndGoOnSave)
{
    // An imported file keeps its foreign extension as the notebook's path, so its copy cannot
    // simply reuse the name.
    auto const imported = m_folder / "import.ipynb";
    {
        // The inner block closes the stream, so the whole JSON is on disk before `read_file` opens
        // it.
        std::ofstream file(imported);
        file << R"({"cells": [{"cell_type": "code", "source": ["1 + 1"], "metadata": {}, "outputs": []}],)"
             << R"( "metadata": {}, "nbformat": 4, "nbformat_minor": 5})";
    }
    Notebook notebook;
    notebook.working_dir = m_folder;
    TARN_ASSERT_OK(notebook.read_file(imported, m_services));
    ASSERT_EQ(notebook.cell_order().size(), 1U);
    notebook.read_sql("SELECT 'added after the import'");
    TARN_ASSERT_OK(notebook.save_temp(m_services));
    // The extension is appended, not exchanged: `import.ipynb` gives `import.ipynb.vela`, while a
    // path already ending in `.vela`, such as `a.vela`, keeps its name.
    auto const copy = m_folder / ".vela" / "tmp" / "import.ipynb.vela";
    EXPECT_EQ(notebook.backup_path(), copy);
    EXPECT_EQ(content_of(copy), notebook.to_toml());

    // The next start reads the file again, then takes the newer copy back: the added cell, and unsaved.
    auto const copy_time = std::filesystem::last_write_time(copy);
    // The two files are written moments apart, so the import is set five seconds behind the copy;
    // the comparison then does not depend on how finely the file system keeps time.
    std::filesystem::last_write_time(imported, copy_time - std::chrono::seconds(5));
    Notebook reopened;
    reopened.working_dir = m_folder;
    TARN_ASSERT_OK(reopened.read_file(imported, m_services));
    // Taken before restoring, to show that the reopened notebook keeps its own id while the cells
    // come from the copy.
    auto const id = reopened.notebook_id;
    auto const restored = reopened.restore_backup(m_services);
    TARN_ASSERT_OK(restored);
    EXPECT_TRUE(restored.value());
    EXPECT_EQ(reopened.cell_order().size(), 2U);
    EXPECT_NE(reopened.to_toml().find("added after the import"), std::string::npos);
    // The path still names the imported file and not the copy the cells were read from, so the
    // copy never becomes the notebook's file.
    EXPECT_EQ(reopened.file_path, imported);
    EXPECT_EQ(reopened.notebook_id, id);
    EXPECT_TRUE(reopened.has(NotebookFlag::Modified));

    // A file saved after its copy was written wins: the copy stays unread.
    std::filesystem::last_write_time(imported, copy_time + std::chrono::seconds(5));
    Notebook newer_file;
    newer_file.working_dir = m_folder;
    TARN_ASSERT_OK(newer_file.read_file(imported, m_services));
    // Declining an outdated copy is a success holding false, not an error, and leaves the one
    // imported cell and the cleared flag alone.
    auto const kept = newer_file.restore_backup(m_services);
    TARN_ASSERT_OK(kept);
    EXPECT_FALSE(kept.value());
    EXPECT_EQ(newer_file.cell_order().size(), 1U);
    EXPECT_FALSE(newer_file.has(NotebookFlag::Modified));

    // Saved under a notebook name, the work is in its file and the copy goes.
    TARN_ASSERT_OK(reopened.save_as(m_folder / "import.vela", m_services));
    EXPECT_FALSE(std::filesystem::exists(copy));
    // With the copy gone there is nothing to restore, and that too is reported as false and not as
    // an error.
    auto const gone = reopened.restore_backup(m_services);
    TARN_ASSERT_OK(gone);
    EXPECT_FALSE(gone.value());
}

TEST_F(NotebookSave, ABrokenBackupCopyLeavesTheNotebookAsItWas)
{
    auto notebook = modified_notebook();
    notebook.file_path = m_folder / "a.vela";
    // A real save clears the Modified flag, so the check at the end can tell whether the failed
    // restore set it.
    TARN_ASSERT_OK(notebook.save_as(m_folder / "a.vela", m_services));
    std::filesystem::create_directories(m_folder / ".vela" / "tmp");
    {
        std::ofstream file(m_folder / ".vela" / "tmp" / "a.vela");
        // The header opens two brackets and closes one, which is not valid TOML, so reading the
        // copy has to fail.
        file << "[[cells]\n";
    }
    // The copy must be the newer file, or the restore would pass it over without parsing it and
    // the broken text would never be met.
    std::filesystem::last_write_time(m_folder / "a.vela",
        std::filesystem::last_write_time(m_folder / ".vela" / "tmp" / "a.vela") - std::chrono::seconds(5));
    auto const before = notebook.to_toml();
    auto const restored = notebook.restore_backup(m_services);
    EXPECT_TRUE(restored.is_error());
    EXPECT_EQ(notebook.to_toml(), before);
    EXPECT_FALSE(notebook.has(NotebookFlag::Modified));
}

// Work in a notebook never saved comes back too: its copy keeps one name however often it is written, the next start
// finds it (and an older copy named by its time), a broken copy is reported without costing the others, and saving
// or discarding the notebook takes the copy away.
TEST_F(NotebookSave, UntitledBackupsComeBackAndGoOnSaveOrDiscard)
{
    auto const tmp = m_folder / ".vela" / "tmp";
    auto first = modified_notebook();
    TARN_ASSERT_OK(first.save_temp(m_services));
    // The content changes between the two backups, so the comparison below shows that the second
    // one replaced the first under the same name.
    first.read_sql("SELECT 'typed later'");
    TARN_ASSERT_OK(first.save_temp(m_services));
    // A notebook without a path names its copy after its id, which stays the same between backups,
    // unlike a time stamp.
    auto const first_copy = tmp / ("Untitled-" + first.notebook_id.to_string() + ".vela");
    EXPECT_EQ(first.backup_path(), first_copy);
    EXPECT_EQ(names_in(tmp), std::set<std::string> { first_copy.filename().string() }) << "one copy per notebook";
    EXPECT_EQ(content_of(first_copy), first.to_toml());

    // A copy an earlier version wrote under its time, a broken copy, and a named notebook's copy (not untitled).
    auto older = modified_notebook();
    // A second notebook with its own id, whose text is written by hand under a stamped name below.
    older.read_sql("SELECT 'from an older copy'");
    {
        std::ofstream(tmp / "Untitled-20261219093000.vela") << older.to_toml();
        std::ofstream(tmp / "Untitled-zz-broken.vela") << "[[cells]\n";
        // The content is a valid notebook, so only the file's name can keep it out of the untitled
        // ones.
        std::ofstream(tmp / "diary.vela") << first.to_toml();
    }

    auto const found = notebook::read_untitled_backups(m_folder, m_services);
    // Four files lie in the folder: the first copy, the stamped one, the broken one and
    // `diary.vela`. Leaving out the last gives three; the broken one counts, as its entry carries
    // the error.
    ASSERT_EQ(found.size(), 3U);
    // In the order of their names: the uuid's leading time digits sort before the stamp.
    ASSERT_FALSE(found[0].notebook.is_error()) << found[0].notebook.error().message();
    auto const& back = found[0].notebook.value();
    EXPECT_EQ(back.notebook_id, first.notebook_id);
    EXPECT_EQ(back.to_toml(), first.to_toml());
    EXPECT_EQ(back.file_path, std::nullopt);
    EXPECT_EQ(back.working_dir, m_folder);
    EXPECT_TRUE(back.has(NotebookFlag::Modified));

    ASSERT_FALSE(found[1].notebook.is_error()) << found[1].notebook.error().message();
    // Copied out of the constant result because `remove_backup` is called on it further down.
    auto restored_older = found[1].notebook.value();
    EXPECT_NE(restored_older.to_toml().find("from an older copy"), std::string::npos);
    // The id comes from the text inside the stamped copy, so the new name is built from the id of
    // `older`. The rename has already happened when the list is returned.
    auto const older_copy = tmp / ("Untitled-" + older.notebook_id.to_string() + ".vela");
    EXPECT_EQ(restored_older.backup_path(), older_copy);
    EXPECT_TRUE(std::filesystem::exists(older_copy)) << "the time-named copy takes the notebook's name";
    EXPECT_FALSE(std::filesystem::exists(tmp / "Untitled-20261219093000.vela"));

    // The letter z sorts after the digits that start the other two names, which puts the broken
    // copy last.
    EXPECT_EQ(found[2].path, tmp / "Untitled-zz-broken.vela");
    EXPECT_TRUE(found[2].notebook.is_error());

    // Saved, the work is in its own file and the copy goes; discarded, likewise.
    auto saved = found[0].notebook.value();
    TARN_ASSERT_OK(saved.save(m_services));
    EXPECT_FALSE(std::filesystem::exists(first_copy));
    restored_older.remove_backup();
    EXPECT_FALSE(std::filesystem::exists(older_copy));
    // The broken copy is reported but not deleted, and the named notebook's copy is untouched by
    // either removal.
    EXPECT_EQ(names_in(tmp), (std::set<std::string> { "Untitled-zz-broken.vela", "diary.vela" }));

    // A folder without copies has none to offer.
    EXPECT_TRUE(notebook::read_untitled_backups(m_folder / "elsewhere", m_services).empty());
}

TEST_F(NotebookSave, SaveAsChoosesTheWriterByExtension)
{
    struct Case {
        char const* name;
        char const* message; // empty when the save succeeds
        bool becomes_the_file;
    };
    // Three outcomes are covered: a notebook format becomes the notebook's file, an export writes
    // a file but leaves path and flag alone, and a refusal writes nothing. `report.MD` beside
    // `report.md` shows that the extension is matched with its case.
    Case const cases[] = {
        { "n.vela", "", true },
        { "n.velad", "", true },
        { "report.md", "", false },
        { "report.html", "", false },
        { "notes.ipynb", "unsupported file extension `ipynb`", false },
        { "report.MD", "unsupported file extension `MD`", false },
        { "typeset.typ", "typst export is not available", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto notebook = modified_notebook();
        auto const path = m_folder / c.name;
        auto const saved = notebook.save_as(path, m_services);
        // Success is turned into an empty string, so one comparison checks both whether the save
        // failed and with which words.
        EXPECT_EQ(saved.is_error() ? std::string(saved.error().message()) : std::string(), c.message);
        EXPECT_EQ(std::filesystem::exists(path), !saved.is_error());
        EXPECT_EQ(notebook.file_path == path, c.becomes_the_file);
        // After an export the work still counts as unsaved, since a report cannot stand in for the
        // notebook.
        EXPECT_EQ(notebook.has(NotebookFlag::Modified), !c.becomes_the_file);
    }
    auto notebook = modified_notebook();
    auto const unnamed = notebook.save_as(m_folder / "noextension", m_services);
    ASSERT_TRUE(unnamed.is_error());
    EXPECT_EQ(unnamed.error().message(), "unknown file extension for `" + (m_folder / "noextension").string() + "`");
}

TEST_F(NotebookSave, WriteFailureChangesNothing)
{
    auto notebook = modified_notebook();
    // A full copy, so the comparison at the end covers the notebook as a whole and not just its
    // path and flag.
    auto const before = notebook;
    // The parent folder is not created on the way; the save fails with the system's own message
    // for a missing path.
    auto const saved = notebook.save_as(m_folder / "missing" / "n.vela", m_services);
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().message(), "No such file or directory");
    EXPECT_EQ(notebook, before);
}

TEST_F(NotebookSave, OverwritesAnExistingFileWhole)
{
    auto const path = m_folder / "n.vela";
    // The old content is far longer than the notebook's text, so a write that did not replace the
    // whole file would leave a visible tail. The unnamed stream closes at the end of the
    // statement, before the save.
    std::ofstream(path) << std::string(100000, 'x');
    auto notebook = modified_notebook();
    TARN_ASSERT_OK(notebook.save_as(path, m_services));
    EXPECT_EQ(content_of(path), notebook.to_toml());
    EXPECT_EQ(names_in(m_folder), std::set<std::string> { "n.vela" });
}

TEST_F(NotebookSave, KeepsTheModeOfTheFileItReplaces)
{
    auto const path = m_folder / "private.vela";
    std::ofstream(path) << "old";
    // The mode is set on the old file before the save; afterwards the content must be new and the
    // mode still owner read and write.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto notebook = modified_notebook();
    TARN_ASSERT_OK(notebook.save_as(path, m_services));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(content_of(path), notebook.to_toml());
}

TEST_F(NotebookSave, ClearsTheTemporariesOfAKilledSaveOnSaveAndOpen)
{
    auto const path = m_folder / "n.vela";
    // The name follows the target: a dot, `n.vela`, `.tmp-` and six characters. Both the save and
    // the opening of `n.vela` must recognise it as a leftover of that file.
    auto const killed_save = m_folder / ".n.vela.tmp-k1LLed";
    auto notebook = modified_notebook();
    std::ofstream(killed_save) << "half a notebook";
    TARN_ASSERT_OK(notebook.save_as(path, m_services));
    EXPECT_EQ(names_in(m_folder), std::set<std::string> { "n.vela" });

    std::ofstream(killed_save) << "half a notebook";
    Notebook opened;
    TARN_ASSERT_OK(opened.read_file(path));
    EXPECT_EQ(names_in(m_folder), std::set<std::string> { "n.vela" });

    // A write that fails leaves no temporary either.
    std::filesystem::create_directory(m_folder / "taken.vela");
    EXPECT_TRUE(notebook.save_as(m_folder / "taken.vela", m_services).is_error());
    EXPECT_EQ(names_in(m_folder), (std::set<std::string> { "n.vela", "taken.vela" }));
}

TEST_F(NotebookSave, ExportDocumentOnlyForTypstCells)
{
    Notebook notebook;
    // The file need not exist; the export takes only its folder and the stem `paper` from the
    // path.
    notebook.file_path = m_folder / "paper.vela";
    auto const raw = add_output(notebook, cell::RawInput { "x" }, Value("x"));
    auto const typst = add_output(notebook, cell::TypstInput { "= T", {}, {} }, Value("<svg/>"));
    std::filesystem::path exported;
    m_services.export_typst_document = [&exported](cell::TypstInput const& input, DocumentFormat,
                                           std::filesystem::path const& path) -> Result<void> {
        EXPECT_EQ(input.source, "= T");
        exported = path;
        return {};
    };

    auto const missing = notebook.export_document(CellId::now_v7(), DocumentFormat::Pdf, m_services);
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "cell not found");
    auto const wrong_kind = notebook.export_document(raw, DocumentFormat::Pdf, m_services);
    ASSERT_TRUE(wrong_kind.is_error());
    EXPECT_EQ(wrong_kind.error().message(), "only Typst cells can be exported as documents");

    auto const written = notebook.export_document(typst, DocumentFormat::Svg, m_services);
    TARN_ASSERT_OK(written);
    EXPECT_EQ(written.value(), exported) << "the path the exporter wrote";
    EXPECT_EQ(exported.parent_path(), m_folder);
    EXPECT_TRUE(std::regex_match(exported.filename().string(), std::regex("paper-[0-9]{14}\\.svg"))) << exported;

    // Once the path is gone there is no working folder either, so even a Typst cell has nowhere to
    // be exported to.
    notebook.file_path.reset();
    auto const nowhere = notebook.export_document(typst, DocumentFormat::Png, m_services);
    ASSERT_TRUE(nowhere.is_error());
    EXPECT_EQ(nowhere.error().message(), "no file path to export");
}

TEST_F(NotebookSave, ExportsTheCodeBlocksOfAnAnswer)
{
    Notebook notebook;
    notebook.working_dir = m_folder;
    // Three fenced blocks, of which the last names no language; it is missing from both the joined
    // text and the exported files.
    auto const three = add_output(notebook, cell::ChatInput { "q" }, Value("<p/>"),
        "Here:\n```python\nprint(1)\n```\nand\n```typescript\nlet a = 1;\n```\nplus\n```\nno language\n```\n");
    auto const one = add_output(notebook, cell::ChatInput { "q" }, Value("<p/>"), "```sql\n  SELECT 1;  \n```\n");
    auto const none = add_output(notebook, cell::ChatInput { "q" }, Value("<p/>"));

    // Each block keeps its final line break and two more stand between blocks, hence three in a
    // row after `print(1)`.
    EXPECT_EQ(notebook.cell_raw_text(three), "print(1)\n\n\nlet a = 1;\n");
    EXPECT_EQ(notebook.cell_raw_text(none), std::nullopt);

    auto const written = notebook.export_cell_code(three);
    TARN_ASSERT_OK(written);
    auto names = names_in(m_folder);
    // Two blocks give two files, numbered from zero before the extension; a single block, as in
    // `one` below, gets no number.
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(written.value(), (std::vector { m_folder / *names.begin(), m_folder / *names.rbegin() }));
    EXPECT_TRUE(std::regex_match(*names.begin(), std::regex("Untitled-[0-9]{14}-0\\.py"))) << *names.begin();
    EXPECT_TRUE(std::regex_match(*names.rbegin(), std::regex("Untitled-[0-9]{14}-1\\.ts"))) << *names.rbegin();
    // The file holds the trimmed block, without the line break that `cell_raw_text` keeps.
    EXPECT_EQ(content_of(m_folder / *names.begin()), "print(1)");

    // The folder is emptied so that the next listing holds only the file of the single-block
    // answer.
    for (auto const& name : names)
        std::filesystem::remove(m_folder / name);
    TARN_ASSERT_OK(notebook.export_cell_code(one));
    names = names_in(m_folder);
    ASSERT_EQ(names.size(), 1U);
    EXPECT_TRUE(std::regex_match(*names.begin(), std::regex("Untitled-[0-9]{14}\\.sql"))) << *names.begin();
    EXPECT_EQ(content_of(m_folder / *names.begin()), "SELECT 1;");

    // The cell does have an output, but without raw text there is no code in it, and the message
    // is the one for a missing output.
    auto const missing = notebook.export_cell_code(none);
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "cell output not found");
}

TEST_F(NotebookSave, ExportedCodeTakesOnlyAShortPlainLanguageWordAsItsExtension)
{
    struct Case {
        std::string_view language;
        std::string_view extension;
    };
    // A known language gives its usual extension; otherwise the word itself is used up to 16
    // characters, with underscores and digits allowed, and `txt` beyond that.
    Case const cases[] = {
        { "abcdefghijklmnop", "abcdefghijklmnop" }, // 16 characters: kept
        { "abcdefghijklmnopq", "txt" }, // 17 characters
        { "my_lang2", "my_lang2" }, { "python", "py" }, // the language table's own extension
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        // Each case has its own folder, so exactly one file is found there and names stamped
        // within the same second cannot collide.
        auto const folder = m_folder / std::string(c.language);
        std::filesystem::create_directory(folder);
        Notebook notebook;
        notebook.working_dir = folder;
        auto const id = add_output(
            notebook, cell::ChatInput { "q" }, Value("<p/>"), "```" + std::string(c.language) + "\nbody\n```\n");
        TARN_ASSERT_OK(notebook.export_cell_code(id));
        auto const names = names_in(folder);
        ASSERT_EQ(names.size(), 1U);
        // The dot is part of the comparison, so `py` does not match a longer extension that merely
        // ends in those letters.
        EXPECT_TRUE(names.begin()->ends_with("." + std::string(c.extension))) << *names.begin();
        EXPECT_EQ(content_of(folder / *names.begin()), "body");
    }
}

TEST_F(NotebookSave, ExportsADataSetOnlyFromAValue)
{
    Notebook notebook;
    notebook.file_path = m_folder / "data.vela";
    value::List rows { Value(value::Dict({ { "a", Value(1) } })) };
    auto const frame = add_output(notebook, cell::SqlInput { "SELECT 1", {} }, Value(rows));
    auto const failed = add_output(notebook, cell::SqlInput { "SELECT", {} }, Value());
    // The helper stores only values, so the output is copied, its data replaced by an error text,
    // and the result set again under the same id.
    auto failed_output = *notebook.find_output(failed);
    failed_output.data = cell::ErrorText { "syntax error" };
    notebook.set_output(failed, std::move(failed_output));

    // An output holding an error is treated as if there were none. This export runs first, so the
    // count of one file below also shows that it wrote nothing.
    auto const error = notebook.export_dataset(failed);
    ASSERT_TRUE(error.is_error());
    EXPECT_EQ(error.error().message(), "cell output not found");

    auto const written = notebook.export_dataset(frame);
    TARN_ASSERT_OK(written);
    auto const names = names_in(m_folder);
    ASSERT_EQ(names.size(), 1U);
    EXPECT_EQ(written.value(), m_folder / *names.begin());
    EXPECT_TRUE(std::regex_match(*names.begin(), std::regex("data-[0-9]{14}\\.csv"))) << *names.begin();
    // Looks only for the column name `a` of the single row; the rest of the CSV layout is left
    // open.
    EXPECT_NE(content_of(m_folder / *names.begin()).find('a'), std::string::npos);
}
