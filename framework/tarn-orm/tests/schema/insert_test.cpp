/*
 * Checks inserting a JSON map through a model: the SQL text that is built, the row that SQLite
 * stores, and the events that are logged on success and failure. Each test makes its own fixture
 * and model, inserts through schema::insert, then looks at the returned context, at the row or at
 * captured events. A capture sink sees events only from its construction onwards, so set-up work
 * is done before it is created.
 */
#include "tarn_orm/schema/insert.hpp"

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/json.hpp>
#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>
#include <test_support/time_zone.hpp>

namespace {

using tarn_orm::schema::Model;
using tarn_orm::testing::event_lines;
using tarn_orm::testing::json_of;
using tarn_orm::testing::map_of_json;
using tarn_orm::testing::note_definition;
using tarn_orm::testing::SchemaFixture;
using test_support::ScopedTimeZone;

// Filters on the code column. In the secret-column test this puts a secret value into the WHERE
// clause.
tarn_orm::query::Query by_code(std::string_view code)
{
    tarn_orm::query::Query query;
    query.filters.insert_or_assign("code", code);
    return query;
}

tarn_orm::query::Query by_id(std::string_view id)
{
    tarn_orm::query::Query query;
    query.filters.insert_or_assign("id", id);
    return query;
}

// The insert keeps the column order of the model, and the read gives back typed values instead of
// the stored text.
TEST(Insert, RoundTripsListMapBooleanDateAndDateTimeColumns)
{
    // POSIX zone strings count west of Greenwich as positive, so UTC-8 is eight hours ahead of UTC
    // and prints as +0800.
    ScopedTimeZone const zone("UTC-8");
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    // The key "unknown" matches no column and is dropped without an error. The status is the
    // four-letter text "null", which has to stay a quoted string and not become SQL NULL.
    auto const context = TARN_ASSERT_OK(tarn_orm::schema::insert(model,
        map_of_json(R"({"id":"0190c6e2-0000-7000-8000-000000000001","name":"it's","tags":["a","b,c"],)"
                    R"("extra":{"k":"v","n":[1]},"archived":true,"due":"2024-02-29","status":"null",)"
                    R"("created_at":"2025-03-01 06:05:09.250000","code":"c1","unknown":1})")));
    EXPECT_EQ(context.query(),
        "INSERT INTO `note` (`id`, `name`, `tags`, `extra`, `archived`, `due`, `status`, `created_at`, `code`) VALUES "
        "('0190c6e2-0000-7000-8000-000000000001', 'it''s', json_array('a','b,c'), '{\"k\":\"v\",\"n\":[1]}', TRUE, "
        "'2024-02-29', 'null', '2025-03-01 06:05:09.250000', 'c1');");
    EXPECT_EQ(context.rows_affected(), 1U);
    EXPECT_EQ(context.last_insert_id(), 1);
    EXPECT_TRUE(context.success());
    // The values are written into the SQL text itself, with the quote in it's doubled, so there
    // are no bound arguments to report.
    EXPECT_TRUE(context.arguments().empty());

    auto const found = TARN_ASSERT_OK(tarn_orm::schema::find_map(model, by_id("0190c6e2-0000-7000-8000-000000000001")));
    ASSERT_TRUE(found.has_value());
    // The stored UTC time reads back in the local zone, eight hours later.
    EXPECT_EQ(tarn_core::json::Value(*found),
        json_of(R"({"id":"0190c6e2-0000-7000-8000-000000000001","name":"it's","tags":["a","b,c"],)"
                R"("extra":{"k":"v","n":[1]},"archived":true,"due":"2024-02-29","status":"null",)"
                R"("created_at":"2025-03-01 14:05:09.250000 +0800","code":"c1"})"));
}

// Columns missing from the map are left out of the statement, so the database fills in their
// defaults. A key given as null is different: code is named in the INSERT and stored as NULL.
TEST(Insert, AbsentValuesTakeTheColumnDefaults)
{
    ScopedTimeZone const zone("UTC-8");
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    auto definition = note_definition();
    auto sequence = tarn_orm::testing::column("sequence", "i64");
    // An auto_increment column is left out of the INSERT even when the map has a value, so the 7
    // given below never reaches the table and the column reads as null.
    sequence.default_value = "auto_increment";
    definition.columns.push_back(sequence);
    Model const model(std::move(definition), fixture.pools());
    auto const before = tarn_core::datetime::DateTime::now();
    auto const context = TARN_ASSERT_OK(
        tarn_orm::schema::insert(model, map_of_json(R"({"id":"n1","name":"plain","sequence":7,"code":null})")));
    EXPECT_EQ(context.query(), "INSERT INTO `note` (`id`, `name`, `code`) VALUES ('n1', 'plain', NULL);");

    // Reads through the executor rather than find_map, so the checks see the raw stored values:
    // lists as JSON text, the boolean as integer 0 and the time without zone conversion.
    auto const* pool = TARN_ASSERT_OK(model.acquire_reader());
    auto const row = TARN_ASSERT_OK(tarn_orm::executor::fetch_optional(
        *pool, "SELECT `status`, `tags`, `archived`, `due`, `created_at`, `sequence` FROM `note`;"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value(0).as_text(), "Active");
    EXPECT_EQ(row->value(1).as_text(), R"(["a"," b"])");
    EXPECT_EQ(row->value(2).as_integer(), 0);
    EXPECT_FALSE(row->value(3).is_null());
    EXPECT_TRUE(row->value(5).is_null());
    // The default time is stored in the UTC stored form, so it reads back as the instant of the insertion.
    auto const stored = TARN_ASSERT_OK(tarn_core::datetime::DateTime::parse(row->value(4).as_text()));
    // Whole seconds are compared, with one second of slack at the lower end. A default stored in
    // local time would lie 28800 seconds ahead in this zone and break the upper bound.
    EXPECT_GE(stored.unix_seconds() + 1, before.unix_seconds());
    EXPECT_LE(stored.unix_seconds(), tarn_core::datetime::DateTime::now().unix_seconds());
}

TEST(Insert, DatabaseErrorsPassUnchangedWithoutTheFailureLog)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    TARN_ASSERT_OK(tarn_orm::schema::insert(model, map_of_json(R"({"id":"n1","name":"a"})")));
    // Created after the first insert, so the events counted below belong to the failing one alone.
    tarn_core::trace::CaptureSink capture;
    auto const again = tarn_orm::schema::insert(model, map_of_json(R"({"id":"n1","name":"b"})"));
    ASSERT_TRUE(again.is_error());
    // The text is SQLite's own, passed on without a prefix. An error from the database also skips
    // the failure events that an insert affecting no rows produces.
    EXPECT_EQ(again.error().message(), "UNIQUE constraint failed: note.id");
    EXPECT_TRUE(capture.events_of("tarn_core::model::context").empty());
    EXPECT_TRUE(capture.events_of("tarn_orm::schema").empty());
    EXPECT_EQ(event_lines(capture, "tarn_core::model::hook").size(), 1U); // only the DEBUG of the statement
}

// A statement can succeed and still store nothing. insert treats that as an error, because it
// expects exactly one affected row.
TEST(Insert, NoRowInsertedFailsAfterTheFailureLog)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    // The trigger needs the note table to exist, so the writer is acquired first.
    auto const* pool = TARN_ASSERT_OK(model.acquire_writer());
    // RAISE(IGNORE) in a BEFORE INSERT trigger abandons the row without raising an error, so the
    // INSERT finishes normally with zero rows changed.
    TARN_ASSERT_OK(tarn_orm::executor::execute(
        *pool, "CREATE TRIGGER skip_notes BEFORE INSERT ON `note` BEGIN SELECT RAISE(IGNORE); END;"));
    tarn_core::trace::CaptureSink capture;
    auto const inserted = tarn_orm::schema::insert(model, map_of_json(R"({"id":"n1","name":"a"})"));
    ASSERT_TRUE(inserted.is_error());
    EXPECT_EQ(inserted.error().message(), "0 rows are affected while it is expected to affect 1 row");
    // No database error lies beneath this one; it comes from the row count alone.
    EXPECT_EQ(inserted.error().source(), nullptr);
    std::vector<std::string> lines;
    // DEBUG lines are dropped so that the comparison pins the text and order of the remaining
    // three: the hook's notice, the context's error, then the schema's warning.
    for (auto const& line : event_lines(capture, "tarn_")) {
        if (!line.starts_with("DEBUG"))
            lines.push_back(line);
    }
    EXPECT_EQ(lines,
        (std::vector<std::string> { "INFO tarn_core::model::hook no rows affected or fetched",
            "ERROR tarn_core::model::context fail to save a model into the table",
            "WARN tarn_orm::schema 0 rows are affected while it is expected to affect 1 row" }));
}

// Every statement of a model with secret columns logs "******" for their values: the INSERT row, a lookup by one of
// them and an assignment to one of them. The statements that run, and so the stored row, keep the values.
TEST(Insert, LogsNoValueOfTheModelsSecretColumns)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    auto definition = note_definition();
    // The column is called name but is listed as "Name", and its value is still masked, so secret
    // names match regardless of case.
    definition.secret_columns = { "code", "Name" };
    Model const model(std::move(definition), fixture.pools());
    ASSERT_TRUE(TARN_ASSERT_OK(model.acquire_writer()) != nullptr); // the table set-up is not under test

    tarn_core::trace::CaptureSink capture;
    // The raw string needs its own delimiter because the data contains a closing parenthesis
    // followed by a quote, which would end a plain raw literal. The comma and parentheses in the
    // value also mean that masking by cutting the statement at such marks would leave part of it
    // in the log.
    auto const inserted = TARN_ASSERT_OK(tarn_orm::schema::insert(
        model, map_of_json(R"json({"id":"n1","name":"name-secret, (x)","code":"code-secret","status":"open"})json")));
    // The context returned to the caller holds the statement with its real values; masking applies
    // to the logged text. Code that logs this query itself would expose them.
    EXPECT_EQ(inserted.query(),
        "INSERT INTO `note` (`id`, `name`, `status`, `code`) VALUES ('n1', 'name-secret, (x)', 'open', "
        "'code-secret');");
    auto const found = TARN_ASSERT_OK(tarn_orm::schema::find_map(model, by_code("code-secret")));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->find("name")->as_string(), "name-secret, (x)");
    // Has to run after the lookup, since it changes the code that the lookup filters by.
    TARN_ASSERT_OK(tarn_orm::schema::update_many(model, by_code("code-secret"),
        tarn_orm::mutation::Mutation { {}, map_of_json(R"({"code":"code-secret-2"})") }));

    auto const events = capture.events();
    std::vector<std::string> queries;
    for (auto const& event : events) {
        for (auto const& [name, value] : event.fields) {
            // Every secret value used here contains the word "secret", so one search over all
            // fields of all events catches a leak in any of them, not just in the query field.
            EXPECT_EQ(value.find("secret"), std::string::npos) << event.target << " " << name << ": " << value;
            if (name == "query" && event.level == tarn_core::trace::Level::Info)
                queries.push_back(value);
        }
    }
    // One Info query per operation, in call order: insert, lookup, update. The indexes used below
    // depend on this count.
    ASSERT_EQ(queries.size(), 3U);
    EXPECT_EQ(
        queries[0], "INSERT INTO `note` (`id`, `name`, `status`, `code`) VALUES ('n1', '******', 'open', '******');");
    EXPECT_NE(queries[1].find("WHERE `code` = '******'"), std::string::npos) << queries[1];
    EXPECT_NE(queries[2].find("`code` = '******'"), std::string::npos) << queries[2];

    // Reads the row directly to show that the masks stayed in the log: the update stored the new
    // code and not asterisks.
    auto const* pool = TARN_ASSERT_OK(model.acquire_reader());
    auto const row = TARN_ASSERT_OK(tarn_orm::executor::fetch_optional(*pool, "SELECT `name`, `code` FROM `note`;"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value(0).as_text(), "name-secret, (x)");
    EXPECT_EQ(row->value(1).as_text(), "code-secret-2");
}

} // namespace
