/*
 * Finds which schema kind a TOML source asks for and parses the source into a table on the way.
 * One array of names serves lookups in both directions. Both input functions go through the same
 * reader and differ in what happens when no known kind is named: one leaves the input's present
 * kind alone, the other falls back to `Config`.
 */
#include "vela_notebook/schema/input.hpp"

#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/unreachable.hpp>

#include <array>
#include <utility>

namespace vela_notebook::schema {

namespace {

    // The order has to follow the enumerators' numeric values, because `schema_kind_name` uses the
    // enumerator as an index into this array.
    constexpr std::array<std::pair<std::string_view, SchemaKind>, 7> kinds = { {
        { "config", SchemaKind::Config },
        { "http", SchemaKind::Http },
        { "arxiv", SchemaKind::Arxiv },
        { "inspirehep", SchemaKind::Inspirehep },
        { "rss", SchemaKind::Rss },
        { "storage", SchemaKind::Storage },
        { "batch", SchemaKind::Batch },
    } };

} // namespace

Result<SchemaKind> schema_kind_from_name(std::string_view name)
{
    for (auto const& [kind_name, kind] : kinds) {
        if (kind_name == name)
            return kind;
    }
    return error::notebook_error("invalid schema type `" + std::string(name) + "`");
}

std::string_view schema_kind_name(SchemaKind kind)
{
    switch (kind) {
    case SchemaKind::Config:
    case SchemaKind::Http:
    case SchemaKind::Arxiv:
    case SchemaKind::Inspirehep:
    case SchemaKind::Rss:
    case SchemaKind::Storage:
    case SchemaKind::Batch:
        return kinds[static_cast<std::size_t>(kind)].first;
    }
    tarn_core::unreachable();
}

namespace {

    // The table of a source and the kind its `schema` text names, when it names one.
    std::pair<std::optional<value::Dict>, std::optional<SchemaKind>> read_source(std::string_view source)
    {
        // Both halves start empty, so a source that doesn't parse gives neither table nor kind. An
        // unknown `schema` name is not an error here: the table is still returned, without a kind.
        std::pair<std::optional<value::Dict>, std::optional<SchemaKind>> read;
        auto parsed = toml::parse(source);
        if (parsed.is_error())
            return read;
        auto table = value::value_from_toml(toml::Value(parsed.release_value()));
        auto* dict = table.if_dict();
        if (!dict)
            return read;
        if (auto const* name = dict->find("schema"); name && name->is_string()) {
            if (auto kind = schema_kind_from_name(name->as_string()); !kind.is_error())
                read.second = kind.value();
        }
        read.first = std::move(*dict);
        return read;
    }

} // namespace

void schema_kind_of_input(SchemaInput& input, std::string source)
{
    auto [table, kind] = read_source(source);
    input.table = std::move(table);
    // Moved only now, since `read_source` needed a view of the text.
    input.source = std::move(source);
    if (kind)
        input.kind = *kind;
}

SchemaInput schema_kind_of_source(std::string source)
{
    auto [table, kind] = read_source(source);
    return SchemaInput { std::move(table), std::move(source), kind.value_or(SchemaKind::Config) };
}

} // namespace vela_notebook::schema
