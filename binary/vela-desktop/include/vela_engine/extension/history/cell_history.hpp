#pragma once

#include <tarn_core/uuid.hpp>

namespace vela_engine::extension::history {

/// The cell whose execution history the window shows; the nil id shows none.
struct CellHistory {
    tarn_core::uuid::Uuid cell_id;

    bool operator==(CellHistory const&) const = default;
};

} // namespace vela_engine::extension::history
