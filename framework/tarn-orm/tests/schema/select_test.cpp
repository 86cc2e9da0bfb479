/*
 * Checks the read operations of a model, first as rendered SQL and then against a filled SQLite
 * table. Queries are built from JSON filters, with sorting, limit, offset and fields set by hand
 * where a test needs them. The rendering test compares exact text, and the others look at the rows
 * returned, the errors and the logged outcome. TaskFixture supplies the model, and its fill step
 * must succeed before rows can be read, which is why those tests assert on the returned pool
 * first.
 */
#include <tarn_orm/schema/select.hpp>

#include <support/json.hpp>
#include <support/task_fixture.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using tarn_orm::query::Query;
using tarn_orm::testing::event_lines;
using tarn_orm::testing::json_of;
using tarn_orm::testing::map_of_json;
using tarn_orm::testing::TaskFixture;

// Sets the filters alone. Limit, offset, fields and sort order keep their defaults, and a default
// query renders without a LIMIT in `render_find_as`.
Query query_of(std::string_view filters)
{
    Query query;
    query.filters = map_of_json(filters);
    return query;
}

// These must equal the ids of the rows that the fixture fills in, because the tests compare them
// with ids read from the table.
std::string const alpha_id = "00000000-0000-7000-8000-000000000001";
std::string const beta_id = "00000000-0000-7000-8000-000000000002";
std::string const gamma_id = "00000000-0000-7000-8000-000000000003";

// Keeps one entry per row in the order of the rows. A missing or non-text name becomes "?", so it
// shows up in the comparison and does not shorten the list.
std::vector<std::string> names_of(std::vector<tarn_core::json::Map> const& rows)
{
    std::vector<std::string> names;
    for (auto const& row : rows) {
        auto const* name = row.find("name");
        names.push_back(name != nullptr && name->is_string() ? name->as_string() : "?");
    }
    return names;
}

// Clauses that are empty still leave their separating blanks, so the runs of spaces in the
// expected texts are part of the comparison.
TEST(Select, StatementsOfTheReadOperations)
{
    TaskFixture const fixture;
    auto const& model = fixture.model();
    Query query;
    EXPECT_EQ(tarn_orm::schema::render_exists(model, query), "SELECT 1 FROM `task` AS `task`  LIMIT 1;");
    EXPECT_EQ(tarn_orm::schema::render_find(model, query), "SELECT * FROM `task` AS `task`   LIMIT 1;");
    EXPECT_EQ(tarn_orm::schema::render_find_as(model, query), "SELECT * FROM `task` AS `task`   ;");
    // The largest 64-bit value counts as no limit. The offset of 5 then disappears too, and the
    // text is the same as without either.
    query.limit = std::numeric_limits<std::uint64_t>::max();
    query.offset = 5;
    EXPECT_EQ(tarn_orm::schema::render_find_as(model, query), "SELECT * FROM `task` AS `task`   ;");
    query.limit = 10;
    query.offset = 20;
    query.fields = { "name", "n" };
    // The false gives ASC here; a true in the same place gives DESC.
    query.sort_order = { { "name", false, std::nullopt } };
    EXPECT_EQ(tarn_orm::schema::render_find_as(model, query),
        "SELECT `task`.`name`, `task`.`n` FROM `task` AS `task`  ORDER BY `name` ASC LIMIT 10 OFFSET 20;");
    // Finding one row puts its own LIMIT 1 in place of the query's limit of 10 and offset of 20,
    // but keeps the fields and the order.
    EXPECT_EQ(tarn_orm::schema::render_find(model, query),
        "SELECT `task`.`name`, `task`.`n` FROM `task` AS `task`  ORDER BY `name` ASC LIMIT 1;");
    // A JSON join reads distinct rows of the model's own columns.
    EXPECT_EQ(tarn_orm::schema::render_find_as(model, query_of(R"({"tags":"red"})")),
        "SELECT DISTINCT `task`.* FROM `task` AS `task`, json_each(`task`.`tags`) WHERE (json_each.value = 'red')  ;");
}

TEST(Select, ExistsFindAndFindAsOnARealTable)
{
    TaskFixture fixture;
    ASSERT_NE(fixture.fill(), nullptr);
    auto const& model = fixture.model();
    EXPECT_TRUE(TARN_ASSERT_OK(tarn_orm::schema::exists(model, query_of(R"({"name":"beta"})"))));
    EXPECT_FALSE(TARN_ASSERT_OK(tarn_orm::schema::exists(model, query_of(R"({"name":"none"})"))));

    // Rows without `n` are left out. Ordered by `n` downwards the rest begins gamma, beta, alpha,
    // so offset 1 skips gamma and limit 2 takes the next two.
    auto query = query_of(R"({"n":"not_null"})");
    query.sort_order = { { "n", true, std::nullopt } };
    query.limit = 2;
    query.offset = 1;
    EXPECT_EQ(names_of(TARN_ASSERT_OK(tarn_orm::schema::find_maps(model, query))),
        (std::vector<std::string> { "beta", "alpha" }));
    auto const first = TARN_ASSERT_OK(tarn_orm::schema::find_map(model, query)); // ignores limit and offset
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(names_of({ *first }), (std::vector<std::string> { "gamma" }));
    EXPECT_FALSE(TARN_ASSERT_OK(tarn_orm::schema::find_map(model, query_of(R"({"name":"none"})"))).has_value());

    // Through a json_each join every row comes once, with its own id (json_each has an `id` column too).
    auto const tagged = TARN_ASSERT_OK(tarn_orm::schema::find_maps(model, query_of(R"({"tags":"red,blue"})")));
    // The rows are alpha and delta. json_each yields one row per list element, so without DISTINCT
    // a row carrying both tags would come twice.
    ASSERT_EQ(tagged.size(), 2U);
    for (auto const& row : tagged) {
        auto const* name = row.find("name");
        auto const* id = row.find("id");
        ASSERT_TRUE(name != nullptr && id != nullptr);
        EXPECT_EQ(id->as_string(), name->as_string() == "alpha" ? alpha_id : "00000000-0000-7000-8000-000000000004");
        // `key` is a column of json_each. Selecting only the task table's columns keeps it out of
        // the result.
        EXPECT_EQ(row.find("key"), nullptr);
    }

    // Started only now, so the events belong to the single call below.
    tarn_core::trace::CaptureSink capture;
    auto const all = TARN_ASSERT_OK(tarn_orm::schema::find_maps(model, Query {}));
    EXPECT_EQ(all.size(), 5U);
    auto const outcome = event_lines(capture, "tarn_core::model::hook");
    // One line is logged before the query and one for the outcome; the count in the second equals
    // the rows fetched.
    ASSERT_EQ(outcome.size(), 2U);
    EXPECT_EQ(outcome[1], "INFO tarn_core::model::hook 5 rows affected or fetched");
    EXPECT_TRUE(capture.events_of("tarn_core::model::context").empty());
}

// Decoding is part of the call: one bad row turns the whole result into an error, and the rows
// decoded before it are not returned.
TEST(Select, ARowThatFailsToDecodeFailsTheCallWithoutTheOutcomeLog)
{
    TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    auto const& model = fixture.model();
    struct Decoded {
        std::string name;
    };
    // The count sits behind a shared pointer because a lambda's call operator is const and could
    // not change an int captured by value. Copies of the decoder also go on with the same count.
    tarn_orm::schema::RowDecoder<Decoded> const third_fails
        = [calls = std::make_shared<int>(0)](tarn_orm::driver::Row const& row) -> tarn_core::Result<Decoded> {
        if (++*calls == 3)
            return tarn_core::error::Error("fail to decode the third row");
        return Decoded { row.value_of("name")->as_text() };
    };
    tarn_core::trace::CaptureSink capture;
    auto const decoded = tarn_orm::schema::find_as(model, Query {}, third_fails);
    ASSERT_TRUE(decoded.is_error());
    EXPECT_EQ(decoded.error().message(), "fail to decode the third row");

    // A stored date that is no date fails the map decoding the same way.
    TARN_ASSERT_OK(tarn_orm::executor::execute(*pool, "UPDATE task SET due = '2025-03' WHERE name = 'beta';"));
    // The filter must select beta, whose date was spoilt by direct SQL above. The error names the
    // column as well as the reason.
    auto const maps = tarn_orm::schema::find_maps(model, query_of(R"({"n":{"$ge":1}})"));
    ASSERT_TRUE(maps.is_error());
    EXPECT_EQ(maps.error().message(), "error occurred while decoding column due: premature end of input");
    for (auto const& line : event_lines(capture, "tarn_core::model"))
        EXPECT_TRUE(line.starts_with("DEBUG")) << line; // before-query only: no outcome, no failure log
}

// Covers the lookup of ids, then a yes-or-no check that is false when a row other than the given
// one holds all the given values.
TEST(Select, FindByIdsAndUniqueValues)
{
    TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    auto const& model = fixture.model();
    auto statements = [&] { return fixture.schema().take_statements(); };
    TARN_ASSERT_OK(model.acquire_reader()); // the reader's own first-use set-up
    // Throws away the set-up statements, so that `sent` below holds the lookup alone.
    statements();
    auto const found = TARN_ASSERT_OK(tarn_orm::schema::find_by_ids(model, { beta_id, "missing", alpha_id, beta_id }));
    std::vector<std::string> ids;
    for (auto const& id : found)
        ids.push_back(id.as_string());
    // The lookup has no ORDER BY, so the ids are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { alpha_id, beta_id }));
    auto const sent = statements();
    // The limit is the number of ids passed in, 4, with the duplicate and the unknown one
    // included. Two rows come back, since IN matches a row once however often its id is listed.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0],
        "SELECT `task`.`id` FROM `task` AS `task` WHERE `id` IN ('" + beta_id + "', 'missing', '" + alpha_id + "', '"
            + beta_id + "')  LIMIT 4 OFFSET 0;");
    EXPECT_TRUE(TARN_ASSERT_OK(tarn_orm::schema::find_by_ids(model, {})).empty());

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // No row is called `none`, so the answer is true. The next line is true because only alpha
    // itself has that name, and the one after is false because gamma asks for a name alpha holds.
    EXPECT_TRUE(TARN_ASSERT_OK(tarn_orm::schema::fetch_by_ids_map(model, alpha_id, Pairs { { "name", "none" } })));
    EXPECT_TRUE(TARN_ASSERT_OK(tarn_orm::schema::fetch_by_ids_map(model, alpha_id, Pairs { { "name", "alpha" } })));
    EXPECT_FALSE(TARN_ASSERT_OK(tarn_orm::schema::fetch_by_ids_map(model, gamma_id, Pairs { { "name", "alpha" } })));
    // Now every row has the same `locked` value, so that value alone is no longer unique to alpha.
    TARN_ASSERT_OK(tarn_orm::executor::execute(*pool, "UPDATE task SET locked = 'shared';"));
    EXPECT_FALSE(TARN_ASSERT_OK(tarn_orm::schema::fetch_by_ids_map(model, alpha_id, Pairs { { "locked", "shared" } })));
    // The pairs must match together in one row. Other rows share `locked` but not the name, so
    // only alpha fits and the answer is true again.
    EXPECT_TRUE(TARN_ASSERT_OK(
        tarn_orm::schema::fetch_by_ids_map(model, alpha_id, Pairs { { "locked", "shared" }, { "name", "alpha" } })));
}

} // namespace
