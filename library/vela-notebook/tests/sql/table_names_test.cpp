/*
 * Checks which words of an SQL text are offered as possible table names. The scan does not parse
 * the query, so keywords and numbers such as SELECT and 1 are expected among the candidates. The
 * lists are compared exactly, in order of first appearance.
 */
#include "sql/table_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vela_notebook::sql {
namespace {

    TEST(SqlNameCandidates, OffersEveryNameOutsideLiteralsAndComments)
    {
        struct Case {
            std::string_view source;
            std::vector<std::string> names;
        };
        // A repeated name is listed once: the nested query has SELECT and FROM twice but yields
        // SELECT, FROM, 1, t. Dotted names stay whole, quoted names lose their quotes with a
        // doubled quote read as one, and an unclosed literal swallows the rest of the text.
        Case const cases[] = {
            { "SELECT * FROM sales\n  JOIN regions ON sales.r = regions.r;",
                { "SELECT", "FROM", "sales", "JOIN", "regions", "ON", "sales.r", "regions.r" } },
            { "FROM t", { "FROM", "t" } }, { "SUMMARIZE cars", { "SUMMARIZE", "cars" } },
            { "SELECT * FROM (SELECT 1 FROM t)", { "SELECT", "FROM", "1", "t" } },
            { "SELECT * FROM a,b", { "SELECT", "FROM", "a", "b" } },
            { "SELECT * FROM data.csv;", { "SELECT", "FROM", "data.csv" } },
            { "select * from \"my \"\"data\"\"\" x", { "select", "from", "my \"data\"", "x" } },
            // Literals and comments name no table.
            { "SELECT 'a FROM b', x -- FROM c\nFROM /* d */ t", { "SELECT", "x", "FROM", "t" } },
            { "SELECT 'it''s' FROM t", { "SELECT", "FROM", "t" } }, { "SELECT 'unclosed FROM t", { "SELECT" } },
            // "input" is the cell above only where a table stands.
            { "SELECT input FROM input", { "SELECT", "FROM", "input" } },
            { "SELECT input, n FROM t JOIN input USING (n)", { "SELECT", "n", "FROM", "t", "JOIN", "input", "USING" } },
            { "SELECT x FROM t WHERE input > 1", { "SELECT", "x", "FROM", "t", "WHERE", "1" } }, { "", {} },
            { "SELECT 'caf\xc3' FROM \xff t", { "SELECT", "FROM", "t" } }, // invalid UTF-8 is scanned as bytes
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            EXPECT_EQ(sql_name_candidates(c.source), c.names);
        }
    }

} // namespace
} // namespace vela_notebook::sql
