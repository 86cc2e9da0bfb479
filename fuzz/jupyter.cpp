// Jupyter import: any document imports or fails with an error, leaving a usable notebook.
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/jupyter.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    vela_notebook::notebook::Notebook notebook;
    (void)vela_notebook::notebook::parse_jupyter(
        notebook, std::string(reinterpret_cast<char const*>(data), size), vela_notebook::notebook::FileServices {});
    return 0;
}
