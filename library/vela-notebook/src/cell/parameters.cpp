/*
 * Collects the parameter names a cell's text refers to, written `{{name}}` or `#{name}`, so that a
 * caller can ask which values the cell wants. `cell_parameters` is the way in: it picks by input
 * kind which text is scanned and which fixed names are added, and each route ends in
 * `extract_parameters`, which fills `source_names`. Names given by the kind stay apart in
 * `kind_names`, and `asks_for` searches both lists.
 */
#include "vela_notebook/cell/parameters.hpp"

#include "text/regex.hpp"

#include <vela_notebook/sql/evaluator.hpp>

#include <algorithm>

namespace vela_notebook::cell {

namespace {

    text::Regex const& interpolation_syntax()
    {
        static text::Regex const pattern(
            R"(\{\{\s*([0-9A-Za-z_\.]+)\s*\}\})", "fail to create a regex for extracting interpolation parameters");
        return pattern;
    }

    text::Regex const& reference_syntax()
    {
        static text::Regex const pattern(
            R"(\#\{\s*([0-9A-Za-z_\.]+)\s*\})", "fail to create a regex for the reference parameters");
        return pattern;
    }

    CellParameters path_parameters(std::string_view source)
    {
        CellParameters parameters;
        parameters.kind_names = { "working_dir", "file_path" };
        extract_parameters(parameters, source);
        return parameters;
    }

} // namespace

bool CellParameters::asks_for(std::string_view name) const
{
    return std::find(kind_names.begin(), kind_names.end(), name) != kind_names.end()
        || std::find(source_names.begin(), source_names.end(), name) != source_names.end();
}

void extract_parameters(CellParameters& parameters, std::string_view source)
{
    // The two passes are joined, not merged: the `{{...}}` names come before the `#{...}` names,
    // and repeats stay. "#{x} {{y}} {{y}}" gives y, y, x, which replaces any earlier
    // `source_names`.
    std::vector<std::string> names;
    for (auto const name : interpolation_syntax().find_all(source, 1))
        names.emplace_back(name);
    for (auto const name : reference_syntax().find_all(source, 1))
        names.emplace_back(name);
    parameters.source_names = std::move(names);
}

CellParameters typst_cell_parameters(TypstInput const& input)
{
    return path_parameters(input.source);
}

CellParameters file_cell_parameters(FileInput const& input)
{
    return path_parameters(input.path);
}

CellParameters cell_parameters(CellInput const& input)
{
    if (auto const* typst = input.get_if<TypstInput>())
        return typst_cell_parameters(*typst);
    if (auto const* file = input.get_if<FileInput>())
        return file_cell_parameters(*file);
    CellParameters parameters;
    extract_parameters(parameters, input.source());
    if (input.kind() == InputKind::JavaScript)
        parameters.only_named = false;
    if (auto const* sql = input.get_if<SqlInput>())
        parameters.kind_names = sql::sql_cell_parameters(*sql);
    return parameters;
}

} // namespace vela_notebook::cell
