#pragma once

#include <vela_engine/service/context.hpp>

#include <tarn_core/result.hpp>

#include <cstdint>

namespace vela_engine::service::purge {

/// The history a purge thins out: the working-folder and file activities, or the cells' execution records.
enum class History : std::uint8_t {
    Activities,
    Records,
};

/// The least number of months of history a purge keeps.
constexpr std::uint32_t minimum_months = 3;

/// Deletes the rows of `history` last updated before the local day `months` months before today (the context's
/// clock), with the cut-off bound as a parameter, and gives how many went. Fails with "keep at least 3 months of
/// history" for fewer months, or with the database error; a count with no cut-off date deletes nothing.
tarn_core::Result<std::uint64_t> delete_outdated(
    History history, std::uint32_t months, Context const& context = Context::shared());

} // namespace vela_engine::service::purge
