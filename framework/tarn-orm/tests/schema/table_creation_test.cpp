/*
 * Checks the creation of a model's table: the exact CREATE statement, the hooks around it, and
 * what is left out when a step fails. Each test builds a fixture from a configuration text,
 * changes a definition where needed, moves it into a model and calls `create_table`. The order
 * under test is the before hook, the statement, then the after hook, and an error ends the
 * sequence at that point. Switched-off migration ends it earlier still, with success and without
 * hooks.
 */
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/table.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_orm::schema::Model;
using tarn_orm::testing::event_lines;
using tarn_orm::testing::note_definition;
using tarn_orm::testing::SchemaFixture;

// Expected statement with `{}` in place of the quoted table name. Columns stand in the order of
// the definition. In SQLite `%f` gives seconds with three decimals, so the added `000` makes six:
// 07.123 becomes 07.123000.
constexpr std::string_view note_table = "CREATE TABLE IF NOT EXISTS {} (\n"
                                        "  `id` TEXT PRIMARY KEY NOT NULL,\n"
                                        "  `name` TEXT NOT NULL,\n"
                                        "  `tags` TEXT DEFAULT (json_array('a',' b')),\n"
                                        "  `extra` TEXT,\n"
                                        "  `archived` BOOLEAN DEFAULT FALSE,\n"
                                        "  `due` DATE DEFAULT (date('now', 'localtime')),\n"
                                        "  `status` TEXT DEFAULT 'Active',\n"
                                        "  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),\n"
                                        "  `code` TEXT\n"
                                        ");";

// Swaps the two characters of the placeholder for the name. The name must arrive already quoted,
// as it may consist of two quoted parts.
std::string note_statement(std::string_view quoted_table)
{
    std::string statement(note_table);
    statement.replace(statement.find("{}"), 2, quoted_table);
    return statement;
}

// Runs the creation twice for each namespace setting. The statement is sent both times, because IF
// NOT EXISTS leaves the decision to the database, and the hooks run both times too.
TEST(TableCreation, SendsTheTableOfTheModel)
{
    struct Case {
        std::string_view database_table;
        std::string_view quoted_table;
    };
    // An empty or non-text namespace adds nothing. A plain one becomes a prefix: `app` gives
    // `app_note`. With a dot, the part before it is quoted on its own as the SQLite database name,
    // so `main.app` gives `main` and `app_note`.
    Case const cases[] = {
        { "", "`note`" },
        { "namespace = \"\"", "`note`" },
        { "namespace = 5", "`note`" },
        { "namespace = \"app\"", "`app_note`" },
        { "namespace = \"main.app\"", "`main`.`app_note`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.quoted_table);
        SchemaFixture fixture("[database]\n" + std::string(c.database_table) + "\n[[sqlite]]\ndatabase = \"a.db\"");
        int before = 0;
        int after = 0;
        auto definition = note_definition();
        // The hooks hold references to the counters, which are declared before the model and so
        // outlive it.
        definition.hooks.before_create_table = [&]() -> tarn_core::Result<void> {
            before += 1;
            return {};
        };
        definition.hooks.after_create_table = [&]() -> tarn_core::Result<void> {
            after += 1;
            return {};
        };
        // The definition is moved from here on, so hooks and column changes have to be in place
        // before this line.
        Model const model(std::move(definition), fixture.pools());
        TARN_ASSERT_OK(tarn_orm::schema::create_table(model));
        TARN_ASSERT_OK(tarn_orm::schema::create_table(model)); // an existing table is left alone
        auto const statement = note_statement(c.quoted_table);
        // Nothing but the two CREATE statements is expected: `create_table` by itself neither
        // looks up columns nor adds indexes.
        EXPECT_EQ(fixture.take_statements(), (std::vector<std::string> { statement, statement }));
        EXPECT_EQ(before, 2);
        EXPECT_EQ(after, 2);
    }
}

// `owner` is declared before `label`, yet its constraint comes last, because SQL wants table
// constraints after all column definitions.
TEST(TableCreation, PutsForeignKeysAfterTheColumns)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    auto id = tarn_orm::testing::column("id", "Uuid");
    auto owner = tarn_orm::testing::column("owner", "Uuid");
    // The reference names the target table and column, and the two extras below add the constraint
    // and its action. The lower-case `cascade` appears as CASCADE in the statement.
    owner.reference = tarn_orm::schema::Reference { "parent", "id" };
    owner.extra.insert_or_assign("foreign_key", true);
    owner.extra.insert_or_assign("on_delete", "cascade");
    auto label = tarn_orm::testing::column("label", "String");
    Model const parent({ "parent", "demo::parent", { id }, id, {} }, fixture.pools());
    Model const child({ "child", "demo::child", { id, owner, label }, id, {} }, fixture.pools());
    TARN_ASSERT_OK(tarn_orm::schema::create_table(parent));
    TARN_ASSERT_OK(tarn_orm::schema::create_table(child));
    // The parent's statement was sent first, so the last one is the child's.
    EXPECT_EQ(fixture.take_statements().back(),
        "CREATE TABLE IF NOT EXISTS `child` (\n  `id` TEXT PRIMARY KEY,\n  `owner` TEXT,\n  `label` TEXT,\n"
        "  FOREIGN KEY (`owner`) REFERENCES `parent`(`id`) ON DELETE CASCADE\n);");
}

// With migration off the call succeeds without doing anything, and even the before hook is not
// run.
TEST(TableCreation, DoesNothingWithoutAutoMigration)
{
    SchemaFixture fixture("[database]\nauto-migration = false\n[[sqlite]]\ndatabase = \"a.db\"");
    bool hooked = false;
    auto definition = note_definition();
    definition.hooks.before_create_table = [&]() -> tarn_core::Result<void> {
        hooked = true;
        return {};
    };
    Model const model(std::move(definition), fixture.pools());
    TARN_ASSERT_OK(tarn_orm::schema::create_table(model));
    EXPECT_TRUE(fixture.take_statements().empty());
    EXPECT_FALSE(hooked);
}

// The only service has another name. The call fails in the lookup, and no statement goes to the
// service that does exist.
TEST(TableCreation, FailsWithoutAMainService)
{
    SchemaFixture fixture("[[sqlite]]\nname = \"other\"\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    auto const created = tarn_orm::schema::create_table(model);
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "connection to the database is unavailable");
    EXPECT_TRUE(fixture.take_statements().empty());
}

TEST(TableCreation, ABrokenColumnTypeLogsTheStatementAndSkipsTheAfterHook)
{
    SchemaFixture fixture("[database]\nnamespace = \"app\"\n[[sqlite]]\ndatabase = \"a.db\"");
    auto definition = note_definition();
    // Column 3, counting from 0, is `extra`. The open bracket makes the comma after it a syntax
    // error.
    definition.columns[3].extra.insert_or_assign("column_type", "TEXT(");
    bool after = false;
    definition.hooks.after_create_table = [&]() -> tarn_core::Result<void> {
        after = true;
        return {};
    };
    Model const model(std::move(definition), fixture.pools());
    tarn_core::trace::CaptureSink capture;
    auto const created = tarn_orm::schema::create_table(model);
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "near \",\": syntax error");
    // The after hook runs only when the statement succeeded.
    EXPECT_FALSE(after);
    auto statement = note_statement("`app_note`");
    // The text being replaced is 12 characters long: 7 for the quoted name, 1 blank and 4 for
    // TEXT. The comma after it stays, and it is the one the error message points at.
    statement.replace(statement.find("`extra` TEXT"), 12, "`extra` TEXT(");
    auto const events = capture.events_of("tarn_orm::schema");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
    EXPECT_EQ(events[0].field("message"), "fail to execute `" + statement + "`");
    // The event carries the table name with its namespace prefix but without quotes.
    EXPECT_EQ(events[0].field("table_name"), "app_note");
    // Nothing was created.
    auto const& pool = *model.pools().get().value()->pools().front();
    // sqlite_master lists the tables and indexes of a database, so an empty result means that the
    // failed statement left none behind.
    auto const tables = TARN_ASSERT_OK(tarn_orm::executor::fetch(pool, "SELECT name FROM sqlite_master;"));
    EXPECT_TRUE(tables.empty());
}

// An error from the before hook is returned unchanged and keeps the statement from being sent.
TEST(TableCreation, AFailingHookEndsIt)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    auto definition = note_definition();
    definition.hooks.before_create_table
        = []() -> tarn_core::Result<void> { return tarn_core::error::Error("refused by the hook"); };
    Model const model(std::move(definition), fixture.pools());
    auto const created = tarn_orm::schema::create_table(model);
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "refused by the hook");
    EXPECT_TRUE(fixture.take_statements().empty());
}

} // namespace
