
/*
 * Fills a notebook from a local path or a URL, choosing the reader by file extension. Notebook
 * formats are parsed into the notebook itself, and its path and read-only flag change only after a
 * successful parse. Markdown, Typst, JavaScript, Python and SQL texts each become one cell, and
 * anything else becomes a cell that names the path or URL without loading it here. read_file and
 * read_document take the same branches, one reading from disk and the other through the fetch
 * options of FileServices. Markdown alone is rendered on the way in, so its cell arrives with an
 * output.
 */
#include "markdown/cell.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/media_type.hpp>
#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/jupyter.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/value/conversion.hpp>
#include <vela_notebook/value/fetch.hpp>

#include <tarn_core/http/url.hpp>
#include <tarn_core/text/white_space.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/base64.hpp>
#include <platform/base/text/utf8.hpp>

#include <chrono>
#include <string>
#include <utility>

namespace vela_notebook::notebook {

namespace {

    // The extension of a file name: the text after its last dot; none for a name without one or whose only dot is its
    // first character.
    std::string_view name_extension(std::string_view name)
    {
        // `a.tar.gz` gives `gz`, `.profile` gives nothing, and `name.` gives an empty text, which
        // callers cannot tell from no extension.
        auto const dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0)
            return {};
        return name.substr(dot + 1);
    }

    // A file name that is not valid UTF-8 counts as having no extension, so read_file passes such
    // a path to read_value_path.
    std::string path_extension(std::filesystem::path const& path)
    {
        auto name = path.filename().string();
        if (!platform::base::text::is_valid_utf8(name))
            return {};
        return std::string(name_extension(name));
    }

    std::string_view url_path_extension(std::string_view path)
    {
        // Only the last segment is searched, so a dot in a directory name is not taken for an
        // extension: `/v1.2/readme` has none.
        auto const slash = path.rfind('/');
        auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        auto const extension = name_extension(name);
        return platform::base::text::is_valid_utf8(extension) ? extension : std::string_view {};
    }

    // Reads the file without looking at its encoding, and turns a failure's system error number
    // into a notebook error with its message.
    Result<std::string> read_bytes(std::filesystem::path const& path)
    {
        auto read = platform::base::read_file(path);
        if (read.is_error())
            return error::notebook_error(error::io_error_to_string(read.error().number));
        return read.release_value();
    }

    Result<std::string> read_text(std::filesystem::path const& path)
    {
        auto content = read_bytes(path);
        if (content.is_error())
            return content;
        if (!platform::base::text::is_valid_utf8(content.value()))
            return error::notebook_error("stream did not contain valid UTF-8");
        return content;
    }

    Result<value::MediaContent> fetch(std::string_view url, FileServices const& services)
    {
        // An error page is never taken for the document.
        auto fetch = services.fetch;
        // Set on a copy, so the caller's services keep their own setting for other fetches.
        fetch.error_status = value::ErrorStatus::Fail;
        auto fetched = value::list_from_result(url, fetch);
        if (fetched.is_error())
            return fetched.release_error();
        return value::value_to_media_content(fetched.value());
    }

    // A fetched text is taken as base64 of the document when it decodes, else as the document itself.
    std::string media_bytes(value::MediaContent content)
    {
        // Content that arrived as bytes is used as it is; only text goes through the base64
        // attempt.
        if (auto* bytes = std::get_if<value::Bytes>(&content))
            return std::string(bytes->view());
        auto& text = std::get<std::string>(content);
        if (auto decoded = platform::base::text::base64_decode(text); !decoded.is_error())
            return std::string(decoded.value().begin(), decoded.value().end());
        return std::move(text);
    }

} // namespace

Result<void> Notebook::read_file(std::filesystem::path const& path)
{
    return read_file(path, FileServices {});
}

Result<void> Notebook::read_file(std::filesystem::path const& path, FileServices const& services)
{
    auto const extension = path_extension(path);
    // Extensions are compared with exact case here and below.
    if (extension == "vela" || extension == "velad" || extension == "ipynb") {
        // A save killed mid-write leaves its temporary beside the notebook; opening the notebook clears it away.
        if (extension != "ipynb")
            platform::base::remove_stale_temporaries(path);
        // Jupyter content goes to its parser as raw bytes, while the TOML formats must pass the
        // UTF-8 check first.
        auto content = extension == "ipynb" ? read_bytes(path) : read_text(path);
        if (content.is_error())
            return content.release_error();
        auto read = extension == "ipynb" ? parse_jupyter(*this, content.release_value(), services)
                                         : parse_notebook_toml(*this, content.release_value(), services);
        if (read.is_error())
            return read;
        // Reached only after a successful parse, so a failed read leaves the earlier path and
        // read-only flag as they were.
        file_path = path;
        if (extension == "velad")
            set(NotebookFlag::ReadOnly);
        else
            clear(NotebookFlag::ReadOnly);
        return {};
    }
    if (extension == "md" || extension == "typ" || extension == "js" || extension == "py" || extension == "sql") {
        // These formats add a cell and leave file_path alone: the notebook does not take the
        // source file as its own.
        auto content = read_text(path);
        if (content.is_error())
            return content.release_error();
        auto text = content.release_value();
        if (extension == "md")
            read_markdown(std::move(text), slash_path(path), services);
        else if (extension == "typ")
            read_typst(std::move(text), slash_path(path));
        else if (extension == "js")
            read_javascript(std::move(text));
        else if (extension == "py")
            read_python(std::move(text));
        else
            read_sql(std::move(text));
        return {};
    }
    // A known media type gives a file cell. An unknown or missing extension gives a value cell
    // holding the path. Neither branch opens the file here, so a missing one is not reported at
    // this point.
    if (!extension.empty() && media::mime_of_extension(extension))
        read_resource_file(path);
    else
        read_value_path(path);
    return {};
}

Result<void> Notebook::read_document(std::string_view url)
{
    return read_document(url, FileServices {});
}

Result<void> Notebook::read_document(std::string_view url, FileServices const& services)
{
    auto parts = tarn_core::http::parse_url(url);
    if (parts.is_error())
        return error::from_core_error(parts.error());
    // The extension is a view of the parsed path, so `parts` has to stay in scope while it is
    // used.
    auto const extension = url_path_extension(parts.value().path);
    bool const notebook_file = extension == "vela" || extension == "velad" || extension == "ipynb";
    bool const document
        = extension == "md" || extension == "typ" || extension == "js" || extension == "py" || extension == "sql";
    if (!notebook_file && !document) {
        // Nothing is fetched for other URLs; the web cell just records the address.
        read_web_url(url);
        return {};
    }
    auto content = fetch(url, services);
    if (content.is_error())
        return content.release_error();
    if (notebook_file) {
        // Jupyter documents are unpacked by media_bytes, the TOML formats by base64_text.
        auto read = extension == "ipynb" ? parse_jupyter(*this, media_bytes(content.release_value()), services)
                                         : parse_notebook_toml(*this, base64_text(content.value()), services);
        if (read.is_error())
            return read;
        // Follows the parse for the same reason as in read_file: a failed one must not change
        // which document the notebook belongs to.
        set_document(std::string(url));
        if (extension == "velad")
            set(NotebookFlag::ReadOnly);
        else
            clear(NotebookFlag::ReadOnly);
        return {};
    }
    // As with local files, these texts become cells and set_document is not called. Only Markdown
    // and Typst keep the URL, as their origin.
    auto text = base64_text(content.value());
    if (extension == "md")
        read_markdown(std::move(text), std::string(url), services);
    else if (extension == "typ")
        read_typst(std::move(text), std::string(url));
    else if (extension == "js")
        read_javascript(std::move(text));
    else if (extension == "py")
        read_python(std::move(text));
    else
        read_sql(std::move(text));
    return {};
}

// Records the URL and derives file_path from its path part. The path is taken before `url` is
// moved away, and a URL that cannot be parsed resets file_path, so no path of an earlier document
// remains.
void Notebook::set_document(std::string url)
{
    if (auto parts = tarn_core::http::parse_url(url); !parts.is_error())
        file_path = std::filesystem::path(parts.value().path);
    else
        file_path.reset();
    document_url = std::move(url);
}

void Notebook::read_javascript(std::string text)
{
    // The zero is the cell's flags: it starts with none set.
    append_cell(cell::Cell { cell::JavaScriptInput { std::move(text), {} }, 0 });
}

void Notebook::read_python(std::string text)
{
    append_cell(cell::CellInput::from_kind(cell::CellType::Python, std::move(text)));
}

void Notebook::read_sql(std::string text)
{
    append_cell(cell::Cell { cell::SqlInput { std::move(text), {} }, 0 });
}

void Notebook::read_typst(std::string text, std::string origin)
{
    value::Dict context;
    // cell_path_reference looks up this same key to report the cell's document, so the two must
    // agree.
    context.insert("origin", value::Value(std::move(origin)));
    append_cell(cell::Cell { cell::TypstInput { std::move(text), {}, std::move(context) }, 0 });
}

void Notebook::read_resource_file(std::filesystem::path const& path)
{
    auto cell = cell::CellInput::from_kind(cell::CellType::File, slash_path(path));
    // Replaces whatever flags from_kind chose, so the cell starts with none set.
    cell.flags = 0;
    append_cell(std::move(cell));
}

void Notebook::read_value_path(std::filesystem::path const& path)
{
    // The quotes make the cell's source a string, so the path data/set is stored as "data/set".
    auto cell = cell::CellInput::from_kind(cell::CellType::Value, "\"" + slash_path(path) + "\"");
    cell.flags = 0;
    append_cell(std::move(cell));
}

void Notebook::read_web_url(std::string_view url)
{
    auto cell = cell::CellInput::from_kind(cell::CellType::Web, std::string(url));
    cell.flags = 0;
    append_cell(std::move(cell));
}

void Notebook::read_markdown(std::string text, std::string origin, FileServices const& services)
{
    // Taken before rendering, so that the execution time stored below covers it.
    auto const start = std::chrono::steady_clock::now();
    // A renderer supplied by the services takes precedence over the built-in one.
    auto html = services.render_markdown ? services.render_markdown(text)
                                         : markdown::markdown_cell_output(text, std::nullopt, start).html;
    cell::Output output;
    // A failed rendering does not fail the read: the cell is still added, with the message as its
    // error output.
    if (html.is_error()) {
        output.data = cell::ErrorText { std::string(html.error().message()) };
        output.media_type = media::MediaType::Error;
    } else {
        // The type is detected before the next line releases the HTML, which would leave nothing
        // to inspect. Trimming keeps leading blanks from affecting the detection.
        output.media_type = media::MediaType::detect(tarn_core::text::trim_white_space(html.value()));
        output.data = value::Value(html.release_value());
    }
    output.execution_time = std::chrono::steady_clock::now() - start;
    output.completed = true;
    output.from_file = true;

    auto const id = CellId::now_v7();
    // The cell goes in before its output, so that storing the output marks the finished cell completed.
    cell::Cell cell { cell::MarkdownInput { std::move(text), std::move(origin) },
        static_cast<std::uint8_t>(cell::CellFlag::Folded) };
    // Added to the initial Folded flag, since the output is already there and the cell has nothing
    // left to run.
    cell.set(cell::CellFlag::Completed);
    (void)add_cell(id, std::move(cell), std::move(output));
    set(NotebookFlag::Modified);
}

} // namespace vela_notebook::notebook
