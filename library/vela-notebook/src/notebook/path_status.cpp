/*
 * Tells how a notebook uses a path or document location: as its own file, as the origin of a
 * document cell, or as the target of a file or web cell. cell_path_reference turns one cell input
 * into at most one reference. PathUses holds a snapshot of such references beside the notebook's
 * own path and URL, and status searches it. CellReferences follows the same references cell by
 * cell, and its in_order list has the form the second PathUses constructor takes. A separate check
 * decides by extension whether a file is a resource.
 */
#include "notebook/location.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/path_uses.hpp>

#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace vela_notebook::notebook {

namespace {

    // The components of a path text; "/" and "\" both separate, a leading separator is a root component of its own, and
    // empty and "." components drop out.
    std::vector<std::string_view> path_components(std::string_view path)
    {
        // `/a//b/./c` gives `/`, `a`, `b`, `c`. A `..` is kept as an ordinary component and not
        // resolved. The parts are views, so the path text must outlive them.
        std::vector<std::string_view> components;
        auto const is_separator = [](char character) { return character == '/' || character == '\\'; };
        if (!path.empty() && is_separator(path.front()))
            components.emplace_back("/");
        std::size_t start = 0;
        while (start <= path.size()) {
            auto end = start;
            while (end < path.size() && !is_separator(path[end]))
                ++end;
            auto const component = path.substr(start, end - start);
            if (!component.empty() && component != ".")
                components.push_back(component);
            start = end + 1;
        }
        return components;
    }

    // Whether `path` is `folder` or lies under it, comparing whole components exactly.
    bool lies_under_path(std::string_view path, std::string_view folder)
    {
        auto const path_parts = path_components(path);
        auto const folder_parts = path_components(folder);
        // `notes/a.md` lies under `notes`, but `notes2/a.md` does not. A folder without
        // components, such as `.`, holds every path. The size test keeps std::equal from reading
        // past the parts of a shorter path.
        return folder_parts.size() <= path_parts.size()
            && std::equal(folder_parts.begin(), folder_parts.end(), path_parts.begin());
    }

} // namespace

// The text comes back as a view, which PathUses and CellReferences copy into a string before
// keeping it. A file cell with `resolve` set or a web cell with `is_query` set gives no reference.
std::optional<std::pair<std::string_view, PathStatus>> cell_path_reference(cell::CellInput const& input)
{
    if (auto const* markdown = input.get_if<cell::MarkdownInput>(); markdown && markdown->origin)
        return std::pair { std::string_view(*markdown->origin), PathStatus::DocumentReference };
    if (auto const* typst = input.get_if<cell::TypstInput>()) {
        if (auto const* origin = typst->context.find("origin"); origin && origin->is_string())
            return std::pair { std::string_view(origin->as_string()), PathStatus::DocumentReference };
    }
    if (auto const* file = input.get_if<cell::FileInput>(); file && !file->resolve)
        return std::pair { std::string_view(file->path), PathStatus::FileReference };
    if (auto const* web = input.get_if<cell::WebInput>(); web && !web->is_query)
        return std::pair { std::string_view(web->text), PathStatus::FileReference };
    return std::nullopt;
}

PathUses::PathUses(Notebook const& notebook)
{
    if (notebook.file_path)
        m_file_path = notebook.file_path->string();
    m_document_url = notebook.document_url;
    for (auto const& [id, cell] : notebook.cells()) {
        if (auto const reference = cell_path_reference(cell.input))
            m_references.emplace_back(std::string(reference->first), reference->second);
    }
}

PathUses::PathUses(Notebook const& notebook, std::vector<PathReference> references)
    : m_document_url(notebook.document_url)
    , m_references(std::move(references))
{
    if (notebook.file_path)
        m_file_path = notebook.file_path->string();
}

// Brings both maps in line with the cell's present input; a null `cell` removes its entry.
// m_by_cell and m_cells_of mirror each other, which is why the lookup below is used without a
// check for the end.
void CellReferences::follow(CellId const& cell_id, cell::Cell const* cell)
{
    std::optional<PathReference> now;
    if (cell) {
        if (auto const reference = cell_path_reference(cell->input))
            now = PathReference { std::string(reference->first), reference->second };
    }
    if (auto const found = m_by_cell.find(cell_id); found != m_by_cell.end()) {
        if (now && found->second == *now)
            return;
        auto const cells = m_cells_of.find(found->second);
        cells->second.erase(cell_id);
        // A reference goes with its last cell, because in_order reads the first cell of every set
        // and so needs each one non-empty.
        if (cells->second.empty())
            m_cells_of.erase(cells);
        m_by_cell.erase(found);
    }
    if (now) {
        // The reference is copied into this map first, since the next line moves it away.
        m_cells_of[*now].insert(cell_id);
        m_by_cell.emplace(cell_id, std::move(*now));
    }
}

void CellReferences::clear()
{
    m_by_cell.clear();
    m_cells_of.clear();
}

// Lists each distinct reference once, however many cells hold it, ordered by the first cell in its
// set. The pointers lead to keys of m_cells_of, which stays unchanged meanwhile.
std::vector<PathReference> CellReferences::in_order() const
{
    std::vector<std::pair<CellId, PathReference const*>> firsts;
    firsts.reserve(m_cells_of.size());
    for (auto const& [reference, cells] : m_cells_of)
        firsts.emplace_back(*cells.begin(), &reference);
    std::sort(
        firsts.begin(), firsts.end(), [](auto const& left, auto const& right) { return left.first < right.first; });
    std::vector<PathReference> references;
    references.reserve(firsts.size());
    for (auto const& [cell_id, reference] : firsts)
        references.push_back(*reference);
    return references;
}

PathStatus PathUses::status(std::filesystem::path const& path, std::optional<std::string_view> location) const
{
    auto const folder = path.string();
    auto const matches = [&](std::string_view reference) {
        return location ? location_lies_under(reference, *location) : lies_under_path(reference, folder);
    };
    // A given location is compared with the document URL, otherwise the path is compared with the
    // file path. The notebook's own file is tested first and so wins over any cell that refers to
    // the same place.
    if (location ? m_document_url && matches(*m_document_url) : m_file_path && matches(*m_file_path))
        return PathStatus::OwnFile;
    // The first match decides, so the order of the references matters when a folder holds both a
    // document origin and a file target.
    for (auto const& [reference, status] : m_references) {
        if (matches(reference))
            return status;
    }
    return PathStatus::Unused;
}

PathStatus Notebook::path_status(std::filesystem::path const& path, std::optional<std::string_view> location) const
{
    // Gathers the references of all cells anew on each call; for many paths, one PathUses can
    // answer them all.
    return PathUses(*this).status(path, location);
}

bool Notebook::is_resource_file(std::filesystem::path const& path)
{
    static constexpr std::array<std::string_view, 7> application_resources = {
        "js",
        "sql",
        "json",
        "ipynb",
        "jsonl",
        "ndjson",
        "geojson",
    };
    auto extension = path.extension().string();
    if (extension.empty() || !platform::base::text::is_valid_utf8(extension))
        return false;
    // std::filesystem keeps the dot in an extension, so `.png` becomes `png` before the lookup.
    extension.erase(0, 1);
    auto const mime = media::mime_of_extension(extension);
    if (!mime)
        return false;
    auto const type = mime->type();
    if (type == "text" || type == "audio" || type == "image" || type == "video")
        return true;
    // Other types count only for the listed extensions, compared with exact case.
    return type == "application" && std::ranges::find(application_resources, extension) != application_resources.end();
}

} // namespace vela_notebook::notebook
