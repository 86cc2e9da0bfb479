#pragma once

#include <vela_engine/model/record.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <vector>

namespace vela_engine::view::history {

/// One history entry per record, in their order.
[[nodiscard]] std::vector<platform::reactive::Node> history_record_list(
    std::vector<model::record::Record> const& records);

/// The execution history of the cell that the cell-history context names: nothing while its records load, then a
/// medium modal card titled by `cell-record.view` with the 20 newest runs, newest first. A failed load shows a danger
/// notification (`cell-record.error` with the error as `message`) whose close button, like the card's, sets the nil
/// id and so closes the view. Another cell's id loads that cell's records. A title that does not translate fails the
/// render.
platform::reactive::Node ViewCellHistory(platform::reactive::Scope& scope);

} // namespace vela_engine::view::history
