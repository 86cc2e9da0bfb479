/*
 * Keeps the open notebooks and the index of the active one, and routes files and addresses into
 * them. Opening has two halves: the prepare step picks a target without changing the workspace,
 * and the finish step places what was read in between. Time may pass between the two, so the
 * finish step looks at the workspace again and finds its target by id, not by index. The one-call
 * open functions run both halves around a reader. The constructor and closing both leave at least
 * one notebook, which access to the active one depends on.
 */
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
        // The comparison is exact, so case matters.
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
        // Cutting at the slash first keeps dots in directory names out: "/a.b/notes" has no
        // extension, while "/a.b/notes.tar.md" gives "md".
        auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        auto const dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0)
            return {};
        return name.substr(dot + 1);
    }

    using Into = PreparedOpen::Into;

    // A notebook file goes into a new notebook when the active notebook already has cells; any other document is
    // read into the active notebook.
    PreparedOpen prepare_into(Workspace const& workspace, bool is_notebook_file)
    {
        auto const& current = workspace.active_notebook();
        PreparedOpen prepared;
        // Remembered so that the finish step can find this notebook again after others were opened
        // or closed.
        prepared.active_id = current.notebook_id;
        if (current.cell_order().empty()) {
            prepared.into = Into::Active;
            // The empty notebook is copied, id included. The reader fills the copy while the
            // original stays usable until the finish step replaces it.
            prepared.notebook = current;
        } else {
            prepared.into = is_notebook_file ? Into::NewNotebook : Into::ActiveCells;
        }
        return prepared;
    }

    // The notebook holding the file or address being opened; none when no open notebook does.
    std::optional<std::size_t> holder_of(std::vector<Notebook> const& notebooks, PreparedOpen const& prepared)
    {
        auto const open = std::ranges::find_if(notebooks, [&](Notebook const& notebook) {
            // An address also matches through location_lies_under, not by equality alone, whereas
            // a file needs an equal path; that comparison is lexical and does not touch the disk.
            if (prepared.url)
                return notebook.document_url && notebook::location_lies_under(*notebook.document_url, *prepared.url);
            return notebook.file_path && *notebook.file_path == prepared.path;
        });
        if (open == notebooks.end())
            return std::nullopt;
        return static_cast<std::size_t>(open - notebooks.begin());
    }

    // Needed when the planned empty target is gone, since Into::Active does not tell a notebook
    // file from another document. An address that does not parse counts as another document.
    bool opens_notebook_file(PreparedOpen const& prepared)
    {
        if (!prepared.url)
            return is_notebook_extension(file_extension(prepared.path));
        auto parts = tarn_core::http::parse_url(*prepared.url);
        return !parts.is_error() && is_notebook_extension(url_path_extension(parts.value().path));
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
    // The order matters: once a notebook is sure to exist, 0 is a valid fallback for an index out
    // of range.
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
    // Growing the vector can move the notebooks, so references and pointers taken earlier must not
    // be used afterwards. The returned number is the new count, one more than the new notebook's
    // index.
    m_notebooks.push_back(std::move(notebook));
    m_active = m_notebooks.size() - 1;
    return m_notebooks.size();
}

std::size_t Workspace::new_notebook()
{
    Notebook notebook;
    // Read before add_notebook, which makes the new notebook the active one.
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
    // Both calls need the notebook still in place, so they come before the erase or reset.
    m_notebooks[index].remove_backup();
    // With notebooks 0, 1 and 2 open and 2 active, closing 1 moves the index to 1, which names the
    // same notebook after the erase. Closing the active one activates its left neighbour, or the
    // new first one if it was first.
    if (m_active >= index && m_active > 0)
        --m_active;
    if (m_notebooks.size() >= 2) {
        m_notebooks.erase(m_notebooks.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    // The last notebook is emptied in place and not erased, so the active index 0 stays valid.
    m_notebooks.front().reset();
}

PreparedOpen Workspace::prepare_open_file(std::filesystem::path const& path) const
{
    // The probe carries just what the holder search reads. When a holder is found, open_at is the
    // only answer that counts, and the caller has nothing to read.
    PreparedOpen probe;
    probe.path = path;
    if (auto const holder = holder_of(m_notebooks, probe)) {
        probe.open_at = holder;
        return probe;
    }
    auto prepared = prepare_into(*this, is_notebook_extension(file_extension(path)));
    prepared.path = path;
    return prepared;
}

Result<PreparedOpen> Workspace::prepare_open_document(std::string_view url) const
{
    PreparedOpen probe;
    probe.url = std::string(url);
    // Searched before the address is parsed, so one that is already open needs no parsing.
    if (auto const holder = holder_of(m_notebooks, probe)) {
        probe.open_at = holder;
        return probe;
    }
    auto parts = tarn_core::http::parse_url(url);
    if (parts.is_error())
        return error::from_core_error(parts.error());
    auto prepared = prepare_into(*this, is_notebook_extension(url_path_extension(parts.value().path)));
    prepared.url = std::string(url);
    return prepared;
}

void Workspace::finish_open(PreparedOpen prepared)
{
    // Asked a second time because the same document may have been opened since the prepare step.
    // The existing notebook wins, and what was read is dropped.
    if (auto const holder = holder_of(m_notebooks, prepared)) {
        m_active = *holder;
        return;
    }
    auto into = prepared.into;
    if (into == Into::Active) {
        auto const target = std::ranges::find_if(
            m_notebooks, [&](Notebook const& notebook) { return notebook.notebook_id == prepared.active_id; });
        // Tested again because cells may have been added meanwhile, and the assignment below would
        // overwrite them.
        if (target != m_notebooks.end() && target->cell_order().empty()) {
            // What the user typed into the new input meanwhile stays.
            prepared.notebook.input_text = std::move(target->input_text);
            *target = std::move(prepared.notebook);
            // The target need not be the active notebook by now; opening brings it back to the
            // front.
            m_active = static_cast<std::size_t>(target - m_notebooks.begin());
            return;
        }
        // The copy of a notebook that is no longer empty or open: it must not share the id of that notebook.
        if (prepared.notebook.notebook_id == prepared.active_id)
            prepared.notebook.notebook_id = CellId::now_v7();
        into = opens_notebook_file(prepared) ? Into::NewNotebook : Into::ActiveCells;
    }
    if (into == Into::NewNotebook) {
        // Taken from the notebook active now, not from the one active at the prepare step, and it
        // replaces a directory the reader may have set.
        if (auto const& working_dir = active_notebook().working_dir)
            prepared.notebook.set_working_dir(*working_dir);
        add_notebook(std::move(prepared.notebook));
        return;
    }
    auto& current = active_notebook();
    auto const& read = prepared.notebook;
    // The cells keep their ids and outputs. Each id in the order must have a cell, since find_cell
    // is dereferenced untested.
    for (auto const cell_id : read.cell_order()) {
        auto const* output = read.find_output(cell_id);
        (void)current.add_cell(
            cell_id, *read.find_cell(cell_id), output ? std::optional<cell::Output>(*output) : std::nullopt);
    }
    // A document without cells adds nothing, so it does not mark the notebook as modified.
    if (!read.cell_order().empty())
        current.set(notebook::NotebookFlag::Modified);
}

Result<void> Workspace::open_file(std::filesystem::path const& path, FileReader const& read)
{
    auto prepared = prepare_open_file(path);
    if (prepared.open_at) {
        m_active = *prepared.open_at;
        return {};
    }
    // Read at once, nothing can come between: the active notebook reads the document itself.
    if (prepared.into == Into::ActiveCells)
        return read(active_notebook(), path);
    // The read fills a detached notebook, so a failure returns here with the workspace unchanged.
    TARN_TRY(read(prepared.notebook, path));
    finish_open(std::move(prepared));
    return {};
}

Result<void> Workspace::open_document(std::string_view url, DocumentReader const& read)
{
    auto prepared = prepare_open_document(url);
    if (prepared.is_error())
        return prepared.release_error();
    if (prepared.value().open_at) {
        m_active = *prepared.value().open_at;
        return {};
    }
    // This direct path skips finish_open, so the Modified flag is left to the reader.
    if (prepared.value().into == Into::ActiveCells)
        return read(active_notebook(), url);
    TARN_TRY(read(prepared.value().notebook, url));
    finish_open(prepared.release_value());
    return {};
}

CellId Workspace::append_cell(cell::Cell cell)
{
    return active_notebook().append_cell(std::move(cell));
}

// The auxiliary notebook is asked only while its panel is open. An id found nowhere still yields
// the active notebook, so the result does not prove that the cell exists.
Notebook const& Workspace::notebook_of_cell(CellId cell_id) const
{
    if (panel_open && auxiliary.position_of(cell_id))
        return auxiliary;
    return active_notebook();
}

Notebook& Workspace::notebook_of_cell(CellId cell_id)
{
    // Reuses the const overload to keep the routing rule in one place. The cast is allowed because
    // this object is not const here.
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
    // An address that does not parse gets an empty extension, which is not in the list, so it is
    // refused with the same message as an unsupported one. The refusal comes before the read and
    // leaves the auxiliary notebook untouched.
    auto const extension = parts.is_error() ? std::string_view() : url_path_extension(parts.value().path);
    if (std::ranges::find(importable, extension) == importable.end())
        return error::notebook_error("cannot import the URL: " + std::string(url));
    return read(workspace.auxiliary, url);
}

} // namespace vela_notebook::workspace
