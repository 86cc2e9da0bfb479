#pragma once

// Checks before insertion shared by the project, task and rating models.

#include <span>
#include <string_view>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>
#include <tarn_core/validation/validation.hpp>
#include <tarn_orm/schema/model.hpp>

namespace vela_engine::model {

/// Records "value `<value>` is not allowed" under `field` when `value` is not empty and not one of `allowed`
/// (compared exactly).
void check_allowed(tarn_core::validation::Validation& validation, std::string_view field, std::string_view value,
    std::span<std::string_view const> allowed);

/// Records "it should not be nil" under `field` for a nil `id`, then, whatever that found, "it is a nonexistent
/// value" when `table` does not hold exactly one row with that key. Fails with the error of the query.
tarn_core::Result<void> check_reference(tarn_core::validation::Validation& validation, std::string_view field,
    tarn_core::uuid::Uuid const& id, tarn_orm::schema::Model const& table);

} // namespace vela_engine::model
