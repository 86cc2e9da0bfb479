#pragma once

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/cell/parameters.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/notebook/cell_order.hpp>
#include <vela_notebook/notebook/tracked_map.hpp>

#include <tarn_core/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_notebook::notebook {

struct FileServices;
enum class DocumentFormat : std::uint8_t;

/// Notebook and cell ids: version 7 UUIDs, ordered by creation time.
using CellId = tarn_core::uuid::Uuid;

/// The bits of a notebook's flag byte.
enum class NotebookFlag : std::uint8_t {
    /// Cells, their order or outputs changed since the notebook was saved, read or reset.
    Modified = 1,
    /// A cell's evaluation is under way.
    Evaluating = 2,
    /// Read from a `.velad` file: shown without the new-input editor and not saved.
    ReadOnly = 4,
    /// Set by the task service.
    Task = 8,
    /// Cells are laid out in several columns.
    MultiColumn = 16,
};

/// How a path or storage location relates to a notebook; the explorers mark used entries by it.
enum class PathStatus : std::uint8_t {
    /// Nothing of the notebook lies at or under the path.
    Unused = 0,
    /// A file or web cell refers to something at or under the path.
    FileReference = 1,
    /// A Markdown or Typst cell refers to something at or under the path.
    DocumentReference = 2,
    /// The notebook's own file (or document location) lies at or under the path.
    OwnFile = 3,
};

/// The cells and outputs that may have changed since the previous `Notebook::take_changes`.
struct NotebookChanges {
    /// Ids of cells whose input or flags may have changed (possibly repeated); every cell when `all_cells`.
    std::vector<CellId> cells;
    bool all_cells { false };
    /// Ids of cells whose output may have changed (possibly repeated); every output when `all_outputs`.
    std::vector<CellId> outputs;
    bool all_outputs { false };

    [[nodiscard]] bool empty() const { return !all_cells && !all_outputs && cells.empty() && outputs.empty(); }
};

/// Renders a Markdown text as HTML, or fails with the renderer's message.
using MarkdownRenderer = std::function<Result<std::string>(std::string_view markdown)>;

/// One open document: cells in their order, the last output of each, and the settings its cells run under. A new
/// notebook has a fresh version 7 id, format version "0.1", the system prompt "You are a helpful assistant.", default
/// cell type auto, no cells and no flags.
struct Notebook {
    static constexpr std::string_view default_system_prompt = "You are a helpful assistant.";
    static constexpr std::string_view default_spec_version = "0.1";

    /// The folder the cells resolve files against; it holds the notebook's `.vela` folder.
    std::optional<std::filesystem::path> working_dir;
    /// The file the notebook was read from or saved to.
    std::optional<std::filesystem::path> file_path;
    /// The address a document was read from when it was opened by address.
    std::optional<std::string> document_url;
    std::string spec_version { default_spec_version };
    /// The text of the new-input editor.
    std::string input_text;
    std::string system_prompt { default_system_prompt };
    CellId notebook_id { CellId::now_v7() };
    /// The kind of cells made from `input_text`; auto detects it from the text.
    cell::CellType default_cell_type { cell::CellType::Auto };
    /// The page width Typst cells are typeset for; empty for their default.
    std::string canvas_width;

    /// The order cells are shown and run in; every id in it is unique and has a cell in `cells`.
    [[nodiscard]] std::vector<CellId> const& cell_order() const { return m_cell_order.ids(); }
    /// Renewed by every change of `cell_order`: an equal stamp means the same order (`CellOrder::stamp`).
    [[nodiscard]] std::uint64_t cell_order_stamp() const { return m_cell_order.stamp(); }
    [[nodiscard]] std::map<CellId, cell::Cell> const& cells() const { return m_cells.map(); }
    /// The last output of each cell that has one; every id is a cell's.
    [[nodiscard]] std::map<CellId, cell::Output> const& outputs() const { return m_outputs.map(); }

    /// Appends to `changes` the cells and outputs written since the previous call (or since the notebook was made or
    /// assigned) and forgets them. A cell may be named although it ended equal; a changed one is never left out.
    void take_changes(NotebookChanges& changes);
    /// The `NotebookFlag` bits.
    [[nodiscard]] std::uint8_t flags() const { return m_flags; }

    [[nodiscard]] bool has(NotebookFlag flag) const { return (m_flags & static_cast<std::uint8_t>(flag)) != 0; }
    void set(NotebookFlag flag) { m_flags = static_cast<std::uint8_t>(m_flags | static_cast<std::uint8_t>(flag)); }
    void clear(NotebookFlag flag) { m_flags = static_cast<std::uint8_t>(m_flags & ~static_cast<std::uint8_t>(flag)); }

    /// The cell `cell_id`; null for an unknown id.
    [[nodiscard]] cell::Cell const* find_cell(CellId cell_id) const;
    /// The output of `cell_id`; null when it has none.
    [[nodiscard]] cell::Output const* find_output(CellId cell_id) const;
    /// Where `cell_id` stands in the cell order; none for an unknown id.
    [[nodiscard]] std::optional<std::size_t> position_of(CellId cell_id) const;

    /// Empties the notebook: no file path, cells or outputs, modified and read-only cleared. Keeps the id, working
    /// folder, system prompt, document address, input text and default cell type.
    void reset();

    /// Reads a file into the notebook by its extension: notebook files (`vela`, `velad`, `ipynb`) replace the cells,
    /// other documents add one cell. Fails with the I/O error's text or the parser's message; the notebook is then
    /// unchanged.
    [[nodiscard]] Result<void> read_file(std::filesystem::path const& path);
    [[nodiscard]] Result<void> read_file(std::filesystem::path const& path, FileServices const& services);

    /// Reads the document at `url` into the notebook by the extension of its path, fetching it first; any other
    /// extension adds a web cell for the address. Fails with the fetch or parser error, or with "fail to fetch `<url>`:
    /// HTTP <status>" for an answer whose status is not 2xx; the notebook is then unchanged.
    [[nodiscard]] Result<void> read_document(std::string_view url);
    [[nodiscard]] Result<void> read_document(std::string_view url, FileServices const& services);

    /// Records `url` as the notebook's origin: its path becomes `file_path`, the whole address `document_url`.
    void set_document(std::string url);

    /// The single-document readers: each appends one new cell made from the text (or path, or address) and marks
    /// the notebook modified. They do not fail.
    void read_javascript(std::string text);
    void read_python(std::string text);
    void read_sql(std::string text);
    void read_typst(std::string text, std::string origin);
    void read_resource_file(std::filesystem::path const& path);
    void read_value_path(std::filesystem::path const& path);
    void read_web_url(std::string_view url);

    /// Appends a folded Markdown cell holding `text`, with its output rendered at once (an error output when the
    /// renderer fails); marks the notebook modified.
    void read_markdown(std::string text, std::string origin, FileServices const& services);

    /// The notebook as a TOML document: `notebook_id`, `metadata`, then one `cells` table per cell in order (an
    /// empty `cells` array when there are none). The same notebook always gives the same text. Never fails.
    [[nodiscard]] std::string to_toml() const;

    /// The Markdown cells' sources and chat cells' `raw_text` answers, each followed by a line feed. Never fails.
    [[nodiscard]] std::string to_markdown() const;

    /// Writes a modified notebook to its file, or to "Untitled-<stamp>.vela" in the working folder; an unmodified
    /// notebook is not written. Fails with "no file path to save" or the errors of `save_as`.
    [[nodiscard]] Result<void> save(FileServices const& services);

    /// Writes a copy of the notebook to `backup_path`, replacing the previous copy; the notebook itself is not
    /// changed. A notebook whose file is not a `.vela` file (an
    /// imported `.ipynb`) is copied as "<file name>.vela", which keeps all it holds. Fails with "no temporay file
    /// path to save" or the errors of `save_as`.
    [[nodiscard]] Result<void> save_temp(FileServices const& services) const;

    /// Where `save_temp` writes the copy (the folder is not created): `.vela/tmp` of the working folder, under the
    /// file's name, or "Untitled-<notebook id>.vela" for a notebook without a file; none without a working folder.
    [[nodiscard]] std::optional<std::filesystem::path> backup_path() const;

    /// Takes the notebook back from its backup copy when that copy is newer than its file: cells, outputs and
    /// metadata come from the copy, the file, working folder and id stay, and the notebook is marked modified (the
    /// copy holds work never saved). Returns whether it did; fails with the reader's error, the notebook unchanged.
    [[nodiscard]] Result<bool> restore_backup(FileServices const& services);

    /// Removes the backup copy of the notebook, once its work is saved or discarded; nothing when there is none.
    void remove_backup() const;

    /// Writes the notebook in the format the extension of `path` names (`vela`, `velad`, `md`, `typ`, `html`),
    /// through a temporary file renamed over the target. A notebook file becomes the notebook's file and clears its
    /// modified bit. Fails with "unsupported file extension `<ext>`", "unknown file extension for `<path>`" or the
    /// I/O error's text, the notebook then unchanged.
    [[nodiscard]] Result<void> save_as(std::filesystem::path const& path, FileServices const& services);

    /// Exports a Typst cell as a document next to the notebook file or in the working folder and returns the file's
    /// path. Fails with "cell not found", "only Typst cells can be exported as documents", "no file path to export"
    /// or the exporter's error.
    [[nodiscard]] Result<std::filesystem::path> export_document(
        CellId cell_id, DocumentFormat format, FileServices const& services) const;

    /// The code of the fenced blocks in the cell output's `raw_text`, joined by blank lines; none without such text.
    [[nodiscard]] std::optional<std::string> cell_raw_text(CellId cell_id) const;

    /// Writes each fenced code block of the cell output's `raw_text` (blocks naming a language) to its own file and
    /// returns the files' paths in the blocks' order. Fails with "cell output not found", "no file path to export" or
    /// the I/O error's text.
    [[nodiscard]] Result<std::vector<std::filesystem::path>> export_cell_code(CellId cell_id) const;

    /// Writes the data frame of the cell's output as CSV and returns the file's path. Fails with "cell output not
    /// found", "no file path to export", "invalid data frame" or the I/O error's text.
    [[nodiscard]] Result<std::filesystem::path> export_dataset(CellId cell_id) const;

    /// Inserts a new empty cell of `type` at `position` of the cell order (appended when `position` is past the
    /// end), with its input editor open; marks the notebook modified and returns the new id.
    CellId insert_cell(std::size_t position, cell::CellType type);

    /// Appends `cell` under a new id, marks the notebook modified and returns the id.
    CellId append_cell(cell::Cell cell);

    /// Appends `cell` under `cell_id`, with `output` when given; the modified bit is left as it is. False, and nothing
    /// changed, when the notebook already holds `cell_id`.
    bool add_cell(CellId cell_id, cell::Cell cell, std::optional<cell::Output> output = std::nullopt);

    /// Moves a cell to `position` of the cell order (the end when past it) and marks the notebook modified. False, and
    /// nothing changed, for an unknown id.
    bool move_cell(CellId cell_id, std::size_t position);

    /// Replaces a cell's input, keeping its flags and output, and marks the notebook modified; runs nothing. False,
    /// and nothing changed, for an unknown id.
    bool set_cell_input(CellId cell_id, cell::CellInput input);

    /// Sets or clears one of a cell's flags; the modified bit is left as it is. False, and nothing changed, for an
    /// unknown id.
    bool set_cell_flag(CellId cell_id, cell::CellFlag flag, bool on);

    /// Removes a cell's output and marks the notebook modified; false when it had none.
    bool remove_output(CellId cell_id);

    /// Stops the cell's run on `service`, removes the cell from the cell order, the cell and its output, and marks the
    /// notebook modified; an unknown id changes nothing.
    void delete_cell(CellId cell_id, cell::EvaluationService& service);

    // Execution, on the evaluation service the application owns. None of these fails: evaluation failures arrive as
    // error outputs, unknown ids do nothing. Results of threaded runs arrive through the service and are applied by
    // `apply_cell_messages`.

    /// Runs a cell that is not locked: resolves its parameters, dispatches its input and stores the output (a
    /// threaded kind's placeholder takes over the previous output's data and `raw_text`); a command cell's action is
    /// carried out.
    void execute_cell(CellId cell_id, cell::EvaluationService& service);

    /// Turns `input_text` into a new last cell of `default_cell_type` (detected for auto) and runs it; nothing for
    /// an empty text.
    void execute_prepared_cell(cell::EvaluationService& service);

    /// Replaces a cell's source; Markdown and Typst cells are evaluated again at once (an output that is not ok and
    /// completed is dropped, the previous one kept). Marks the notebook modified.
    void set_cell_source(CellId cell_id, std::string text, cell::EvaluationService& service);

    /// Runs the cells from the first through `cell_id`; a cell that is running or never completed is marked pending
    /// instead and runs once the cells before it have completed, as do the cells after one of an awaited kind.
    void execute_cells_until(CellId cell_id, cell::EvaluationService& service);

    /// As `execute_cells_until`, for `cell_id` and every cell after it.
    void execute_cells_from(CellId cell_id, cell::EvaluationService& service);

    /// Runs every cell in order. A cell of an awaited kind (`cell::Evaluation::Awaited`) whose output comes from a
    /// worker holds the run: it and the cells after it are marked pending, and they run as its output arrives.
    void execute_all_cells(cell::EvaluationService& service);

    /// Runs one cell as `execute_all_cells` runs each, for a caller that goes from cell to cell itself; true when the
    /// cell's output is on its way from a worker of an awaited kind, which the next cell must wait for.
    bool execute_cell_in_order(CellId cell_id, cell::EvaluationService& service);

    /// Runs the first pending cell that is ready, as the end of `execute_all_cells` does.
    void start_pending_cells(cell::EvaluationService& service);

    /// Runs every chat cell in order.
    void execute_chat_cells(cell::EvaluationService& service);

    /// Stores the output of a cell the notebook holds (an unknown id changes nothing and returns none), updates the
    /// cell's pending, completed and rendered-HTML bits and marks the notebook modified; returns the replaced output.
    /// Runs nothing.
    std::optional<cell::Output> set_output(CellId cell_id, cell::Output output);

    /// As `set_output`, then goes on running on `service`: a completed output runs the next pending cell that is
    /// ready; one with the continue bit runs the cells after it.
    void set_output(CellId cell_id, cell::Output output, cell::EvaluationService& service);

    /// Whether no cell is pending and every output is completed without continue: a drain then clears the evaluating
    /// bit.
    [[nodiscard]] bool runs_settled() const;

    /// Applies every result waiting in `service` that was run in this notebook (its `notebook_id`) for a cell it
    /// holds; other results go back.
    /// Clears the evaluating bit when no cell is pending and every output is completed without continue. Returns the
    /// ids whose output was replaced, in the order applied.
    std::vector<CellId> apply_cell_messages(cell::EvaluationService& service);

    /// As `apply_cell_messages`, over `items` taken from the service: applied items are removed from `items`, the
    /// others stay in it in their order.
    std::vector<CellId> apply_cell_messages(
        std::vector<cell::CellMessageItem>& items, cell::EvaluationService& service);

    // Resolution of a cell's parameters.

    /// Resolves the cell `cell_id` as a run does (the cell out of `cells` meanwhile, so the conversation of a chat
    /// cell ends above it): builds its context from the notebook and the outputs above it, hands it to the cell's
    /// input, fills the source in as a template (kept unrendered when the template fails) and returns the run's
    /// message. Sets the evaluating bit. None for an unknown id.
    std::optional<cell::CellMessage> resolve_cell(CellId cell_id);

    /// The context `parameters` ask for: the working folder and file path when named, then, walking up from the
    /// cell, "input" (the nearest value) and the entries of dict outputs, the nearest winning.
    [[nodiscard]] value::Dict cell_context(CellId cell_id, cell::CellParameters const& parameters) const;

    /// The conversation a chat cell continues, in the serial form of chat messages (dicts of "role" and "content"):
    /// the system prompt, then for each cell from the top until the first one missing from `cells` (the running cell
    /// is out of the map): raw, Markdown and Typst sources as system messages, SQL cells as their query (user) and
    /// `sql::data_frame_summary` of their output (assistant), every other kind with an output as its source (user) and
    /// the output's text (assistant). Cells whose output renders as HTML of its own are skipped.
    [[nodiscard]] value::List chat_messages() const;

    /// Takes `input_text` (leaving it empty), appends a new cell made from it under a new id, resolves it and returns
    /// its message; none for an empty text.
    std::optional<cell::CellMessage> prepare_cell();

    /// Rebuilds a cell as `type` (auto: the type detected from its source, else unchanged) from its source text; the
    /// output stays. Nothing for the cell's own type or an unknown id.
    void set_cell_type(CellId cell_id, cell::CellType type);

    // Command actions.

    /// Carries out the action a command cell's output names and returns the output the cell keeps: "clear",
    /// "inspect", "rlo", "set_cell", "set_system_prompt"; error outputs "unknown command action" and "invalid action
    /// type `<name>`". An output whose data is no dict is returned as it is.
    cell::Output apply_command(CellId cell_id, cell::Output output, cell::EvaluationService& service);

    /// The evaluation context of a command cell as a completed value output.
    [[nodiscard]] cell::Output command_context(CellId cell_id) const;

    /// Runs the first fenced code block of the `raw_text` of the output above `cell_id` as a new cell under that id;
    /// error outputs "no output can be run" and "no source code to run".
    cell::Output run_output(CellId cell_id, cell::EvaluationService& service);

    /// Sets the chat system prompt to the content of the absolute file `text` names when it reads as UTF-8 text,
    /// else to `text` itself.
    void set_system_prompt(std::string text);

    /// Replaces a cell's output data with the HTML of the Markdown `text` (the renderer's message on failure) and keeps
    /// `text` as the output's `raw_text`; marks the notebook modified. Does nothing when the cell has no output.
    void replace_cell_output(CellId cell_id, std::string text, MarkdownRenderer const& render_markdown);

    /// Makes `path` the working folder when it is an existing folder outside any dot-named folder, then loads the
    /// system prompt from `.vela/SYSTEM_PROMPT.md`, or writes the current one there when that file does not exist.
    /// A refused path leaves the notebook as it was; nothing is reported.
    void set_working_dir(std::filesystem::path path);

    /// The `.vela` folder of the working folder, created when nothing is there; none without a working folder or
    /// when it cannot be created.
    [[nodiscard]] std::optional<std::filesystem::path> workspace_dir() const;

    /// The folder `.vela/tmp` of the working folder, creating each missing level; none without a working folder or
    /// when it cannot be created.
    [[nodiscard]] std::optional<std::filesystem::path> temp_dir() const;

    /// How `path` (a local explorer entry) or, when given, `location` (a storage location, `path` then unused) relates
    /// to the notebook: its own file first, then the first cell by id whose reference lies at or under it. Paths
    /// match by whole components, locations by text prefixes ending at a "/".
    [[nodiscard]] PathStatus path_status(
        std::filesystem::path const& path, std::optional<std::string_view> location = std::nullopt) const;

    /// Whether the file is a resource a notebook can load: its extension's MIME type is text, audio, image or video,
    /// or an application type of the extensions js, sql, json, ipynb, jsonl, ndjson and geojson.
    [[nodiscard]] static bool is_resource_file(std::filesystem::path const& path);

    friend bool operator==(Notebook const&, Notebook const&) = default;

private:
    // The running of cells; it takes a running cell out of `m_cells` while its parameters are resolved.
    struct Execution;

    /// Builds the context of `cell_id` from the notebook and the outputs above it, fills the source in as a template
    /// (kept unrendered when the template fails), hands the context to `input` and returns the run's message. Sets
    /// the evaluating bit. The cell must be out of `m_cells` meanwhile.
    cell::CellMessage resolve_cell(CellId cell_id, cell::CellInput& input);

    /// Whether a cell may carry the running mark that a range run leaves on the cells it waits to run: set wherever a
    /// cell gets the mark, cleared by a pass over the whole order that finds none. While it is clear, a stored output
    /// looks at no other cell. Not part of the notebook's value.
    struct RunningMarks {
        bool possible { false };
        friend bool operator==(RunningMarks const&, RunningMarks const&) { return true; }
    };
    void note_running_mark(cell::Cell const& cell);

    /// The cells whose output may be not completed or may continue with the next cell: each stored output that is
    /// so adds its cell, and `runs_settled` drops those found settled (or gone) as it looks, so that it looks at the
    /// outputs still under way rather than at every output. Not part of the notebook's value.
    struct UnsettledOutputs {
        std::set<CellId> ids;
        friend bool operator==(UnsettledOutputs const&, UnsettledOutputs const&) { return true; }
    };
    void note_output(CellId cell_id, cell::Output const& output);

    /// The keys of the dict values outputs were stored with: each stored output adds its keys and only `reset` takes
    /// any out, so that every key an output holds is among them (and perhaps keys no output holds any more). A
    /// context's walk over the cells above looks only for the names among them, and ends once it has found those:
    /// a run of all cells then does not walk, for each cell, the whole notebook above it. Not part of the notebook's
    /// value.
    struct OutputKeys {
        std::unordered_set<std::string> keys;
        friend bool operator==(OutputKeys const&, OutputKeys const&) { return true; }
    };

    CellOrder m_cell_order;
    TrackedMap<cell::Cell> m_cells;
    TrackedMap<cell::Output> m_outputs;
    std::uint8_t m_flags { 0 };
    RunningMarks m_running_marks;
    // Pruned by the const `runs_settled`, which only drops ids whose outputs are settled.
    mutable UnsettledOutputs m_unsettled;
    OutputKeys m_output_keys;
};

/// The backup copy of a notebook without a file, found in a working folder: where the copy lay, and the notebook read
/// from it or the reader's error.
struct UntitledBackup {
    std::filesystem::path path;
    Result<Notebook> notebook;
};

/// The notebooks without a file whose backup copies ("Untitled-….vela") lie in `.vela/tmp` of `folder`, in the order
/// of the copies' names: each as it was left (its id, cells and outputs), modified, without a file, in `folder`. A
/// copy under another name than the notebook's `backup_path` is renamed to it, so that saving or discarding the
/// notebook removes it. None when the folder holds no such copy.
[[nodiscard]] std::vector<UntitledBackup> read_untitled_backups(
    std::filesystem::path const& folder, FileServices const& services);

} // namespace vela_notebook::notebook
