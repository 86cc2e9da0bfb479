/*
 * Gives the services their common steps for keyed updates, transactions, counter queries and
 * submitted values. The update writes its own SQL and calls the model's hooks around it, while the
 * counter query goes through the ORM's find and then completes the row. Errors of the database
 * steps travel up through the results, which is what makes a surrounding transaction fail as a
 * whole. The converters for submitted values return none and leave the refusal to the caller.
 */
#include "statements.hpp"

#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/mutation/updates.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/model/model_hooks.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <array>

namespace vela_engine::service::detail {

void stamp(tarn_orm::mutation::MutationBuilder& builder, Context const& context)
{
    builder.set("updated_at", context.now_text());
    builder.inc("version", tarn_core::json::Value(tarn_core::json::Number(1)));
}

tarn_core::Result<std::optional<tarn_orm::driver::Row>> update_by_id(
    tarn_orm::schema::Model const& model, tarn_core::uuid::Uuid const& id, tarn_orm::mutation::Mutation const& mutation)
{
    // The model's own hooks carry its secret columns, so their values never reach the statement log.
    auto const hooks = model.query_hooks();
    // The hook takes a query next to the mutation. The row is chosen by id alone, so an empty one
    // is passed.
    tarn_orm::query::Query const query;
    TARN_TRY(hooks.before_update(query, mutation));
    auto statement = fmt::format("UPDATE {} SET {} WHERE {} = {} RETURNING *;",
        tarn_orm::sql::quote_table_name(model.table_name()), tarn_orm::mutation::format_updates(model, mutation),
        model.primary_key_name(), "?");
    auto context = TARN_TRY(hooks.before_query(statement));
    // A cancelled statement looks to the caller like an id without a row: both give none and no
    // error.
    if (context.cancelled())
        return std::optional<tarn_orm::driver::Row>();
    context.set_query(std::move(statement));
    auto const* pool = TARN_TRY(model.acquire_writer());
    // `arguments` and the executed call only view this text, so it must live until the row has
    // been fetched.
    auto const id_text = id.to_string();
    std::array<std::string_view const, 1> const arguments { id_text };
    auto row = TARN_TRY(tarn_orm::executor::fetch_optional_with_arguments(*pool, context.query(), arguments));
    context.add_argument(id_text);
    // The primary key limits the update to one row, so the count is 1 or 0.
    context.set_query_result(row ? 1 : 0, true);
    TARN_TRY(hooks.after_query(context));
    // The statement also returns a row, so the select hook runs after the query hook.
    TARN_TRY(hooks.after_select(context));
    return row;
}

tarn_core::Result<void> in_transaction(
    Context const& context, std::function<tarn_core::Result<void>()> const& operation)
{
    // The pools are reached through the task model whichever table `operation` writes to.
    auto const* pools = TARN_TRY(context.models().task().pools().get());
    auto const* pool = TARN_TRY(pools->acquire_writer_pool());
    return tarn_orm::executor::in_transaction(*pool, operation);
}

bool equals_ignoring_case(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    // Only `text` is folded: `Archived` matches the word `archived`, but no text matches a word
    // that itself has a capital letter. Bytes outside A to Z are compared as they are.
    for (std::size_t index = 0; index < text.size(); ++index) {
        auto character = text[index];
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
        if (character != word[index])
            return false;
    }
    return true;
}

tarn_core::error::Error warn_and_fail(std::string_view target, tarn_core::error::StaticText message)
{
    TARN_WARN(target, { "message", message.view() });
    return tarn_core::error::Error(message);
}

tarn_core::Result<std::optional<tarn_core::json::Map>> find_counters(
    tarn_orm::schema::Model const& model, tarn_orm::query::QueryBuilder builder)
{
    auto const query = tarn_orm::query::build_query(std::move(builder));
    auto row = TARN_TRY(tarn_orm::schema::find_map(model, query));
    if (!row)
        return row;
    // The row decoder leaves NULL columns out; a sum over no row is handed on as null all the same.
    for (auto const& field : query.fields) {
        // The alias is the part before the first colon, so `num_tasks:x` gives `num_tasks`.
        // Without a colon, find returns npos and the whole text is taken.
        auto const alias = std::string_view(field).substr(0, field.find(':'));
        if (!row->contains(alias))
            row->insert_or_assign(alias, tarn_core::json::Value());
    }
    return row;
}

void merge(tarn_core::json::Map& into, tarn_core::json::Map from)
{
    // A key present in both maps takes the value of `from`, so the later merge wins.
    for (auto const& [key, value] : from)
        into.insert_or_assign(key, value);
}

std::optional<tarn_core::json::Value> submitted_text(tarn_core::json::Value const& value)
{
    if (!value.is_string())
        return std::nullopt;
    return tarn_core::json::Value(tarn_core::json::Map::from_entry(
        "$subquery", tarn_core::json::Value(tarn_orm::sql::quote_string(value.as_string()))));
}

std::optional<tarn_core::json::Value> submitted_date(tarn_core::json::Value const& value)
{
    if (!value.is_string())
        return std::nullopt;
    // Parsing and writing the date again stores the date type's own text and not the submitted
    // one.
    auto const date = model::parse_date(value.as_string());
    if (date.is_error())
        return std::nullopt;
    return tarn_core::json::Value(date.value().to_string());
}

} // namespace vela_engine::service::detail
