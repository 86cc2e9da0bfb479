/*
 * Checks how secrets are hidden in text bound for a log and how long statements are shortened.
 * Tables of input and expected output drive `secret_values`, which replaces the value after a
 * secret name and leaves the rest of the text as it was. `loggable_statement` is then checked for
 * its size limit, for cutting between characters, and for masking before it cuts.
 */
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <tarn_core/mask.hpp>

namespace {

TEST(MaskSecretValues, HidesTheValuesOfSecretKeys)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // The mask is six asterisks whatever the value's length, so 'r' and 'hunter2' look alike in
    // the output. Quotes around a value stay, and an unquoted one ends at its delimiter: in
    // `secret_key=abc&x=1` the mask stops before `&`.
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
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarn_core::mask::secret_values(c.text), c.expected);
    }
}

TEST(MaskSecretValues, LeavesInvalidUtf8Alone)
{
    // The hidden value is itself a lone lead byte, so masking must work on bytes that do not
    // decode, and FF FE outside it must come through unchanged.
    std::string const text = "a\xFF\xFE token='\xC3' b";
    EXPECT_EQ(tarn_core::mask::secret_values(text), "a\xFF\xFE token='******' b");
}

TEST(MaskLoggableStatement, CapsLongStatementsAtACharacterBoundary)
{
    // Exactly at the limit: the limit is inclusive, so nothing is cut and no mark is added.
    std::string short_statement(tarn_core::mask::max_logged_statement_bytes, 'x');
    EXPECT_EQ(tarn_core::mask::loggable_statement(short_statement), short_statement);

    // Two-byte characters throughout: a cut in the middle of one must step back.
    std::string long_statement;
    // Makes 6000 bytes; the ellipsis check below holds only while the limit is smaller than that.
    for (int index = 0; index < 3000; ++index)
        long_statement.append("\xC3\xA9");
    auto const logged = tarn_core::mask::loggable_statement(long_statement);
    EXPECT_LE(logged.size(), tarn_core::mask::max_logged_statement_bytes);
    // Fatal, because `size() - 3` is unsigned and would wrap on a shorter text.
    ASSERT_GE(logged.size(), 3U);
    // The UTF-8 bytes of the ellipsis U+2026, which count towards the limit.
    EXPECT_EQ(logged.substr(logged.size() - 3), "\xE2\x80\xA6");
    auto const kept = logged.substr(0, logged.size() - 3);
    EXPECT_EQ(kept.size() % 2, 0U);
    EXPECT_EQ(kept, long_statement.substr(0, kept.size()));
}

TEST(MaskLoggableStatement, MasksBeforeCapping)
{
    // The mask shrinks 5000 characters to six, so the result needs no cut and ends without an
    // ellipsis.
    std::string statement = "UPDATE t SET password = '" + std::string(5000, 's') + "'";
    EXPECT_EQ(tarn_core::mask::loggable_statement(statement), "UPDATE t SET password = '******'");
}

} // namespace
