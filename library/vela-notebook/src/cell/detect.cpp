/*
 * Guesses the kind of a cell from its text and reads base64 or JSON text into a value. The same
 * small tests serve two callers: detect_cell_type returns the first kind whose test passes, so the
 * order of its tests decides between kinds that overlap, while suggest_cell_types collects several
 * candidates in a fixed order. Detection works on trimmed text, but suggestion trims only for the
 * command test. The patterns are function statics, built at first use and kept.
 */
#include "vela_notebook/cell/detect.hpp"

#include "text/regex.hpp"

#include <vela_notebook/cell/command.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/read.hpp>

#include <vela_core/number/vela_syntax.hpp>

#include <tarn_core/text/white_space.hpp>

#include <platform/base/text/base64.hpp>

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace vela_notebook::cell {

namespace {

    // One matching line anywhere is enough, and white space must follow the marker: `- item` on
    // the third line counts, `-item` does not.
    text::Regex const& markdown_syntax()
    {
        static text::Regex const pattern(
            R"((?m)^([\_\-\*`]+|!\[|\>|\|1\.)\s)", "fail to create a regex for the Markdown syntax");
        return pattern;
    }

    // A `#` counts only with a lower-case letter or a brace right after it: `#let` and `#{` match,
    // `# Title` does not.
    text::Regex const& typst_syntax()
    {
        static text::Regex const pattern(R"((?m)^([=]+|#[a-z\{]+))", "fail to create a regex for the Typst syntax");
        return pattern;
    }

    // The keyword may be in either case but must start a line and be followed by white space:
    // `select 1` matches, `selected` does not.
    text::Regex const& sql_syntax()
    {
        static text::Regex const pattern(
            R"((?im)^(SELECT|INSERT|UPDATE|DELETE)\s)", "fail to create a regex for the SQL syntax");
        return pattern;
    }

    text::Regex const& javascript_syntax()
    {
        static text::Regex const pattern(
            R"((?m)^(const|let|var|function)\s)", "fail to create a regex for the JavaScript syntax");
        return pattern;
    }

    bool is_web_address(std::string_view text)
    {
        return text.starts_with("web:") || text.starts_with("https://") || text.starts_with("http://");
    }

    bool is_toml_table(std::string_view text)
    {
        // Empty text and text of comments alone are valid TOML too; asking for a `=` keeps them
        // from counting as a table, and spares most other text the parser.
        return text.find('=') != std::string_view::npos && !toml::parse(text).is_error();
    }

    // Only `text` is folded, so `lower` must already be in lower case.
    bool equals_ignoring_case(std::string_view text, std::string_view lower)
    {
        if (text.size() != lower.size())
            return false;
        for (std::size_t index = 0; index < text.size(); ++index) {
            // The cast matters: std::tolower is undefined for the negative values a plain char can
            // hold.
            if (std::tolower(static_cast<unsigned char>(text[index])) != lower[index])
                return false;
        }
        return true;
    }

    // Returns the position it was given when no digit stands there, which is how the exponent
    // check below notices a missing digit.
    std::size_t skip_digits(std::string_view text, std::size_t position)
    {
        while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])))
            ++position;
        return position;
    }

    // Sign, digits with an optional fraction ("1.", ".5" and "1.5"), an optional exponent; or inf, infinity, nan.
    bool is_float_text(std::string_view text)
    {
        if (text.starts_with('+') || text.starts_with('-'))
            text.remove_prefix(1);
        if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")
            || equals_ignoring_case(text, "nan"))
            return true;
        std::size_t position = skip_digits(text, 0);
        std::size_t digit_count = position;
        if (position < text.size() && text[position] == '.') {
            auto const after = skip_digits(text, position + 1);
            // The point itself is not counted. For `1.5` the position is 1 and `after` is 3, so
            // one more digit makes two; a lone `.` gives 1 - 0 - 1 = 0 and is refused below.
            digit_count += after - position - 1;
            position = after;
        }
        if (digit_count == 0)
            return false;
        if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
            ++position;
            if (position < text.size() && (text[position] == '+' || text[position] == '-'))
                ++position;
            auto const after = skip_digits(text, position);
            // An exponent mark needs at least one digit after it, so `1e` and `1e+` are not
            // numbers.
            if (after == position)
                return false;
            position = after;
        }
        // Anything left over refuses the text: `1.5px` stops at position 3 of 5.
        return position == text.size();
    }

    bool is_file_reference(std::string_view text)
    {
        // The `file:` prefix is enough by itself; a bare path must name something that exists.
        return text.starts_with("file:") || is_absolute_file(text);
    }

} // namespace

bool looks_like_value(std::string_view text)
{
    if (!text.empty()) {
        char const first = text.front();
        char const last = text.back();
        // Only the two ends are looked at, so `{a b}` counts as a value although it is not valid
        // JSON. Callers that need the value itself must be ready for a failed read.
        if ((first == '{' && last == '}') || (first == '[' && last == ']') || (first == '"' && last == '"'))
            return true;
    }
    if (text == "false" || text == "true" || text == "null")
        return true;
    return is_float_text(text);
}

bool is_absolute_file(std::string_view text)
{
    if (text.empty())
        return false;
    // Ordinary text leaves here without a file system call. The colon in second place admits drive
    // paths such as `C:/notes.txt`.
    if (!text.starts_with('/') && !(text.size() >= 2 && text[1] == ':'))
        return false;
    std::error_code error;
    // The overload with an error code does not throw for a path the system refuses; such text is
    // simply no file. A directory passes as well.
    auto const status = std::filesystem::status(std::filesystem::path(std::string(text)), error);
    return !error && std::filesystem::exists(status);
}

bool last_line_has_non_ascii(std::string_view text)
{
    // Every byte of a character above U+007F has its high bit set, so bytes serve as well as characters.
    for (auto position = text.size(); position > 0; --position) {
        auto const byte = static_cast<unsigned char>(text[position - 1]);
        // A final line feed makes the last line empty, so callers pass trimmed text if they mean
        // the last visible line.
        if (byte == '\n')
            return false;
        if (byte > 0x7F)
            return true;
    }
    return false;
}

std::optional<CellType> detect_cell_type(std::string_view source)
{
    auto const t = tarn_core::text::trim_white_space(source);
    // Commands, addresses and file references are single-line forms; a longer text that begins
    // with an address goes on to the tests below.
    if (t.find('\n') == std::string_view::npos) {
        if (command::is_command_syntax(t))
            return CellType::Command;
        if (is_web_address(t))
            return CellType::Web;
        if (is_file_reference(t))
            return CellType::File;
    }
    // A Typst heading such as `= Title` contains a `=` too, but TOML needs a key before it, so the
    // heading falls through to the Typst test.
    if (is_toml_table(t))
        return CellType::Schema;
    if (looks_like_value(t))
        return CellType::Value;
    if (t.starts_with("##") || markdown_syntax().is_match(t))
        return CellType::Markdown;
    if (t.starts_with("= ") || typst_syntax().is_match(t))
        return CellType::Typst;
    if (sql_syntax().is_match(t))
        return CellType::Sql;
    if (javascript_syntax().is_match(t))
        return CellType::JavaScript;
    if (t.starts_with("vela:") || !vela_core::number::validate_vela_syntax(t).is_error())
        return CellType::Vela;
    // Non-ASCII text hints at prose only once every syntax above has been ruled out.
    if (t.starts_with("chat:") || last_line_has_non_ascii(t))
        return CellType::Chat;
    return std::nullopt;
}

std::vector<CellType> suggest_cell_types(std::string_view text)
{
    std::vector<CellType> types = { CellType::Auto, CellType::Chat, CellType::Markdown };
    if (text.find('\n') == std::string_view::npos) {
        if (command::is_command_syntax(tarn_core::text::trim_white_space(text)))
            types.emplace_back(CellType::Command);
        else if (is_web_address(text))
            types.emplace_back(CellType::Web);
        else if (is_file_reference(text))
            types.emplace_back(CellType::File);
    }
    // Empty text gives the tests nothing to go by, so these kinds are offered outright.
    if (text.empty()) {
        types.insert(types.end(), { CellType::Typst, CellType::Sql, CellType::JavaScript });
    } else {
        // These tests are independent, so one text can add several kinds; only Schema and Value
        // exclude each other.
        if (text.starts_with("= ") || typst_syntax().is_match(text))
            types.emplace_back(CellType::Typst);
        if (sql_syntax().is_match(text))
            types.emplace_back(CellType::Sql);
        if (javascript_syntax().is_match(text))
            types.emplace_back(CellType::JavaScript);
        if (is_toml_table(text))
            types.emplace_back(CellType::Schema);
        else if (looks_like_value(text))
            types.emplace_back(CellType::Value);
    }
    types.insert(types.end(), { CellType::Vela, CellType::Raw });
    return types;
}

ValueInput base64_decode_value(std::string text)
{
    ValueInput input;
    // Each reader sets the value only on success, so a failed first try leaves nothing behind for
    // the second. If both fail, the value keeps its default and only the text is filled in.
    auto from_base64 = [&]() -> bool {
        auto bytes = platform::base::text::base64_decode(text);
        if (bytes.is_error())
            return false;
        input.value = value::Value(value::Bytes(bytes.release_value()));
        return true;
    };
    auto from_json = [&]() -> bool {
        auto json = value::value_from_json_text(text);
        if (json.is_error())
            return false;
        input.value = json.release_value();
        return true;
    };
    // "true" and "1234" are also valid base64; a text that reads as a value is taken as the value it shows.
    if (looks_like_value(tarn_core::text::trim_white_space(text))) {
        if (!from_json())
            from_base64();
    } else if (!from_base64()) {
        from_json();
    }
    // Moved last, because both readers use `text` by reference.
    input.text = std::move(text);
    return input;
}

} // namespace vela_notebook::cell
