#include <array>
#include <tarn_core/unreachable.hpp>
#include <utility>
#include <vela_notebook/schema/input.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/read.hpp>

namespace vela_notebook::schema {

namespace {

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

SchemaInput schema_kind_of_source(std::string source)
{
    SchemaInput input;
    if (auto parsed = toml::parse(source); !parsed.is_error()) {
        auto table = value::value_from_toml(toml::Value(parsed.release_value()));
        if (auto* dict = table.if_dict()) {
            if (auto const* name = dict->find("schema"); name && name->is_string()) {
                if (auto kind = schema_kind_from_name(name->as_string()); !kind.is_error())
                    input.kind = kind.value();
            }
            input.table = std::move(*dict);
        }
    }
    input.source = std::move(source);
    return input;
}

} // namespace vela_notebook::schema
