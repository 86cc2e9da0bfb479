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
        if (current.cell_order().empty() || !is_notebook_file)
            return read(current);
        Notebook notebook;
        TARN_TRY(read(notebook));
        if (current.working_dir)
            notebook.set_working_dir(*current.working_dir);
        workspace.add_notebook(std::move(notebook));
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

Workspace::Workspace(std::vector<Notebook> notebooks, std::size_t active)
    : m_notebooks(std::move(notebooks))
    , m_active(active)
{
    if (m_notebooks.empty())
        m_notebooks.emplace_back();
    if (m_active >= m_notebooks.size())
        m_active = 0;
}

Notebook const& Workspace::active_notebook() const
{
    assert(m_active < m_notebooks.size() && "the active index names no open notebook");
    return m_notebooks[m_active];
}

Notebook& Workspace::active_notebook()
{
    assert(m_active < m_notebooks.size() && "the active index names no open notebook");
    return m_notebooks[m_active];
}

Notebook const* Workspace::notebook_at(std::size_t index) const
{
    return index < m_notebooks.size() ? &m_notebooks[index] : nullptr;
}

Notebook* Workspace::notebook_at(std::size_t index)
{
    return index < m_notebooks.size() ? &m_notebooks[index] : nullptr;
}

bool Workspace::set_active(std::size_t index)
{
    if (index >= m_notebooks.size())
        return false;
    m_active = index;
    return true;
}

std::size_t Workspace::add_notebook(Notebook notebook)
{
    m_notebooks.push_back(std::move(notebook));
    m_active = m_notebooks.size() - 1;
    return m_notebooks.size();
}

std::size_t Workspace::new_notebook()
{
    Notebook notebook;
    if (auto const& working_dir = active_notebook().working_dir)
        notebook.set_working_dir(*working_dir);
    return add_notebook(std::move(notebook));
}

void Workspace::close_notebook(std::size_t index, cell::EvaluationService& service)
{
    if (index >= m_notebooks.size())
        return;
    // The runs of the closed notebook's cells (repeating schema runs among them) stop with it, and its unsaved work
    // is discarded with its backup copy.
    service.cancel_notebook(m_notebooks[index].notebook_id);
    m_notebooks[index].remove_backup();
    if (m_active >= index && m_active > 0)
        --m_active;
    if (m_notebooks.size() >= 2) {
        m_notebooks.erase(m_notebooks.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    m_notebooks.front().reset();
}

Result<void> Workspace::open_file(std::filesystem::path const& path, FileReader const& read)
{
    auto const open = std::ranges::find_if(
        m_notebooks, [&](Notebook const& notebook) { return notebook.file_path && *notebook.file_path == path; });
    if (open != m_notebooks.end()) {
        m_active = static_cast<std::size_t>(open - m_notebooks.begin());
        return {};
    }
    return read_into_active_or_new(
        *this, is_notebook_extension(file_extension(path)), [&](Notebook& notebook) { return read(notebook, path); });
}

Result<void> Workspace::open_document(std::string_view url, DocumentReader const& read)
{
    auto const open = std::ranges::find_if(m_notebooks, [&](Notebook const& notebook) {
        return notebook.document_url && notebook::location_lies_under(*notebook.document_url, url);
    });
    if (open != m_notebooks.end()) {
        m_active = static_cast<std::size_t>(open - m_notebooks.begin());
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
    return active_notebook().append_cell(std::move(cell));
}

Notebook const& Workspace::notebook_of_cell(CellId cell_id) const
{
    if (panel_open && auxiliary.position_of(cell_id))
        return auxiliary;
    return active_notebook();
}

Notebook& Workspace::notebook_of_cell(CellId cell_id)
{
    return const_cast<Notebook&>(std::as_const(*this).notebook_of_cell(cell_id));
}

cell::Output const* Workspace::find_output(CellId cell_id) const
{
    return notebook_of_cell(cell_id).find_output(cell_id);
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
