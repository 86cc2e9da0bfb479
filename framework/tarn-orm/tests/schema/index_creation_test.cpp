/*
 * Checks how create_indexes turns the indexed columns of a model into CREATE INDEX statements and
 * what they leave in an SQLite database. A fixture built from configuration text supplies the
 * pools and records the statements that run. Most tests create the table first and then drain the
 * record, so that the next take_statements holds index statements alone. The resulting indexes are
 * read back from the database's own catalogue.
 */
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/table.hpp>

#include <gtest/gtest.h>
#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_orm::schema::Model;
using tarn_orm::testing::note_definition;
using tarn_orm::testing::SchemaFixture;

// Reads the index names from sqlite_master through the model's first pool. Names beginning with
// sqlite_ are left out because SQLite reserves them for its internal objects, such as the
// automatic indexes behind UNIQUE and PRIMARY KEY constraints.
std::vector<std::string> index_names(Model const& model)
{
    auto const& pool = *model.pools().get().value()->pools().front();
    auto const rows = tarn_orm::executor::fetch(pool,
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name "
        "NOT LIKE 'sqlite_%' ORDER BY name;");
    std::vector<std::string> names;
    // A failed query comes back as a one-element list with its message, so the caller's comparison
    // fails and prints the cause.
    if (rows.is_error())
        return { std::string(rows.error().message()) };
    for (auto const& row : rows.value())
        names.push_back(row.value(0).as_text());
    return names;
}

TEST(IndexCreation, CreatesOneIndexPerIndexedColumn)
{
    struct Case {
        // A configuration line placed under [database]; it sets the namespace that prefixes the
        // table and index names.
        std::string_view database_table;
        std::vector<std::string> statements;
        std::vector<std::string> indexes;
    };
    // Statements are listed in column order and indexes in name order, because index_names sorts,
    // so the two lists of a case run differently. A plain index has two spaces after CREATE, where
    // UNIQUE stands in the other form, and the comparison is exact.
    Case const cases[] = {
        { "",
            { "CREATE  INDEX IF NOT EXISTS note_status_index ON `note` (status);",
                "CREATE  INDEX IF NOT EXISTS note_created_at_index ON `note` (created_at);",
                "CREATE UNIQUE INDEX IF NOT EXISTS note_code_index ON `note` (code);" },
            { "note_code_index", "note_created_at_index", "note_status_index" } },
        { "namespace = \"app\"",
            { "CREATE  INDEX IF NOT EXISTS app_note_status_index ON `app_note` (status);",
                "CREATE  INDEX IF NOT EXISTS app_note_created_at_index ON `app_note` (created_at);",
                "CREATE UNIQUE INDEX IF NOT EXISTS app_note_code_index ON `app_note` (code);" },
            { "app_note_code_index", "app_note_created_at_index", "app_note_status_index" } },
        // The schema of a dotted name goes on the index name; the ON clause names the bare table.
        { "namespace = \"main.app\"",
            { "CREATE  INDEX IF NOT EXISTS `main`.app_note_status_index ON `app_note` (status);",
                "CREATE  INDEX IF NOT EXISTS `main`.app_note_created_at_index ON `app_note` (created_at);",
                "CREATE UNIQUE INDEX IF NOT EXISTS `main`.app_note_code_index ON `app_note` (code);" },
            { "app_note_code_index", "app_note_created_at_index", "app_note_status_index" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.database_table);
        SchemaFixture fixture("[database]\n" + std::string(c.database_table) + "\n[[sqlite]]\ndatabase = \"a.db\"");
        Model const model(note_definition(), fixture.pools());
        TARN_ASSERT_OK(tarn_orm::schema::create_table(model));
        // Throws away what creating the table recorded; without this the comparison below would
        // also see those statements.
        fixture.take_statements();
        // The result is zero even though three indexes are made, so it must not be taken for a
        // count of created indexes.
        EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::schema::create_indexes(model)), 0U);
        EXPECT_EQ(fixture.take_statements(), c.statements);
        EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::schema::create_indexes(model)), 0U); // again: nothing changes
        EXPECT_EQ(index_names(model), c.indexes);
    }
}

// The match on the index type is case-sensitive: neither "Unique" nor "UNIQUE" yields a unique
// index, and these columns still get a plain one.
TEST(IndexCreation, ReadsOnlyTheExactUniqueType)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    std::vector<tarn_orm::schema::Column> columns;
    for (std::string_view type : { "Unique", "UNIQUE", "text", "" }) {
        // The size before the push numbers the column, giving c0, c1, c2 and c3.
        auto made = tarn_orm::testing::column("c" + std::to_string(columns.size()), "String");
        made.index_type = std::string(type);
        columns.push_back(made);
    }
    Model const model({ "kind", "demo::kind", columns, tarn_orm::testing::column("id", "Uuid"), {} }, fixture.pools());
    TARN_ASSERT_OK(tarn_orm::schema::create_table(model));
    fixture.take_statements();
    TARN_ASSERT_OK(tarn_orm::schema::create_indexes(model));
    auto const statements = fixture.take_statements();
    ASSERT_EQ(statements.size(), 4U);
    for (auto const& statement : statements)
        EXPECT_TRUE(statement.starts_with("CREATE  INDEX IF NOT EXISTS kind_c")) << statement;
}

// Indexes are created one by one without a surrounding rollback: those made before the failure
// stay, and the columns after it are not reached.
TEST(IndexCreation, StopsAtTheFirstFailingStatement)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    std::vector<tarn_orm::schema::Column> columns;
    // The third name breaks its statement. The index name becomes five_bad name_index without
    // quotes, so SQLite takes five_bad as the name and stops at the next word, which is the one
    // the error quotes.
    for (std::string_view name : { "a", "b", "bad name", "d", "e" }) {
        auto made = tarn_orm::testing::column(std::string(name), "String");
        made.index_type = "btree";
        columns.push_back(made);
    }
    Model const model({ "five", "demo::five", columns, tarn_orm::testing::column("id", "Uuid"), {} }, fixture.pools());
    TARN_ASSERT_OK(tarn_orm::schema::create_table(model));
    auto const created = tarn_orm::schema::create_indexes(model);
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "near \"name_index\": syntax error");
    // a and b come before the failure and remain; d and e are valid but missing, which shows that
    // the loop ended at the error.
    EXPECT_EQ(index_names(model), (std::vector<std::string> { "five_a_index", "five_b_index" }));
}

TEST(IndexCreation, DoesNothingWithoutAutoMigrationOrIndexes)
{
    // The definition does have indexed columns, but with auto-migration off create_indexes returns
    // zero and sends nothing. The table need not exist for that.
    SchemaFixture fixed("[database]\nauto-migration = false\n[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixed.pools());
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::schema::create_indexes(model)), 0U);
    EXPECT_TRUE(fixed.take_statements().empty());

    // Here migration is left at its default and the model has just an id column with no index type
    // set, so there is nothing to build.
    SchemaFixture plain("[[sqlite]]\ndatabase = \"a.db\"");
    Model const bare({ "bare", "demo::bare", { tarn_orm::testing::column("id", "Uuid") },
                         tarn_orm::testing::column("id", "Uuid"), {} },
        plain.pools());
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::schema::create_indexes(bare)), 0U);
    EXPECT_TRUE(plain.take_statements().empty());
}

} // namespace
