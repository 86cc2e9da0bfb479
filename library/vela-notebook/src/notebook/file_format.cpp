#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/toml/value.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/text/base64.hpp>

#include <utility>
#include <variant>

namespace vela_notebook::notebook {

namespace {

    constexpr std::string_view log_target = "vela_notebook::notebook";

    // The walks over the cell order skip an id whose cell is missing instead of stopping there, so that one dangling
    // id never drops the cells after it from a saved or exported notebook.
    void warn_missing_cell(CellId const& id)
    {
        TARN_WARN(log_target, { "message", "a cell id in the cell order has no cell; it is left out" },
            { "cell_id", id.to_string() });
    }

    // The `[[cells]]` section of a cell, its output as the `[cells.output]` section below it.
    void write_cell(std::string& text, CellId const& id, cell::Cell const& cell, cell::Output const* output)
    {
        text.append("\n[[cells]]\nid = ");
        toml::write_string(text, id.to_string());
        text.append("\ntype = ");
        toml::write_string(text, cell::input_kind_name(cell.input.kind()));
        text.append("\nsource = ");
        toml::write_string(text, cell.input.source());
        text.push_back('\n');
        if (cell.has(cell::CellFlag::Folded))
            text.append("folded = true\n");
        if (cell.has(cell::CellFlag::Locked))
            text.append("locked = true\n");
        if (!cell.has(cell::CellFlag::Completed))
            text.append("completed = false\n");
        if (output) {
            text.append("\n[cells.output]\n");
            output->write_toml(text);
        }
    }

    cell::CellType cell_kind(toml::Table const& element, std::string_view source, FileServices const& services)
    {
        if (auto const* type = element.find("type"); type && type->if_string()) {
            if (auto named = cell::CellType::from_name(*type->if_string());
                !named.is_error() && named.value() != cell::CellType::Auto)
                return named.value();
        }
        if (services.detect_cell_type) {
            if (auto detected = services.detect_cell_type(source))
                return *detected;
        }
        return cell::CellType::Raw;
    }

    CellId cell_id(toml::Table const& element)
    {
        if (auto const* id = element.find("id"); id && id->if_string()) {
            if (auto parsed = tarn_core::uuid::Uuid::parse(*id->if_string()); !parsed.is_error())
                return parsed.value();
        }
        return CellId::now_v7();
    }

    bool is_true(toml::Table const& element, std::string_view key)
    {
        auto const* item = element.find(key);
        return item && item->if_bool() && *item->if_bool();
    }

    // The item's output is taken from it.
    void read_cell(Notebook& notebook, toml::Value& item, FileServices const& services)
    {
        auto* element = item.if_table();
        if (!element)
            return;
        auto const* source_item = element->find("source");
        auto const* source = source_item ? source_item->if_string() : nullptr;
        // Only an empty source is dropped: "null" is a text a user may well have written.
        if (!source || source->empty())
            return;
        auto const kind = cell_kind(*element, *source, services);
        auto const id = cell_id(*element);
        auto built = cell::CellInput::from_kind(kind, *source);
        if (is_true(*element, "folded"))
            built.set(cell::CellFlag::Folded);
        if (is_true(*element, "locked"))
            built.set(cell::CellFlag::Locked);
        auto const* completed = element->find("completed");
        if (!(completed && completed->if_bool() && !*completed->if_bool()))
            built.set(cell::CellFlag::Completed);
        std::optional<cell::Output> output;
        if (auto* table = element->find("output")) {
            output = cell::Output::from_toml(std::move(*table));
            output->from_file = true;
        }
        // A repeated id names the first of its cells; a later one gets a new id, so that none is lost.
        auto const free_id = notebook.find_cell(id) ? CellId::now_v7() : id;
        (void)notebook.add_cell(free_id, std::move(built), std::move(output));
    }

} // namespace

std::string Notebook::to_toml() const
{
    // Written straight from the cells, in the form `toml::write` gives the document's table: the plain keys first,
    // then `[metadata]`, then a `[[cells]]` section per cell.
    std::string text("notebook_id = ");
    toml::write_string(text, notebook_id.to_string());
    text.push_back('\n');
    auto const plain_keys_end = text.size();
    text.append("\n[metadata]\nspec_version = ");
    toml::write_string(text, spec_version);
    text.push_back('\n');
    bool written = false;
    for (auto const& id : m_cell_order) {
        auto const found = m_cells.find(id);
        if (found == m_cells.end()) {
            warn_missing_cell(id);
            continue;
        }
        auto const output = m_outputs.find(id);
        write_cell(text, id, found->second, output == m_outputs.end() ? nullptr : &output->second);
        written = true;
    }
    // An empty cell list is a plain key, so that reading the file back empties the notebook it is read into.
    if (!written)
        text.insert(plain_keys_end, "cells = []\n");
    return text;
}

std::string Notebook::to_markdown() const
{
    std::string markdown;
    for (auto const& id : m_cell_order) {
        auto const found = m_cells.find(id);
        if (found == m_cells.end()) {
            warn_missing_cell(id);
            continue;
        }
        auto const& input = found->second.input;
        if (auto const* document = input.get_if<cell::MarkdownInput>()) {
            markdown.append(document->source).push_back('\n');
            continue;
        }
        if (input.kind() != cell::InputKind::Chat)
            continue;
        auto const output = m_outputs.find(id);
        if (output == m_outputs.end())
            continue;
        if (auto const* answer = output->second.extra.find("raw_text"); answer && answer->is_string())
            markdown.append(answer->as_string()).push_back('\n');
    }
    return markdown;
}

Result<void> parse_notebook_toml(Notebook& notebook, std::string text, FileServices const& services)
{
    auto parsed = toml::parse(text);
    if (parsed.is_error())
        return parsed.release_error();
    auto document = parsed.release_value();

    // The nil id is the auxiliary notebook's own: it keeps it whatever it reads, and no other notebook takes it from a
    // file, so that a run's result always finds the one notebook it was run in.
    if (auto const* id = document.find("notebook_id"); id && id->if_string() && !notebook.notebook_id.is_nil()) {
        if (auto uuid = tarn_core::uuid::Uuid::parse(*id->if_string()); !uuid.is_error() && !uuid.value().is_nil())
            notebook.notebook_id = uuid.value();
    }
    if (auto const* metadata = document.find("metadata"); metadata && metadata->if_table()) {
        auto const* version = metadata->if_table()->find("spec_version");
        notebook.spec_version
            = version && version->if_string() ? *version->if_string() : std::string(Notebook::default_spec_version);
    }
    auto* cells = document.find("cells");
    if (!cells || !cells->if_array())
        return {};
    notebook.reset();
    for (auto& item : *cells->if_array())
        read_cell(notebook, item, services);
    return {};
}

std::string slash_path(std::filesystem::path const& path)
{
    auto text = path.string();
    for (auto& character : text) {
        if (character == '\\')
            character = '/';
    }
    return text;
}

std::string base64_text(value::MediaContent const& content)
{
    if (auto const* text = std::get_if<std::string>(&content))
        return *text;
    return platform::base::text::base64_encode(std::get<value::Bytes>(content).span());
}

} // namespace vela_notebook::notebook
