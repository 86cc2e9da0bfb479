/*
 * Exposes the embedded script as a view that leaves out the array's last byte.
 */
#include "platform/reactive/runtime_script.hpp"

#include "runtime_script_data.hpp"

namespace platform::reactive {

std::string_view runtime_script()
{
    return std::string_view(runtime_script_source, sizeof(runtime_script_source) - 1);
}

} // namespace platform::reactive
