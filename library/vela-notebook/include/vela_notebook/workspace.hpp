#pragma once

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_notebook::workspace {

using notebook::CellId;
using notebook::Notebook;

/// Reads a local file into a notebook (`read_file_into` by default).
using FileReader = std::function<Result<void>(Notebook& notebook, std::filesystem::path const& path)>;

/// Reads the document at an address into a notebook (`read_document_into` by default).
using DocumentReader = std::function<Result<void>(Notebook& notebook, std::string_view url)>;

/// `Notebook::read_file` with `notebook::default_file_services()` as a `FileReader`.
Result<void> read_file_into(Notebook& notebook, std::filesystem::path const& path);

/// `Notebook::read_document` with `notebook::default_file_services()` as a `DocumentReader`.
Result<void> read_document_into(Notebook& notebook, std::string_view url);

/// The notebook of the auxiliary panel when the workspace starts: a new notebook with an empty system prompt and the
/// nil id.
[[nodiscard]] Notebook new_auxiliary_notebook();

/// A file or address being opened with its reading done away from the workspace: `Workspace::prepare_open_file`
/// or `prepare_open_document` says where it goes, the reader fills `notebook` (on any thread: it touches nothing of
/// the workspace), and `Workspace::finish_open` mounts what was read.
struct PreparedOpen {
    /// Where what is read goes.
    enum class Into : std::uint8_t {
        /// Into the active notebook, which had no cells: `notebook` starts as a copy of it and takes its place.
        Active,
        /// Into a new notebook after the open ones, in the active notebook's working folder.
        NewNotebook,
        /// Appended to the active notebook, which had cells: `notebook` starts new and the cells read into it are
        /// appended to the active notebook (nothing else of it is taken).
        ActiveCells,
    };

    std::filesystem::path path;
    /// Set when opening by address (`path` is then unused).
    std::optional<std::string> url;
    /// The index of the open notebook that holds the file or address already: it is made active, nothing is read.
    std::optional<std::size_t> open_at;
    Into into { Into::Active };
    /// The id of the active notebook when the opening was prepared.
    CellId active_id;
    /// The notebook the reader reads into.
    Notebook notebook;
};

/// Every notebook the application has open, the active one, and the auxiliary panel's notebook and state. Invariant:
/// `notebooks` is never empty and `active` is an index into it; the operations keep it so.
struct Workspace {
    Notebook auxiliary { new_auxiliary_notebook() };
    /// The address shown in the auxiliary panel.
    std::optional<std::string> panel_url;
    bool panel_open { false };

    /// One new notebook, active.
    Workspace() = default;
    /// `notebooks` open in that order (one new notebook when there are none), the one at `active` active (the first
    /// when `active` names none).
    explicit Workspace(std::vector<Notebook> notebooks, std::size_t active = 0);

    /// The open notebooks in tab order; never empty.
    [[nodiscard]] std::vector<Notebook> const& notebooks() const { return m_notebooks; }
    /// The index of the active notebook in `notebooks`.
    [[nodiscard]] std::size_t active() const { return m_active; }

    /// The notebook at `active`.
    [[nodiscard]] Notebook const& active_notebook() const;
    [[nodiscard]] Notebook& active_notebook();

    /// The open notebook at `index`; null when there is none.
    [[nodiscard]] Notebook const* notebook_at(std::size_t index) const;
    [[nodiscard]] Notebook* notebook_at(std::size_t index);

    /// Makes the notebook at `index` active; false, and nothing changed, when there is none.
    bool set_active(std::size_t index);

    /// Adds `notebook` after the open ones, makes it active and returns the number of notebooks.
    std::size_t add_notebook(Notebook notebook);

    /// Adds a new notebook (taking over the active notebook's working folder), makes it active and returns the number
    /// of notebooks.
    std::size_t new_notebook();

    /// Closes the notebook at `index`, stopping its runs on `service` and removing its backup copy
    /// (`Notebook::remove_backup`); the last notebook is reset instead of removed.
    /// An index that names no open notebook changes nothing.
    void close_notebook(std::size_t index, cell::EvaluationService& service);

    /// Switches to the notebook read from `path` if one is open. Otherwise reads a notebook file (`vela`, `velad`,
    /// `ipynb`) into a new notebook when the active one has cells, and any other file into the active notebook. Fails
    /// with the reader's error; a failed read into a new notebook leaves the workspace unchanged.
    [[nodiscard]] Result<void> open_file(std::filesystem::path const& path, FileReader const& read = read_file_into);

    /// As `open_file`, for an address: switches to a notebook whose document address lies at or under `url`, takes
    /// the extension from the address's path, and reads with `read`. Fails with the URL parser's or reader's error.
    [[nodiscard]] Result<void> open_document(std::string_view url, DocumentReader const& read = read_document_into);

    /// The first half of `open_file`, which changes nothing: where reading `path` goes, or the open notebook that
    /// holds it (`PreparedOpen::open_at`).
    [[nodiscard]] PreparedOpen prepare_open_file(std::filesystem::path const& path) const;

    /// The first half of `open_document`, as `prepare_open_file`; fails with the URL parser's error.
    [[nodiscard]] Result<PreparedOpen> prepare_open_document(std::string_view url) const;

    /// The second half of `open_file` and `open_document`, once the reader has filled `prepared.notebook`: a notebook
    /// that holds the file or address by now is made active instead; the notebook that was active and empty takes
    /// the read one's place unless it gained cells meanwhile or was closed, in which case a notebook file goes into a
    /// new notebook (under a new id) and any other document's cells are appended to the active notebook.
    void finish_open(PreparedOpen prepared);

    /// Appends `cell` to the active notebook under a new id, marks the notebook modified and returns the id.
    CellId append_cell(cell::Cell cell);

    /// The notebook a cell action acts on: the auxiliary notebook while the panel is open and its cell order holds
    /// `cell_id`, else the active notebook.
    [[nodiscard]] Notebook const& notebook_of_cell(CellId cell_id) const;
    [[nodiscard]] Notebook& notebook_of_cell(CellId cell_id);

    /// Applies every result waiting in `service` to the notebook it was run for (the open notebook or the auxiliary
    /// notebook whose id the result carries, when it still holds the cell; `Notebook::apply_cell_messages`) and returns
    /// the ids whose output was replaced. Results that no notebook takes (deleted cells, closed notebooks) are logged
    /// and dropped.
    std::vector<CellId> drain_cell_messages(cell::EvaluationService& service);

    /// The output of a cell in `notebook_of_cell`; null when there is none.
    [[nodiscard]] cell::Output const* find_output(CellId cell_id) const;

    friend bool operator==(Workspace const&, Workspace const&) = default;

private:
    std::vector<Notebook> m_notebooks { Notebook() };
    std::size_t m_active { 0 };
};

/// Reads the document at `url` into the auxiliary notebook when its path's extension is sql, typ, vela, velad, ipynb,
/// js, md or py; fails with "cannot import the URL: <url>" for any other, or with the reader's error.
[[nodiscard]] Result<void> open_auxiliary_document(
    Workspace& workspace, std::string_view url, DocumentReader const& read = read_document_into);

} // namespace vela_notebook::workspace
