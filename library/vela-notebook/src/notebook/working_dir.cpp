/*
 * Binds a notebook to a folder on disk and reconciles its system prompt with a file kept there.
 * Setting the folder first checks the path, then creates `.vela` inside it, and either saves the
 * prompt held in memory or replaces it with the one on disk. The workspace and temporary folders
 * are created on demand when asked for, and the answer is empty when no working folder is set or
 * creation fails.
 */
#include <vela_notebook/notebook/notebook.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>

#include <cstdio>
#include <memory>
#include <sstream>
#include <system_error>

namespace vela_notebook::notebook {

namespace {

    constexpr std::string_view log_target = "vela_notebook::notebook";
    constexpr std::string_view system_prompt_file = "SYSTEM_PROMPT.md";

    // The error-code overload makes a missing or unreadable path count as no folder instead of
    // throwing.
    bool is_folder(std::filesystem::path const& path)
    {
        std::error_code error;
        return std::filesystem::is_directory(path, error);
    }

    // Whether the path or one of its ancestors has a name that begins with "." ("." and ".." are no names, and names
    // that are not UTF-8 are passed over).
    bool lies_in_hidden_folder(std::filesystem::path const& path)
    {
        // The path is taken as written, not resolved: `/data/.cache/books` is tested as `books`,
        // then `.cache`, which ends the walk with true.
        for (auto level = path;; level = level.parent_path()) {
            auto const name = level.filename().string();
            if (name.starts_with('.') && name != "." && name != ".." && platform::base::text::is_valid_utf8(name))
                return true;
            // The root is its own parent, so the walk needs this test to end.
            if (!level.has_relative_path() || level.parent_path() == level)
                return false;
        }
    }

    // Whether the metadata of whatever is at `path` can be read.
    bool has_entry(std::filesystem::path const& path)
    {
        std::error_code error;
        (void)std::filesystem::status(path, error);
        return !error;
    }

    std::optional<std::string> read_whole_file(std::filesystem::path const& path)
    {
        auto read = platform::base::read_file(path);
        if (read.is_error())
            return std::nullopt;
        return read.release_value();
    }

    // Writes `content` into a file that must not exist yet; false when it exists or cannot be written.
    bool write_new_file(std::filesystem::path const& path, std::string_view content)
    {
        struct FileCloser {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };
        // The `x` mode makes the open fail when the file exists, so a file that appears after the
        // caller's check is not overwritten.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
        if (!file)
            return false;
        auto const written = std::fwrite(content.data(), 1, content.size(), file.get());
        // Buffered bytes can still fail on their way to the system, so the flush counts towards
        // success; the closer drops the result of `fclose`.
        return written == content.size() && std::fflush(file.get()) == 0;
    }

    std::optional<std::filesystem::path> existing_or_created(std::filesystem::path path, bool create_parents)
    {
        if (has_entry(path))
            return path;
        std::error_code error;
        if (create_parents)
            std::filesystem::create_directories(path, error);
        else
            std::filesystem::create_directory(path, error);
        // A folder that another process made in the meantime is no error, which is why the code is
        // tested and not the returned bool.
        if (error)
            return std::nullopt;
        return path;
    }

} // namespace

void Notebook::set_working_dir(std::filesystem::path path)
{
    if (!is_folder(path) || lies_in_hidden_folder(path))
        return;
    // Must precede `workspace_dir`, which reads this field. It stays set even when `.vela` cannot
    // be created.
    working_dir = std::move(path);
    auto const folder = workspace_dir();
    if (!folder)
        return;
    auto const prompt_path = *folder / system_prompt_file;
    std::error_code error;
    auto const status = std::filesystem::status(prompt_path, error);
    // An existing file wins over the prompt in memory. Other failed look-ups go on to the read
    // below, which reports them.
    if (status.type() == std::filesystem::file_type::not_found) {
        // A prompt that cannot be written stays in memory only.
        (void)write_new_file(prompt_path, system_prompt);
        return;
    }
    auto content = read_whole_file(prompt_path);
    if (!content || !platform::base::text::is_valid_utf8(*content)) {
        TARN_WARN(log_target, { "message", "fail to read the system prompt file" }, { "path", prompt_path.string() });
        return;
    }
    system_prompt = std::move(*content);
}

std::optional<std::filesystem::path> Notebook::workspace_dir() const
{
    if (!working_dir)
        return std::nullopt;
    // Parents are not created, so a working folder that has vanished yields nothing here.
    return existing_or_created(*working_dir / ".vela", false);
}

std::optional<std::filesystem::path> Notebook::temp_dir() const
{
    if (!working_dir)
        return std::nullopt;
    return existing_or_created(*working_dir / ".vela/tmp", true);
}

} // namespace vela_notebook::notebook
