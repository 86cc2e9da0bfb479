/*
 * Checks how a model's column is turned into SQL: its type, its definition for CREATE TABLE, the
 * reduced definition for ALTER TABLE, its foreign key clause and the literals for its values. It
 * also checks which live types count as compatible with a column. Most tests walk through a list
 * of columns, built with small helpers, and compare the exact text. The two definition tests run
 * that text on a real database as well, since a string can match the expectation and still be
 * refused by SQLite.
 */
#include "tarn_orm/schema/column.hpp"

#include <tarn_orm/driver/connection.hpp>

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <support/database_fixture.hpp>
#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_core::json::Value;
using tarn_orm::schema::Column;
using tarn_orm::testing::column;

// Takes the column by value and hands it back, so that calls can be nested inside a case list. The
// default is a text for every column type, and rendering decides how to read it.
Column with_default(Column made, std::string value)
{
    made.default_value = std::move(value);
    return made;
}

// Replaces the whole map of extra attributes; nothing is merged with what the column had before.
// JSON that does not parse fails the test and leaves the column as it was.
Column with_extra(Column made, std::string_view json)
{
    auto parsed = tarn_core::json::parse(json);
    EXPECT_FALSE(parsed.is_error());
    if (!parsed.is_error())
        made.extra = parsed.value().as_map();
    return made;
}

TEST(Column, RendersTypesByGroup)
{
    struct Case {
        Column column;
        std::string_view type;
    };
    // Not every Optional is unwrapped: `Optional<i64>` is INTEGER, but `Optional<u16>` and
    // `Optional<DateTime>` end up as TEXT. A `column_type` attribute overrides the derived type
    // only if it is a text, so the number 20 is ignored and `u8` stays INTEGER.
    Case const cases[] = {
        { column("a", "u16"), "INTEGER" },
        { column("a", "Optional<i64>"), "INTEGER" },
        { column("a", "Optional<u16>"), "TEXT" },
        { column("a", "Optional<DateTime>"), "TEXT" },
        { column("a", "f32"), "REAL" },
        { column("a", "bool"), "BOOLEAN" },
        { column("a", "LocalDate"), "DATE" },
        { column("a", "Time"), "TIME" },
        { column("a", "DateTime"), "DATETIME" },
        { column("a", "Bytes"), "BLOB" },
        { column("a", "List<Uuid>"), "TEXT" },
        { column("a", "Map"), "TEXT" },
        { column("a", "string"), "TEXT" },
        { with_extra(column("a", "String"), "{\"column_type\":\"VARCHAR(20)\"}"), "VARCHAR(20)" },
        { with_extra(column("a", "u8"), R"({"column_type":20})"), "INTEGER" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.column.type_name);
        EXPECT_EQ(tarn_orm::schema::render_column_type(c.column), c.type);
    }
}

// Every definition is also created in a real table, so SQLite accepts what is rendered.
TEST(Column, RendersDefinitionsThatSqliteAccepts)
{
    // Shows that the flag is not always rendered: a column with a default, such as `status`, gets
    // no NOT NULL, and neither does the auto-increment key.
    auto not_null = [](Column made) {
        made.not_null = true;
        return made;
    };
    struct Case {
        Column column;
        std::string_view definition;
    };
    // The column's type decides how a default is read. An integer has to fit its range:
    // 9223372036854775808 is one above the largest i64 and becomes NULL, while
    // -9223372036854775808 is the smallest and stays. `True` is not the word `true`, so it gives
    // FALSE. Time words count only for types that know them: `midnight` is 00:00:00 for a Time but
    // plain text for a DateTime. A text with a parenthesis, `a(b`, is wrapped in parentheses.
    Case const cases[] = {
        { not_null(column("id", "Uuid")), "`id` TEXT PRIMARY KEY NOT NULL" },
        { not_null(with_default(column("id", "i64"), "auto_increment")), "`id` INTEGER PRIMARY KEY" },
        { not_null(with_default(column("status", "String"), "Active")), "`status` TEXT DEFAULT 'Active'" },
        { with_default(column("created_at", "DateTime"), "now"),
            "`created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now'))" },
        { with_default(column("count", "u32"), "many"), "`count` INTEGER DEFAULT NULL" },
        { with_default(column("count", "i64"), "+5"), "`count` INTEGER DEFAULT +5" },
        { with_default(column("count", "i64"), "9223372036854775808"), "`count` INTEGER DEFAULT NULL" },
        { with_default(column("count", "i64"), "-9223372036854775808"),
            "`count` INTEGER DEFAULT -9223372036854775808" },
        { with_default(column("ratio", "f64"), "1.5e3"), "`ratio` REAL DEFAULT 1.5e3" },
        { with_default(column("flag", "bool"), "True"), "`flag` BOOLEAN DEFAULT FALSE" },
        { with_default(column("day", "Date"), "now"), "`day` DATE DEFAULT 'now'" },
        { with_default(column("day", "Date"), "tomorrow"), "`day` DATE DEFAULT (date('now', '+1 day'))" },
        { with_default(column("at", "DateTime"), "midnight"), "`at` DATETIME DEFAULT 'midnight'" },
        { with_default(column("at", "Time"), "midnight"), "`at` TIME DEFAULT '00:00:00'" },
        { with_default(column("note", "String"), "a(b"), "`note` TEXT DEFAULT ('a(b')" },
        { with_default(column("tags", "List<String>"), "x, y"), "`tags` TEXT DEFAULT (json_array('x',' y'))" },
        { with_default(column("tags", "List<String>"), "x"), "`tags` TEXT DEFAULT (json_array('x'))" },
        { with_extra(column("key", "Uuid"), R"({"column_name":"id"})"), "`id` TEXT PRIMARY KEY" },
        { with_extra(column("id", "Uuid"), R"({"column_name":"uid"})"), "`uid` TEXT" },
    };
    test_support::TemporaryFolder directory;
    auto connection = TARN_ASSERT_OK(tarn_orm::driver::Connection::open({ .filename = directory.path() / "a.db" }));
    int table = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.definition);
        // The primary key is matched by the name in the database: `key`, renamed to `id` through
        // `column_name`, becomes the primary key, and `id`, renamed to `uid`, does not.
        auto const definition = tarn_orm::schema::render_column_definition(c.column, "id");
        EXPECT_EQ(definition, c.definition);
        // Each case needs its own table name, t1, t2 and so on, because all of them share one
        // database.
        auto const created = connection->execute("CREATE TABLE t" + std::to_string(++table) + " (" + definition + ");");
        EXPECT_FALSE(created.is_error()) << created.error().message();
    }
}

// ALTER TABLE in SQLite cannot add a primary key, nor a NOT NULL column without a default, nor a
// computed default to a table with rows. Such clauses are cut from the definition and listed in
// `dropped`, each with its leading blank, so that a caller can report them.
TEST(Column, LeavesOutWhatAnAddedColumnCannotCarry)
{
    auto not_null = [](Column made) {
        made.not_null = true;
        return made;
    };
    struct Case {
        Column column;
        std::string_view definition;
        std::vector<std::string> dropped;
    };
    // What counts is whether the default is constant, not whether it has parentheses: ('a(b')
    // stays and (json_array('x')) goes. `epoch` stays for a Date because it renders as a fixed
    // text.
    Case const cases[] = {
        { not_null(column("name", "String")), "`name` TEXT", { " NOT NULL" } },
        { not_null(column("id", "Uuid")), "`id` TEXT", { " PRIMARY KEY", " NOT NULL" } },
        { with_default(column("created_at", "DateTime"), "now"), "`created_at` DATETIME",
            { " DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now'))" } },
        { with_default(column("tags", "List<String>"), "x"), "`tags` TEXT", { " DEFAULT (json_array('x'))" } },
        { not_null(with_default(column("status", "String"), "Active")), "`status` TEXT DEFAULT 'Active'", {} },
        { with_default(column("note", "String"), "a(b"), "`note` TEXT DEFAULT ('a(b')", {} },
        { with_default(column("size", "i32"), "-3"), "`size` INTEGER DEFAULT -3", {} },
        { with_default(column("flag", "bool"), "true"), "`flag` BOOLEAN DEFAULT TRUE", {} },
        { with_default(column("day", "Date"), "epoch"), "`day` DATE DEFAULT '1970-01-01'", {} },
    };
    test_support::TemporaryFolder directory;
    auto connection = TARN_ASSERT_OK(tarn_orm::driver::Connection::open({ .filename = directory.path() / "a.db" }));
    // The row makes the check meaningful, as SQLite judges some of these clauses by whether the
    // table already holds rows.
    TARN_ASSERT_OK(connection->execute("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);"));
    // All cases extend the same table, so every column name in the list has to be different; a
    // repeated one would fail as a duplicate.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.definition);
        auto const added = tarn_orm::schema::render_added_column_definition(c.column, "id");
        EXPECT_EQ(added.definition, c.definition);
        EXPECT_EQ(added.dropped, c.dropped);
        auto const altered = connection->execute("ALTER TABLE t ADD COLUMN " + added.definition + ";");
        EXPECT_FALSE(altered.is_error()) << altered.error().message(); // a table with a row accepts it
    }
}

// A clause needs both a reference and a `foreign_key` attribute. Only the presence of the
// attribute counts, so even false or null turns the clause on.
TEST(Column, RendersForeignKeyClauses)
{
    auto referring = [](std::string_view extra) {
        auto made = with_extra(column("owner", "Uuid"), extra);
        made.reference = tarn_orm::schema::Reference { "app_user", "id" };
        return made;
    };
    EXPECT_TRUE(
        tarn_orm::schema::render_foreign_keys(with_extra(column("owner", "Uuid"), R"({"foreign_key":true})")).empty());
    EXPECT_TRUE(tarn_orm::schema::render_foreign_keys(referring("{}")).empty());
    EXPECT_EQ(tarn_orm::schema::render_foreign_keys(referring(R"({"foreign_key":false})")),
        std::vector<std::string> { "FOREIGN KEY (`owner`) REFERENCES `app_user`(`id`)" });
    // Action names are accepted in several spellings: `cascade` becomes CASCADE, and both
    // `setNull` and `set_null` become SET NULL.
    EXPECT_EQ(tarn_orm::schema::render_foreign_keys(
                  referring(R"({"foreign_key":null,"on_delete":"cascade","on_update":"setNull"})")),
        std::vector<std::string> { "FOREIGN KEY (`owner`) REFERENCES `app_user`(`id`) ON DELETE CASCADE ON UPDATE SET "
                                   "NULL" });
    // An action that is not a text, here `on_update` set to true, is left out, while the rest of
    // the clause stays.
    EXPECT_EQ(tarn_orm::schema::render_foreign_keys(
                  referring(R"({"foreign_key":1,"on_delete":"set_null","on_update":true})")),
        std::vector<std::string> { "FOREIGN KEY (`owner`) REFERENCES `app_user`(`id`) ON DELETE SET NULL" });
    EXPECT_EQ(tarn_orm::schema::render_foreign_keys(referring(R"({"foreign_key":1,"on_delete":"NO ACTION"})")),
        std::vector<std::string> { "FOREIGN KEY (`owner`) REFERENCES `app_user`(`id`) ON DELETE NO ACTION" });
}

// The two uses differ for the words `null` and `not_null`. In a condition they become NULL and NOT
// NULL, but written to a text column they are ordinary texts in quotes. For an integer column
// `null` gives NULL in both uses.
TEST(Column, FormatsValuesAsLiterals)
{
    using tarn_orm::schema::LiteralUse;
    auto parse = [](std::string_view json) {
        auto parsed = tarn_core::json::parse(json);
        EXPECT_FALSE(parsed.is_error());
        return parsed.is_error() ? Value() : parsed.value();
    };
    auto const text = column("t", "String");
    auto const text_with_default = with_default(column("t", "String"), "x");
    auto const integer = column("n", "i64");
    auto const list = column("l", "List<String>");
    auto const moment = with_default(column("m", "DateTime"), "now");
    struct Case {
        Column const* column;
        std::optional<std::string_view> json; // none: no value
        std::string_view condition;
        std::string_view write;
    };
    // A missing value gives DEFAULT if the column has a default and NULL otherwise. An empty text
    // stays '' for the plain text column, but for the date-time column it takes the default `now`.
    // Numbers keep their spelling, as 1.50 does. Inner arrays become nested json_array calls,
    // whereas a map becomes one quoted JSON text with its keys sorted.
    Case const cases[] = {
        { &text, std::nullopt, "NULL", "NULL" },
        { &text_with_default, std::nullopt, "DEFAULT", "DEFAULT" },
        { &text, "null", "NULL", "NULL" },
        { &text, "true", "TRUE", "TRUE" },
        { &text, "1.50", "1.50", "1.50" },
        { &integer, "12", "12", "12" },
        { &integer, R"("12")", "12", "12" },
        { &text, R"("12")", "'12'", "'12'" },
        { &text, R"("")", "''", "''" },
        { &moment, R"("")", "strftime('%Y-%m-%d %H:%M:%f000', 'now')", "strftime('%Y-%m-%d %H:%M:%f000', 'now')" },
        { &text, R"("not_null")", "NOT NULL", "'not_null'" },
        { &text, R"("null")", "NULL", "'null'" },
        { &integer, R"("null")", "NULL", "NULL" },
        { &text, R"("it's \\ here")", "'it''s \\ here'", "'it''s \\ here'" },
        { &list, R"([1,"a",null,true])", "json_array(1,'a',NULL,TRUE)", "json_array(1,'a',NULL,TRUE)" },
        { &list, R"("x,y")", "json_array('x','y')", "json_array('x','y')" },
        { &list, R"([["a"],{"k":1}])", "json_array(json_array('a'),'{\"k\":1}')",
            "json_array(json_array('a'),'{\"k\":1}')" },
        { &text, R"({"b":1,"a":"it's"})", R"('{"a":"it''s","b":1}')", R"('{"a":"it''s","b":1}')" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json.value_or("(no value)"));
        auto const value = c.json ? std::optional<Value>(parse(*c.json)) : std::nullopt;
        // A null pointer stands for a missing value, which is not the same as a pointer to a JSON
        // null. The pointer refers to the local `value`, which lives until the end of the
        // iteration.
        auto const* pointer = value ? &*value : nullptr;
        EXPECT_EQ(tarn_orm::schema::format_value(*c.column, pointer, LiteralUse::Condition), c.condition);
        EXPECT_EQ(tarn_orm::schema::format_value(*c.column, pointer, LiteralUse::Write), c.write);
    }
}

TEST(Column, TellsCompatibleLiveTypes)
{
    // The type is pasted into the JSON without escaping, so it must not contain quotes or
    // backslashes.
    auto typed = [](std::string_view type) {
        return with_extra(column("c", "String"), std::string(R"({"column_type":")") + std::string(type) + "\"}");
    };
    struct Case {
        Column column;
        std::string_view live;
        bool compatible;
    };
    // The match is looser than equality but works from the column's side: a column declared
    // VARCHAR(20) accepts `text`, while a TEXT column refuses VARCHAR(20). In the same way INT
    // accepts `integer`, but the INTEGER derived from `i64` refuses INT. A live column without a
    // type, given as an empty text, is not compatible with INTEGER.
    Case const cases[] = {
        { column("c", "i64"), "integer", true },
        { column("c", "i64"), "INT", false },
        { column("c", "i64"), "", false },
        { column("c", "String"), "varchar", true },
        { column("c", "String"), "VARCHAR(20)", false },
        { typed("text"), "VARCHAR", false }, // only the capital TEXT takes VARCHAR
        { typed("text"), "TEXT", true },
        { typed("INT"), "integer", true },
        { typed("TIMESTAMP"), "timestamp with time zone", true },
        { typed("TIMESTAMPTZ"), "TIMESTAMP", true },
        { typed("VARCHAR(20)"), "text", true },
        { typed("VARCHAR(20)"), "CHAR", false },
        { typed("BIGSERIAL"), "bigint", true },
        { typed("BIGSERIAL"), "TIMESTAMP", false },
        { typed("INT UNSIGNED"), "int", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(tarn_orm::schema::render_column_type(c.column)) + " / " + std::string(c.live));
        EXPECT_EQ(tarn_orm::schema::is_compatible_type(c.column, c.live), c.compatible);
    }
}

TEST(Column, KnowsDateTimeTypes)
{
    // Either the type name or a `format` attribute on a String can mark a date or time. An
    // Optional is not unwrapped, so `Optional<Date>` does not count, in line with
    // `Optional<DateTime>` being rendered as TEXT.
    EXPECT_TRUE(column("a", "LocalTime").is_datetime_type());
    EXPECT_TRUE(with_extra(column("a", "String"), R"({"format":"date-time"})").is_datetime_type());
    EXPECT_FALSE(with_extra(column("a", "String"), R"({"format":"email"})").is_datetime_type());
    EXPECT_FALSE(column("a", "Optional<Date>").is_datetime_type());
}

} // namespace
