#pragma once

// Shared pieces of the work-tracking services: the keyed UPDATE ... RETURNING of one row, the mutation stamp, the
// counter queries and the warning-then-fail errors.

#include <vela_engine/service/context.hpp>

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/mutation/mutation.hpp>
#include <tarn_orm/query/query.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/error.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::service::detail {

/// Sets "updated_at" to the current time text and adds 1 to "version" through "$inc".
void stamp(tarn_orm::mutation::MutationBuilder& builder, Context const& context);

/// "UPDATE <table> SET <changes> WHERE <key> = ? RETURNING *;" with the id's text bound, on the writer pool between
/// the model hooks. The changed row, or none when no row has that id.
tarn_core::Result<std::optional<tarn_orm::driver::Row>> update_by_id(tarn_orm::schema::Model const& model,
    tarn_core::uuid::Uuid const& id, tarn_orm::mutation::Mutation const& mutation);

/// Runs `operation` as one transaction on the tables' writer service: every statement it runs is written, or none
/// is and its error (or the commit's) comes back. Inside another such operation it joins that one.
tarn_core::Result<void> in_transaction(
    Context const& context, std::function<tarn_core::Result<void>()> const& operation);

/// Whether `text` equals the lower-case `word` when ASCII letter case is ignored.
bool equals_ignoring_case(std::string_view text, std::string_view word);

/// Logs `message` as a warning under `target` and gives it as an error without source.
tarn_core::error::Error warn_and_fail(std::string_view target, tarn_core::error::StaticText message);

/// The one row of an aggregate `find` of `model`, as a map keyed by the aliases; none when no row came back.
tarn_core::Result<std::optional<tarn_core::json::Map>> find_counters(
    tarn_orm::schema::Model const& model, tarn_orm::query::QueryBuilder builder);

/// The update value of a submitted text field: the text as a quoted SQL literal, so that no text (not even "null")
/// is read as SQL; none for JSON null or any other non-text, which a required text column refuses.
std::optional<tarn_core::json::Value> submitted_text(tarn_core::json::Value const& value);

/// The update value of a submitted date field: the stored text of a "%Y-%m-%d" date; none for anything else.
std::optional<tarn_core::json::Value> submitted_date(tarn_core::json::Value const& value);

/// Moves every entry of `from` into `into`.
void merge(tarn_core::json::Map& into, tarn_core::json::Map from);

} // namespace vela_engine::service::detail
