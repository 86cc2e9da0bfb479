#include <tarn_core/error.hpp>
#include <vela_notebook/error.hpp>

namespace vela_notebook::error {

Error notebook_error(std::string text)
{
    return Error(std::move(text));
}

Error from_core_error(tarn_core::error::Error const& error)
{
    return Error(std::string(error.message()));
}

} // namespace vela_notebook::error
