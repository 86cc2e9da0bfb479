/*
 * Runs the history search against a database filled by each test and checks which records come
 * back and in what order. Rows go in through insert_record or, for the failure case, raw SQL; the
 * search then reads them through the fixture's context, and sources_of reduces the hits to a list
 * that can be compared in one step. Expected lists run from newest to oldest, so the order of the
 * inserts in a test is part of what it checks.
 */
#include "vela_engine/service/search.hpp"

#include <vela_engine/model/record.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/service_context.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_core::uuid::Uuid;
using vela_engine::model::record::Record;
using vela_engine::testing::ServiceFixture;
namespace search_service = vela_engine::service::search;

// Inserts a record of `cell` with the kind, input and answer text; later inserts are newer.
Record insert_record(
    ServiceFixture& fixture, Uuid cell, std::string cell_type, std::string source, std::string raw_text)
{
    auto record = Record::create();
    record.cell_id = cell;
    record.cell_type = std::move(cell_type);
    record.source = std::move(source);
    record.raw_text = std::move(raw_text);
    // The time comes from the fixture's clock so that insert order alone decides which record is
    // newer; the expected lists depend on it.
    record.created_at = fixture.clock();
    auto const inserted = tarn_orm::schema::insert(fixture.database.tables().record(), record.serialize());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_FALSE(inserted.is_error());
    return record;
}

std::vector<std::string> sources_of(std::vector<search_service::SearchHit> const& hits)
{
    std::vector<std::string> sources;
    for (auto const& hit : hits) {
        auto const* record = std::get_if<Record>(&hit);
        // A hit of another kind keeps its place as a placeholder, so a comparison fails visibly
        // instead of skipping it.
        sources.push_back(record ? record->source : "(not a record)");
    }
    return sources;
}

TEST(SearchHistoryRecords, MatchesSourceOrAnswerOfChatRecordsOnly)
{
    ServiceFixture fixture;
    auto const cell = Uuid::now_v7();
    insert_record(fixture, cell, "chat", "about tea", "");
    insert_record(fixture, cell, "chat", "question", "an answer on tea");
    insert_record(fixture, cell, "schema", "tea feeds", "tea");
    insert_record(fixture, cell, "chat", "coffee", "coffee");
    insert_record(fixture, cell, "chat", "it's 100% o'clock", "under_score");

    struct Case {
        std::string_view text;
        std::vector<std::string> sources;
    };
    // The schema record holds "tea" in both texts and still stays out of the first list. An empty
    // text matches each of the four chat records.
    Case const cases[] = {
        { "tea", { "question", "about tea" } },
        { "", { "it's 100% o'clock", "coffee", "question", "about tea" } },
        { "'s 1", { "it's 100% o'clock" } }, // a quote stays part of the literal
        { "' OR 1=1 --", {} },
        { "0%o", { "it's 100% o'clock" } }, // "%" is a wildcard
        { "under_score", { "it's 100% o'clock" } },
        { "c_ffee", { "coffee" } }, // so is "_"
        { "milk", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sources_of(search_service::search_history_records_query({}, c.text, fixture.context)), c.sources);
    }
}

TEST(SearchHistoryRecords, CellListLimitsTheRecordsAndTwentyNewestAreReturned)
{
    ServiceFixture fixture;
    auto const inside = Uuid::now_v7();
    auto const outside = Uuid::now_v7();
    insert_record(fixture, outside, "chat", "outside match", "");
    for (int index = 0; index < 25; ++index)
        insert_record(fixture, inside, "chat", "match " + std::to_string(index), "");

    auto const limited = search_service::search_history_records_query({ inside }, "match", fixture.context);
    // 25 matches against a cap of 20 leave indexes 24 down to 5. ASSERT stops here on a wrong
    // size, because front() and back() need a non-empty list.
    ASSERT_EQ(limited.size(), 20U);
    EXPECT_EQ(sources_of(limited).front(), "match 24");
    EXPECT_EQ(sources_of(limited).back(), "match 5");

    auto const only_outside
        = search_service::search_history_records_query({ outside, Uuid::now_v7() }, "match", fixture.context);
    EXPECT_EQ(sources_of(only_outside), std::vector<std::string> { "outside match" });
}

TEST(SearchHistoryRecords, DatabaseFailureIsLoggedAndGivesNoHits)
{
    ServiceFixture fixture;
    // The hand-made table lacks columns that insert_record fills, and its id is not a UUID, so the
    // search cannot read its row as a record.
    fixture.database.execute("CREATE TABLE record (id TEXT PRIMARY KEY, cell_type TEXT, source TEXT);");
    fixture.database.execute("INSERT INTO record (id, cell_type, source) VALUES ('not a uuid', 'chat', 'x');");
    tarn_core::trace::CaptureSink capture;
    auto const hits = search_service::search_history_records_query({}, "", fixture.context);
    EXPECT_TRUE(hits.empty());
    auto const events = capture.events_of("vela_engine::service::search");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
    auto const message = events[0].field("message").value_or("");
    EXPECT_EQ(message.rfind("fail to search history records: ", 0), 0U) << message;
}

} // namespace
