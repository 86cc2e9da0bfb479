#pragma once

// Waiting for the results of a test's own evaluation service.

#include <vela_notebook/cell/evaluation_service.hpp>

#include <chrono>
#include <vector>

namespace vela_notebook::testing {

/// Takes the results of `service` until `count` arrived or a minute passed, waiting on the service between takes;
/// returns them in arrival order.
inline std::vector<cell::CellMessageItem> collect_results(cell::EvaluationService& service, std::size_t count)
{
    std::vector<cell::CellMessageItem> collected;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (collected.size() < count) {
        auto const left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0) || !service.wait_for_results(left))
            break;
        for (auto& item : service.take_results())
            collected.push_back(std::move(item));
    }
    return collected;
}

} // namespace vela_notebook::testing
