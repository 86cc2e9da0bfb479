/*
 * Checks how a Notebook takes up a working folder and what it leaves on disk. set_working_dir
 * first judges the path, then exchanges the system prompt with .vela/SYSTEM_PROMPT.md in that
 * folder: an existing readable file wins over the prompt in memory, and a missing one is written
 * from it. workspace_dir and temp_dir make their folders on demand and give nullopt when they
 * cannot. The tests use real folders, so they compare the notebook's fields with the state of the
 * disk.
 */
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

using namespace vela_notebook;
using notebook::Notebook;
using test_support::read_file;
using test_support::TemporaryFolder;

namespace {

// Has to match the prompt a new Notebook starts with. It is expected both in memory and in the
// prompt file, so a changed default must be changed here too.
constexpr std::string_view default_prompt = "You are a helpful assistant.";

} // namespace

TEST(NotebookSetWorkingDir, RefusesWhatIsNoVisibleFolder)
{
    TemporaryFolder root;
    auto const file = root.write("notes.txt", "x");
    struct Case {
        char const* name;
        std::filesystem::path path;
        bool accepted;
    };
    // Building the table also creates the folders on disk. The last case has a plain name of its
    // own and is refused because of its parent, while "notes.old" shows that just a leading dot
    // hides a folder.
    Case const cases[] = {
        { "a folder", root.folder("project"), true },
        { "a dot further on in the name", root.folder("notes.old"), true },
        { "a trailing separator", root.folder("slash") / "", true },
        { "a file", file, false },
        { "nothing", root.path() / "missing", false },
        { "a dot-named folder", root.folder(".config"), false },
        { "inside a dot-named folder", root.folder(".config/app"), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        // Set through the field, without the setter's checks, so the path need not exist. A
        // refused folder must leave this value in place.
        notebook.working_dir = "/previous";
        // Differs from the default prompt, so an accepted folder without a prompt file is seen to
        // keep the current prompt rather than reset it.
        notebook.system_prompt = "kept";

        notebook.set_working_dir(c.path);

        // Paths compare element by element, so "slash/" and "slash" are unequal: the trailing
        // separator must be stored as it was given.
        EXPECT_EQ(notebook.working_dir, c.accepted ? c.path : std::filesystem::path("/previous"));
        // A refused path must gain no workspace folder either. Below a plain file the lookup
        // simply finds nothing, so the file case needs no special treatment.
        EXPECT_EQ(std::filesystem::exists(c.path / ".vela"), c.accepted);
        EXPECT_EQ(notebook.system_prompt, "kept");
    }
}

TEST(NotebookSetWorkingDir, LoadsOrWritesTheSystemPrompt)
{
    struct Case {
        char const* name;
        std::optional<std::string> prompt_file;
        std::string expected_prompt;
    };
    // The second text keeps its leading space and final line break. The empty file shows that
    // present but empty differs from absent: it replaces the default prompt with "". The byte 0xff
    // cannot occur in UTF-8, so the last case falls back to the prompt in memory.
    Case const cases[] = {
        { "no prompt file: the current prompt is written", std::nullopt, std::string(default_prompt) },
        { "the file's prompt, untrimmed", " Answer in French.\n", " Answer in French.\n" },
        { "an empty file gives an empty prompt", "", "" },
        { "text that is not UTF-8 is not taken", "\xff\xfe", std::string(default_prompt) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder root;
        auto const prompt_path = root.path() / ".vela" / "SYSTEM_PROMPT.md";
        // The file has to be there before set_working_dir runs, since that call is what reads it.
        if (c.prompt_file)
            root.write(".vela/SYSTEM_PROMPT.md", *c.prompt_file);
        Notebook notebook;

        notebook.set_working_dir(root.path());

        EXPECT_EQ(notebook.working_dir, root.path());
        EXPECT_EQ(notebook.system_prompt, c.expected_prompt);
        // The file must survive as it was, including the bytes that are not UTF-8: a prompt that
        // could not be taken is not overwritten with the default. Only the case without a file
        // expects the default on disk.
        EXPECT_EQ(read_file(prompt_path), c.prompt_file.value_or(std::string(default_prompt)));
    }
}

// The first call writes the default prompt file, which is then replaced from outside. Setting an
// unchanged folder must therefore not return early, or the edit would go unnoticed.
TEST(NotebookSetWorkingDir, ReadsThePromptAgainForTheSameFolder)
{
    TemporaryFolder root;
    Notebook notebook;
    notebook.set_working_dir(root.path());
    root.write(".vela/SYSTEM_PROMPT.md", "edited");

    notebook.set_working_dir(root.path());

    EXPECT_EQ(notebook.system_prompt, "edited");
}

// With a plain file in the way the prompt can be neither read nor written. The folder is taken all
// the same, and the file keeps its content.
TEST(NotebookSetWorkingDir, KeepsThePromptWhenDotVelaIsAFile)
{
    TemporaryFolder root;
    root.write(".vela", "not a folder");
    Notebook notebook;

    notebook.set_working_dir(root.path());

    EXPECT_EQ(notebook.working_dir, root.path());
    EXPECT_EQ(notebook.workspace_dir(), root.path() / ".vela"); // anything there counts
    EXPECT_EQ(notebook.system_prompt, default_prompt);
    EXPECT_EQ(read_file(root.path() / ".vela"), "not a folder");
}

TEST(NotebookSetWorkingDir, KeepsTheFolderWhenTheWorkspaceFolderCannotBeMade)
{
    // The process file system takes no new folders, not even from the superuser.
    std::filesystem::path const unwritable = "/proc";
    if (!std::filesystem::is_directory(unwritable))
        GTEST_SKIP() << "no /proc file system";
    Notebook notebook;
    // A value other than the default shows that failing to make the workspace does not reset the
    // prompt.
    notebook.system_prompt = "kept";

    notebook.set_working_dir(unwritable);

    EXPECT_EQ(notebook.working_dir, unwritable);
    EXPECT_EQ(notebook.workspace_dir(), std::nullopt);
    EXPECT_EQ(notebook.temp_dir(), std::nullopt);
    EXPECT_EQ(notebook.system_prompt, "kept");
}

// Assigns working_dir directly, because set_working_dir would make .vela itself and hide which
// call creates what. Without a working folder both calls give nullopt.
TEST(NotebookWorkspaceDir, CreatesOnlyTheWorkspaceAndTempFolders)
{
    TemporaryFolder root;
    Notebook notebook;
    EXPECT_EQ(notebook.workspace_dir(), std::nullopt);
    EXPECT_EQ(notebook.temp_dir(), std::nullopt);

    notebook.working_dir = root.path() / "gone";
    EXPECT_EQ(notebook.workspace_dir(), std::nullopt); // the working folder itself is never made
    EXPECT_FALSE(std::filesystem::exists(root.path() / "gone"));

    notebook.working_dir = root.path();
    EXPECT_EQ(notebook.temp_dir(), root.path() / ".vela/tmp"); // both levels at once
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / ".vela" / "tmp"));
    EXPECT_EQ(notebook.workspace_dir(), root.path() / ".vela");
    EXPECT_EQ(notebook.temp_dir(), root.path() / ".vela/tmp"); // found the second time
}
