/*
 * Gives the application title as a new string on each call.
 */
#include <vela_engine/extension/init/lookups.hpp>

namespace vela_engine::extension::init {

std::string app_title()
{
    return "Vela Engine";
}

} // namespace vela_engine::extension::init
