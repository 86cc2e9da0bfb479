/*
 * Builds the library's errors from a text or from a core error, of which only the message is kept,
 * and words system error codes as text.
 */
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

std::string io_error_to_string(std::error_code error)
{
    return error.message();
}

std::string io_error_to_string(int errno_value)
{
    // The generic category is the one whose codes are POSIX `errno` values.
    return io_error_to_string(std::error_code(errno_value, std::generic_category()));
}

} // namespace vela_notebook::error
