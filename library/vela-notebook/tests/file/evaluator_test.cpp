/*
 * Tests the evaluation of file cells, which load data, run a script or run a query depending on
 * the file's extension. Most tests go through the fixture's run, which prepares a message, calls
 * evaluate_file_input and keeps the success flag and the remaining context for the checks. Where a
 * file is only loaded, or cannot be, the expected outcome may come from load_data_file itself. The
 * last test goes through the registry instead and checks the entry made for file cells.
 */
#include "file/evaluator.hpp"

#include "file/data_file.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/dispatch.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

using namespace vela_notebook;
using namespace vela_notebook::file;
using value::Dict;
using value::List;
using value::Value;

namespace {

class FileCell : public ::testing::Test {
protected:
    // The input is taken by value because the evaluation may empty its context; the caller's copy
    // stays usable for another run. Both recorded members are overwritten by each run, so they
    // have to be checked before the next one.
    Result<Value> run(cell::FileInput input, std::optional<std::string> resolved_source = std::nullopt)
    {
        auto message = cell::CellMessage::prepare({});
        message.resolved_source = std::move(resolved_source);
        auto result = evaluate_file_input(input, message);
        m_success = message.success;
        m_context_left = input.context;
        return result;
    }

    [[nodiscard]] std::string folder() const { return m_folder.path().string(); }

    test_support::TemporaryFolder m_folder;
    bool m_success { false };
    // What the evaluation left in the input's context. It is empty once a script has taken the
    // values over, and still filled when a file was only loaded.
    Dict m_context_left;
};

TEST_F(FileCell, FailsWithTheWorkingFolderOrTheLoaderError)
{
    auto const missing_sql = m_folder.path() / "missing.sql";
    // The expected text comes from the loader, so the test holds whatever its wording is.
    auto const loader_error = load_data_file(missing_sql);
    ASSERT_TRUE(loader_error.is_error());
    struct Case {
        std::string_view name;
        cell::FileInput input;
        std::string error;
    };
    // The last member of the input marks a path to be resolved against working_dir. If that is
    // absent or not a text, the cell fails. The error texts are compared as a whole, spelling
    // included.
    Case const cases[] = {
        { "relative path without a working folder", { "data.csv", {}, true }, "unkown working directory" },
        { "working folder that is not a text", { "data.csv", Dict({ { "working_dir", Value(3) } }), true },
            "unkown working directory" },
        // The loader's message, not "invalid SQL source": the query is never tried.
        { "missing sql file", { missing_sql.string(), {}, false }, loader_error.error().to_string() },
        { "missing sql file in the working folder",
            { "missing.sql", Dict({ { "working_dir", Value(folder()) } }), true }, loader_error.error().to_string() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = run(c.input);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().to_string(), c.error);
        EXPECT_FALSE(m_success);
    }
}

TEST_F(FileCell, LoadsARelativePathFromTheWorkingFolder)
{
    m_folder.write("notes/data.json", R"({"a":["x",300]})");
    auto const loaded = TARN_ASSERT_OK(run({ "notes/data.json", Dict({ { "working_dir", Value(folder()) } }), true }));
    EXPECT_EQ(loaded, Value(Dict({ { "a", List { "x", 300 } } })));
    EXPECT_TRUE(m_success);

    // An absolute path flagged for resolution (it did not exist when the cell was made) stays absolute.
    auto const absolute = m_folder.write("late.json", "[true]");
    // The path is absolute, so the working folder "/elsewhere" plays no part in finding the file.
    EXPECT_EQ(TARN_ASSERT_OK(run({ absolute.string(), Dict({ { "working_dir", Value("/elsewhere") } }), true })),
        Value(List { true }));
}

TEST_F(FileCell, RunsScriptsWithTheContextAsGlobals)
{
    // The script reads the context's names as plain globals. It gives back n + 1 as text, so 41
    // comes out as "42" and not as a number.
    auto const script = m_folder.write("script.js", "[working_dir, file_path, String(n + 1)]");
    Dict const context(
        { { "working_dir", Value(folder()) }, { "file_path", Value("/notebooks/a.vela") }, { "n", Value(41) } });
    auto const value = TARN_ASSERT_OK(run({ "script.js", context, true }));
    EXPECT_EQ(value, Value(List { folder(), "/notebooks/a.vela", "42" }));
    EXPECT_TRUE(m_success);
    EXPECT_TRUE(m_context_left.empty()); // handed to the script

    // A path rendered from a template: the file runs, not the rendered path text.
    auto const rendered = TARN_ASSERT_OK(run({ "{{ working_dir }}/script.js", context, false }, script.string()));
    EXPECT_EQ(rendered, value);

    // A script that throws makes the cell fail with an error that names the cause, and the success
    // flag stays false.
    auto const failing = m_folder.write("failing.js", "undefined_name + 1");
    auto const failed = run({ failing.string(), {}, false });
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.error().to_string().find("undefined_name"), std::string::npos) << failed.error().to_string();
    EXPECT_FALSE(m_success);
}

// A file with one of these names must give just what the loader gives, be it a value or an error.
// In archive.js.txt only the last extension counts.
TEST_F(FileCell, RunsOnlyLowerCaseScriptAndQueryExtensions)
{
    for (auto const* name : { "SCRIPT.JS", "QUERY.SQL", "archive.js.txt" }) {
        SCOPED_TRACE(name);
        auto const path = m_folder.write(name, "1 + 1");
        // The context holds a value so that the check at the end of the loop can tell an untouched
        // context from one handed to a script.
        auto const result = run({ path.string(), Dict({ { "n", Value(1) } }), false });
        auto const loaded = load_data_file(path);
        ASSERT_EQ(result.is_error(), loaded.is_error());
        if (loaded.is_error()) {
            EXPECT_EQ(result.error().to_string(), loaded.error().to_string());
        } else {
            EXPECT_EQ(result.value(), loaded.value());
        }
        EXPECT_FALSE(m_context_left.empty()); // nothing ran
    }
}

// The query names a context variable as its table. Its value "sales.csv" is a relative path, found
// through working_dir even though the query's own path is absolute. Two of the three rows are in
// the north, so the count is 2, returned as a table with one column.
TEST_F(FileCell, RunsQueriesOverTheContext)
{
    m_folder.write("sales.csv", "region,amount\nnorth,3\nsouth,4\nnorth,5\n");
    auto const query = m_folder.write("total.sql", "SELECT count(*) AS total FROM sales WHERE region = 'north'");
    auto const value = TARN_ASSERT_OK(
        run({ query.string(), Dict({ { "sales", Value("sales.csv") }, { "working_dir", Value(folder()) } }), false }));
    EXPECT_EQ(value, Value(Dict({ { "columns", List { "total" } }, { "series", Dict({ { "total", List { 2 } } }) } })));
    EXPECT_TRUE(m_success);
}

// The entry has to ask for evaluation on a thread, and its function has to work on a general
// CellInput.
TEST_F(FileCell, RegistersAThreadedEvaluator)
{
    cell::EvaluatorRegistry registry;
    register_file_evaluator(registry);
    auto const entry = registry.entry(cell::InputKind::File);
    EXPECT_EQ(entry.evaluation, cell::Evaluation::Thread);

    m_folder.write("list.json", "[\"one\"]");
    cell::CellInput input(cell::FileInput { "list.json", Dict({ { "working_dir", Value(folder()) } }), true });
    auto message = cell::CellMessage::prepare({});
    auto const output = entry.evaluate(input, message);
    ASSERT_FALSE(output.is_error()) << *output.error_text();
    EXPECT_EQ(*output.value(), Value(List { "one" }));

    cell::CellInput missing(cell::FileInput { "gone.json", {}, true });
    // Through the registry a failure arrives as an output that carries the error text and the
    // error media type, so both are checked.
    auto const failed = entry.evaluate(missing, message);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(*failed.error_text(), "unkown working directory");
    EXPECT_EQ(failed.media_type, media::MediaType::Error);
}

} // namespace
