#pragma once

#include <tarn_orm/schema/model.hpp>

#include <tarn_core/json/value.hpp>

namespace tarn_orm::schema {

/// Moves translated values of a decoded row to the keys their columns name: for every column (in declaration order)
/// whose attribute `translate_as` is a text A, the entry "<column name>_translated" of `data`, when there is one, is
/// removed and stored under A (replacing what A held). Never fails.
void translate_fields(Model const& model, tarn_core::json::Map& data);

} // namespace tarn_orm::schema
