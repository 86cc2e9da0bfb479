#include "vela_engine/model/insertion.hpp"

#include <tarn_orm/schema/insert.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <string>

namespace vela_engine::model {

tarn_core::Result<tarn_core::model::QueryContext> insert_checked(
    tarn_orm::schema::Model const& table, tarn_core::validation::Validation const& check, tarn_core::json::Map values)
{
    if (check.is_success())
        return tarn_orm::schema::insert(table, std::move(values));
    std::string entries;
    for (auto const& entry : check.entries()) {
        if (!entries.empty())
            entries.append("; ");
        entries.append(fmt::format("{}: {}", entry.field, entry.error.message()));
    }
    TARN_WARN(table.module_path(), { "message", "constraints check failed" }, { "validation", entries });
    return tarn_core::error::Error("constraints check failed");
}

} // namespace vela_engine::model
