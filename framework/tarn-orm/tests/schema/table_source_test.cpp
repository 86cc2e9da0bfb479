/*
 * Checks the text that follows FROM: the table under its alias, plus a JSON table function for
 * each filtered list or map column. Each case sets a namespace, filters and extras, and compares
 * the source built from them.
 */
#include <support/schema_fixture.hpp>
#include <tarn_orm/schema/table.hpp>

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>

namespace {

// A text that does not parse is reported as a failure and yields an empty map, so the value of an
// error is never read. The text must hold a JSON object.
tarn_core::json::Map map_of(std::string_view json)
{
    auto parsed = tarn_core::json::parse(json);
    EXPECT_FALSE(parsed.is_error());
    return parsed.is_error() ? tarn_core::json::Map() : parsed.value().as_map();
}

TEST(TableSource, AliasesTheTableAndJoinsFilteredListAndMapColumns)
{
    struct Case {
        std::string_view database_table;
        std::string_view filters;
        std::string_view extra;
        std::string_view source;
    };
    // The alias stays `note` whatever the table is called, so column references need not change.
    // The list column `tags` joins through json_each and the map column `extra` through json_tree,
    // in that order even when the filter names `extra` first. Entries in a group that are not
    // objects, and keys qualified by another model, add no join. A `table_name` extra replaces the
    // table only if it is text.
    Case const cases[] = {
        { "", "{}", "{}", "`note` AS `note`" },
        { "namespace = \"app\"", "{}", "{}", "`app_note` AS `note`" },
        { "namespace = \"main.app\"", "{}", "{}", "`main`.`app_note` AS `note`" },
        { "", R"({"tags":"nonempty"})", "{}", "`note` AS `note`, json_each(`note`.`tags`)" },
        { "", R"({"extra":{"a":1},"tags":["x"],"name":"n","due":"2024"})", "{}",
            "`note` AS `note`, json_each(`note`.`tags`), json_tree(`note`.`extra`)" },
        // Keys inside groups and keys qualified by the model name join as well; a column is joined once.
        { "", R"({"$and":[{"note.tags":"x"}],"$or":[{"$not":[{"tags":"y"}]}],"tags":"z"})", "{}",
            "`note` AS `note`, json_each(`note`.`tags`)" },
        { "", R"({"$or":[5,{"other.tags":"x"}],"$rand":0.5})", "{}", "`note` AS `note`" },
        { "", "{}", R"({"table_name":"other.place"})", "`other`.`place` AS `note`" },
        { "", "{}", R"({"table_name":5})", "`note` AS `note`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        tarn_orm::testing::SchemaFixture fixture(
            "[database]\n" + std::string(c.database_table) + "\n[[sqlite]]\ndatabase = \"a.db\"");
        tarn_orm::schema::Model const model(tarn_orm::testing::note_definition(), fixture.pools());
        tarn_orm::query::Query query;
        query.filters = map_of(c.filters);
        query.extra = map_of(c.extra);
        EXPECT_EQ(tarn_orm::schema::format_table_source(model, query), c.source);
        // No table name in the cases contains `json_`, so finding it in the source means there is
        // a join.
        EXPECT_EQ(tarn_orm::schema::has_json_join(model, query), c.source.find("json_") != std::string_view::npos);
    }
}

} // namespace
