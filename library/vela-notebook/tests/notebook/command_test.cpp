/*
 * Exercises command cells, whose output is a dictionary naming an action that the notebook then
 * carries out on itself. Some tests hand such a dictionary straight to apply_command, which
 * returns the output to show; the others run a command's source through execute_cell and read the
 * stored output or the notebook's changed fields. What a command works on is prepared by storing
 * outputs in the cells above it. The system prompt is also set directly, without a command.
 */
#include "support/print_value.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

namespace vela_notebook::notebook {
namespace {

    using cell::CellType;
    using value::Dict;
    using value::Value;

    CellId append(Notebook& notebook, CellType type, std::string text)
    {
        auto const cell_id = CellId::now_v7();
        notebook.add_cell(cell_id, cell::CellInput::from_kind(type, std::move(text)));
        return cell_id;
    }

    // Gives a cell an output without running it. The optional text goes into `extra` under
    // "raw_text", apart from the data, and that is where `rlo()` finds the code blocks to run.
    void store(Notebook& notebook, CellId cell_id, Value data, std::optional<std::string> raw_text = std::nullopt)
    {
        cell::Output output;
        output.data = std::move(data);
        if (raw_text)
            output.extra.insert("raw_text", *raw_text);
        notebook.set_output(cell_id, std::move(output));
    }

    // Imitates what evaluating a command's source yields, so odd actions can be tested without
    // source that would produce them.
    cell::Output action_output(Dict::Entries entries)
    {
        cell::Output output;
        output.data = Value(Dict(std::move(entries)));
        return output;
    }

    // Falls back to a readable marker, so a missing error shows up as a failed comparison instead
    // of a null dereference.
    std::string error_of(cell::Output const& output)
    {
        return output.error_text() ? *output.error_text() : std::string("(no error)");
    }

    TEST(NotebookApplyCommand, ReportsUnknownAndInvalidActions)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const cell_id = append(notebook, CellType::Command, "");
        auto const parse_error = cell::error_output("invalid command action");
        // An output that is already an error comes back unchanged; its message is not replaced by
        // one about the action.
        EXPECT_EQ(notebook.apply_command(cell_id, parse_error, service), parse_error);
        EXPECT_EQ(error_of(notebook.apply_command(cell_id, action_output({}), service)), "unknown command action");
        // An action that is not a string is reported like a missing one; only a string that names
        // no action is quoted in the message.
        EXPECT_EQ(error_of(notebook.apply_command(cell_id, action_output({ { "action", 3 } }), service)),
            "unknown command action");
        // Action names are matched by case, so the capital letter alone makes this one invalid.
        EXPECT_EQ(error_of(notebook.apply_command(cell_id, action_output({ { "action", "Clear" } }), service)),
            "invalid action type `Clear`");
    }

    TEST(NotebookApplyCommand, SetCellIgnoresUnknownTypes)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const cell_id = append(notebook, CellType::Command, "");
        auto const unknown = action_output({ { "action", "set_cell" }, { "cell_type", "cobol" } });
        // An unknown cell type is no error: the output comes back as it was and the default type
        // keeps its value.
        EXPECT_EQ(notebook.apply_command(cell_id, unknown, service), unknown);
        EXPECT_EQ(notebook.default_cell_type, CellType::Auto);
        notebook.apply_command(cell_id, action_output({ { "action", "set_cell" }, { "cell_type", "sql" } }), service);
        EXPECT_EQ(notebook.default_cell_type, CellType::Sql);
    }

    TEST(NotebookExecuteCell, ClearEmptiesTheNotebookCommandCellIncluded)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        // The path and the read-only flag are set so that the checks can see them reset.
        notebook.file_path = "/somewhere/book.velad";
        notebook.set(NotebookFlag::ReadOnly);
        auto const raw = append(notebook, CellType::Raw, "text");
        store(notebook, raw, Value("text"));
        auto const command = append(notebook, CellType::Command, "clear()");
        // The command deletes its own cell while it is being executed, so nothing may write an
        // output back under its id afterwards.
        notebook.execute_cell(command, service);

        EXPECT_FALSE(notebook.file_path.has_value());
        EXPECT_TRUE(notebook.cell_order().empty());
        EXPECT_TRUE(notebook.cells().empty());
        EXPECT_TRUE(notebook.outputs().empty());
        EXPECT_FALSE(notebook.has(NotebookFlag::ReadOnly));
        // Clearing counts as an edit, so Modified is set after the other state has been reset.
        EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
    }

    TEST(NotebookExecuteCell, InspectShowsTheCommandsContext)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        notebook.working_dir = "/work";
        auto const dict_cell = append(notebook, CellType::Raw, "");
        // Uses the two reserved names `input` and `working_dir` as keys, to see which value wins.
        store(notebook, dict_cell, Value(Dict({ { "a", 1 }, { "input", "hidden" }, { "working_dir", "no" } })));
        auto const number = append(notebook, CellType::Raw, "");
        store(notebook, number, Value(3));
        auto const command = append(notebook, CellType::Command, "inspect()");
        notebook.execute_cell(command, service);

        auto const& output = notebook.outputs().at(command);
        EXPECT_EQ(output.media_type, media::MediaType::Value);
        EXPECT_TRUE(output.completed);
        // The dictionary above contributes `a`, but its own `input` and `working_dir` give way:
        // `input` becomes 3, the value of the nearest cell above, and `working_dir` the notebook's
        // "/work".
        EXPECT_EQ(*output.value(), Value(Dict({ { "a", 1 }, { "input", 3 }, { "working_dir", "/work" } })));
    }

    TEST(NotebookExecuteCell, RloRunsTheFirstCodeBlockOfTheOutputAbove)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        struct Case {
            std::string_view name;
            std::optional<std::string> raw_text;
            bool first_cell;
            std::string_view error;
        };
        Case const cases[] = {
            { "first cell", "```json\n1\n```", true, "no output can be run" },
            { "no raw text", std::nullopt, false, "no output can be run" },
            { "no code block", "just words", false, "no source code to run" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            Notebook notebook;
            if (!c.first_cell) {
                auto const answer = append(notebook, CellType::Raw, "");
                store(notebook, answer, Value("answer"), c.raw_text);
            }
            auto const command = append(notebook, CellType::Command, "rlo()");
            notebook.execute_cell(command, service);
            EXPECT_EQ(error_of(notebook.outputs().at(command)), c.error);
        }

        Notebook notebook;
        auto const answer = append(notebook, CellType::Raw, "");
        // Two blocks, of which only the first may run: the markdown is rendered, and the SQL is
        // there to be ignored.
        store(notebook, answer, Value("answer"), "Run this:\n```markdown\n**bold**\n```\n```sql\nSELECT 1\n```\n");
        auto const command = append(notebook, CellType::Command, "rlo()");
        notebook.execute_cell(command, service);
        auto const* value = notebook.outputs().at(command).value();
        // Stops here with the error text if the command failed, since the next line dereferences
        // the value.
        ASSERT_NE(value, nullptr) << error_of(notebook.outputs().at(command));
        EXPECT_NE(value->as_string().find("<strong>bold</strong>"), std::string::npos);
        // The result lands in the command's own output; no cell is added for the code that was
        // run.
        EXPECT_EQ(notebook.cell_order().size(), 2U);
    }

    TEST(NotebookSetSystemPrompt, ReadsAnAbsoluteFileOrKeepsTheText)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        test_support::TemporaryFolder const folder;
        // Written to a temporary folder so that the path is absolute and the file really exists.
        auto const prompt_file = folder.write("prompt.md", "Answer in French.");
        Notebook notebook;
        notebook.set_system_prompt(prompt_file.string());
        EXPECT_EQ(notebook.system_prompt, "Answer in French.");
        auto const missing = (folder.path() / "missing.md").string();
        notebook.set_system_prompt(missing);
        // A path that cannot be read is not an error; the text itself becomes the prompt.
        EXPECT_EQ(notebook.system_prompt, missing);

        // The same setting reached through a command, with text that is no absolute path and is
        // therefore kept as written.
        auto const command = append(notebook, CellType::Command, "prompt(\"Be brief.\")");
        notebook.execute_cell(command, service);
        EXPECT_EQ(notebook.system_prompt, "Be brief.");
    }

} // namespace
} // namespace vela_notebook::notebook
