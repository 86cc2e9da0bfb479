/*
 * Checks what `update_cell_context` does to schema cells. A source that parses to a table gets the
 * context under its `context` key, where it replaces what the source wrote and leaves `content`
 * alone; the run then passes that context on. A source that gives no table still has none
 * afterwards.
 */
#include "cell/context_hooks.hpp"

#include "schema/evaluate.hpp"

#include <vela_notebook/schema/input.hpp>

#include <gtest/gtest.h>

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    TEST(UpdateCellContext, SchemaTablesTakeTheContextBesideTheirOwnContent)
    {
        // The source sets both keys that could collide: `content` must survive and the `[context]`
        // section must give way.
        CellInput input
            = schema::schema_kind_of_source("schema = \"storage\"\ncontent = \"#{input}\"\n[context]\nwritten = 1\n");
        ASSERT_TRUE(input.get_if<schema::SchemaInput>()->table);
        value::Dict context;
        context.insert("input", value::Value("stored"));
        update_cell_context(input, context);

        auto const& table = *input.get_if<schema::SchemaInput>()->table;
        // The source's own `content` (the storage write's reference) stays; the context replaces the written one.
        ASSERT_NE(table.find("content"), nullptr);
        EXPECT_EQ(*table.find("content"), value::Value("#{input}"));
        ASSERT_NE(table.find("context"), nullptr);
        EXPECT_EQ(*table.find("context"), value::Value(context));

        // The dispatcher hands the context on to the kind's working table.
        auto* schema_input = input.get_if<schema::SchemaInput>();
        // The kind is changed to one whose run returns a dict, so that the context handed on can
        // be read from the result.
        schema_input->kind = schema::SchemaKind::Config;
        auto message = CellMessage::prepare(Uuid::now_v7());
        auto const run = schema::execute_schema(*schema_input, message);
        ASSERT_FALSE(run.is_error()) << run.error().to_string();
        ASSERT_NE(run.value().as_dict().find("context"), nullptr);
        EXPECT_EQ(*run.value().as_dict().find("context"), value::Value(context));
    }

    TEST(UpdateCellContext, SchemaSourcesThatAreNoTableTakeNothing)
    {
        // The unclosed bracket makes this invalid TOML, so there is no table to fill.
        CellInput input = schema::schema_kind_of_source("not [ toml");
        value::Dict context;
        context.insert("input", value::Value(1));
        update_cell_context(input, context);
        EXPECT_FALSE(input.get_if<schema::SchemaInput>()->table);
    }

} // namespace
} // namespace vela_notebook::cell
