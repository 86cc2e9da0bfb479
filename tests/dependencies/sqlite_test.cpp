// SQLite as the database layer uses it: a database file on disk, prepared statements with bound parameters, and the
// JSON1 table-valued functions that queries over JSON columns rely on.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <test_support/temporary_folder.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using test_support::TemporaryFolder;

namespace {

// Exercises SQLite's C API against a fresh on-disk database for each test. The fixture opens a
// connection to a file in its own temporary folder and closes it after the test body. Tests build
// their schema through `execute`, then compile a statement with `prepare`, bind its parameters,
// step it and finalize it. Statements must be finalized before the connection closes, since SQLite
// refuses to close while one is outstanding.
class SqliteDatabase : public testing::Test {
protected:
    void SetUp() override
    {
        // An empty folder path would make the database path plain "test.db", created in the
        // working directory. GoogleTest still runs `TearDown` after a fatal failure here, hence
        // its null check.
        ASSERT_FALSE(m_folder.path().empty());
        m_path = m_folder.path() / "test.db";
        ASSERT_EQ(
            sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
    }

    void TearDown() override
    {
        // The connection closes before the folder goes, so SQLite never sees its file vanish.
        if (m_db) {
            // Returns SQLITE_BUSY while a statement is unfinalized, so a leaked statement fails
            // the test here.
            EXPECT_EQ(sqlite3_close(m_db), SQLITE_OK);
        }
        m_db = nullptr;
    }

    void execute(char const* sql)
    {
        char* message = nullptr;
        int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
        std::string text = message ? message : "";
        // Freed before the assertion, which returns from this method on failure; `text` keeps a
        // copy for the report.
        sqlite3_free(message);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

    sqlite3_stmt* prepare(char const* sql)
    {
        // Stays null when the SQL doesn't compile. ASSERT_* can't be used in a function that
        // returns a value, so callers check the pointer themselves.
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        return statement;
    }

    TemporaryFolder m_folder;
    std::filesystem::path m_path;
    sqlite3* m_db { nullptr };
};

TEST_F(SqliteDatabase, InsertsAndReadsBackARowThroughBoundParameters)
{
    execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT NOT NULL, size INTEGER, body BLOB)");

    // A quote and a non-ASCII character in the bound text show that parameters bypass SQL parsing.
    std::string const title = "it's \xC3\xA9t\xC3\xA9";
    // Above the 32-bit range (4,294,967,295 unsigned), so a path that narrows to 32 bits would
    // change it.
    std::int64_t const size = 5'000'000'000;
    // The leading zero byte shows that the length, not a terminator, bounds the blob.
    std::vector<unsigned char> const body { 0x00, 0xFF, 0x10 };

    sqlite3_stmt* insert = prepare("INSERT INTO notes (title, size, body) VALUES (?1, ?2, ?3)");
    ASSERT_NE(insert, nullptr);
    // The length is in bytes: 10 here for 8 characters, as each accented letter takes two.
    // SQLITE_TRANSIENT makes SQLite take its own copy.
    ASSERT_EQ(sqlite3_bind_text(insert, 1, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT), SQLITE_OK);
    ASSERT_EQ(sqlite3_bind_int64(insert, 2, size), SQLITE_OK);
    ASSERT_EQ(sqlite3_bind_blob(insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    EXPECT_EQ(sqlite3_finalize(insert), SQLITE_OK);
    // `id` is an alias of the rowid, and the insert leaves it out, so SQLite assigns 1 in the
    // empty table.
    std::int64_t const id = sqlite3_last_insert_rowid(m_db);
    EXPECT_EQ(id, 1);

    // Reopen the file so the row is read from disk, not from this connection's state.
    ASSERT_EQ(sqlite3_close(m_db), SQLITE_OK);
    m_db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file fails here instead of becoming an empty database.
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);

    sqlite3_stmt* select = prepare("SELECT title, size, body FROM notes WHERE id = ?1");
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(sqlite3_bind_int64(select, 1, id), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(sqlite3_column_text(select, 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(select, 0))),
        title);
    EXPECT_EQ(sqlite3_column_int64(select, 1), size);
    auto const* blob = static_cast<unsigned char const*>(sqlite3_column_blob(select, 2));
    ASSERT_EQ(sqlite3_column_bytes(select, 2), 3);
    // Copied before the next step, which invalidates the column pointer.
    EXPECT_EQ(std::vector<unsigned char>(blob, blob + 3), body);
    EXPECT_EQ(sqlite3_step(select), SQLITE_DONE);
    EXPECT_EQ(sqlite3_finalize(select), SQLITE_OK);
}

TEST_F(SqliteDatabase, RejectsAViolatedConstraint)
{
    execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT NOT NULL)");
    sqlite3_stmt* insert = prepare("INSERT INTO notes (title) VALUES (?1)");
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(sqlite3_bind_null(insert, 1), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_CONSTRAINT);
    EXPECT_EQ(sqlite3_extended_errcode(m_db), SQLITE_CONSTRAINT_NOTNULL);
    // Finalizing repeats the error of the failed step, so its result isn't checked.
    sqlite3_finalize(insert);
}

TEST_F(SqliteDatabase, JsonEachWalksAnArrayBoundAsText)
{
    sqlite3_stmt* select = prepare("SELECT key, value, type FROM json_each(?1) ORDER BY key");
    ASSERT_NE(select, nullptr);
    std::string const json = R"([10, "two", {"three": 3}, null])";
    ASSERT_EQ(sqlite3_bind_text(select, 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT), SQLITE_OK);

    struct Row {
        std::int64_t key;
        std::string value;
        std::string type;
    };
    std::vector<Row> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        // A JSON null arrives as SQL NULL, for which the text pointer is null; building a string
        // from it would be undefined behaviour.
        auto const* value = reinterpret_cast<char const*>(sqlite3_column_text(select, 1));
        rows.push_back({ sqlite3_column_int64(select, 0), value ? value : "<null>",
            reinterpret_cast<char const*>(sqlite3_column_text(select, 2)) });
    }
    EXPECT_EQ(sqlite3_finalize(select), SQLITE_OK);

    // Fatal, because the loop below indexes `expected` by the row count.
    ASSERT_EQ(rows.size(), 4u);
    Row const expected[] = {
        { 0, "10", "integer" },
        { 1, "two", "text" },
        { 2, R"({"three":3})", "object" },
        { 3, "<null>", "null" },
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].key, expected[i].key);
        EXPECT_EQ(rows[i].value, expected[i].value);
        EXPECT_EQ(rows[i].type, expected[i].type);
    }
}

TEST_F(SqliteDatabase, JsonEachRejectsMalformedJson)
{
    sqlite3_stmt* select = prepare("SELECT value FROM json_each(?1)");
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(sqlite3_bind_text(select, 1, "[1, 2", -1, SQLITE_STATIC), SQLITE_OK);
    // The JSON is a bound value, so it is parsed when the statement runs: `prepare` succeeds and
    // the first step fails.
    EXPECT_EQ(sqlite3_step(select), SQLITE_ERROR);
    EXPECT_STREQ(sqlite3_errmsg(m_db), "malformed JSON");
    sqlite3_finalize(select);
}

} // namespace
