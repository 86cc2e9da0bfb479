/*
 * Passes the write on to the platform's file replacement and turns the error number of a failure
 * into the notebook's own error.
 */
#include "notebook/write_file.hpp"

namespace vela_notebook::notebook {

Result<void> write_file_atomically(
    std::filesystem::path const& path, std::string_view content, platform::base::FileAccess access)
{
    auto written = platform::base::replace_file(path, content, access);
    if (written.is_error())
        return error::notebook_error(error::io_error_to_string(written.error().number));
    return {};
}

} // namespace vela_notebook::notebook
