/*
 * Checks which notebook runs are stored as records, what a record holds, and how records are
 * listed and summed. Each test builds a notebook of one cell, saves it through save_cell_record
 * and reads the rows back through the service or straight from the table. A run is stored only
 * when both the kind of cell and the kind of output allow it. A repeated answer counts up its
 * existing row instead of adding one. The sums at the end work on the rows that were saved this
 * way.
 */
#include "vela_engine/service/record.hpp"

#include <vela_engine/model/record.hpp>

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/schema/input.hpp>

#include <tarn_orm/schema/select.hpp>

#include <gtest/gtest.h>
#include <support/service_context.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_core::uuid::Uuid;
using vela_engine::model::record::Record;
using vela_engine::testing::ServiceFixture;
using vela_notebook::cell::Output;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;
namespace record_service = vela_engine::service::record;

vela_notebook::cell::Cell chat_cell(std::string prompt)
{
    vela_notebook::cell::ChatInput input;
    input.prompt = std::move(prompt);
    return { vela_notebook::cell::CellInput(std::move(input)), 0 };
}

// Builds the cell from a line of source, such as schema = "rss", so the kind is chosen by the same
// parser that reads a cell's text.
vela_notebook::cell::Cell schema_cell(std::string_view kind)
{
    auto input = vela_notebook::schema::schema_kind_of_source("schema = \"" + std::string(kind) + "\"\n");
    return { vela_notebook::cell::CellInput(std::move(input)), 0 };
}

Output text_output(std::string text, std::chrono::nanoseconds time = std::chrono::milliseconds(1500))
{
    // A chat answer keeps its text as `raw_text` too, and that is what tells two answers apart.
    Output output;
    // Has to come before the next line, which moves the text away.
    output.extra.insert("raw_text", text);
    output.data = Value(std::move(text));
    output.media_type = vela_notebook::media::MediaType::Text;
    output.execution_time = time;
    return output;
}

// Wraps a dictionary as a document output. Unlike text_output it sets no raw_text and no execution
// time.
Output dict_output(Dict data)
{
    Output output;
    output.data = Value(std::move(data));
    output.media_type = vela_notebook::media::MediaType::Document;
    return output;
}

// A notebook of one cell and, when given, its output.
struct OneCell {
    // Every OneCell gets a new id, so records of different instances never share a cell, even when
    // prompt and answer are the same.
    Uuid cell_id { Uuid::now_v7() };
    vela_notebook::notebook::Notebook notebook;

    OneCell(vela_notebook::cell::Cell cell, std::optional<Output> output)
    {
        notebook.add_cell(cell_id, std::move(cell));
        // Without an output the cell stays in the notebook as one that has not produced anything,
        // which is a case of its own below.
        if (output)
            notebook.set_output(cell_id, std::move(*output));
    }
};

// Reads every record of all cells and sessions, past the service and its limit of twenty, for
// tests that need the true number of rows.
std::vector<Record> stored_records(ServiceFixture& fixture)
{
    return vela_engine::testing::value_or_fail(
        tarn_orm::schema::find_as<Record>(fixture.database.tables().record(), {}, &Record::decode_row));
}

TEST(SaveCellRecord, RunsThatAreNotRecordedRunNoStatement)
{
    Dict image;
    image.insert("mime_type", "image/png");
    image.insert("content", Value(vela_notebook::value::Bytes(std::string_view("png"))));
    Output error_output;
    error_output.data = vela_notebook::cell::ErrorText { "timed out" };
    // Left as constructed, so its data is null.
    Output null_output;
    Output bytes_output;
    bytes_output.data = Value(vela_notebook::value::Bytes(std::string_view("abc")));
    struct Case {
        std::string_view name;
        vela_notebook::cell::Cell cell;
        std::optional<Output> output;
    };
    // In the chat cases the output is the reason for not recording; in the schema and raw cases it
    // is the cell, since the same kind of text output is recorded for other cells.
    Case const cases[] = {
        { "error text", chat_cell("q"), error_output },
        { "null", chat_cell("q"), null_output },
        { "bytes", chat_cell("q"), bytes_output },
        { "image resource", chat_cell("q"), dict_output(image) },
        { "no output", chat_cell("q"), std::nullopt },
        { "http schema", schema_cell("http"), text_output("a") },
        { "storage schema", schema_cell("storage"), text_output("a") },
        { "config schema", schema_cell("config"), text_output("a") },
        { "raw cell", { vela_notebook::cell::CellInput(vela_notebook::cell::RawInput { "text" }), 0 },
            text_output("a") },
    };
    ServiceFixture fixture;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OneCell one(c.cell, c.output);
        TARN_ASSERT_OK(record_service::save_cell_record(Uuid::now_v7(), one.cell_id, one.notebook, fixture.context));
        // No statement at all, not even a BEGIN: the decision is made before the database is
        // touched. Taking the log also empties it for the next round.
        EXPECT_TRUE(fixture.database.take_statements().empty());
    }
    // A cell the notebook does not hold.
    OneCell one(chat_cell("q"), text_output("a"));
    // The second id belongs to no cell of the notebook. This is passed over quietly, not reported
    // as an error.
    TARN_ASSERT_OK(record_service::save_cell_record(Uuid::now_v7(), Uuid::now_v7(), one.notebook, fixture.context));
    EXPECT_TRUE(fixture.database.take_statements().empty());
}

TEST(SaveCellRecord, RecordsChatAndLiteratureRunsWithTheirMimeTypeAndContent)
{
    auto dict_with = [](Value mime, Value content) {
        Dict data;
        data.insert("mime_type", std::move(mime));
        data.insert("content", std::move(content));
        return dict_output(std::move(data));
    };
    struct Case {
        std::string_view name;
        vela_notebook::cell::Cell cell;
        Output output;
        std::string_view mime_type;
        std::string_view content;
    };
    // A MIME type that is no string or does not parse becomes empty, but the content is kept. A
    // valid one is stored in lower case. Bytes under a text type are stored as Base64, so "abc"
    // becomes "YWJj". Plain text outputs have neither field, so those schema runs store both as
    // empty.
    Case const cases[] = {
        { "markdown text", chat_cell("q"), dict_with("text/markdown", "# A"), "text/markdown", "# A" },
        { "upper-case text type", chat_cell("q"), dict_with("TEXT/HTML", "<p>"), "text/html", "<p>" },
        { "mime type not a string", chat_cell("q"), dict_with(42, "x"), "", "x" },
        { "mime type that does not parse", chat_cell("q"), dict_with("not a type", "y"), "", "y" },
        { "bytes content", chat_cell("q"),
            dict_with("text/plain", Value(vela_notebook::value::Bytes(std::string_view("abc")))), "text/plain",
            "YWJj" },
        { "arxiv schema", schema_cell("arxiv"), text_output("papers"), "", "" },
        { "inspirehep schema", schema_cell("inspirehep"), text_output("papers"), "", "" },
        { "rss schema", schema_cell("rss"), text_output("items"), "", "" },
        { "batch schema", schema_cell("batch"), text_output("done"), "", "" },
    };
    ServiceFixture fixture;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OneCell one(c.cell, c.output);
        auto const session = Uuid::now_v7();
        TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));
        // The table grows with every case, but each case has its own cell id, so the list holds
        // just the row saved in this round.
        auto const records = TARN_ASSERT_OK(record_service::list_cell_records(one.cell_id, fixture.context));
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].session_id, session);
        EXPECT_EQ(records[0].mime_type, c.mime_type);
        EXPECT_EQ(records[0].content, c.content);
        // A first run starts with a count of 1, while the version starts at 0 because the row has
        // not been updated yet.
        EXPECT_EQ(records[0].execution_count, 1U);
        EXPECT_EQ(records[0].version, 0U);
        EXPECT_EQ(records[0].integrity.size(), 51U);
    }
}

TEST(SaveCellRecord, TokenCountsPreferValidExtraCountsOverTheData)
{
    struct Case {
        std::string_view name;
        std::optional<Value> extra;
        std::optional<Value> data;
        std::uint64_t expected;
    };
    // A count in `extra` is used only if it is a number that is not negative; otherwise the data
    // decides. With -5 in extra and 7 in data the result is 7. In the data, a negative number
    // becomes 0 and text is not read as a number, so "9" also gives 0.
    Case const cases[] = {
        { "extra count", Value(12), Value(7), 12 },
        { "negative extra falls back to data", Value(-5), Value(7), 7 },
        { "negative data is raised to 0", std::nullopt, Value(-3), 0 },
        { "text extra falls back to data", Value("12"), Value(9), 9 },
        { "text data gives 0", std::nullopt, Value("9"), 0 },
        { "neither", std::nullopt, std::nullopt, 0 },
    };
    ServiceFixture fixture;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The data always has some content and the token entry only when the case asks for it, so
        // "neither" means the key is absent, not null.
        Dict data;
        data.insert("content", "answer");
        if (c.data)
            data.insert("input_tokens", *c.data);
        auto output = dict_output(std::move(data));
        if (c.extra)
            output.extra.insert("input_tokens", *c.extra);
        OneCell one(chat_cell("q"), output);
        TARN_ASSERT_OK(record_service::save_cell_record(Uuid::now_v7(), one.cell_id, one.notebook, fixture.context));
        auto const records = TARN_ASSERT_OK(record_service::list_cell_records(one.cell_id, fixture.context));
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].input_tokens, c.expected);
    }
}

TEST(SaveCellRecord, RepeatedAnswerInOneSessionCountsUpItsRow)
{
    ServiceFixture fixture;
    auto output = text_output("same answer", std::chrono::milliseconds(1500));
    output.extra.insert("input_tokens", 10);
    OneCell one(chat_cell("question"), output);
    auto const session = Uuid::now_v7();
    TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));
    // The second run reports other token counts: the row keeps those of the first.
    auto rerun = *one.notebook.find_output(one.cell_id);
    // Only the time and a token count differ from the first run. The raw_text copied with the
    // output is unchanged, so the run is recognised as the same answer.
    rerun.execution_time = std::chrono::seconds(2);
    rerun.extra.insert("input_tokens", 99);
    one.notebook.set_output(one.cell_id, std::move(rerun));
    // Drops the statements of the first save, so that the four counted below belong to the second
    // one.
    fixture.database.take_statements();
    TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));
    // The existence check and the repeat update, in one transaction.
    auto const statements = fixture.database.take_statements();
    // A begin, the check, one update and a commit leave no room for an INSERT. There is no update
    // for a file path either, since this notebook has none.
    ASSERT_EQ(statements.size(), 4U);
    EXPECT_EQ(statements.front(), "BEGIN IMMEDIATE;");
    EXPECT_TRUE(statements[1].starts_with("SELECT 1 FROM `record`")) << statements[1];
    EXPECT_TRUE(statements[2].starts_with("UPDATE `record`")) << statements[2];
    EXPECT_EQ(statements.back(), "COMMIT;");

    auto const records = stored_records(fixture);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].execution_count, 2U);
    // The last time is replaced while the total adds up: 1.5 s from the first run and 2 s from the
    // second make 3.5 s.
    EXPECT_FLOAT_EQ(records[0].last_execution_time, 2.0F);
    EXPECT_FLOAT_EQ(records[0].total_execution_time, 3.5F);
    EXPECT_EQ(records[0].version, 1U);
    EXPECT_EQ(records[0].input_tokens, 10U);

    // The same answer in another session is another row: the digest covers the session.
    TARN_ASSERT_OK(record_service::save_cell_record(Uuid::now_v7(), one.cell_id, one.notebook, fixture.context));
    EXPECT_EQ(stored_records(fixture).size(), 2U);
}

TEST(SaveCellRecord, FilePathIsFilledIntoTheCellsRowsWithoutOne)
{
    ServiceFixture fixture;
    OneCell one(chat_cell("question"), text_output("first"));
    // A second cell saved in the same session, to show that the later path update goes by cell and
    // not by session.
    OneCell other(chat_cell("question"), text_output("other"));
    auto const session = Uuid::now_v7();
    TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));
    TARN_ASSERT_OK(record_service::save_cell_record(session, other.cell_id, other.notebook, fixture.context));

    // A backslash is part of the file name on this system and is stored as it is.
    one.notebook.file_path = std::filesystem::path("/work/notes\\a.vela");
    // A new answer, so the save adds a second row for the cell instead of counting up the first,
    // and the first row has to receive the path separately.
    one.notebook.set_output(one.cell_id, text_output("second"));
    TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));

    auto const records = TARN_ASSERT_OK(record_service::list_cell_records(one.cell_id, fixture.context));
    // The newest record comes first: index 0 is the row of the second answer, inserted with its
    // path, and index 1 the one that was saved without a path.
    ASSERT_EQ(records.size(), 2U);
    for (auto const& record : records)
        EXPECT_EQ(record.file_path, "/work/notes\\a.vela");
    EXPECT_EQ(records[1].version, 1U); // the older row was back-filled
    EXPECT_EQ(records[0].version, 0U);
    // The other cell's row stays without a path and at version 0, although it belongs to the same
    // session.
    auto const untouched = TARN_ASSERT_OK(record_service::list_cell_records(other.cell_id, fixture.context));
    ASSERT_EQ(untouched.size(), 1U);
    EXPECT_EQ(untouched[0].file_path, "");
    EXPECT_EQ(untouched[0].version, 0U);
}

TEST(SaveCellRecord, DocumentAddressWinsOverTheFilePathWithoutBackFill)
{
    ServiceFixture fixture;
    OneCell one(chat_cell("question"), text_output("answer"));
    // Both a file path and a document address are set. The address alone may reach the row, so the
    // path column stays empty.
    one.notebook.file_path = std::filesystem::path("/hosted/a.vela");
    one.notebook.document_url = "https://example.invalid/hosted/a.vela";
    TARN_ASSERT_OK(record_service::save_cell_record(Uuid::now_v7(), one.cell_id, one.notebook, fixture.context));
    auto const statements = fixture.database.take_statements();
    // A first run with an address only inserts. Any UPDATE here would mean that a path was being
    // filled into rows after all.
    for (auto const& statement : statements)
        EXPECT_EQ(statement.find("UPDATE"), std::string::npos) << statement;
    auto const records = stored_records(fixture);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].notebook_url, "https://example.invalid/hosted/a.vela");
    EXPECT_EQ(records[0].file_path, "");
}

TEST(ListCellRecords, NewestTwentyOfTheCellOnly)
{
    ServiceFixture fixture;
    OneCell one(chat_cell("question"), std::nullopt);
    auto const session = Uuid::now_v7();
    // The answers differ by their number, so 25 runs make 25 rows instead of one row counted 25
    // times. Twenty of them fit into the list, which leaves out the five oldest.
    for (int run = 0; run < 25; ++run) {
        one.notebook.set_output(one.cell_id, text_output("answer " + std::to_string(run)));
        TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));
    }
    // Saved last, so it would be at the top of the list if the query did not select by cell.
    OneCell other(chat_cell("question"), text_output("elsewhere"));
    TARN_ASSERT_OK(record_service::save_cell_record(session, other.cell_id, other.notebook, fixture.context));

    auto const records = TARN_ASSERT_OK(record_service::list_cell_records(one.cell_id, fixture.context));
    ASSERT_EQ(records.size(), 20U);
    for (std::size_t index = 0; index < records.size(); ++index) {
        EXPECT_EQ(records[index].cell_id, one.cell_id);
        EXPECT_EQ(records[index].content, "") << "text outputs have no content";
        if (index > 0) {
            // Strictly earlier than the record before it, so two records with the same creation
            // time would fail the test as well.
            EXPECT_LT(records[index].created_at, records[index - 1].created_at);
        }
    }
    // A cell that was never recorded gives an empty list, not an error.
    EXPECT_TRUE(TARN_ASSERT_OK(record_service::list_cell_records(Uuid::now_v7(), fixture.context)).empty());
}

TEST(SumTokenStats, SumsEveryRowAndGivesZerosForNone)
{
    ServiceFixture fixture;
    // On an empty table the sums are still present and are plain zeros, so a caller has no null to
    // handle.
    auto const empty = TARN_ASSERT_OK(record_service::sum_token_stats(fixture.context));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, (vela_notebook::chat::TokenStats { 0, 0, 0 }));

    struct Counts {
        int input;
        int output;
        int total;
    };
    Counts const runs[] = { { 10, 1, 11 }, { 5, 2, 7 }, { 0, 0, 0 } };
    auto const session = Uuid::now_v7();
    for (auto const& run : runs) {
        // The total goes into the answer to make the texts differ: 11, 7 and 0.
        auto output = text_output("answer " + std::to_string(run.total));
        output.extra.insert("input_tokens", run.input);
        output.extra.insert("output_tokens", run.output);
        output.extra.insert("total_tokens", run.total);
        OneCell one(chat_cell("question"), output);
        TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));
    }
    auto const sums = TARN_ASSERT_OK(record_service::sum_token_stats(fixture.context));
    ASSERT_TRUE(sums.has_value());
    // Added up by column: 10 + 5 + 0 = 15, 1 + 2 + 0 = 3 and 11 + 7 + 0 = 18. The run with only
    // zeros changes nothing.
    EXPECT_EQ(*sums, (vela_notebook::chat::TokenStats { 15, 3, 18 }));
}

TEST(SumRecordUsage, SumsOneSessionAndLeavesOutSumsOfNoRows)
{
    ServiceFixture fixture;
    auto const session = Uuid::now_v7();
    // A session without records gives an empty dictionary, not zeros as sum_token_stats does, so
    // callers must expect missing keys.
    auto const none = TARN_ASSERT_OK(record_service::sum_record_usage(session, fixture.context));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    // Two cells of one session, each with one run of 0.5 s and 4 tokens in total.
    for (int run = 0; run < 2; ++run) {
        auto output = text_output("answer " + std::to_string(run), std::chrono::milliseconds(500));
        output.extra.insert("total_tokens", 4);
        OneCell one(chat_cell("question"), output);
        TARN_ASSERT_OK(record_service::save_cell_record(session, one.cell_id, one.notebook, fixture.context));
    }
    // Belongs to another session. If it were counted, the execution count would be 3 and the time
    // 2.5 s.
    OneCell elsewhere(chat_cell("question"), text_output("other session"));
    TARN_ASSERT_OK(
        record_service::save_cell_record(Uuid::now_v7(), elsewhere.cell_id, elsewhere.notebook, fixture.context));

    auto const sums = TARN_ASSERT_OK(record_service::sum_record_usage(session, fixture.context));
    ASSERT_TRUE(sums.has_value());
    // The two runs give 4 + 4 = 8 tokens and an execution count of 1 + 1 = 2.
    EXPECT_EQ(sums->find("total_tokens")->as_number().text(), "8");
    EXPECT_EQ(sums->find("execution_count")->as_number().text(), "2");
    // No run reported input tokens, but rows exist, so the key is present with 0. Only a session
    // without rows leaves it out.
    EXPECT_EQ(sums->find("input_tokens")->as_number().text(), "0");
    // 0.5 s + 0.5 s is a whole number and is written as "1", without a decimal part.
    EXPECT_EQ(sums->find("total_execution_time")->as_number().text(), "1");
}

} // namespace
