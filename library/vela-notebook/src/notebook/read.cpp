#include <vela_notebook/notebook/notebook.hpp>

#include <string>

namespace vela_notebook::notebook {

// FIXME: the readers of notebook files, Jupyter notebooks, single documents and document addresses are not part of
// the library yet; until they are, every read fails and leaves the notebook unchanged.

Result<void> Notebook::read_file(std::filesystem::path const& path)
{
    return error::notebook_error("cannot read `" + path.string() + "`: reading documents is not available");
}

Result<void> Notebook::read_document(std::string_view url)
{
    return error::notebook_error("cannot read `" + std::string(url) + "`: reading documents is not available");
}

} // namespace vela_notebook::notebook
