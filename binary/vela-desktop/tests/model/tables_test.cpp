/*
 * Checks how the model tables name themselves, build themselves in the database on first use, and
 * behave when that fails. A fixture supplies the tables, the one pool they share and a record of
 * the SQL they send, which the tests drain with take_statements to see what a single call
 * produced. Set-up is lazy: the first acquire_reader or acquire_writer sends the statements, and a
 * later call of the same kind sends none. The expected SQL is compared as exact text, so a change
 * in column order, defaults or spacing shows up here.
 */
#include "vela_engine/model/tables.hpp"

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/database.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace {

using vela_engine::testing::DatabaseFixture;

// In SQLite's strftime, %f gives seconds with three decimals, so the literal 000 after it pads the
// fraction to six digits. A stored value then looks like 2025-03-01 06:05:09.250000, which is 26
// characters.
constexpr std::string_view now_default = "DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now'))";

// Replaces every {now} marker in an expected statement with the timestamp default, so the long SQL
// texts below stay readable.
std::string expand(std::string_view text)
{
    std::string expanded(text);
    // The search restarts from the beginning after each replacement. It ends because the inserted
    // text holds no {now} itself; a default that contained the marker would loop forever. The 5 is
    // the length of the marker.
    for (auto at = expanded.find("{now}"); at != std::string::npos; at = expanded.find("{now}"))
        expanded.replace(at, 5, now_default);
    return expanded;
}

// One model table and the SQL its set-up must send.
struct TableCase {
    // Serves as the expected table name, as the stem of the index names and as the trace label.
    std::string_view name;
    // A pointer to the accessor rather than a table, because the table belongs to a fixture that
    // does not exist until the loop creates it.
    tarn_orm::schema::Model const& (vela_engine::model::Tables::*table)() const;
    // Holds {now} markers, so it has to pass through expand before it is compared.
    std::string_view create_table;
    // Must follow the order of the columns in the table, since the index statements are matched
    // one after another.
    std::vector<std::string_view> indexed_columns;
};

// Takes each table through four acquisitions: first reader, second reader, first writer, second
// writer. Only the first of each pair may send SQL, and all four must return the same pool.
TEST(Tables, FirstReaderCreatesTableColumnsAndIndexesAndSecondSendsNothing)
{
    using vela_engine::model::Tables;
    // Whitespace counts in these texts: one column definition per line, indented by two spaces,
    // with the closing bracket on a line of its own. A column added to a model needs its
    // definition here at the same position, and an entry in the last list if it is indexed.
    TableCase const cases[] = {
        { "record", &Tables::record,
            "CREATE TABLE IF NOT EXISTS `record` (\n"
            "  `id` TEXT PRIMARY KEY NOT NULL,\n  `name` TEXT,\n  `status` TEXT DEFAULT 'Active',\n"
            "  `description` TEXT,\n  `session_id` TEXT,\n  `cell_id` TEXT,\n  `cell_type` TEXT,\n  `source` TEXT,\n"
            "  `media_type` TEXT,\n  `mime_type` TEXT,\n  `content` TEXT,\n  `raw_text` TEXT,\n  `integrity` TEXT,\n"
            "  `model` TEXT,\n  `input_tokens` INTEGER DEFAULT 0,\n  `output_tokens` INTEGER DEFAULT 0,\n"
            "  `total_tokens` INTEGER DEFAULT 0,\n  `execution_count` INTEGER DEFAULT 0,\n"
            "  `last_execution_time` REAL,\n  `total_execution_time` REAL,\n  `file_path` TEXT,\n"
            "  `notebook_url` TEXT,\n  `extra` TEXT,\n  `created_at` DATETIME {now},\n"
            "  `updated_at` DATETIME {now},\n  `version` INTEGER DEFAULT 0\n);",
            { "status", "created_at", "updated_at" } },
        { "session", &Tables::session,
            "CREATE TABLE IF NOT EXISTS `session` (\n"
            "  `id` TEXT PRIMARY KEY NOT NULL,\n  `name` TEXT,\n  `status` TEXT DEFAULT 'Active',\n"
            "  `description` TEXT,\n  `device_id` TEXT NOT NULL,\n  `start_time` DATETIME,\n  `end_time` DATETIME,\n"
            "  `usage_duration` INTEGER DEFAULT 0,\n  `input_tokens` INTEGER DEFAULT 0,\n"
            "  `output_tokens` INTEGER DEFAULT 0,\n  `total_tokens` INTEGER DEFAULT 0,\n"
            "  `execution_count` INTEGER DEFAULT 0,\n  `total_execution_time` REAL,\n  `extra` TEXT,\n"
            "  `created_at` DATETIME {now},\n  `updated_at` DATETIME {now},\n  `version` INTEGER DEFAULT 0\n);",
            { "status", "created_at", "updated_at" } },
        { "activity", &Tables::activity,
            "CREATE TABLE IF NOT EXISTS `activity` (\n"
            "  `id` TEXT PRIMARY KEY NOT NULL,\n  `name` TEXT,\n  `status` TEXT DEFAULT 'Active',\n"
            "  `description` TEXT,\n  `activity_type` TEXT DEFAULT 'Unknown',\n  `working_dir` TEXT,\n"
            "  `file_path` TEXT,\n  `notebook_url` TEXT,\n  `auxiliary` BOOLEAN,\n  `extra` TEXT,\n"
            "  `created_at` DATETIME {now},\n  `updated_at` DATETIME {now},\n  `version` INTEGER DEFAULT 0\n);",
            { "status", "activity_type", "created_at", "updated_at" } },
        { "project", &Tables::project,
            "CREATE TABLE IF NOT EXISTS `project` (\n"
            "  `id` TEXT PRIMARY KEY NOT NULL,\n  `name` TEXT,\n  `status` TEXT DEFAULT 'Active',\n"
            "  `visibility` TEXT DEFAULT 'Private',\n  `description` TEXT,\n  `working_dir` TEXT,\n"
            "  `manager_id` TEXT NOT NULL,\n  `start_date` DATE,\n  `end_date` DATE,\n  `scenario` TEXT,\n"
            "  `summary` TEXT,\n  `num_tasks` INTEGER DEFAULT 0,\n  `num_archived_tasks` INTEGER DEFAULT 0,\n"
            "  `estimated_manhours` INTEGER DEFAULT 0,\n  `actual_manhours` INTEGER DEFAULT 0,\n"
            "  `total_points` INTEGER DEFAULT 0,\n  `extra` TEXT,\n  `created_at` DATETIME {now},\n"
            "  `updated_at` DATETIME {now},\n  `version` INTEGER DEFAULT 0\n);",
            { "status", "visibility", "created_at", "updated_at" } },
        { "task", &Tables::task,
            "CREATE TABLE IF NOT EXISTS `task` (\n"
            "  `id` TEXT PRIMARY KEY NOT NULL,\n  `name` TEXT,\n  `status` TEXT DEFAULT 'Active',\n"
            "  `visibility` TEXT DEFAULT 'Private',\n  `description` TEXT,\n  `file_path` TEXT,\n"
            "  `manager_id` TEXT NOT NULL,\n  `project_id` TEXT NOT NULL,\n  `start_date` DATE,\n"
            "  `end_date` DATE,\n  `priority` TEXT DEFAULT 'P2',\n  `fixed_points` INTEGER DEFAULT 0,\n"
            "  `summary` TEXT,\n  `difficulty_level` TEXT DEFAULT 'Easy',\n"
            "  `estimated_manhours` INTEGER DEFAULT 0,\n  `actual_manhours` INTEGER DEFAULT 0,\n"
            "  `value_points` INTEGER DEFAULT 0,\n  `quality_score` INTEGER DEFAULT 50,\n"
            "  `efficiency_score` INTEGER DEFAULT 50,\n  `bonus_points` INTEGER DEFAULT 0,\n"
            "  `penalty_points` INTEGER DEFAULT 0,\n  `total_points` INTEGER DEFAULT 0,\n"
            "  `final_points` INTEGER DEFAULT 0,\n  `extra` TEXT,\n  `created_at` DATETIME {now},\n"
            "  `updated_at` DATETIME {now},\n  `version` INTEGER DEFAULT 0\n);",
            { "status", "visibility", "priority", "difficulty_level", "created_at", "updated_at" } },
        { "rating", &Tables::rating,
            "CREATE TABLE IF NOT EXISTS `rating` (\n"
            "  `id` TEXT PRIMARY KEY NOT NULL,\n  `name` TEXT,\n  `status` TEXT DEFAULT 'Active',\n"
            "  `description` TEXT,\n  `user_id` TEXT NOT NULL,\n  `rating_date` DATE,\n"
            "  `num_projects` INTEGER DEFAULT 0,\n  `num_qualified_projects` INTEGER DEFAULT 0,\n"
            "  `num_tasks` INTEGER DEFAULT 0,\n  `num_qualified_tasks` INTEGER DEFAULT 0,\n"
            "  `estimated_manhours` INTEGER DEFAULT 0,\n  `actual_manhours` INTEGER DEFAULT 0,\n"
            "  `total_points` INTEGER DEFAULT 0,\n  `input_tokens` INTEGER DEFAULT 0,\n"
            "  `output_tokens` INTEGER DEFAULT 0,\n  `total_tokens` INTEGER DEFAULT 0,\n"
            "  `execution_count` INTEGER DEFAULT 0,\n  `total_execution_time` REAL,\n"
            "  `usage_duration` INTEGER DEFAULT 0,\n  `extra` TEXT,\n  `created_at` DATETIME {now},\n"
            "  `updated_at` DATETIME {now},\n  `version` INTEGER DEFAULT 0\n);",
            { "status", "created_at", "updated_at" } },
        { "user", &Tables::user,
            "CREATE TABLE IF NOT EXISTS `user` (\n"
            "  `id` TEXT PRIMARY KEY NOT NULL,\n  `name` TEXT,\n  `status` TEXT DEFAULT 'Active',\n"
            "  `description` TEXT,\n  `access_key_id` TEXT NOT NULL,\n  `device_id` TEXT NOT NULL,\n"
            "  `mobile` TEXT,\n  `email` TEXT,\n  `avatar` TEXT,\n  `profile` TEXT,\n  `website` TEXT,\n"
            "  `gender` TEXT DEFAULT 'Unkown',\n  `birthdate` DATE,\n  `signature` TEXT,\n  `scenarios` TEXT,\n"
            "  `num_projects` INTEGER DEFAULT 0,\n  `num_qualified_projects` INTEGER DEFAULT 0,\n"
            "  `num_tasks` INTEGER DEFAULT 0,\n  `num_qualified_tasks` INTEGER DEFAULT 0,\n"
            "  `estimated_manhours` INTEGER DEFAULT 0,\n  `actual_manhours` INTEGER DEFAULT 0,\n"
            "  `monthly_points` INTEGER DEFAULT 0,\n  `quarterly_points` INTEGER DEFAULT 0,\n"
            "  `yearly_points` INTEGER DEFAULT 0,\n  `total_points` INTEGER DEFAULT 0,\n"
            "  `input_tokens` INTEGER DEFAULT 0,\n  `output_tokens` INTEGER DEFAULT 0,\n"
            "  `total_tokens` INTEGER DEFAULT 0,\n  `execution_count` INTEGER DEFAULT 0,\n"
            "  `total_execution_time` REAL,\n  `usage_duration` INTEGER DEFAULT 0,\n  `extra` TEXT,\n"
            "  `created_at` DATETIME {now},\n  `updated_at` DATETIME {now},\n  `version` INTEGER DEFAULT 0\n);",
            { "status", "created_at", "updated_at" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per table keeps the recorded statements of one case out of the next and
        // guarantees that no set-up has happened yet.
        DatabaseFixture fixture;
        // The extra parentheses are required, because a call binds tighter than the .* operator.
        auto const& table = (fixture.tables().*c.table)();
        EXPECT_EQ(table.table_name(), c.name);
        auto const* pool = TARN_ASSERT_OK(table.acquire_reader());
        // Compares addresses: the caller gets the fixture's own pool, not a copy of it.
        EXPECT_EQ(pool, &fixture.pool());
        // Taking the statements also empties the record, which is what lets the later checks for
        // an empty record mean that nothing new was sent.
        auto const statements = fixture.take_statements();
        ASSERT_FALSE(statements.empty());
        EXPECT_EQ(statements.front(), expand(c.create_table));
        // The indexes come last, one per indexed column, in column order.
        ASSERT_GE(statements.size(), c.indexed_columns.size() + 1);
        // Counts back from the end, because other statements may stand between the table and its
        // indexes. For record, with three indexed columns, at least four statements are needed and
        // the comparison begins at the third from last. Without the size check above, a short list
        // would move the iterator before the beginning.
        auto index_statement = statements.end() - static_cast<std::ptrdiff_t>(c.indexed_columns.size());
        for (auto const column : c.indexed_columns) {
            // The two spaces after CREATE are part of the expected text. For the status column of
            // record the result is CREATE  INDEX IF NOT EXISTS record_status_index ON `record`
            // (status);
            EXPECT_EQ(*index_statement,
                "CREATE  INDEX IF NOT EXISTS " + std::string(c.name) + "_" + std::string(column) + "_index ON `"
                    + std::string(c.name) + "` (" + std::string(column) + ");");
            ++index_statement;
        }
        EXPECT_EQ(TARN_ASSERT_OK(table.acquire_reader()), pool);
        EXPECT_TRUE(fixture.take_statements().empty());

        // The writer sets the table up once more, leaving it as it is.
        EXPECT_EQ(TARN_ASSERT_OK(table.acquire_writer()), pool);
        // Reader and writer each remember their own set-up, so the first writer repeats the whole
        // list although the reader has already run it. IF NOT EXISTS makes the repeated table and
        // index statements harmless.
        EXPECT_EQ(fixture.take_statements(), statements);
        EXPECT_EQ(TARN_ASSERT_OK(table.acquire_writer()), pool);
        EXPECT_TRUE(fixture.take_statements().empty());
    }
}

// Builds the fixture from a line of configuration and looks only at the resulting names; no reader
// or writer is acquired.
TEST(Tables, NamespaceOfTheConfigurationPrefixesTheTableNames)
{
    struct Case {
        std::string_view database_table;
        std::string_view prefix;
    };
    // The separator belongs to the prefix: the namespace app turns record into app_record. A value
    // that is not a string counts as no namespace, so the number 7 gives plain record and not
    // 7_record, and it raises no error.
    Case const cases[] = {
        { "", "" },
        { "namespace = \"\"", "" },
        { "namespace = 7", "" },
        { "namespace = \"app\"", "app_" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.database_table);
        DatabaseFixture fixture { std::string(c.database_table) };
        EXPECT_EQ(fixture.tables().record().table_name(), std::string(c.prefix) + "record");
        EXPECT_EQ(fixture.tables().user().table_name(), std::string(c.prefix) + "user");
    }
}

// Makes the set-up fail with a real database conflict, checks what is reported and counted, then
// removes the conflict and expects the same table object to recover.
TEST(Tables, FailedSetUpGivesTheServiceUnavailableTextAndRetries)
{
    DatabaseFixture fixture;
    // An index that holds the table's name keeps the table from being created.
    fixture.execute("CREATE TABLE other (x INTEGER);");
    // SQLite keeps tables and indexes in one set of names, and IF NOT EXISTS does not excuse a
    // clash with an index. The index needs some table to stand on, which is the only use of the
    // one created above.
    fixture.execute("CREATE INDEX `record` ON other (x);");
    // Has to exist before the failing call, or the warning would be emitted with nothing there to
    // record it.
    tarn_core::trace::CaptureSink capture;
    auto const& table = fixture.tables().record();

    auto const reader = table.acquire_reader();
    ASSERT_TRUE(reader.is_error());
    std::string_view const reader_prefix = "503 Service Unavailable: fail to acquire reader for the model `record`: ";
    EXPECT_TRUE(reader.error().message().starts_with(reader_prefix)) << reader.error().message();
    // The database's own reason must follow the prefix. Its wording is left open, so only the
    // length is checked.
    EXPECT_GT(reader.error().message().size(), reader_prefix.size());
    // The cause is folded into the message text and not chained as a separate source.
    EXPECT_EQ(reader.error().source(), nullptr);
    // A failed set-up also marks the pool as unavailable and adds one to its count of misses.
    EXPECT_FALSE(fixture.pool().available());
    EXPECT_EQ(fixture.pool().missed_count(), 1U);
    auto const warnings = capture.events_of("vela_engine::model::record");
    // Exactly one warning per failure, under a target that ends in the model's name and with the
    // same text as the returned error.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings.front().field("message"), reader.error().message());

    // The writer tries for itself and fails with its own wording, which raises the count of misses
    // from 1 to 2.
    auto const writer = table.acquire_writer();
    ASSERT_TRUE(writer.is_error());
    EXPECT_TRUE(writer.error().message().starts_with(
        "503 Service Unavailable: fail to acquire writer for the model `record`: "));
    EXPECT_EQ(fixture.pool().missed_count(), 2U);

    // Once the obstacle is gone, the next call sets the table up.
    fixture.execute("DROP INDEX `record`;");
    // Discards what was recorded so far, so that the last check sees only the statements of the
    // retry.
    fixture.take_statements();
    // Neither the earlier failures nor the unavailable mark blocks this call: a failed set-up is
    // not remembered as done.
    EXPECT_EQ(TARN_ASSERT_OK(table.acquire_reader()), &fixture.pool());
    EXPECT_FALSE(fixture.take_statements().empty());
}

} // namespace
