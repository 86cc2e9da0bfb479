/*
 * Checks that secrets are hidden in text bound for a log, whether a value follows its name
 * directly or is tied to it by position in an INSERT. Table-driven tests compare whole outputs, so
 * text around a secret must survive byte for byte. Callers can pass extra names, which match more
 * strictly than the built-in ones. The last tests cover `loggable_statement`, which masks first
 * and then caps the length without splitting a character.
 */
#include <tarn_core/mask.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(MaskSecretValues, HidesTheValuesOfSecretKeys)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // The signs `=`, `==`, `!=`, `<>` and `:` all lead to a value. A secret name may end a longer
    // one, as in `refresh_token`, but nothing may follow it: `tokens`, `passwords` and
    // `token_count` keep their values. A bare number is hidden up to its delimiter, so
    // `"token":12}` becomes `"token":******}` with the brace kept.
    Case const cases[] = {
        { R"(UPDATE "user" SET "password" = 'hunter2' WHERE "id" = 'a')",
            R"(UPDATE "user" SET "password" = '******' WHERE "id" = 'a')" },
        { "SELECT * FROM t WHERE token='abc' AND name='x'", "SELECT * FROM t WHERE token='******' AND name='x'" },
        { "SELECT * FROM t WHERE token == 'abc'", "SELECT * FROM t WHERE token == '******'" },
        { R"(INSERT INTO t VALUES ('{"token":"abc","n":1}'))", R"(INSERT INTO t VALUES ('{"token":"******","n":1}'))" },
        { R"('secret_access_key = "AKIA/xyz"')", R"('secret_access_key = "******"')" },
        { R"(access_key_secret="s3cr3t")", R"(access_key_secret="******")" },
        { "https://h/p?secret_key=abc&x=1", "https://h/p?secret_key=******&x=1" },
        { "refresh_token = 'r'", "refresh_token = '******'" }, // a longer name ending in a secret name
        { "PASSWORD = 'p'", "PASSWORD = '******'" }, // any letter case
        { "password = 'it''s'", "password = '******'" }, // SQL doubled quote inside
        { R"(token = "a\"b" rest)", R"(token = "******" rest)" }, // escaped double quote inside
        { "\"token\": 42, \"n\": 1", "\"token\": ******, \"n\": 1" }, // a bare JSON number
        { "password = 'never closed", "password = '******" }, // an unterminated value is hidden whole
        { "password = ''", "password = ''" }, // empty values stay
        { "total_tokens = 5, tokens = 6, token_count = 7", "total_tokens = 5, tokens = 6, token_count = 7" },
        { "the password is long", "the password is long" }, // no separator, no value
        { "token", "token" },
        { "", "" },
        { "SELECT * FROM t WHERE token != 'a' OR password <> 'b'",
            "SELECT * FROM t WHERE token != '******' OR password <> '******'" },
        { "SELECT passwords FROM t WHERE tokens = 'a'", "SELECT passwords FROM t WHERE tokens = 'a'" },
        { R"(UPDATE t SET extra = '{"secret_access_key":"AKIA","region":"eu","token":12}')",
            R"(UPDATE t SET extra = '{"secret_access_key":"******","region":"eu","token":******}')" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarn_core::mask::secret_values(c.text), c.expected);
    }
}

// Here name and value stand apart, so a value is found by its place: in `(a, password, c) VALUES
// (1, 'x', 3)` the secret is column two, hence the second value of the row.
TEST(MaskSecretValues, HidesTheValuesOfSecretColumnsInInsertRows)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // What is replaced depends on the form of the value. A quoted text keeps its quotes around the
    // mask, while a number or a call such as `json_array('x', 'y')` is replaced whole; its inner
    // comma must not count as a column break, or 'b' would be taken for the secret. Column names
    // match in any letter case and in double quotes, backticks or brackets, also behind a
    // qualifier as in `[u].[password]`.
    Case const cases[] = {
        { "INSERT INTO t (a, password, c) VALUES (1, 'x', 3)",
            "INSERT INTO t (a, password, c) VALUES (1, '******', 3)" },
        // Commas, parentheses and doubled quotes inside a value do not shift the places.
        { "INSERT INTO t (a, token, c) VALUES ('1, (2', 'it''s, (x)', 'c''')",
            "INSERT INTO t (a, token, c) VALUES ('1, (2', '******', 'c''')" },
        { R"(insert or replace into "main"."user" ("id", "Refresh_Token") values ('i', "t"))",
            R"(insert or replace into "main"."user" ("id", "Refresh_Token") values ('i', "******"))" },
        // Several rows; an expression is hidden whole, a number too.
        { "INSERT INTO `user` (`id`, `access_key_secret`, `name`) VALUES ('1', 'k1', 'a'), ('2', json_array('x', "
          "'y'), 'b'), ('3', 42, 'c');",
            "INSERT INTO `user` (`id`, `access_key_secret`, `name`) VALUES ('1', '******', 'a'), ('2', ******, 'b'), "
            "('3', ******, 'c');" },
        { "REPLACE INTO t([u].[password], n) VALUES('p', 'n')",
            "REPLACE INTO t([u].[password], n) VALUES('******', 'n')" },
        // Placeholders and empty texts stay; their values are bound apart.
        { "INSERT INTO t (password, token, n) VALUES (?, :token, '')",
            "INSERT INTO t (password, token, n) VALUES (?, :token, '')" },
        { "INSERT INTO t (n, password) VALUES ('', '')", "INSERT INTO t (n, password) VALUES ('', '')" },
        // Values that only read like secret names are no secrets.
        { "INSERT INTO t (a, b) VALUES ('password', 'token')", "INSERT INTO t (a, b) VALUES ('password', 'token')" },
        { "INSERT INTO t (tokens, password_hint) VALUES ('a', 'b')",
            "INSERT INTO t (tokens, password_hint) VALUES ('a', 'b')" },
        // A row that never closes is hidden to the end.
        { "INSERT INTO t (n, password) VALUES ('a', 'never, closed",
            "INSERT INTO t (n, password) VALUES ('a', '******" },
        // No column list: nothing to place the values by.
        { "INSERT INTO t VALUES ('a', 'b'); INSERT INTO t DEFAULT VALUES; INSERT INTO t SELECT password FROM u",
            "INSERT INTO t VALUES ('a', 'b'); INSERT INTO t DEFAULT VALUES; INSERT INTO t SELECT password FROM u" },
        // Two statements; the keyword inside a text starts nothing.
        { "INSERT INTO t (password) VALUES ('a'); SELECT 'insert into x (token) values (1)'; INSERT INTO t (n, token) "
          "VALUES ('n', 'b')",
            "INSERT INTO t (password) VALUES ('******'); SELECT 'insert into x (token) values (1)'; INSERT INTO t (n, "
            "token) VALUES ('n', '******')" },
        // JSON in a text of another column.
        { R"sql(INSERT INTO t (id, extra) VALUES ('1', '{"password": "p, (q)", "n": 1}'))sql",
            R"sql(INSERT INTO t (id, extra) VALUES ('1', '{"password": "******", "n": 1}'))sql" },
        { "SELECT replace(password, 'a', 'b') FROM t", "SELECT replace(password, 'a', 'b') FROM t" },
    };
    // The whole text is compared, so a value hidden in the wrong column fails just like a secret
    // left visible.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarn_core::mask::secret_values(c.text), c.expected);
    }
}

TEST(MaskSecretValues, HidesTheValuesOfExtraNamesOnlyAsWholeNames)
{
    // Neither name is a secret by itself; both become so just for the calls that receive this
    // list.
    std::vector<std::string> const extra { "access_key_id", "device_id" };
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Extra names must match the whole name, though in any letter case. `device_id` is hidden,
    // while `old_device_id` and `device_ids` are not, unlike the built-in `token`, which also
    // matches at the end of `refresh_token`.
    Case const cases[] = {
        { R"(INSERT INTO "user" ("id", "access_key_id", "device_id", "name") VALUES ('u', 'AK1', 'D1', 'n');)",
            R"(INSERT INTO "user" ("id", "access_key_id", "device_id", "name") VALUES ('u', '******', '******', 'n');)" },
        { R"(SELECT "id", "access_key_id" FROM "user" WHERE "user"."Access_Key_Id" = 'AK1' LIMIT 2;)",
            R"(SELECT "id", "access_key_id" FROM "user" WHERE "user"."Access_Key_Id" = '******' LIMIT 2;)" },
        { "UPDATE user SET device_id = 'D1', old_device_id = 'D0', device_ids = 'x'",
            "UPDATE user SET device_id = '******', old_device_id = 'D0', device_ids = 'x'" },
        { "password = 'p'", "password = '******'" }, // the built-in names still count
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarn_core::mask::secret_values(c.text, extra), c.expected);
        // These texts are short, so capping changes nothing and both functions must agree; this
        // shows that the extra names reach the masking step of `loggable_statement` too.
        EXPECT_EQ(tarn_core::mask::loggable_statement(c.text, extra), c.expected);
    }
    // Without the extra names these columns are no secrets.
    EXPECT_EQ(tarn_core::mask::secret_values("device_id = 'D1'"), "device_id = 'D1'");
}

TEST(MaskSecretValues, LeavesInvalidUtf8Alone)
{
    // The secret is a lone lead byte. Masking must neither fail on it nor repair the FF FE in
    // front, which is not part of a value.
    std::string const text = "a\xFF\xFE token='\xC3' b";
    EXPECT_EQ(tarn_core::mask::secret_values(text), "a\xFF\xFE token='******' b");
}

TEST(MaskLoggableStatement, CapsLongStatementsAtACharacterBoundary)
{
    // A statement of exactly the limit passes unchanged, since the limit itself is still allowed.
    std::string short_statement(tarn_core::mask::max_logged_statement_bytes, 'x');
    EXPECT_EQ(tarn_core::mask::loggable_statement(short_statement), short_statement);

    // Two-byte characters throughout: a cut in the middle of one must step back.
    std::string long_statement;
    // Gives 6000 bytes, which has to stay above the limit for the ellipsis check below to hold.
    for (int index = 0; index < 3000; ++index)
        long_statement.append("\xC3\xA9");
    auto const logged = tarn_core::mask::loggable_statement(long_statement);
    // The limit covers the added mark as well, so the kept text must leave three bytes for it.
    EXPECT_LE(logged.size(), tarn_core::mask::max_logged_statement_bytes);
    // Stops the test here on a shorter result, as the unsigned `size() - 3` would wrap and
    // `substr` would throw.
    ASSERT_GE(logged.size(), 3U);
    // U+2026, the ellipsis, in UTF-8; it marks a statement that was cut.
    EXPECT_EQ(logged.substr(logged.size() - 3), "\xE2\x80\xA6");
    auto const kept = logged.substr(0, logged.size() - 3);
    // Each character takes two bytes, so an odd count would mean that the last one was split.
    EXPECT_EQ(kept.size() % 2, 0U);
    EXPECT_EQ(kept, long_statement.substr(0, kept.size()));
}

TEST(MaskLoggableStatement, MasksBeforeCapping)
{
    // Order matters: after masking, the 5000-character value is six asterisks and the statement
    // fits. Capping first would cut inside the secret, lose the closing quote and leave an
    // ellipsis in the log.
    std::string statement = "UPDATE t SET password = '" + std::string(5000, 's') + "'";
    EXPECT_EQ(tarn_core::mask::loggable_statement(statement), "UPDATE t SET password = '******'");
}

} // namespace
