#pragma once

#include <tarn_orm/query/query.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>

#include <cstdint>
#include <string>

namespace tarn_orm::schema {

/// Creates the model's table when it does not exist ("CREATE TABLE IF NOT EXISTS", one definition per column, then
/// the FOREIGN KEY clauses) on the writer pool, between the model's create-table hooks. Does nothing when the pool's
/// auto-migration is off. A failing statement logs "fail to execute `<statement>`" (ERROR, `tarn_orm::schema`,
/// with `table_name`) and returns the executor's error; the after-hook then does not run.
tarn_core::Result<void> create_table(Model const& model);

/// Creates one index per column with an index type ("CREATE UNIQUE INDEX" for "unique", a plain index otherwise),
/// one statement at a time; returns the largest rows-affected count. Does nothing (0) when auto-migration is off.
/// Stops at the first failing statement with its error.
tarn_core::Result<std::uint64_t> create_indexes(Model const& model);

/// Adds the declared columns that the live table lacks (one ALTER TABLE each, leaving out what SQLite cannot add to a
/// table with rows, with a WARN) and reports columns whose live type or NOT NULL flag differs as WARN events under
/// `tarn_orm::schema`. Never alters a present column. Does nothing when auto-migration is off. Fails with the
/// first error of the live-column query or an ALTER TABLE statement.
tarn_core::Result<void> synchronize_schema(Model const& model);

/// The FROM source of a query of the model: the table (the text `table_name` of the query's `extra`, else the
/// model's table) quoted, " AS ", the model name quoted, and a json_tree (Map) or json_each (list) join for every
/// such column that a key of the filter map names (bare or qualified, also inside `$and`, `$or`, `$not`, `$nor`
/// groups), in column order.
std::string format_table_source(Model const& model, query::Query const& query);

/// The table alone: quoted as in `format_table_source`, " AS " and the model name quoted, without joins.
std::string format_table_alias(Model const& model, query::Query const& query);

/// Whether `format_table_source` joins a json_each or json_tree source for the query.
bool has_json_join(Model const& model, query::Query const& query);

} // namespace tarn_orm::schema
