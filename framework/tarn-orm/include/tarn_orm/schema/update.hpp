#pragma once

#include <tarn_orm/mutation/mutation.hpp>
#include <tarn_orm/query/query.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/model/query_context.hpp>
#include <tarn_core/result.hpp>

namespace tarn_orm::schema {

/// Changes the first row the query selects (its filters and sort order): "UPDATE <table> SET <changes> WHERE <key>
/// IN (SELECT <key> FROM <source> <filters> <sort> LIMIT 1);" on the writer pool, between the model hooks. With a
/// json_each or json_tree join the outer UPDATE names only the table and the join stays in the sub-select. Returns
/// the context (0 or 1 rows is success). Fails with the accessor's or the statement's error (an empty SET list is
/// one), or, after the hooks logged the failure, with "<n> rows are affected while it is expected to affect at most
/// 1 row" (also a WARN under `tarn_orm::schema`).
tarn_core::Result<tarn_core::model::QueryContext> update_one(
    Model const& model, query::Query const& query, mutation::Mutation const& mutation);

/// Changes every row the query's filters select: "UPDATE <source> SET <changes> <filters>;" (with a JSON join, the
/// rows of the sub-select by key). Returns the context with the rows changed. Fails with the accessor's or the
/// statement's error.
tarn_core::Result<tarn_core::model::QueryContext> update_many(
    Model const& model, query::Query const& query, mutation::Mutation const& mutation);

/// Deletes the rows the query selects (filters, sort order and limit) on the writer pool, between the select hooks.
/// Returns the context with the rows deleted. Fails with the accessor's or the statement's error.
tarn_core::Result<tarn_core::model::QueryContext> delete_many(Model const& model, query::Query const& query);

} // namespace tarn_orm::schema
