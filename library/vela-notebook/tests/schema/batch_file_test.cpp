/*
 * Checks the batch tasks that only rearrange files: splitting a text, merging a folder and
 * rejoining paragraphs that were cut between files. Most tests write their inputs to a temporary
 * folder, run the task by a table or a direct call, and compare the counts and the exact text of
 * the outputs. The tasks fit together: split writes numbered pieces, merge can join them again
 * with a line of three hyphens, and the resulting AUTO_MERGE.md is left out when its folder is
 * processed again. BatchServices can stay empty because no chat or storage is needed.
 */
#include "schema/batch_file.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <string>
#include <vector>

using namespace vela_notebook;
using namespace vela_notebook::schema;
using test_support::read_file;
using test_support::TemporaryFolder;
using value::Dict;
using value::Value;

namespace {

namespace fs = std::filesystem;

Dict table(std::vector<std::pair<std::string, Value>> entries)
{
    Dict dict;
    for (auto& [key, item] : entries)
        dict.insert(key, std::move(item));
    return dict;
}

// The expectation does not end the test, so a success is turned into an empty text, which then
// fails the caller's comparison too.
std::string error_of(Result<Value> result)
{
    EXPECT_TRUE(result.is_error());
    return result.is_error() ? std::string(result.error().message()) : std::string();
}

// The names of the files directly in `folder`, sorted.
std::vector<std::string> file_names(fs::path const& folder)
{
    std::vector<std::string> names;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code failure;
    for (auto const& entry : fs::directory_iterator(folder, failure))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RunFileTask, ReportsTheTaskAndTheFirstMissingKey)
{
    struct Case {
        std::string_view name;
        Dict source;
        std::string_view message;
    };
    // The task is checked first: an unknown one is reported even though input is missing as well.
    // Task names are case sensitive, and a value of the wrong type counts as missing, as with the
    // number 3 for input. When several keys are missing the message names one of them; translate
    // with only a prompt names input, not output.
    Case const cases[] = {
        { "no task", table({ { "input", "a" } }), "`task` should be specified" },
        { "task not text", table({ { "task", 1 } }), "`task` should be specified" },
        { "case matters", table({ { "task", "Merge" }, { "input", "a" } }), "unsupported task `Merge`" },
        { "unknown task", table({ { "task", "copy" } }), "unsupported task `copy`" },
        { "input as number", table({ { "task", "merge" }, { "input", 3 } }), "`input` should be specified" },
        { "split without output", table({ { "task", "split" }, { "input", "a.md" } }), "`output` should be specified" },
        { "prompt first", table({ { "task", "iterate" }, { "input", "a.csv" }, { "output", "o" } }),
            "`prompt` should be specified" },
        { "translate input", table({ { "task", "translate" }, { "prompt", "p" } }), "`input` should be specified" },
        { "recognize remote_dir",
            table({ { "task", "recognize" }, { "prompt", "p" }, { "input", "a" }, { "output", "o" } }),
            "`remote_dir` should be specified" },
        { "reassemble output", table({ { "task", "reassemble" }, { "input", "a" } }), "`output` should be specified" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(run_file_task(c.source, BatchServices {})), c.message);
    }
}

TEST(BatchSplit, BySizeKeepsParagraphsWhole)
{
    std::string const long_line(400, 'x');
    struct Case {
        std::string_view name;
        std::string text;
        // A target in characters, not a hard limit: a paragraph longer than this is still written
        // whole.
        std::uint64_t chunk_size;
        std::vector<std::string> pieces;
        std::uint64_t total_chars;
    };
    // In the first case two paragraphs take 402 characters each with their blank lines, 804
    // together; the last adds 401 and would exceed 1000, so it starts a new file. The total is
    // 1205. With a size of 0 each paragraph ends a piece: 4, 5 and 2 characters make 11, including
    // the line break added after d. In the code point case é counts as 1 although it takes two
    // bytes, so 4 and 2 give 6.
    Case const cases[] = {
        { "three paragraphs of 400", long_line + "\n\n" + long_line + "\n\n" + long_line + "\n", 1000,
            { long_line + "\n\n" + long_line + "\n\n", long_line + "\n" }, 1205 },
        { "chunk 0: every paragraph with its blank lines", "a\n\n\nb\nc\n\nd", 0, { "a\n\n\n", "b\nc\n\n", "d\n" },
            11 },
        { "leading blank lines stay at the head", "\n\nabc\n", 100, { "\n\nabc\n" }, 6 },
        { "leading blank lines alone when the paragraph does not fit", "\n\nabc\n", 2, { "\n\n", "abc\n" }, 6 },
        { "white space of blank lines is dropped, carriage returns too", "a\r\n  \t\r\nb\r\n", 100, { "a\n\nb\n" }, 5 },
        { "characters are code points", "\u00e9\u00e9\n\n\u00e9\n", 3, { "\u00e9\u00e9\n\n", "\u00e9\n" }, 6 },
        { "no paragraph writes nothing", "\n  \n\n", 10, {}, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        auto const input = folder.write("notes.md", c.text);
        auto const counts = TARN_ASSERT_OK(batch_split_by_size(input, folder.path() / "out", c.chunk_size));
        EXPECT_EQ(counts.output_files, c.pieces.size());
        EXPECT_EQ(counts.total_chars, c.total_chars);
        EXPECT_EQ(file_names(folder.path() / "out").size(), c.pieces.size());
        // Pieces are numbered from 1, between the input's stem and its extension.
        for (std::size_t index = 0; index < c.pieces.size(); ++index) {
            EXPECT_EQ(
                read_file(folder.path() / "out" / ("notes-" + std::to_string(index + 1) + ".md")), c.pieces[index]);
        }
    }
}

TEST(BatchSplit, BySeparatorDropsTheMatches)
{
    struct Case {
        std::string_view name;
        std::string text;
        // Empty selects the default: a line break, three or more hyphens and another line break.
        std::optional<std::string_view> separator;
        std::vector<std::string> pieces;
    };
    // Matches are removed together with their line breaks, so a\n-----\nb\n---\nc\n leaves a, b
    // and a c that keeps its final break. A match at the very start or end yields an empty piece:
    // x;y; gives three.
    Case const cases[] = {
        { "default separator", "a\n---\nb", std::nullopt, { "a", "b" } },
        { "longer rule", "a\n-----\nb\n---\nc\n", std::nullopt, { "a", "b", "c\n" } },
        { "no line break before the rule", "---\nb", std::nullopt, { "---\nb" } },
        { "leading separator gives an empty piece", "\n---\nb", std::nullopt, { "", "b" } },
        { "two hyphens are no rule", "a\n--\nb", std::nullopt, { "a\n--\nb" } },
        { "own separator", "x;y;", ";", { "x", "y", "" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        auto const input = folder.write("Text.TXT", c.text);
        auto const counts = TARN_ASSERT_OK(batch_split_by_separator(input, folder.path() / "out", c.separator));
        ASSERT_EQ(counts.output_files, c.pieces.size());
        // Byte sizes equal character counts here because the texts are plain ASCII. The removed
        // separators do not count: the first case has 7 characters but a total of 2.
        std::uint64_t characters = 0;
        for (std::size_t index = 0; index < c.pieces.size(); ++index) {
            EXPECT_EQ(
                read_file(folder.path() / "out" / ("Text-" + std::to_string(index + 1) + ".TXT")), c.pieces[index]);
            characters += c.pieces[index].size();
        }
        EXPECT_EQ(counts.total_chars, characters);
    }
}

TEST(BatchSplit, RefusesBadPathsAndSeparators)
{
    TemporaryFolder folder;
    auto const input = folder.write("notes.md", "a\n");
    auto const readme = folder.write("README", "a\n");
    auto const plain_file = folder.write("taken", "");
    struct Case {
        std::string_view name;
        Result<SplitCounts> result;
        std::string_view message;
    };
    // The calls run while the array is filled, before the first check. Those that name a new
    // output each use their own folder, so none meets what another has made.
    Case const cases[] = {
        { "input folder", batch_split_by_size(folder.path(), folder.path() / "o1", 10), "input should be a file" },
        { "output file", batch_split_by_separator(input, plain_file, std::nullopt), "output should be a directory" },
        { "no extension", batch_split_by_size(readme, folder.path() / "o2", 10), "invalid input file extension" },
        { "no extension, separator", batch_split_by_separator(readme, folder.path() / "o3", std::nullopt),
            "invalid input file extension" },
        { "missing input", batch_split_by_size(folder.path() / "none.md", folder.path() / "o4", 10),
            "No such file or directory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.result.is_error());
        EXPECT_EQ(c.result.error().message(), c.message);
    }
    // The output folder is made before the input's name is checked.
    EXPECT_TRUE(fs::is_directory(folder.path() / "o2"));
    // A separator is a regular expression, and one that does not compile is an error; the name
    // pattern of a merge is ignored in that situation.
    auto const broken = batch_split_by_separator(input, folder.path() / "o5", "(");
    ASSERT_TRUE(broken.is_error());
    EXPECT_NE(broken.error().message().find("missing closing parenthesis"), std::string_view::npos)
        << broken.error().message();
}

TEST(BatchMerge, JoinsFilesOfTheTargetExtension)
{
    TemporaryFolder folder;
    folder.write("a.md", "A");
    // Taken although the target is md: the file's extension is compared without regard to case.
    folder.write("b.MD", "B");
    folder.write("c.txt", "C");
    // The output of an earlier merge and a folder that happens to end in .md are both passed over,
    // which leaves two files.
    folder.write("AUTO_MERGE.md", "old");
    folder.folder("sub.md");
    EXPECT_EQ(TARN_ASSERT_OK(batch_merge_markdown(folder.path(), std::nullopt, std::nullopt)), 2U);
    EXPECT_EQ(read_file(folder.path() / "AUTO_MERGE.md"), "A\n---\nB");

    // A pattern that does not compile is ignored; one that does must match the name.
    EXPECT_EQ(TARN_ASSERT_OK(batch_merge_markdown(folder.path(), "(", std::nullopt)), 2U);
    // The output is replaced, not extended: only B remains of the earlier text.
    EXPECT_EQ(TARN_ASSERT_OK(batch_merge_markdown(folder.path(), "^b", std::nullopt)), 1U);
    EXPECT_EQ(read_file(folder.path() / "AUTO_MERGE.md"), "B");

    // An output inside the folder is not merged into itself.
    folder.write("all.txt", "stale");
    // The output's extension selects the inputs, so now .txt files count: c.txt is taken, and
    // all.txt is skipped as the output.
    EXPECT_EQ(TARN_ASSERT_OK(batch_merge_markdown(folder.path(), std::nullopt, folder.path() / "all.txt")), 1U);
    EXPECT_EQ(read_file(folder.path() / "all.txt"), "C");

    // A target extension in capitals takes nothing, and the empty text is still written.
    EXPECT_EQ(TARN_ASSERT_OK(batch_merge_markdown(folder.path(), std::nullopt, folder.path() / "ALL.TXT")), 0U);
    EXPECT_TRUE(fs::exists(folder.path() / "ALL.TXT"));
    EXPECT_EQ(read_file(folder.path() / "ALL.TXT"), "");

    auto const on_file = batch_merge_markdown(folder.path() / "a.md", std::nullopt, std::nullopt);
    ASSERT_TRUE(on_file.is_error());
    EXPECT_EQ(on_file.error().message(), "input should be a directory");
}

TEST(BatchMerge, UndoesTheDefaultSplit)
{
    TemporaryFolder folder;
    std::string const text = "one\n\ntwo\n---\nthree\n----\nfour\n";
    auto const input = folder.write("book.md", text);
    // A chunk_size of -1 splits at the separators. The blank line after the first word is no cut,
    // so there are three pieces, not four.
    auto const split
        = TARN_ASSERT_OK(run_file_task(table({ { "task", "split" }, { "input", input.string() },
                                           { "output", (folder.path() / "parts").string() }, { "chunk_size", -1 } }),
            BatchServices {}));
    EXPECT_EQ(*split.as_dict().find("output_files"), Value(3));
    // Without an output, the merge writes AUTO_MERGE.md into the input folder.
    auto const merged = TARN_ASSERT_OK(
        run_file_task(table({ { "task", "merge" }, { "input", (folder.path() / "parts").string() } }), {}));
    EXPECT_EQ(merged, Value(table({ { "merged_files", 3 } })));
    // The longer rule comes back as three hyphens.
    EXPECT_EQ(read_file(folder.path() / "parts" / "AUTO_MERGE.md"), "one\n\ntwo\n---\nthree\n---\nfour\n");
}

TEST(BatchReassemble, JoinsFragmentsToThePreviousFile)
{
    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::pair<std::string, std::string>> expected;
        std::uint32_t revised;
    };
    // A file that starts in lower case is taken as the continuation of the last file kept. In the
    // first case "on the mat." moves to 1.md, joined by a space, and 2.md keeps the rest. In the
    // second, 2.md is used up and not written, so the é paragraph of 3.md also goes to 1.md, which
    // makes 2 revisions. The first file has no predecessor and stays whole. White space around the
    // texts is trimmed.
    Case const cases[] = {
        { "fragment and rest", { { "1.md", "The cat sat\n" }, { "2.md", "on the mat.\n\nNext part.\n" } },
            { { "1.md", "The cat sat on the mat." }, { "2.md", "Next part." } }, 1 },
        { "fragment without rest keeps the previous file",
            { { "1.md", "A" }, { "2.md", "  b\n" }, { "3.md", "\u00e9c\n\nD" } },
            { { "1.md", "A b \u00e9c" }, { "3.md", "D" } }, 2 },
        { "first file in lower case is kept whole", { { "1.md", "  lower start\n\nmore\n" }, { "2.md", "Upper" } },
            { { "1.md", "lower start\n\nmore" }, { "2.md", "Upper" } }, 0 },
        { "merge leftovers are neither copied nor counted",
            { { "1.md", "A" }, { "AUTO_MERGE.md", "x" }, { "AUTO_MERGE_2.md", "y" } }, { { "1.md", "A" } }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        for (auto const& [name, text] : c.files)
            folder.write(fs::path("in") / name, text);
        auto const result = TARN_ASSERT_OK(
            run_file_task(table({ { "task", "reassemble" }, { "input", (folder.path() / "in").string() },
                              { "output", (folder.path() / "out").string() } }),
                BatchServices {}));
        EXPECT_EQ(result, Value(table({ { "revised_paragraphs", static_cast<int>(c.revised) } })));
        std::vector<std::string> names;
        for (auto const& [name, text] : c.expected) {
            names.push_back(name);
            EXPECT_EQ(read_file(folder.path() / "out" / name), text) << name;
        }
        // Comparing the whole listing shows that used-up files and merge leftovers were not
        // written.
        EXPECT_EQ(file_names(folder.path() / "out"), names);
    }
}

TEST(BatchReassemble, AutoMergeJoinsTheOutputFolder)
{
    TemporaryFolder folder;
    folder.write("in/1.md", "First");
    folder.write("in/2.md", "Second");
    // The pattern applies to the merge: of 1.md and 2.md only the second matches ^2. Both texts
    // start with a capital, so nothing is revised.
    auto const result = TARN_ASSERT_OK(run_file_task(
        table({ { "task", "reassemble" }, { "input", (folder.path() / "in").string() },
            { "output", (folder.path() / "out").string() }, { "auto_merge", true }, { "file_name_pattern", "^2" } }),
        BatchServices {}));
    EXPECT_EQ(result, Value(table({ { "revised_paragraphs", 0 }, { "merged_files", 1 } })));
    EXPECT_EQ(read_file(folder.path() / "out" / "AUTO_MERGE.md"), "Second");

    auto const on_file = batch_reassemble_folder(folder.path() / "in" / "1.md", folder.path() / "out");
    ASSERT_TRUE(on_file.is_error());
    EXPECT_EQ(on_file.error().message(), "input should be a directory");
    auto const into_file = batch_reassemble_folder(folder.path() / "in", folder.path() / "in" / "1.md");
    ASSERT_TRUE(into_file.is_error());
    EXPECT_EQ(into_file.error().message(), "output should be a directory");
}

} // namespace
