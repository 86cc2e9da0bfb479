/*
 * Checks the form in which a statement is written to the log: values that belong to secret names
 * are replaced by six asterisks, and long statements are shortened to a byte limit. Both happen in
 * one call that takes the SQL text and returns the text to log, so no database is needed.
 */
#include <tarn_orm/executor/statement_log.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using tarn_orm::executor::loggable_statement;
using tarn_orm::executor::max_logged_statement_bytes;

TEST(StatementLog, MasksSecretValues)
{
    struct Case {
        std::string_view sql;
        std::string_view logged;
    };
    // A name has to match whole and in any letter case: `Password` is masked, `passwords` and
    // `tokens` are not. In an INSERT the position in the column list picks the value, in each row
    // and even for a function call; a secret word that is itself a value changes nothing. Keys
    // inside JSON text count too.
    Case const cases[] = {
        { "SELECT * FROM `user` WHERE `user`.`name` = 'ann';", "SELECT * FROM `user` WHERE `user`.`name` = 'ann';" },
        { "UPDATE `user` SET `password` = 'hunter2', `name` = 'ann';",
            "UPDATE `user` SET `password` = '******', `name` = 'ann';" },
        { "SELECT 1 FROM `user` AS `user` WHERE `user`.`token` = 'abc' AND secret_key='x''y';",
            "SELECT 1 FROM `user` AS `user` WHERE `user`.`token` = '******' AND secret_key='******';" },
        { "UPDATE t SET Password = 42;", "UPDATE t SET Password = ******;" },
        { "INSERT INTO `user` (`id`, `access_key_secret`, `name`) VALUES ('1', 'k1', 'a'), ('2', json_array('x', 'y'), "
          "'b');",
            "INSERT INTO `user` (`id`, `access_key_secret`, `name`) VALUES ('1', '******', 'a'), ('2', ******, 'b');" },
        { "INSERT INTO t (a, b) VALUES ('password', 'token');", "INSERT INTO t (a, b) VALUES ('password', 'token');" },
        { "UPDATE t SET extra = '{\"secret_access_key\":\"AKIA\",\"region\":\"eu\",\"token\":12}';",
            "UPDATE t SET extra = '{\"secret_access_key\":\"******\",\"region\":\"eu\",\"token\":******}';" },
        { "SELECT passwords FROM t WHERE tokens = 'a';", "SELECT passwords FROM t WHERE tokens = 'a';" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(loggable_statement(c.sql), c.logged);
    }
}

TEST(StatementLog, CapsLongStatements)
{
    // A statement of exactly the limit stays whole, without dots.
    std::string const fits(max_logged_statement_bytes, 'a');
    EXPECT_EQ(loggable_statement(fits), fits);

    std::string const longer = "SELECT '" + std::string(10000, 'x') + "';";
    auto const logged = loggable_statement(longer);
    // The three dots count towards the limit.
    EXPECT_EQ(logged.size(), max_logged_statement_bytes);
    EXPECT_TRUE(logged.ends_with("xx..."));

    // A cut never splits a UTF-8 sequence.
    std::string utf8 = "SELECT 'a";
    while (utf8.size() < 2 * max_logged_statement_bytes)
        utf8 += "\xC3\xA9";
    auto const cut = loggable_statement(utf8);
    // Not an exact size, because stepping back to a whole character can cost a byte.
    EXPECT_LE(cut.size(), max_logged_statement_bytes);
    auto const body = cut.substr(0, cut.size() - 3);
    // 0xC3 is the first byte of the pair; as the last byte before the dots it would be half a
    // character.
    EXPECT_NE(static_cast<unsigned char>(body.back()), 0xC3);
}

} // namespace
