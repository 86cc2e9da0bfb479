/*
 * Checks how synchronize_schema brings a live table in line with a model: it reads the table's
 * columns with one query, adds the missing ones and only warns about those that differ. The usual
 * pattern is to create the `note` table by hand, run the synchronization and compare the exact
 * statements and trace events. The fixture supplies the pools and keeps a log of statements, so
 * take_statements() has to empty that log after the setup SQL, or the setup would appear in the
 * result.
 */
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/table.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_orm::schema::Model;
using tarn_orm::testing::note_definition;
using tarn_orm::testing::SchemaFixture;

// Repeats the live-column query to the letter, line break and blanks included, because statements
// are compared as whole texts. The name goes inside an SQL string literal, so the caller passes it
// without a namespace and with its quotes already doubled, as in it''s_note.
std::string live_query(std::string_view bare_table)
{
    return "SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS "
           "is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p\n"
           "                        ON m.name <> p.name WHERE m.name = '"
        + std::string(bare_table) + "';";
}

// "LEVEL message | field=value ..." of the schema events.
std::vector<std::string> schema_events(tarn_core::trace::CaptureSink const& capture)
{
    std::vector<std::string> lines;
    for (auto const& event : capture.events_of("tarn_orm::schema")) {
        std::string line(tarn_core::trace::level_name(event.level));
        // The message follows the level without a name, and the other fields keep the order they
        // have in the event, so the tests fix that order as well.
        for (auto const& [name, value] : event.fields)
            line += (name == "message" ? " " : " | " + name + "=") + value;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Executes setup SQL on the first pool of the model. A failed assertion leaves only this helper,
// so the calling test records the failure and still goes on.
void run(Model const& model, std::string_view sql)
{
    auto const& pool = *model.pools().get().value()->pools().front();
    auto const result = tarn_orm::executor::execute(pool, sql);
    ASSERT_FALSE(result.is_error()) << result.error().message();
}

// The table starts with two of the model's nine columns, so seven are added, in the model's order.
// The row in it matters: SQLite refuses to add a column with a computed default to a table that
// holds rows.
TEST(ColumnSynchronization, AddsTheMissingColumnsToATableWithRows)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    run(model,
        "CREATE TABLE note (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL);"
        "INSERT INTO note VALUES ('1', 'first');");
    fixture.take_statements();
    tarn_core::trace::CaptureSink capture;
    TARN_ASSERT_OK(tarn_orm::schema::synchronize_schema(model));
    // Constant defaults such as FALSE and 'Active' stay in the statement. Computed ones, such as
    // the current time for `created_at`, are left out and show up as warnings below.
    EXPECT_EQ(fixture.take_statements(),
        (std::vector<std::string> { live_query("note"), "ALTER TABLE `note` ADD COLUMN `tags` TEXT;",
            "ALTER TABLE `note` ADD COLUMN `extra` TEXT;",
            "ALTER TABLE `note` ADD COLUMN `archived` BOOLEAN DEFAULT FALSE;",
            "ALTER TABLE `note` ADD COLUMN `due` DATE;",
            "ALTER TABLE `note` ADD COLUMN `status` TEXT DEFAULT 'Active';",
            "ALTER TABLE `note` ADD COLUMN `created_at` DATETIME;", "ALTER TABLE `note` ADD COLUMN `code` TEXT;" }));
    auto added = [](std::string_view name, std::string_view type) {
        return "WARN a new column `" + std::string(name) + "` has been added | model_name=note | table_name=note | "
            + "column_name=" + std::string(name) + " | column_type=" + std::string(type);
    };
    auto dropped = [](std::string_view name, std::string_view parts) {
        return "WARN the column `" + std::string(name) + "` is added without `" + std::string(parts)
            + "`, which SQLite cannot add to an existing table | model_name=note | table_name=note | column_name="
            + std::string(name);
    };
    // The warning about a dropped default comes before the one about the added column, so `tags`,
    // `due` and `created_at` have two lines each and the other four columns one.
    EXPECT_EQ(schema_events(capture),
        (std::vector<std::string> { dropped("tags", " DEFAULT (json_array('a',' b'))"), added("tags", "TEXT"),
            added("extra", "TEXT"), added("archived", "BOOLEAN"), dropped("due", " DEFAULT (date('now', 'localtime'))"),
            added("due", "DATE"), added("status", "TEXT"),
            dropped("created_at", " DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now'))"),
            added("created_at", "DATETIME"), added("code", "TEXT") }));

    // Removes the events of the first run; otherwise the emptiness check at the end would see
    // them.
    capture.clear();
    TARN_ASSERT_OK(tarn_orm::schema::synchronize_schema(model)); // a second run finds every column
    EXPECT_EQ(fixture.take_statements(), (std::vector<std::string> { live_query("note") }));
    EXPECT_TRUE(schema_events(capture).empty());
}

TEST(ColumnSynchronization, ReadsEveryLiveColumnWhateverTheRowLimit)
{
    // The row limit bounds callers' reads; were it applied to the live-column read, columns past it would look
    // missing and be added again ("duplicate column name").
    for (std::string_view const limit : { "0", "1", "7" }) {
        SCOPED_TRACE(limit);
        SchemaFixture fixture("[database]\nmax-rows = " + std::string(limit) + "\n[[sqlite]]\ndatabase = \"a.db\"");
        Model const model(note_definition(), fixture.pools());
        // All nine columns exist, two more than the largest limit of 7, so a read cut short by the
        // limit would miss some and lead to an ALTER.
        run(model,
            "CREATE TABLE note (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, tags TEXT, extra TEXT, archived "
            "BOOLEAN DEFAULT FALSE, due DATE, status TEXT DEFAULT 'Active', created_at DATETIME, code TEXT);");
        fixture.take_statements();
        TARN_ASSERT_OK(tarn_orm::schema::synchronize_schema(model));
        EXPECT_EQ(fixture.take_statements(), (std::vector<std::string> { live_query("note") }));
    }
}

// Four differences are reported and none leads to an ALTER. Others are accepted silently:
// `varchar` stands for TEXT, `boolean` may be in lower case, and the column `legacy`, which the
// model lacks, is not mentioned. `extra` gets a warning for its type alone, although it is also
// NOT NULL in the table.
TEST(ColumnSynchronization, ReportsDifferencesWithoutAlteringThem)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    run(model,
        "CREATE TABLE note (id TEXT PRIMARY KEY, name TEXT, tags varchar, extra INTEGER NOT NULL DEFAULT 0, "
        "archived boolean, due, status TEXT NOT NULL DEFAULT 'x', created_at DATETIME, code TEXT, legacy);");
    fixture.take_statements();
    tarn_core::trace::CaptureSink capture;
    TARN_ASSERT_OK(tarn_orm::schema::synchronize_schema(model));
    EXPECT_EQ(fixture.take_statements(), (std::vector<std::string> { live_query("note") }));
    std::string const fields = " | model_name=note | table_name=note | column_name=";
    // Details appear only where they apply: column_default is given for `extra` and `status`,
    // which have a default in the table. `due` was declared without a type, so its data_type is
    // empty.
    EXPECT_EQ(schema_events(capture),
        (std::vector<std::string> { "WARN `NOT NULL` constraint of `name` should be consistent" + fields
                + "name | column_type=TEXT | data_type=TEXT | is_not_null=false",
            "WARN data type of `extra` should be altered as `TEXT`" + fields
                + "extra | column_type=TEXT | data_type=INTEGER | column_default=0",
            "WARN data type of `due` should be altered as `DATE`" + fields + "due | column_type=DATE | data_type=",
            "WARN `NOT NULL` constraint of `status` should be consistent" + fields
                + "status | column_type=TEXT | data_type=TEXT | column_default='x' | is_not_null=true" }));
}

// The same name is quoted in two ways. ALTER TABLE uses backticks, where an apostrophe needs no
// change, while the live query has it in a string literal and doubles the apostrophe. The
// namespace `main.app` splits at its dot into the schema `main` and the prefix of `app_note`, and
// the live query gets only the bare table name.
TEST(ColumnSynchronization, QuotesTheTableNameInTheLiveQuery)
{
    struct Case {
        // A whole line of the [database] section, not a table name.
        std::string_view database_table;
        std::string_view bare_query_name;
        std::string_view quoted_table;
    };
    Case const cases[] = {
        { "namespace = \"it's\"", "it''s_note", "`it's_note`" },
        { "namespace = \"main.app\"", "app_note", "`main`.`app_note`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.database_table);
        SchemaFixture fixture("[database]\n" + std::string(c.database_table) + "\n[[sqlite]]\ndatabase = \"a.db\"");
        Model const model(note_definition(), fixture.pools());
        // Leaves out just `code`, so that one ALTER is enough to show the quoted table name.
        run(model,
            "CREATE TABLE " + std::string(c.quoted_table)
                + " (id TEXT PRIMARY KEY, name TEXT NOT NULL, tags "
                  "TEXT, extra TEXT, archived BOOLEAN, due DATE, status TEXT, created_at DATETIME);");
        fixture.take_statements();
        TARN_ASSERT_OK(tarn_orm::schema::synchronize_schema(model));
        EXPECT_EQ(fixture.take_statements(),
            (std::vector<std::string> { live_query(c.bare_query_name),
                "ALTER TABLE " + std::string(c.quoted_table) + " ADD COLUMN `code` TEXT;" }));
    }
}

// A failing ALTER makes the whole call fail with SQLite's own message. If the table does not
// exist, the live query simply finds no columns, and the error comes only with the first ADD
// COLUMN. `Name` does not count as the model's `name`, because the comparison minds letter case;
// SQLite does not, and rejects the addition as a duplicate.
TEST(ColumnSynchronization, ReturnsTheFirstFailingAlter)
{
    struct Case {
        std::string_view label;
        std::string_view create; // empty: no table
        std::string_view error;
    };
    Case const cases[] = {
        { "no table", "", "no such table: note" },
        { "a name in another letter case", "CREATE TABLE note (id TEXT, Name TEXT);", "duplicate column name: name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
        Model const model(note_definition(), fixture.pools());
        if (!c.create.empty())
            run(model, c.create);
        auto const synchronized = tarn_orm::schema::synchronize_schema(model);
        ASSERT_TRUE(synchronized.is_error());
        EXPECT_EQ(synchronized.error().message(), c.error);
    }
}

// No table is created here, so an attempt to add columns would fail. The call has to succeed
// without sending a single statement, not even the live query.
TEST(ColumnSynchronization, DoesNothingWithoutAutoMigration)
{
    SchemaFixture fixture("[database]\nauto-migration = false\n[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    tarn_core::trace::CaptureSink capture;
    TARN_ASSERT_OK(tarn_orm::schema::synchronize_schema(model));
    EXPECT_TRUE(fixture.take_statements().empty());
    EXPECT_TRUE(schema_events(capture).empty());
}

} // namespace
