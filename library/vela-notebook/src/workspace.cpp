#include "vela_notebook/workspace.hpp"

#include "notebook/location.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/default_services.hpp>

#include <tarn_core/http/url.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

namespace vela_notebook::workspace {

namespace {

    bool is_notebook_extension(std::string_view extension)
    {
        return extension == "vela" || extension == "velad" || extension == "ipynb";
    }

    // The extension of a path's file name without its dot; empty for none (a name whose only dot comes first has none).
    std::string file_extension(std::filesystem::path const& path)
    {
        auto extension = path.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        return extension;
    }

    // The extension of the last component of an address path: the text after its last ".", none for a name without one
    // or whose only dot comes first.
    std::string_view url_path_extension(std::string_view path)
    {
        auto const slash = path.rfind('/');
        auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        auto const dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0)
            return {};
        return name.substr(dot + 1);
    }

    // A notebook file goes into a new notebook, in the active notebook's working folder, when the active notebook
    // already has cells; everything else is read into the active notebook. A failed read into a new notebook changes
    // nothing.
    template<typename Read>
    Result<void> read_into_active_or_new(Workspace& workspace, bool is_notebook_file, Read const& read)
    {
        auto& current = workspace.active_notebook();
        if (current.cell_order.empty() || !is_notebook_file)
            return read(current);
        Notebook notebook;
        TARN_TRY(read(notebook));
        if (current.working_dir)
            notebook.set_working_dir(*current.working_dir);
        workspace.notebooks.push_back(std::move(notebook));
        workspace.active = workspace.notebooks.size() - 1;
        return {};
    }

} // namespace

Result<void> read_file_into(Notebook& notebook, std::filesystem::path const& path)
{
    return notebook.read_file(path, notebook::default_file_services());
}

Result<void> read_document_into(Notebook& notebook, std::string_view url)
{
    return notebook.read_document(url, notebook::default_file_services());
}

Notebook new_auxiliary_notebook()
{
    Notebook notebook;
    notebook.system_prompt.clear();
    notebook.notebook_id = CellId();
    return notebook;
}

Notebook const& Workspace::active_notebook() const
{
    assert(active < notebooks.size() && "the active index names no open notebook");
    return notebooks[active];
}

Notebook& Workspace::active_notebook()
{
    assert(active < notebooks.size() && "the active index names no open notebook");
    return notebooks[active];
}

std::size_t Workspace::new_notebook()
{
    Notebook notebook;
    if (auto const& working_dir = active_notebook().working_dir)
        notebook.set_working_dir(*working_dir);
    notebooks.push_back(std::move(notebook));
    active = notebooks.size() - 1;
    return notebooks.size();
}

void Workspace::close_notebook(std::size_t index, cell::EvaluationService& service)
{
    if (index >= notebooks.size())
        return;
    // The runs of the closed notebook's cells (repeating schema runs among them) stop with it.
    service.cancel_notebook(notebooks[index].notebook_id);
    if (active >= index && active > 0)
        --active;
    if (notebooks.size() >= 2) {
        notebooks.erase(notebooks.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    notebooks.front().reset();
}

Result<void> Workspace::open_file(std::filesystem::path const& path, FileReader const& read)
{
    auto const open = std::ranges::find_if(
        notebooks, [&](Notebook const& notebook) { return notebook.file_path && *notebook.file_path == path; });
    if (open != notebooks.end()) {
        active = static_cast<std::size_t>(open - notebooks.begin());
        return {};
    }
    return read_into_active_or_new(
        *this, is_notebook_extension(file_extension(path)), [&](Notebook& notebook) { return read(notebook, path); });
}

Result<void> Workspace::open_document(std::string_view url, DocumentReader const& read)
{
    auto const open = std::ranges::find_if(notebooks, [&](Notebook const& notebook) {
        return notebook.document_url && notebook::location_lies_under(*notebook.document_url, url);
    });
    if (open != notebooks.end()) {
        active = static_cast<std::size_t>(open - notebooks.begin());
        return {};
    }
    auto parts = tarn_core::http::parse_url(url);
    if (parts.is_error())
        return error::from_core_error(parts.error());
    return read_into_active_or_new(*this, is_notebook_extension(url_path_extension(parts.value().path)),
        [&](Notebook& notebook) { return read(notebook, url); });
}

CellId Workspace::append_cell(cell::Cell cell)
{
    auto& notebook = active_notebook();
    auto const id = CellId::now_v7();
    notebook.cell_order.push_back(id);
    notebook.cells.insert_or_assign(id, std::move(cell));
    notebook.set(notebook::NotebookFlag::Modified);
    return id;
}

Notebook const& Workspace::notebook_of_cell(CellId cell_id) const
{
    if (panel_open && std::ranges::find(auxiliary.cell_order, cell_id) != auxiliary.cell_order.end())
        return auxiliary;
    return active_notebook();
}

Notebook& Workspace::notebook_of_cell(CellId cell_id)
{
    return const_cast<Notebook&>(std::as_const(*this).notebook_of_cell(cell_id));
}

cell::Output const* Workspace::find_output(CellId cell_id) const
{
    auto const& notebook = notebook_of_cell(cell_id);
    auto const found = notebook.outputs.find(cell_id);
    return found == notebook.outputs.end() ? nullptr : &found->second;
}

Result<void> open_auxiliary_document(Workspace& workspace, std::string_view url, DocumentReader const& read)
{
    static constexpr std::array<std::string_view, 8> importable
        = { "sql", "typ", "vela", "velad", "ipynb", "js", "md", "py" };
    auto parts = tarn_core::http::parse_url(url);
    auto const extension = parts.is_error() ? std::string_view() : url_path_extension(parts.value().path);
    if (std::ranges::find(importable, extension) == importable.end())
        return error::notebook_error("cannot import the URL: " + std::string(url));
    return read(workspace.auxiliary, url);
}

} // namespace vela_notebook::workspace
