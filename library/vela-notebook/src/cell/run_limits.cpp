/*
 * Writes a limit in seconds when it is a whole number of them, else in milliseconds: 2000 gives "2
 * s", 1500 gives "1500 ms".
 */
#include <vela_notebook/cell/run_limits.hpp>

namespace vela_notebook::cell {

std::string time_limit_text(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

} // namespace vela_notebook::cell
