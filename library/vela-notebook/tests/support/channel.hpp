#pragma once

// Takes the evaluation channel's items for given cells; items of other tests' cells go back untouched.

#include <algorithm>
#include <chrono>
#include <set>
#include <tarn_core/uuid.hpp>
#include <thread>
#include <vector>
#include <vela_notebook/cell/channel.hpp>

namespace vela_notebook::testing {

/// Collects the items for `cell_ids` until `count` of them arrived or a minute passed; returns them in arrival
/// order.
inline std::vector<cell::CellMessageItem> collect_cell_messages(
    std::set<tarn_core::uuid::Uuid> const& cell_ids, std::size_t count)
{
    std::vector<cell::CellMessageItem> collected;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (collected.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::vector<cell::CellMessageItem> others;
        for (auto& item : cell::take_cell_messages()) {
            if (cell_ids.contains(item.message.cell_id))
                collected.push_back(std::move(item));
            else
                others.push_back(std::move(item));
        }
        cell::return_cell_messages(std::move(others));
        std::this_thread::yield();
    }
    return collected;
}

} // namespace vela_notebook::testing
