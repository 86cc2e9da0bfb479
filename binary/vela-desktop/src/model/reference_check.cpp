/*
 * Both checks add their findings to the caller's `validation` and carry on, so one pass can gather
 * several messages; only a failed query ends `check_reference` early, as an error result.
 */
#include "reference_check.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <tarn_orm/schema/select.hpp>

namespace vela_engine::model {

void check_allowed(tarn_core::validation::Validation& validation, std::string_view field, std::string_view value,
    std::span<std::string_view const> allowed)
{
    if (value.empty() || std::find(allowed.begin(), allowed.end(), value) != allowed.end())
        return;
    validation.record(field, fmt::format("value `{}` is not allowed", value));
}

tarn_core::Result<void> check_reference(tarn_core::validation::Validation& validation, std::string_view field,
    tarn_core::uuid::Uuid const& id, tarn_orm::schema::Model const& table)
{
    if (id.is_nil())
        validation.record(field, "it should not be nil");
    // A query error returns from here, and a nil finding recorded above stays in the caller's
    // `validation`.
    auto const rows = TARN_TRY(tarn_orm::schema::find_by_ids(table, { id.to_string() }));
    if (rows.size() != 1)
        validation.record(field, "it is a nonexistent value");
    return {};
}

} // namespace vela_engine::model
