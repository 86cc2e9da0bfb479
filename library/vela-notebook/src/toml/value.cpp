#include <vela_notebook/toml/value.hpp>

#include <tarn_core/unreachable.hpp>

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

namespace vela_notebook::toml {

namespace {

    // As deep as the parser below lets arrays and inline tables nest, so every document it read before still reads.
    // It builds one table per part of a dotted key and frees its tree recursively, so a key of a hundred thousand
    // parts would exhaust the stack.
    constexpr std::size_t max_nesting_depth = 256;

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // The end of the string that starts at `start` (on its quote), or the end of the text. Runs of plain characters
    // are skipped a search at a time: up to the next quote, and within that run the first backslash or line end.
    std::size_t string_end(std::string_view text, std::size_t start)
    {
        char const quote = text[start];
        std::string_view const delimiter = quote == '"' ? "\"\"\"" : "'''";
        bool const multi_line = text.substr(start, 3) == delimiter;
        auto position = start + (multi_line ? 3 : 1);
        while (position < text.size()) {
            auto const close = std::min(text.find(quote, position), text.size());
            auto const run = text.substr(position, close - position);
            if (quote == '"') {
                if (auto const backslash = run.find('\\'); backslash != std::string_view::npos) {
                    if (!multi_line) {
                        if (auto const end = run.substr(0, backslash).find('\n'); end != std::string_view::npos)
                            return position + end;
                    }
                    position += backslash + 2;
                    continue;
                }
            }
            if (!multi_line) {
                if (auto const end = run.find('\n'); end != std::string_view::npos)
                    return position + end;
            }
            if (close == text.size())
                return text.size();
            if (!multi_line || text.substr(close, 3) == delimiter)
                return close + (multi_line ? 3 : 1);
            position = close + 1;
        }
        return text.size();
    }

    // The error of a document nested deeper than `max_nesting_depth`, found before parsing: the depth of a point is
    // that of the table header above it, plus the open arrays and inline tables, plus the dots of the keys so far on
    // its line. In a key every dot counts ("1.2.3" is three keys); in a value a dot between digits belongs to a number.
    // Never below the real depth, and for real documents close.
    std::optional<std::string> nesting_error(std::string_view text)
    {
        std::size_t header_depth = 0;
        std::vector<char> open; // the arrays and inline tables around the point, and a header's brackets
        std::size_t line_dots = 0;
        std::size_t line = 1;
        bool in_header = false;
        bool in_key = true;
        bool line_start = true;
        for (std::size_t position = 0; position < text.size(); ++position) {
            char const c = text[position];
            if (c == '\n') {
                ++line;
                line_dots = 0;
                line_start = true;
                in_key = open.empty() || open.back() == '{';
                continue;
            }
            if (c == '"' || c == '\'') {
                auto const end = string_end(text, position);
                line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(position),
                    text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
                position = end - 1;
                line_start = false;
                continue;
            }
            if (c == '#') {
                while (position + 1 < text.size() && text[position + 1] != '\n')
                    ++position;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            if (line_start && c == '[' && open.empty()) {
                in_header = true;
                header_depth = 0;
            }
            line_start = false;
            if (c == '[' || c == '{') {
                open.push_back(c);
                in_key = in_header || c == '{';
            } else if ((c == ']' || c == '}') && !open.empty()) {
                open.pop_back();
                in_key = false;
                if (in_header && open.empty() && (position + 1 >= text.size() || text[position + 1] != ']')) {
                    in_header = false;
                    header_depth = line_dots + 1;
                    line_dots = 0;
                }
            } else if (c == '=') {
                in_key = false;
            } else if (c == ',') {
                in_key = !open.empty() && open.back() == '{';
            } else if (c == '.') {
                bool const in_number = !in_key && position > 0 && position + 1 < text.size()
                    && is_digit(text[position - 1]) && is_digit(text[position + 1]);
                if (!in_number)
                    ++line_dots;
            }
            if ((in_header ? 0 : header_depth) + open.size() + line_dots > max_nesting_depth)
                return "the document is nested more than " + std::to_string(max_nesting_depth) + " levels deep at line "
                    + std::to_string(line);
        }
        return std::nullopt;
    }

    Value convert_node(::toml::node& node);

    // The parsed tree is the caller's to spend: its strings are moved, not copied.
    Table convert_table(::toml::table& source)
    {
        Table table;
        for (auto& [key, node] : source)
            table.insert(key.str(), convert_node(node));
        return table;
    }

    template<typename T> std::string stream_text(T const& value)
    {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    Value convert_node(::toml::node& node)
    {
        switch (node.type()) {
        case ::toml::node_type::table:
            return convert_table(*node.as_table());
        case ::toml::node_type::array: {
            Array array;
            for (auto& item : *node.as_array())
                array.push_back(convert_node(item));
            return array;
        }
        case ::toml::node_type::string:
            return std::move(node.as_string()->get());
        case ::toml::node_type::integer:
            return node.as_integer()->get();
        case ::toml::node_type::floating_point:
            return node.as_floating_point()->get();
        case ::toml::node_type::boolean:
            return node.as_boolean()->get();
        case ::toml::node_type::date:
            return DateTime { stream_text(node.as_date()->get()) };
        case ::toml::node_type::time:
            return DateTime { stream_text(node.as_time()->get()) };
        case ::toml::node_type::date_time:
            return DateTime { stream_text(node.as_date_time()->get()) };
        case ::toml::node_type::none:
            break;
        }
        return std::string();
    }

    bool is_bare_key(std::string_view key)
    {
        return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
    }

    void write_string(std::string& output, std::string_view text)
    {
        output.push_back('"');
        for (char const character : text) {
            switch (character) {
            case '"':
                output.append("\\\"");
                continue;
            case '\\':
                output.append("\\\\");
                continue;
            case '\n':
                output.append("\\n");
                continue;
            case '\t':
                output.append("\\t");
                continue;
            case '\r':
                output.append("\\r");
                continue;
            default:
                break;
            }
            auto const byte = static_cast<unsigned char>(character);
            if (byte < 0x20 || byte == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", byte);
                output.append(buffer);
                continue;
            }
            output.push_back(character);
        }
        output.push_back('"');
    }

    void write_key(std::string& output, std::string_view key)
    {
        if (is_bare_key(key))
            output.append(key);
        else
            write_string(output, key);
    }

    void write_float(std::string& output, double value)
    {
        if (std::isnan(value)) {
            output.append("nan");
            return;
        }
        if (std::isinf(value)) {
            output.append(value < 0 ? "-inf" : "inf");
            return;
        }
        char buffer[32];
        auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        std::string_view const text(buffer, static_cast<std::size_t>(end - buffer));
        output.append(text);
        // A float needs a point or an exponent to stay a float.
        if (text.find_first_of(".e") == std::string_view::npos)
            output.append(".0");
    }

    void write_inline(std::string& output, Value const& value);

    void write_inline_table(std::string& output, Table const& table)
    {
        if (table.empty()) {
            output.append("{}");
            return;
        }
        output.append("{ ");
        bool first = true;
        for (auto const& entry : table) {
            if (!first)
                output.append(", ");
            first = false;
            write_key(output, entry.key);
            output.append(" = ");
            write_inline(output, entry.value);
        }
        output.append(" }");
    }

    void write_inline(std::string& output, Value const& value)
    {
        switch (value.kind()) {
        case Kind::String:
            write_string(output, *value.if_string());
            return;
        case Kind::Integer: {
            char buffer[24];
            auto const end = std::to_chars(buffer, buffer + sizeof buffer, *value.if_integer()).ptr;
            output.append(buffer, end);
            return;
        }
        case Kind::Float:
            write_float(output, *value.if_float());
            return;
        case Kind::Boolean:
            output.append(*value.if_bool() ? "true" : "false");
            return;
        case Kind::DateTime:
            output.append(value.if_date_time()->text);
            return;
        case Kind::Array: {
            output.push_back('[');
            bool first = true;
            for (auto const& item : *value.if_array()) {
                output.append(first ? "" : ", ");
                first = false;
                write_inline(output, item);
            }
            output.push_back(']');
            return;
        }
        case Kind::Table:
            write_inline_table(output, *value.if_table());
            return;
        }
        tarn_core::unreachable();
    }

    bool is_section(Value const& value)
    {
        auto const* table = value.if_table();
        return table && table->form() == TableForm::Section;
    }

    bool is_array_of_sections(Value const& value)
    {
        auto const* array = value.if_array();
        return array && !array->empty() && std::all_of(array->begin(), array->end(), is_section);
    }

    std::string child_path(std::string_view path, std::string_view key)
    {
        std::string child(path);
        if (!child.empty())
            child.push_back('.');
        write_key(child, key);
        return child;
    }

    void write_section_body(std::string& output, std::string_view path, Table const& table)
    {
        for (auto const& entry : table) {
            if (is_section(entry.value) || is_array_of_sections(entry.value))
                continue;
            write_key(output, entry.key);
            output.append(" = ");
            write_inline(output, entry.value);
            output.push_back('\n');
        }
        for (auto const& entry : table) {
            if (auto const* section = entry.value.if_table(); section && is_section(entry.value)) {
                auto const path_of_section = child_path(path, entry.key);
                output.append(output.empty() ? "[" : "\n[").append(path_of_section).append("]\n");
                write_section_body(output, path_of_section, *section);
            } else if (is_array_of_sections(entry.value)) {
                auto const path_of_array = child_path(path, entry.key);
                for (auto const& item : *entry.value.if_array()) {
                    output.append(output.empty() ? "[[" : "\n[[").append(path_of_array).append("]]\n");
                    write_section_body(output, path_of_array, *item.if_table());
                }
            }
        }
    }

} // namespace

Value const* Table::find(std::string_view key) const
{
    return m_entries.find(key);
}

Value* Table::find(std::string_view key)
{
    return const_cast<Value*>(std::as_const(*this).find(key));
}

void Table::insert(std::string_view key, Value value)
{
    m_entries.insert(key, std::move(value));
}

bool operator==(Table const& left, Table const& right)
{
    return left.m_entries == right.m_entries;
}

Result<Table> parse(std::string_view text)
{
    if (auto nested = nesting_error(text))
        return error::Error(std::move(*nested));
    // The parser reports malformed text by throwing; nothing thrown leaves this function.
    try {
        auto parsed = ::toml::parse(text);
        return convert_table(parsed);
    } catch (::toml::parse_error const& failure) {
        std::ostringstream message;
        message << failure.description() << " at line " << failure.source().begin.line << " column "
                << failure.source().begin.column;
        return error::Error(message.str());
    } catch (std::exception const& failure) {
        return error::Error(std::string(failure.what()));
    }
}

std::string write(Table const& document)
{
    std::string output;
    write_section_body(output, "", document);
    return output;
}

} // namespace vela_notebook::toml
