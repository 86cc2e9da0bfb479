#include "sql/table_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vela_notebook::sql {
namespace {

    TEST(SqlTableNames, FindsTheTablesAfterFromAndJoin)
    {
        struct Case {
            std::string_view source;
            std::vector<std::string> names;
        };
        Case const cases[] = {
            { "SELECT * FROM sales\n  JOIN regions ON sales.r = regions.r;", { "sales", "regions" } },
            // Single spaces around JOIN: the space after the first name still opens the JOIN match.
            { "SELECT * FROM a JOIN b ON a.x = b.x", { "a", "b" } },
            { "SELECT * FROM a AS x JOIN b ON x.k = b.k", { "a", "b" } },
            { "select a from t", { "t" } },
            { "SELECT * FROM data.csv;", { "data.csv" } },
            { "SELECT *\r\nFROM\r\n\tt1\r\nLEFT JOIN t2 USING (k)", { "t1", "t2" } },
            { "SELECT * FROM t UNION ALL SELECT * FROM t", { "t", "t" } },
            { "SELECT * FROM input", { "input" } },
            // What the scan does not see.
            { "FROM t", {} }, // no white space before the keyword
            { "SELECT * FROM (SELECT 1 FROM t)", {} }, // a name right before ")"
            { "SELECT * FROM a, b", {} },
            { "SELECT * FROM \"quoted\"", {} },
            { "SELECT * FROMt", {} },
            { "", {} },
            { "SELECT 'caf\xc3' FROM \xff t", {} }, // invalid UTF-8 is scanned as bytes
            { "SELECT 'caf\xc3' FROM t", { "t" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            EXPECT_EQ(sql_table_names(c.source), c.names);
        }
    }

} // namespace
} // namespace vela_notebook::sql
