/*
 * Maps file extensions to MIME types and back, and names the extension that suits a piece of code
 * from its language. Both directions of the mapping ask the program's own rows first, parsed once
 * into a hash map, and then scan the standard rows in order. Code languages go through a separate
 * table, except html and xml, where the markup itself is inspected and may turn out to be SVG or
 * MathML. The extensions handed out are views of string literals, so they stay valid for the whole
 * run.
 */
#include "vela_notebook/media/extension.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace vela_notebook::media {

namespace {

    // One extension, without its dot and in lower case, and the text of its MIME type. The text
    // must be one that Mime::parse accepts, since both lookups by extension parse it.
    struct ExtensionRow {
        std::string_view extension;
        std::string_view mime;
    };

    // Extensions the standard table lacks or that the program reads differently.
    constexpr std::array<ExtensionRow, 29> own_extension_rows = { {
        { "asciidoc", "text/x-asciidoc" },
        { "aux", "text/x-aux" },
        { "cmake", "text/x-cmake" },
        { "dart", "text/x-dart" },
        { "gnuplot", "application/x-gnuplot" },
        { "graphql", "text/x-graphql" },
        { "ini", "text/x-ini" },
        { "ipynb", "application/x-ipynb" },
        { "jl", "text/x-julia" },
        { "kt", "text/x-kotlin" },
        { "lean", "text/x-lean" },
        { "log", "text/x-log" },
        { "m", "text/x-matlab" },
        { "wgsl", "text/x-wgsl" },
        { "zig", "text/x-zig" },
        { "out", "text/x-out" },
        { "proto", "text/x-proto" },
        { "rego", "text/x-rego" },
        { "rst", "text/x-rst" },
        { "swift", "text/x-swift" },
        { "tex", "text/x-tex" },
        { "ts", "text/x-typescript" },
        { "txt", "text/plain" },
        { "typ", "text/x-typst" },
        { "vue", "text/x-vue" },
        { "xml", "text/xml" },
        { "vela", "text/x-vela" },
        { "velad", "text/x-velad" },
        { "wps", "application/kswps" },
    } };

    // The standard table: registered types of common file extensions. For a MIME type listed under several
    // extensions, the first row names its preferred extension.
    constexpr ExtensionRow standard_extension_rows[] = {
        { "aac", "audio/aac" },
        { "avi", "video/x-msvideo" },
        { "avif", "image/avif" },
        { "bmp", "image/bmp" },
        { "bz2", "application/x-bzip2" },
        { "c", "text/x-c" },
        { "cpp", "text/x-c++" },
        { "css", "text/css" },
        { "csv", "text/csv" },
        { "doc", "application/msword" },
        { "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { "epub", "application/epub+zip" },
        { "flac", "audio/flac" },
        { "gif", "image/gif" },
        { "glb", "model/gltf-binary" },
        { "gltf", "model/gltf+json" },
        { "go", "text/x-go" },
        { "gz", "application/gzip" },
        { "h", "text/x-c" },
        { "htm", "text/html" },
        { "html", "text/html" },
        { "ico", "image/x-icon" },
        { "java", "text/x-java" },
        { "jpg", "image/jpeg" },
        { "jpe", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "json", "application/json" },
        { "jsonl", "application/jsonl" },
        { "ndjson", "application/x-ndjson" },
        { "lua", "text/x-lua" },
        { "m4a", "audio/mp4" },
        { "md", "text/markdown" },
        { "markdown", "text/markdown" },
        { "mathml", "application/mathml+xml" },
        { "mid", "audio/midi" },
        { "midi", "audio/midi" },
        { "mkv", "video/x-matroska" },
        { "mov", "video/quicktime" },
        { "mp3", "audio/mpeg" },
        { "mp4", "video/mp4" },
        { "mpeg", "video/mpeg" },
        { "obj", "model/obj" },
        { "odt", "application/vnd.oasis.opendocument.text" },
        { "oga", "audio/ogg" },
        { "ogg", "audio/ogg" },
        { "ogv", "video/ogg" },
        { "opus", "audio/opus" },
        { "otf", "font/otf" },
        { "parquet", "application/vnd.apache.parquet" },
        { "pdf", "application/pdf" },
        { "php", "application/x-httpd-php" },
        { "pl", "text/x-perl" },
        { "png", "image/png" },
        { "ppt", "application/vnd.ms-powerpoint" },
        { "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" },
        { "py", "text/x-python" },
        { "r", "text/x-r" },
        { "rb", "text/x-ruby" },
        { "rs", "text/x-rust" },
        { "rtf", "application/rtf" },
        { "scala", "text/x-scala" },
        { "sh", "application/x-sh" },
        { "sql", "application/sql" },
        { "stl", "model/stl" },
        { "svg", "image/svg+xml" },
        { "tar", "application/x-tar" },
        { "tif", "image/tiff" },
        { "tiff", "image/tiff" },
        { "toml", "application/toml" },
        { "tsv", "text/tab-separated-values" },
        { "ttf", "font/ttf" },
        { "wasm", "application/wasm" },
        { "wav", "audio/wav" },
        { "weba", "audio/webm" },
        { "webm", "video/webm" },
        { "webp", "image/webp" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "xhtml", "application/xhtml+xml" },
        { "xls", "application/vnd.ms-excel" },
        { "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
        { "yaml", "application/yaml" },
        { "yml", "application/yaml" },
        { "zip", "application/zip" },
    };

    // The own rows with their MIME types already parsed. The keys are views, which is sound
    // because they point at the literals of own_extension_rows.
    struct OwnTable {
        std::unordered_map<std::string_view, Mime> by_extension;
    };

    // Built once; a row that does not parse is a programming error caught by the first use.
    OwnTable const& own_table()
    {
        // A function-local static is initialized on first use, and the language makes that
        // initialization happen once even when several threads arrive together. Later calls only
        // read the table, so no lock is needed.
        static OwnTable const table = [] {
            OwnTable built;
            for (auto const& row : own_extension_rows) {
                auto parsed = Mime::parse(row.mime);
                if (parsed.is_error()) {
                    // A string_view need not end in a null character, so the length is passed as
                    // the precision, which printf expects as an int.
                    std::fprintf(stderr, "invalid MIME type for `%.*s`\n", static_cast<int>(row.extension.size()),
                        row.extension.data());
                    std::abort();
                }
                // emplace keeps an entry that is already there, so if an extension were listed
                // twice among the own rows, the earlier row would win.
                built.by_extension.emplace(row.extension, parsed.release_value());
            }
            return built;
        }();
        return table;
    }

    // Lowers ASCII letters only and leaves other bytes alone, so the result does not depend on the
    // locale.
    char lower(char character)
    {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    }

    // A language name in lower case and the extension for its code. Several names may share an
    // extension, as "bash" and "shell" both give "sh".
    struct LanguageRow {
        std::string_view language;
        std::string_view extension;
    };

    // Names are compared after lowering, so a row with a capital letter would never match. "html"
    // and "xml" have no row because code_language_extension settles them before it reaches this
    // table.
    constexpr LanguageRow language_rows[] = {
        { "c", "c" },
        { "r", "r" },
        { "go", "go" },
        { "js", "js" },
        { "py", "py" },
        { "ts", "ts" },
        { "cpp", "cpp" },
        { "c++", "cpp" },
        { "css", "css" },
        { "tex", "tex" },
        { "lua", "lua" },
        { "php", "php" },
        { "sql", "sql" },
        { "vue", "vue" },
        { "zig", "zig" },
        { "bash", "sh" },
        { "java", "java" },
        { "perl", "pl" },
        { "rust", "rs" },
        { "julia", "jl" },
        { "latex", "tex" },
        { "scala", "scala" },
        { "shell", "sh" },
        { "swift", "swift" },
        { "typst", "typ" },
        { "kotlin", "kt" },
        { "matlab", "m" },
        { "python", "py" },
        { "fortran", "f" },
        { "markdown", "md" },
        { "javascript", "js" },
        { "typescript", "ts" },
        { "mathematica", "m" },
        { "dart", "dart" },
        { "lean", "lean" },
        { "ruby", "rb" },
    };

} // namespace

// Finds the type by exact comparison: the extension must come without a dot and in lower case, so
// "png" is found while ".png" and "PNG" give none. An own row takes precedence over a standard row
// for the same extension, which is how a standard type can be overridden without touching that
// table.
std::optional<Mime> mime_of_extension(std::string_view extension)
{
    auto const& table = own_table();
    if (auto const found = table.by_extension.find(extension); found != table.by_extension.end())
        return found->second;
    // These rows are parsed on each hit instead of being kept parsed. A new row must hold a valid
    // type, because the parse result is unwrapped without a check.
    for (auto const& row : standard_extension_rows) {
        if (row.extension == extension)
            return Mime::parse(row.mime).value();
    }
    return std::nullopt;
}

// Matches on type and subtype alone, so parameters play no part: "text/plain; charset=utf-8" still
// gives "txt". None is returned when neither table lists the type.
std::optional<std::string_view> extension_of_mime(Mime const& mime)
{
    auto const& table = own_table();
    // A hash map has no fixed order, so the answer is stable only as long as no two own rows share
    // a MIME type. A second extension for the same type would make the choice arbitrary.
    for (auto const& [extension, own_mime] : table.by_extension) {
        if (own_mime.essence() == mime.essence())
            return extension;
    }
    // Row order decides here: "image/jpeg" stands under "jpg", "jpe" and "jpeg", and the first of
    // them, "jpg", is returned. Reordering the rows changes the extension picked for such types.
    for (auto const& row : standard_extension_rows) {
        if (mime.is(row.mime))
            return row.extension;
    }
    return std::nullopt;
}

// The language name is matched in any ASCII letter case, so "Python" becomes "python" and gives
// "py". The code is looked at only for html and xml; an unknown language gives none.
std::optional<std::string_view> code_language_extension(std::string_view language, std::string_view code)
{
    std::string name(language);
    for (auto& character : name)
        character = lower(character);
    // SVG and MathML are commonly labelled html or xml, so the markup is tested before the label
    // is believed. A block marked "html" that runs from "<svg " to "</svg>" gives "svg".
    if (name == "html" || name == "xml") {
        if (is_svg_markup(code))
            return "svg";
        if (is_math_markup(code))
            return "mathml";
        return name == "html" ? std::string_view("html") : std::string_view("xml");
    }
    for (auto const& row : language_rows) {
        if (row.language == name)
            return row.extension;
    }
    return std::nullopt;
}

// Tests only the two ends of the text and parses nothing between them. Paragraph tags around the
// formula are ignored, so "<p><math display='block'>x</math></p>" passes. White space before or
// after the markup makes the test fail, as does an opening tag without a space after its name.
bool is_math_markup(std::string_view text)
{
    std::string_view head = text;
    while (head.starts_with("<p>"))
        head.remove_prefix(3);
    if (head.size() <= 5 || !head.starts_with("<math "))
        return false;
    // The tail is cut from the whole text again, independently of the head, so the numbers of
    // opening and closing paragraph tags need not agree.
    std::string_view tail = text;
    while (tail.ends_with("</p>"))
        tail.remove_suffix(4);
    return tail.size() > 6 && tail.ends_with("</math>");
}

// Stricter than the math test, since no paragraph tags are stripped. The space in "<svg " means
// that the opening tag must carry something after its name.
bool is_svg_markup(std::string_view text)
{
    return text.size() > 5 && text.starts_with("<svg ") && text.ends_with("</svg>");
}

} // namespace vela_notebook::media
