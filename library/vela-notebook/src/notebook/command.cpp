// Carrying out the actions of command cells.

#include "markdown/code_block.hpp"

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <iterator>

namespace vela_notebook::notebook {

namespace {

    constexpr std::string_view no_output_error = "no output can be run";

    std::string_view no_source_error()
    {
        return "no source code to run";
    }

    // Gives none for a file that cannot be read as well as for one that is not valid UTF-8, so the
    // caller needs a single fallback for both.
    std::optional<std::string> read_text_file(std::string const& path)
    {
        auto read = platform::base::read_file(path);
        if (read.is_error() || !platform::base::text::is_valid_utf8(read.value()))
            return std::nullopt;
        return read.release_value();
    }

    // The block is taken by value, so its source or value moves into the input. Only a value cell
    // uses `code`, the block's text as written, which it keeps beside `block.value`.
    cell::CellInput code_block_cell_input(markdown::CodeBlockCell block, std::string_view code)
    {
        switch (block.kind) {
        case markdown::CodeBlockCellKind::JavaScript:
            return cell::JavaScriptInput { std::move(block.source), {} };
        case markdown::CodeBlockCellKind::Sql:
            return cell::SqlInput { std::move(block.source), {} };
        case markdown::CodeBlockCellKind::Typst:
            return cell::TypstInput { std::move(block.source), {}, {} };
        case markdown::CodeBlockCellKind::Markdown:
            return cell::MarkdownInput { std::move(block.source), std::nullopt };
        case markdown::CodeBlockCellKind::Value:
            return cell::ValueInput { std::string(code), std::move(block.value) };
        }
        // A kind that no case takes becomes a value input too.
        return cell::ValueInput { std::string(code), std::move(block.value) };
    }

} // namespace

// A command's value is a request: a dict whose `action` string picks the branch. An output without
// a dict, errors included, passes through unchanged. `clear`, `set_cell` and `set_system_prompt`
// hand the request back as the output, while `inspect` and `rlo` put an output of their own in its
// place.
cell::Output Notebook::apply_command(CellId cell_id, cell::Output output, cell::EvaluationService& service)
{
    auto const* value = output.value();
    auto const* dict = value ? value->if_dict() : nullptr;
    if (!dict)
        return output;
    auto const* action = dict->find("action");
    if (!action || !action->is_string())
        return cell::error_output("unknown command action");
    auto const& name = action->as_string();
    if (name == "clear") {
        // The request returned here is not stored: `Execution::finish_command` recognises the
        // action beforehand and drops the command cell with its output.
        reset();
        return output;
    }
    if (name == "inspect")
        return command_context(cell_id);
    if (name == "rlo")
        return run_output(cell_id, service);
    if (name == "set_cell") {
        auto const* type_name = dict->find("cell_type");
        // A missing or unknown type name leaves the default as it was, and the cell shows no
        // error.
        if (type_name && type_name->is_string()) {
            if (auto type = cell::CellType::from_name(type_name->as_string()); !type.is_error())
                default_cell_type = type.value();
        }
        return output;
    }
    if (name == "set_system_prompt") {
        if (auto const* prompt = dict->find("prompt"); prompt && prompt->is_string())
            set_system_prompt(prompt->as_string());
        return output;
    }
    return cell::error_output("invalid action type `" + name + "`");
}

// Walks upwards from the cell above. The nearest output that is no error becomes `input`; farther
// ones add their dict entries, and a key already present is kept, so nearer cells win. With {a: 1,
// b: 2}, {a: 3} and 7 above, top to bottom, the context holds input = 7, a = 3 and b = 2.
cell::Output Notebook::command_context(CellId cell_id) const
{
    value::Dict context;
    if (working_dir)
        context.insert("working_dir", value::Value(working_dir->native()));
    if (file_path)
        context.insert("file_path", value::Value(file_path->native()));
    auto const found = m_cell_order.find(cell_id);
    // Stepping back before reading leaves the cell itself out. For an id that is not in the order
    // the loop does not start, and the context holds at most the two paths.
    for (auto position = found; found != m_cell_order.end() && position != m_cell_order.begin();) {
        --position;
        auto const output = m_outputs.find(*position);
        if (output == m_outputs.end() || output->second.is_error())
            continue;
        auto const& value = *output->second.value();
        if (!context.contains("input")) {
            context.insert("input", value);
            continue;
        }
        if (auto const* dict = value.if_dict()) {
            for (auto const& entry : *dict) {
                if (!context.contains(entry.key))
                    context.insert(entry.key, entry.value);
            }
        }
    }
    // Without a path of the notebook's own, a cell's dict may have supplied these keys, so both
    // are checked here at the end. A text that is not valid UTF-8 turns into null, but its key
    // stays.
    for (auto const key : { "working_dir", "file_path" }) {
        if (auto* path = context.find(key);
            path && path->is_string() && !platform::base::text::is_valid_utf8(path->as_string()))
            *path = value::Value();
    }
    cell::Output output;
    output.data = value::Value(std::move(context));
    output.media_type = media::MediaType::Value;
    return output;
}

// Runs the first code block found in the `raw_text` of the cell directly above; later blocks are
// ignored.
cell::Output Notebook::run_output(CellId cell_id, cell::EvaluationService& service)
{
    auto const found = m_cell_order.find(cell_id);
    if (found == m_cell_order.end() || found == m_cell_order.begin())
        return cell::error_output(std::string(no_output_error));
    auto const previous = m_outputs.find(*std::prev(found));
    auto const* raw_text = previous == m_outputs.end() ? nullptr : previous->second.extra.find("raw_text");
    if (!raw_text || !raw_text->is_string())
        return cell::error_output(std::string(no_output_error));
    auto const blocks = markdown::extract_code_block(raw_text->as_string());
    if (blocks.empty())
        return cell::error_output(std::string(no_source_error()));
    // The block runs through a temporary input under the command cell's id, so the result lands in
    // the command cell while its own source stays as it is.
    auto input = code_block_cell_input(
        markdown::code_block_input(blocks.front().language, blocks.front().code), blocks.front().code);
    auto message = resolve_cell(cell_id, input);
    return service.dispatch(notebook_id, input, message);
}

// A text that names a readable absolute file is replaced by the file's content. When reading
// fails, the text itself becomes the prompt.
void Notebook::set_system_prompt(std::string text)
{
    if (cell::is_absolute_file(text)) {
        if (auto content = read_text_file(text)) {
            system_prompt = std::move(*content);
            return;
        }
    }
    system_prompt = std::move(text);
}

} // namespace vela_notebook::notebook
