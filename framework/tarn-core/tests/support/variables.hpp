#pragma once

// A fixed set of environment variables for the start-up builders.

#include <map>
#include <string>
#include <tarn_core/state/variables.hpp>

namespace tarn_core::testing {

inline tarn_core::state::VariableLookup fixed_variables(std::map<std::string, std::string, std::less<>> variables)
{
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        auto const found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
}

} // namespace tarn_core::testing
