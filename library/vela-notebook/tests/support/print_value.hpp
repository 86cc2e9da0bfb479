#pragma once

// Lets GoogleTest print values in failure messages by their text form.

#include <ostream>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::value {

inline void PrintTo(Value const& value, std::ostream* output) // NOLINT(readability-identifier-naming)
{
    *output << value.to_string();
}

inline void PrintTo(Dict const& dict, std::ostream* output) // NOLINT(readability-identifier-naming)
{
    *output << Value(dict).to_string();
}

} // namespace vela_notebook::value
