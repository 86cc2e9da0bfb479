#include "vela_notebook/notebook/output_display.hpp"

#include <vela_notebook/cell/input.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/html/sanitize.hpp>

#include <cstdio>
#include <iterator>
#include <utility>

namespace vela_notebook::notebook {

namespace {

    cell::CellType type_of(cell::CellInput const& input)
    {
        // Every input kind's name is the name of the cell type that shows it.
        return cell::CellType::from_name(cell::input_kind_name(input.kind())).value();
    }

    using platform::base::text::utf8_prefix;

    // The first `limit` bytes of HTML, fewer so as not to end inside a tag or a character reference near the cut:
    // the parser would show what is left of it ("<", "</", "&am") as text. A tag open further back holds a long
    // attribute; the parser drops it at the end of the input.
    std::string_view html_prefix_of(std::string_view html, std::size_t limit)
    {
        constexpr std::size_t near = 32;
        auto shown = utf8_prefix(html, limit);
        if (shown.size() == html.size())
            return shown;
        for (auto const& [open, close] : { std::pair { '<', '>' }, std::pair { '&', ';' } }) {
            auto const tail_start = shown.size() > near ? shown.size() - near : 0;
            auto const last_open = shown.rfind(open);
            if (last_open != std::string_view::npos && last_open >= tail_start
                && shown.find(close, last_open) == std::string_view::npos)
                shown = shown.substr(0, last_open);
        }
        return shown;
    }

    // A size as people read it: bytes below a kilobyte, else KB, MB or GB with one decimal.
    std::string size_text(std::size_t bytes)
    {
        if (bytes < 1024)
            return std::to_string(bytes) + " bytes";
        constexpr char const* units[] = { "KB", "MB", "GB", "TB" };
        auto size = static_cast<double>(bytes) / 1024.0;
        std::size_t unit = 0;
        while (size >= 1024.0 && unit + 1 < std::size(units)) {
            size /= 1024.0;
            ++unit;
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f %s", size, units[unit]);
        return buffer;
    }

    std::string cut_notice(std::size_t whole)
    {
        return "<p class=\"output-cut\">This output is " + size_text(whole)
            + "; only its first part is shown. The whole output stays in the notebook and in exports of its data.</p>";
    }

    // The output with its text or error cut to `limit` bytes; none when it is not larger.
    std::optional<cell::Output> cut_output(cell::Output const& output, std::size_t limit, std::size_t& whole)
    {
        std::string const* text = output.error_text();
        if (!text)
            text = output.value()->if_string();
        if (!text || text->size() <= limit)
            return std::nullopt;
        whole = text->size();
        cell::Output cut;
        cut.media_type = output.media_type;
        cut.completed = output.completed;
        auto prefix = std::string(utf8_prefix(*text, limit));
        if (output.is_error())
            cut.data = cell::ErrorText { std::move(prefix) };
        else
            cut.data = value::Value(std::move(prefix));
        return cut;
    }

} // namespace

std::optional<std::string> render_cell_output_html(
    Notebook const& notebook, CellId cell_id, cell::OutputDisplayServices const& services)
{
    auto const cell = notebook.cells().find(cell_id);
    if (cell == notebook.cells().end())
        return std::nullopt;
    auto const output = notebook.outputs().find(cell_id);
    if (output == notebook.outputs().end())
        return std::nullopt;
    auto const& input = cell->second.input;
    return cell::render_output_html(type_of(input), input, output->second, services);
}

std::string shown_output_html(cell::CellInput const& input, cell::Output const& output,
    cell::OutputDisplayServices const& services, ShownOutputOptions const& options)
{
    // The application's own progress bar, which the sanitiser's list of elements does not hold.
    if (!output.completed)
        return cell::render_output_html(type_of(input), input, output, services);
    // How large the whole output is, when it is cut: its text before rendering, else the text form of a value
    // that rendering left a part of out, else its HTML.
    std::size_t whole = 0;
    auto const cut = cut_output(output, options.limit, whole);
    auto bounded = services;
    bounded.render.limit = options.limit;
    auto const rendered = cell::render_bounded_output_html(type_of(input), input, cut ? *cut : output, bounded);
    auto const shown = html_prefix_of(rendered.html, options.limit);
    if (whole == 0 && rendered.cut && output.value())
        whole = output.value()->text_size();
    if (whole == 0 && shown.size() < rendered.html.size())
        whole = rendered.html.size();
    auto safe = platform::html::sanitize(shown,
        platform::html::SanitizeOptions {
            .remote_resources = options.remote_resources, .local_resources = options.local_resources });
    if (whole > 0)
        safe.append(cut_notice(whole));
    return safe;
}

std::optional<std::string> shown_cell_output_html(Notebook const& notebook, CellId cell_id,
    cell::OutputDisplayServices const& services, ShownOutputOptions const& options)
{
    auto const cell = notebook.cells().find(cell_id);
    if (cell == notebook.cells().end())
        return std::nullopt;
    auto const output = notebook.outputs().find(cell_id);
    if (output == notebook.outputs().end())
        return std::nullopt;
    return shown_output_html(cell->second.input, output->second, services, options);
}

} // namespace vela_notebook::notebook
