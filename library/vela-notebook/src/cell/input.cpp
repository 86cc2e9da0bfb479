
/*
 * Turns a cell type and its text into a cell input, and reads the source text back out of one.
 * CellInput::from_kind picks the input struct, lets small helpers strip prefixes or classify paths
 * and addresses, and pairs the struct with its starting flags. The input then lives in a variant,
 * which source() visits. The remaining functions answer questions about a kind through switches
 * without a default, so a new kind has to be added to each of them.
 */
#include "vela_notebook/cell/input.hpp"

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/detect.hpp>

#include <tarn_core/text/white_space.hpp>
#include <tarn_core/unreachable.hpp>

#include <array>
#include <filesystem>
#include <system_error>

namespace vela_notebook::cell {

namespace {

    // Indexed by the numeric value of InputKind, so the order here must follow the enumerators; a
    // swapped pair would silently give wrong names.
    constexpr std::array<std::string_view, 12> input_kind_names = {
        "raw",
        "markdown",
        "typst",
        "file",
        "web",
        "chat",
        "command",
        "sql",
        "javascript",
        "vela",
        "schema",
        "value",
    };

    // The text after `prefix`, trimmed, when the text starts with it; else the text unchanged. A text without the
    // prefix is never trimmed.
    std::string strip_prefix(std::string text, std::string_view prefix)
    {
        // The match is exact from the first character: "chat: hi" becomes "hi", while " chat: hi"
        // with a leading space comes back whole.
        if (!text.starts_with(prefix))
            return text;
        return std::string(tarn_core::text::trim_white_space(std::string_view(text).substr(prefix.size())));
    }

    bool file_system_entry_exists(std::string const& path)
    {
        // With the error_code overload a failed query sets the error instead of throwing, and the
        // path then counts as not existing.
        std::error_code error;
        auto const status = std::filesystem::status(path, error);
        return !error && std::filesystem::exists(status);
    }

    FileInput file_input(std::string text)
    {
        FileInput input;
        if (text.starts_with("file:")) {
            // An explicit prefix returns before the disk check and leaves resolve at its initial
            // value.
            input.path = strip_prefix(std::move(text), "file:");
            return input;
        }
        // A colon as second character covers drive paths such as C:\data.
        bool const absolute = text.starts_with('/') || (text.size() >= 2 && text[1] == ':');
        // An absolute path that exists needs no resolving. Relative text short-circuits the test
        // and never touches the disk. Both tests read the text, so it is moved out afterwards.
        input.resolve = !absolute || !file_system_entry_exists(text);
        input.path = std::move(text);
        return input;
    }

    WebInput web_input(std::string text)
    {
        WebInput input;
        if (text.starts_with("web:")) {
            input.text = strip_prefix(std::move(text), "web:");
            return input;
        }
        // The comparison is case-sensitive, so a scheme in capitals makes the text a query.
        input.is_query = !text.starts_with("https://") && !text.starts_with("http://");
        input.text = std::move(text);
        return input;
    }

    constexpr auto folded = static_cast<std::uint8_t>(CellFlag::Folded);

} // namespace

std::string_view input_kind_name(InputKind kind)
{
    switch (kind) {
    case InputKind::Raw:
    case InputKind::Markdown:
    case InputKind::Typst:
    case InputKind::File:
    case InputKind::Web:
    case InputKind::Chat:
    case InputKind::Command:
    case InputKind::Sql:
    case InputKind::JavaScript:
    case InputKind::Vela:
    case InputKind::Schema:
    case InputKind::Value:
        return input_kind_names[static_cast<std::size_t>(kind)];
    }
    tarn_core::unreachable();
}

// Takes ownership of the text and moves it on in exactly one branch. The prefixes of file, web,
// vela and chat are stripped; raw, markdown, typst, command, SQL and JavaScript text is kept as
// given.
Cell CellInput::from_kind(CellType type, std::string text)
{
    switch (type.code()) {
    case CellType::Raw:
        return { RawInput { std::move(text) }, folded };
    case CellType::Markdown:
        return { MarkdownInput { std::move(text), std::nullopt }, folded };
    case CellType::Typst:
        return { TypstInput { std::move(text), {}, {} }, 0 };
    case CellType::Command:
        return { CommandInput { std::move(text) }, 0 };
    case CellType::File:
        return { file_input(std::move(text)), 0 };
    case CellType::Web:
        return { web_input(std::move(text)), 0 };
    case CellType::Sql:
        return { SqlInput { std::move(text), {} }, 0 };
    case CellType::JavaScript:
        return { JavaScriptInput { std::move(text), {} }, 0 };
    case CellType::Vela:
        return { VelaInput { strip_prefix(std::move(text), "vela:"), {} }, 0 };
    case CellType::Schema:
        return { schema::schema_kind_of_source(std::move(text)), 0 };
    case CellType::Value:
        return { base64_decode_value(std::move(text)), 0 };
    default:
        // Auto, chat, python and codes without an input of their own.
        return { ChatInput { strip_prefix(std::move(text), "chat:") }, 0 };
    }
}

// The view points into the stored input, so it must not outlive this object or a change to its
// input.
std::string_view CellInput::source() const
{
    return std::visit(
        [](auto const& input) -> std::string_view {
            using Input = std::decay_t<decltype(input)>;
            // The first field name that exists wins, in the order text, source, path, prompt. The
            // assertion depends on Input, so it fires just for a struct that has none of them.
            if constexpr (requires { input.text; })
                return input.text;
            else if constexpr (requires { input.source; })
                return input.source;
            else if constexpr (requires { input.path; })
                return input.path;
            else if constexpr (requires { input.prompt; })
                return input.prompt;
            else
                static_assert(sizeof(Input) == 0, "an input kind without a source text");
        },
        m_input);
}

bool shows_output_when_folded(CellInput const& input)
{
    switch (input.kind()) {
    case InputKind::Raw:
    case InputKind::Markdown:
    case InputKind::Typst:
    case InputKind::Value:
        return true;
    case InputKind::Schema: {
        using schema::SchemaKind;
        // The pointer needs no test because kind() has already reported Schema.
        auto const kind = input.get_if<schema::SchemaInput>()->kind;
        return kind == SchemaKind::Arxiv || kind == SchemaKind::Inspirehep || kind == SchemaKind::Rss
            || kind == SchemaKind::Batch;
    }
    case InputKind::File:
    case InputKind::Web:
    case InputKind::Chat:
    case InputKind::Command:
    case InputKind::Sql:
    case InputKind::JavaScript:
    case InputKind::Vela:
        return false;
    }
    tarn_core::unreachable();
}

} // namespace vela_notebook::cell
