// Resolving a cell's parameters into its run message and context; preparing new cells and changing a cell's type.

#include "cell/context_hooks.hpp"
#include "value/template.hpp"

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/sql/evaluator.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/template/engine.hpp>

#include <algorithm>
#include <cassert>
#include <string_view>
#include <vector>

namespace vela_notebook::notebook {

namespace {

    using value::Dict;
    using value::Value;

    // A path that is not valid UTF-8 gives null.
    void context_insert_path(value::Dict& context, std::string_view key, std::filesystem::path const& path)
    {
        auto const& text = path.native();
        if (platform::base::text::is_valid_utf8(text))
            context.insert(key, value::Value(text));
        else
            context.insert(key, value::Value());
    }

    void insert_notebook_paths(Notebook const& notebook, value::Dict& context, cell::CellParameters const* parameters)
    {
        if (notebook.working_dir && (!parameters || parameters->asks_for("working_dir")))
            context_insert_path(context, "working_dir", *notebook.working_dir);
        if (notebook.file_path && (!parameters || parameters->asks_for("file_path")))
            context_insert_path(context, "file_path", *notebook.file_path);
    }

    cell::CellType type_of_input(cell::InputKind kind)
    {
        switch (kind) {
        case cell::InputKind::Raw:
            return cell::CellType::Raw;
        case cell::InputKind::Markdown:
            return cell::CellType::Markdown;
        case cell::InputKind::Typst:
            return cell::CellType::Typst;
        case cell::InputKind::File:
            return cell::CellType::File;
        case cell::InputKind::Web:
            return cell::CellType::Web;
        case cell::InputKind::Chat:
            return cell::CellType::Chat;
        case cell::InputKind::Command:
            return cell::CellType::Command;
        case cell::InputKind::Sql:
            return cell::CellType::Sql;
        case cell::InputKind::JavaScript:
            return cell::CellType::JavaScript;
        case cell::InputKind::Vela:
            return cell::CellType::Vela;
        case cell::InputKind::Schema:
            return cell::CellType::Schema;
        case cell::InputKind::Value:
            return cell::CellType::Value;
        }
        tarn_core::unreachable();
    }

    Value message(std::string_view role, std::string_view content)
    {
        return Value(Dict(Dict::Entries { { "role", role }, { "content", content } }));
    }

    // The text an output shows: its `raw_text` when that is a text, else its data's text form.
    std::string output_text(cell::Output const& output)
    {
        if (auto const* raw_text = output.extra.find("raw_text"); raw_text && raw_text->is_string())
            return raw_text->as_string();
        if (auto const* error = output.error_text())
            return *error;
        auto const& data = *output.value();
        return data.is_string() ? data.as_string() : data.to_string();
    }

} // namespace

value::List Notebook::chat_messages() const
{
    value::List messages;
    messages.reserve(2 * m_cell_order.size() + 1);
    messages.push_back(message("system", system_prompt));
    for (auto const cell_id : m_cell_order) {
        auto const cell = m_cells.find(cell_id);
        if (cell == m_cells.end())
            break;
        if (cell->second.has(cell::CellFlag::OutputKind) || m_outputs.empty())
            continue;
        auto const output = m_outputs.find(cell_id);
        if (output == m_outputs.end())
            continue;
        auto const& input = cell->second.input;
        switch (input.kind()) {
        case cell::InputKind::Raw:
        case cell::InputKind::Markdown:
        case cell::InputKind::Typst:
            messages.push_back(message("system", input.source()));
            continue;
        case cell::InputKind::Sql: {
            // A large result is summarised by its first rows; the whole table would crowd out the conversation.
            auto summary = sql::data_frame_summary(*input.get_if<cell::SqlInput>(), output->second);
            messages.push_back(message("user", summary.question));
            messages.push_back(message("assistant", summary.answer));
            continue;
        }
        case cell::InputKind::File:
        case cell::InputKind::Web:
        case cell::InputKind::Chat:
        case cell::InputKind::Command:
        case cell::InputKind::JavaScript:
        case cell::InputKind::Vela:
        case cell::InputKind::Schema:
        case cell::InputKind::Value:
            messages.push_back(message("user", input.source()));
            messages.push_back(message("assistant", output_text(output->second)));
            continue;
        }
    }
    return messages;
}

value::Dict Notebook::cell_context(CellId cell_id, cell::CellParameters const& parameters) const
{
    value::Dict context;
    if (parameters.only_named)
        insert_notebook_paths(*this, context, &parameters);
    // A cell that asks for no name gets none: the walk over the cells above could add nothing, and a keystroke in a
    // Markdown cell must not cost a walk over the notebook.
    if (parameters.only_named && parameters.kind_names.empty() && parameters.source_names.empty())
        return context;
    auto const found = m_cell_order.find(cell_id);
    if (found == m_cell_order.end())
        return context;
    bool const wants_input = parameters.only_named && parameters.asks_for("input");
    // The names the walk can still add: asked for, not held already (the notebook's own paths), and a key some
    // output holds. A SQL query's words are mostly no output's keys: each of a run's queries must not walk the
    // cells above it for them. Once every one is found (and the input, when asked for) the walk is over.
    std::size_t sought = 0;
    if (parameters.only_named) {
        std::vector<std::string_view> names;
        for (auto const* group : { &parameters.kind_names, &parameters.source_names }) {
            for (auto const& name : *group) {
                if ((wants_input && name == "input") || context.contains(name) || !m_output_keys.keys.contains(name)
                    || std::find(names.begin(), names.end(), name) != names.end())
                    continue;
                names.push_back(name);
            }
        }
        sought = names.size();
        if (sought == 0 && !wants_input)
            return context;
    }
    bool input_sought = wants_input;
    for (auto position = found; position != m_cell_order.begin();) {
        if (parameters.only_named && sought == 0 && !input_sought)
            break;
        --position;
        auto const output = m_outputs.find(*position);
        if (output == m_outputs.end() || output->second.is_error())
            continue;
        auto const& value = *output->second.value();
        if (input_sought) {
            context.insert("input", value);
            input_sought = false;
            continue;
        }
        auto const* dict = value.if_dict();
        if (!dict)
            continue;
        for (auto const& entry : *dict) {
            if (parameters.only_named && !parameters.asks_for(entry.key))
                continue;
            if (context.contains(entry.key))
                continue;
            context.insert(entry.key, entry.value);
            if (!parameters.only_named)
                continue;
            assert(sought > 0 && "every key an output holds is among the notebook's output keys");
            --sought;
        }
    }
    return context;
}

cell::CellMessage Notebook::resolve_cell(CellId cell_id, cell::CellInput& input)
{
    auto const parameters = cell::cell_parameters(input);
    auto context = cell_context(cell_id, parameters);
    auto message = cell::CellMessage::prepare(cell_id);
    if (!context.empty() && !parameters.source_names.empty()) {
        // A template that cannot be rendered leaves the source as it is; the evaluator then sees the placeholders.
        auto rendered = platform::template_engine::render(input.source(), value::dict_to_template(context));
        if (rendered.ok())
            message.resolved_source = std::move(rendered.text);
    }
    if (input.kind() == cell::InputKind::Typst && !canvas_width.empty())
        context.insert("canvas_width", value::Value(canvas_width));
    if (input.kind() == cell::InputKind::Chat) {
        // A chat cell receives the conversation above it instead of the context.
        cell::update_cell_context(input, Dict(Dict::Entries { { "messages", Value(chat_messages()) } }));
        context = Dict();
    }
    if (!context.empty())
        cell::update_cell_context(input, std::move(context));
    set(NotebookFlag::Evaluating);
    return message;
}

std::optional<cell::CellMessage> Notebook::resolve_cell(CellId cell_id)
{
    auto node = m_cells.extract(cell_id);
    if (!node)
        return std::nullopt;
    auto message = resolve_cell(cell_id, node.mapped().input);
    m_cells.insert(std::move(node));
    return message;
}

std::optional<cell::CellMessage> Notebook::prepare_cell()
{
    auto text = std::exchange(input_text, std::string());
    if (text.empty())
        return std::nullopt;
    auto type = default_cell_type;
    if (type == cell::CellType::Auto)
        type = cell::detect_cell_type(text).value_or(cell::CellType::Auto);
    auto const cell_id = CellId::now_v7();
    m_cell_order.push_back(cell_id);
    auto cell = cell::CellInput::from_kind(type, std::move(text));
    auto message = resolve_cell(cell_id, cell.input);
    m_cells.insert_or_assign(cell_id, std::move(cell));
    return message;
}

void Notebook::set_cell_type(CellId cell_id, cell::CellType type)
{
    auto const found = m_cells.find(cell_id);
    if (found == m_cells.end())
        return;
    auto const current = type_of_input(found->second.input.kind());
    if (type == cell::CellType::Auto)
        type = cell::detect_cell_type(found->second.input.source()).value_or(current);
    if (type == current)
        return;
    found->second = cell::CellInput::from_kind(type, std::string(found->second.input.source()));
}

} // namespace vela_notebook::notebook
