/*
 * Checks how a TOML source is turned into a schema input of kind, source text and optional table.
 * `schema_kind_of_source` builds an input from nothing, `schema_kind_of_input` updates an existing
 * one in place, and the two differ in what they do when the source names no valid kind.
 */
#include <vela_notebook/schema/input.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using schema::SchemaKind;

TEST(SchemaKindOfSource, ReadsTheKindAndTableAndFallsBackToConfig)
{
    struct Case {
        std::string source;
        SchemaKind kind;
        bool has_table;
    };
    // Kind and table are independent. Names are case-sensitive, so `RSS` falls back to Config but
    // keeps its table; only a source that does not parse loses the table.
    Case const cases[] = {
        { "schema = \"rss\"\nurl = \"https://example.test/feed\"", SchemaKind::Rss, true },
        { "schema = \"batch\"", SchemaKind::Batch, true },
        { "schema = \"RSS\"", SchemaKind::Config, true },
        { "schema = 3", SchemaKind::Config, true },
        { "url = \"x\"", SchemaKind::Config, true },
        { "schema = ", SchemaKind::Config, false },
        { "", SchemaKind::Config, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const input = schema::schema_kind_of_source(c.source);
        EXPECT_EQ(input.kind, c.kind);
        EXPECT_EQ(input.source, c.source);
        EXPECT_EQ(input.table.has_value(), c.has_table);
    }
    auto const input = schema::schema_kind_of_source("schema = \"http\"\n[headers]\naccept = \"text/html\"");
    ASSERT_TRUE(input.table);
    auto const* headers = input.table->find("headers");
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(*headers, value::Value(value::Dict({ { "accept", value::Value("text/html") } })));
}

TEST(SchemaKind, NamesRoundTrip)
{
    // The list is written by hand, so a new kind is tested only once it is added here.
    for (auto const kind : { SchemaKind::Config, SchemaKind::Http, SchemaKind::Arxiv, SchemaKind::Inspirehep,
             SchemaKind::Rss, SchemaKind::Storage, SchemaKind::Batch }) {
        auto const name = schema::schema_kind_name(kind);
        SCOPED_TRACE(name);
        auto const read = schema::schema_kind_from_name(name);
        ASSERT_FALSE(read.is_error());
        EXPECT_EQ(read.value(), kind);
    }
    auto const unknown = schema::schema_kind_from_name("ftp");
    ASSERT_TRUE(unknown.is_error());
    EXPECT_EQ(unknown.error().message(), "invalid schema type `ftp`");
}

TEST(SchemaKindOfInput, ChangesTheKindOnlyWhenTheNewSourceNamesOne)
{
    struct Case {
        std::string_view before;
        std::string_view after;
        SchemaKind kind;
        bool has_table;
    };
    // The earlier kind survives where a fresh read would fall back to Config: `HTTP` is no valid
    // name, so Http stays. Source and table are replaced even then, and a broken source clears the
    // table.
    Case const cases[] = {
        { "schema = \"storage\"", "operation = \"list\"", SchemaKind::Storage, true },
        { "schema = \"config\"", "schema = \"rss\"", SchemaKind::Rss, true },
        { "schema = \"http\"", "schema = \"HTTP\"", SchemaKind::Http, true },
        { "schema = \"http\"", "schema = [", SchemaKind::Http, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.after);
        auto input = schema::schema_kind_of_source(std::string(c.before));
        schema::schema_kind_of_input(input, std::string(c.after));
        EXPECT_EQ(input.kind, c.kind);
        EXPECT_EQ(input.source, c.after);
        EXPECT_EQ(input.table.has_value(), c.has_table);
    }
}
