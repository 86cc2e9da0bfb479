#include <tarn_orm/sql/quote.hpp>

#include <gtest/gtest.h>

namespace {

TEST(Quote, QuotesIdentifiersPartByPart)
{
    struct Case {
        std::string_view name;
        std::string_view identifier;
    };
    Case const cases[] = {
        { "name", "`name`" },
        { "task.name", "`task`.`name`" },
        { "main.app_task", "`main`.`app_task`" },
        { "a..b", "`a`.``.`b`" },
        { "bad`name", "`bad``name`" }, // a backquote cannot end the quoting
        { "`x`.`y`", "```x```.```y```" },
        { "", "``" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarn_orm::sql::quote_identifier(c.name), c.identifier);
        EXPECT_EQ(tarn_orm::sql::quote_table_name(c.name), c.identifier);
    }
}

TEST(Quote, DoublesSingleQuotesOnly)
{
    EXPECT_EQ(tarn_orm::sql::quote_string(""), "''");
    EXPECT_EQ(tarn_orm::sql::quote_string("it's"), "'it''s'");
    EXPECT_EQ(tarn_orm::sql::quote_string("a\\b%_\n"), "'a\\b%_\n'");
}

} // namespace
