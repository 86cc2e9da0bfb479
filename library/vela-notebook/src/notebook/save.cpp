#include "markdown/code_block.hpp"
#include "notebook/write_file.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/standalone.hpp>
#include <vela_notebook/value/data_frame.hpp>

#include <tarn_core/text/white_space.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <ctime>
#include <string>

namespace vela_notebook::notebook {

namespace {

    // The local time as "%Y%m%d%H%M%S", taken once per operation.
    std::string time_stamp()
    {
        auto const now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        char buffer[32];
        auto const length = std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
        return std::string(buffer, length);
    }

    // The names of the backup copies of notebooks without a file begin so.
    constexpr std::string_view untitled_backup_prefix = "Untitled-";

    std::string untitled_name(std::string_view stamp, std::string_view suffix)
    {
        return "Untitled-" + std::string(stamp) + std::string(suffix);
    }

    std::string extension_text(std::filesystem::path const& path)
    {
        auto const name = path.filename().string();
        auto const dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || !platform::base::text::is_valid_utf8(name))
            return {};
        return name.substr(dot + 1);
    }

    // The text a notebook is saved as under `path`, chosen by its extension.
    Result<std::string> saved_text(
        Notebook const& notebook, std::filesystem::path const& path, FileServices const& services)
    {
        auto const extension = extension_text(path);
        if (extension.empty())
            return error::notebook_error("unknown file extension for `" + path.string() + "`");
        if (extension == "vela" || extension == "velad")
            return notebook.to_toml();
        if (extension == "md")
            return notebook.to_markdown();
        if (extension == "html")
            return export_html(notebook, services);
        if (extension == "typ") {
            if (!services.render_typst_markdown)
                return error::notebook_error("typst export is not available");
            return services.render_typst_markdown(notebook);
        }
        return error::notebook_error("unsupported file extension `" + extension + "`");
    }

    // The name of a notebook's backup copy: its file's name, with ".vela" added unless it is a `.vela` file (the
    // copy is always written as one); for a notebook without a file "Untitled-<id>.vela", the same at every backup
    // so that a later copy replaces the earlier one; empty for a file name that is not UTF-8.
    std::string backup_name(Notebook const& notebook)
    {
        if (!notebook.file_path)
            return std::string(untitled_backup_prefix) + notebook.notebook_id.to_string() + ".vela";
        auto name = notebook.file_path->filename().string();
        if (!platform::base::text::is_valid_utf8(name))
            return {};
        if (notebook.file_path->extension() != ".vela")
            name.append(".vela");
        return name;
    }

    bool is_notebook_file(std::filesystem::path const& path)
    {
        auto const extension = extension_text(path);
        return extension == "vela" || extension == "velad";
    }

    Result<void> write_as(Notebook const& notebook, std::filesystem::path const& path, FileServices const& services,
        platform::base::FileAccess access = platform::base::FileAccess::Kept)
    {
        auto text = saved_text(notebook, path, services);
        if (text.is_error())
            return text.release_error();
        return write_file_atomically(path, text.value(), access);
    }

    // Where an export named by `suffix` goes: next to the notebook file as "<stem>-<stamp><suffix>", else in the
    // working folder as "Untitled-<stamp><suffix>". The name must stay a plain entry of that folder.
    Result<std::filesystem::path> export_path(Notebook const& notebook, std::string_view stamp, std::string_view suffix)
    {
        auto const entry_of
            = [](std::filesystem::path const& folder, std::string const& name) -> Result<std::filesystem::path> {
            std::filesystem::path const entry(name);
            if (name.empty() || name == "." || name == ".." || entry.has_parent_path())
                return error::notebook_error("export file name leaves the folder: " + name);
            return folder / entry;
        };
        if (notebook.file_path) {
            auto const stem = notebook.file_path->stem().string();
            if (!stem.empty() && platform::base::text::is_valid_utf8(stem))
                return entry_of(
                    notebook.file_path->parent_path(), stem + "-" + std::string(stamp) + std::string(suffix));
        }
        if (notebook.working_dir)
            return entry_of(*notebook.working_dir, untitled_name(stamp, suffix));
        return error::notebook_error("no file path to export");
    }

    // The extension of an exported code block: the language's own extension or its word, kept only when it is a
    // short run of letters, digits, "_", "+" and "-" (so it can neither leave the folder nor hide the file), else
    // "txt".
    std::string code_extension(std::string_view extension)
    {
        constexpr std::size_t longest_extension = 16;
        auto const plain = [](char character) {
            return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
                || (character >= '0' && character <= '9') || character == '_' || character == '+' || character == '-';
        };
        if (extension.empty() || extension.size() > longest_extension
            || !std::all_of(extension.begin(), extension.end(), plain))
            return "txt";
        return std::string(extension);
    }

    std::string const* raw_text_of(Notebook const& notebook, CellId cell_id)
    {
        auto const output = notebook.outputs().find(cell_id);
        if (output == notebook.outputs().end())
            return nullptr;
        auto const* raw_text = output->second.extra.find("raw_text");
        return raw_text && raw_text->is_string() ? &raw_text->as_string() : nullptr;
    }

} // namespace

std::string_view document_format_extension(DocumentFormat format)
{
    switch (format) {
    case DocumentFormat::Pdf:
        return "pdf";
    case DocumentFormat::Png:
        return "png";
    case DocumentFormat::Svg:
        return "svg";
    }
    tarn_core::unreachable();
}

Result<void> Notebook::save(FileServices const& services)
{
    if (!has(NotebookFlag::Modified))
        return {};
    if (file_path)
        return save_as(*file_path, services);
    if (!working_dir)
        return error::notebook_error("no file path to save");
    return save_as(*working_dir / untitled_name(time_stamp(), ".vela"), services);
}

Result<void> Notebook::save_temp(FileServices const& services) const
{
    auto const folder = temp_dir();
    if (!folder)
        return error::notebook_error("no temporay file path to save");
    auto const name = backup_name(*this);
    if (name.empty())
        return error::notebook_error("no temporay file path to save");
    // A backup copy only: the notebook keeps its own file and stays modified until it is really saved. What was typed
    // into its cells may be a key, so the copy is its owner's alone.
    return write_as(*this, *folder / name, services, platform::base::FileAccess::Private);
}

std::optional<std::filesystem::path> Notebook::backup_path() const
{
    auto const name = backup_name(*this);
    if (name.empty() || !working_dir)
        return std::nullopt;
    return *working_dir / ".vela/tmp" / name;
}

Result<bool> Notebook::restore_backup(FileServices const& services)
{
    auto const backup = backup_path();
    if (!backup || !file_path)
        return false;
    std::error_code error;
    auto const backup_time = std::filesystem::last_write_time(*backup, error);
    if (error)
        return false;
    auto const file_time = std::filesystem::last_write_time(*file_path, error);
    if (!error && file_time >= backup_time)
        return false;
    Notebook restored;
    TARN_TRY(restored.read_file(*backup, services));
    restored.notebook_id = notebook_id;
    restored.file_path = file_path;
    restored.working_dir = working_dir;
    restored.document_url = document_url;
    restored.input_text = input_text;
    if (has(NotebookFlag::ReadOnly))
        restored.set(NotebookFlag::ReadOnly);
    else
        restored.clear(NotebookFlag::ReadOnly);
    restored.set(NotebookFlag::Modified);
    *this = std::move(restored);
    return true;
}

void Notebook::remove_backup() const
{
    if (auto const backup = backup_path()) {
        std::error_code ignored;
        std::filesystem::remove(*backup, ignored);
    }
}

std::vector<UntitledBackup> read_untitled_backups(std::filesystem::path const& folder, FileServices const& services)
{
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder / ".vela/tmp", error)) {
        auto const name = entry.path().filename().string();
        if (name.starts_with(untitled_backup_prefix) && entry.path().extension() == ".vela"
            && entry.is_regular_file(error))
            copies.push_back(entry.path());
    }
    std::ranges::sort(copies);
    std::vector<UntitledBackup> found;
    for (auto const& copy : copies) {
        Notebook notebook;
        auto read = notebook.read_file(copy, services);
        if (read.is_error()) {
            found.push_back({ copy, read.release_error() });
            continue;
        }
        notebook.file_path.reset();
        notebook.document_url.reset();
        notebook.working_dir = folder;
        notebook.set(NotebookFlag::Modified);
        // A copy under another name (an older one named by its time) takes the notebook's own, so that saving or
        // discarding the notebook removes it.
        if (auto const own = notebook.backup_path(); own && *own != copy) {
            std::filesystem::rename(copy, *own, error);
            if (error) {
                found.push_back({ copy,
                    error::notebook_error("fail to rename `" + copy.filename().string() + "`: " + error.message()) });
                continue;
            }
        }
        found.push_back({ copy, std::move(notebook) });
    }
    return found;
}

Result<void> Notebook::save_as(std::filesystem::path const& path, FileServices const& services)
{
    auto written = write_as(*this, path, services);
    if (written.is_error())
        return written;
    if (is_notebook_file(path)) {
        // The work the backup kept is in the file now.
        remove_backup();
        file_path = path;
        clear(NotebookFlag::Modified);
    }
    return {};
}

Result<std::filesystem::path> Notebook::export_document(
    CellId cell_id, DocumentFormat format, FileServices const& services) const
{
    auto const found = m_cells.find(cell_id);
    if (found == m_cells.end())
        return error::notebook_error("cell not found");
    auto const* typst = found->second.input.get_if<cell::TypstInput>();
    if (!typst)
        return error::notebook_error("only Typst cells can be exported as documents");
    auto path = export_path(*this, time_stamp(), "." + std::string(document_format_extension(format)));
    if (path.is_error())
        return path.release_error();
    if (!services.export_typst_document)
        return error::notebook_error("typst export is not available");
    if (auto written = services.export_typst_document(*typst, format, path.value()); written.is_error())
        return written.release_error();
    return path.release_value();
}

std::optional<std::string> Notebook::cell_raw_text(CellId cell_id) const
{
    auto const* raw_text = raw_text_of(*this, cell_id);
    if (!raw_text)
        return std::nullopt;
    std::string code;
    for (auto const& block : markdown::extract_code_block(*raw_text)) {
        if (!code.empty())
            code.append("\n\n");
        code.append(block.code);
    }
    return code;
}

Result<std::vector<std::filesystem::path>> Notebook::export_cell_code(CellId cell_id) const
{
    auto const* raw_text = raw_text_of(*this, cell_id);
    if (!raw_text)
        return error::notebook_error("cell output not found");
    // Blocks without a language are not among these, and the files are numbered by the blocks kept.
    auto const blocks = markdown::extract_code_block(*raw_text);
    auto const stamp = time_stamp();
    std::vector<std::filesystem::path> written_paths;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        auto const& block = blocks[index];
        auto const code = tarn_core::text::trim_white_space(block.code);
        auto const known = media::code_language_extension(block.language, code);
        std::string suffix = blocks.size() > 1 ? "-" + std::to_string(index) : std::string();
        suffix.append(".").append(code_extension(known ? *known : block.language));
        auto path = export_path(*this, stamp, suffix);
        if (path.is_error())
            return path.release_error();
        if (auto written = write_file_atomically(path.value(), code); written.is_error())
            return written.release_error();
        written_paths.push_back(path.release_value());
    }
    return written_paths;
}

Result<std::filesystem::path> Notebook::export_dataset(CellId cell_id) const
{
    auto const output = m_outputs.find(cell_id);
    if (output == m_outputs.end() || output->second.is_error())
        return error::notebook_error("cell output not found");
    auto path = export_path(*this, time_stamp(), ".csv");
    if (path.is_error())
        return path.release_error();
    if (auto written = value::format_data_frame_csv(*output->second.value(), path.value()); written.is_error())
        return written.release_error();
    return path.release_value();
}

} // namespace vela_notebook::notebook
