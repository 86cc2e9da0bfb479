/*
 * Chains filter helpers on a moved query builder and checks the filter map they leave, then checks
 * how status names are matched. The point of the chain is the difference between helpers that
 * overwrite an earlier entry and helpers that add another one beside it.
 */
#include <tarn_orm/query/entries.hpp>

#include <gtest/gtest.h>
#include <support/json.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_orm::query::QueryBuilder;
using tarn_orm::testing::map_of_json;

TEST(QueryEntries, AddFilterEntriesToTheBuilder)
{
    auto const first = TARN_ASSERT_OK(tarn_core::uuid::Uuid::parse("0190c6e2-0000-7000-8000-000000000001"));
    auto const second = TARN_ASSERT_OK(tarn_core::uuid::Uuid::parse("0190c6e2-0000-7000-8000-000000000002"));
    auto builder = tarn_orm::query::qualified_primary_key(QueryBuilder("task"), first);
    // The key task.id holds one value, so this second id replaces the first.
    builder = tarn_orm::query::qualified_primary_key(std::move(builder), second);
    builder = tarn_orm::query::eq_filter(std::move(builder), "project_id", first);
    // Each eq_filter appends its own member to $and, so both project ids remain and must hold
    // together; nothing is overwritten here.
    builder = tarn_orm::query::eq_filter(std::move(builder), "project_id", second);
    builder = tarn_orm::query::archived_status_filter(std::move(builder));
    builder = tarn_orm::query::record_projection_fields(std::move(builder));
    auto const query = tarn_orm::query::build_query(std::move(builder));
    EXPECT_EQ(query.filters,
        map_of_json(R"({"task.id":"0190c6e2-0000-7000-8000-000000000002","$and":[)"
                    R"({"task.project_id":{"$eq":"0190c6e2-0000-7000-8000-000000000001"}},)"
                    R"({"task.project_id":{"$eq":"0190c6e2-0000-7000-8000-000000000002"}},)"
                    R"({"task.status":{"$eq":"Archived"}},{"task.file_path":"empty"}]})"));
    // An empty list still produces the operator. Leaving it out would remove the condition and
    // select everything instead of nothing.
    EXPECT_EQ(tarn_orm::query::in_filter(tarn_core::json::Array {}), map_of_json(R"({"$in":[]})"));
}

TEST(QueryEntries, StatusNamesCompareWithoutLetterCase)
{
    struct Case {
        std::string_view text;
        std::string_view name;
        bool same;
    };
    // Letter case is ignored but the length is not: a trailing space or a missing last letter
    // makes the names differ.
    Case const cases[] = {
        { "deleted", "deleted", true },
        { "DeLeTeD", "deleted", true },
        { "deleted ", "deleted", false },
        { "delete", "deleted", false },
        { "ARCHIVED", "archived", true },
        { "archive", "archived", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarn_orm::query::is_status_name(c.text, c.name), c.same);
    }
}

} // namespace
