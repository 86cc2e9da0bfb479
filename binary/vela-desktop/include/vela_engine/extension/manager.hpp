#pragma once

#include <tarn_core/uuid.hpp>

#include <string>

namespace vela_engine::extension::manager {

/// Whose work the dashboard shows and how it is filtered: the selected usage scenario (empty when none is selected)
/// and the account whose projects and tasks are listed (`manager_id`; nil until the dashboard knows the user).
struct Manager {
    std::string scenario;
    tarn_core::uuid::Uuid id;

    friend bool operator==(Manager const&, Manager const&) = default;
};

} // namespace vela_engine::extension::manager
