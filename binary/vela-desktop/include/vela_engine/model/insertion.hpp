#pragma once

#include <tarn_core/json/value.hpp>
#include <tarn_core/model/query_context.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/validation/validation.hpp>
#include <tarn_orm/schema/model.hpp>

namespace vela_engine::model {

/// Inserts the serialised model `values` into `table` when its check before insertion `check` holds no entry.
/// Otherwise logs the entries (WARN under the model's module path) and fails with "constraints check failed" without
/// writing. Fails with the insert's error otherwise (`tarn_orm::schema::insert`).
tarn_core::Result<tarn_core::model::QueryContext> insert_checked(
    tarn_orm::schema::Model const& table, tarn_core::validation::Validation const& check, tarn_core::json::Map values);

} // namespace vela_engine::model
