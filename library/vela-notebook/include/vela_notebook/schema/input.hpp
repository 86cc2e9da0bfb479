#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::schema {

/// The kind of data source a schema cell describes, named by the `schema` key of its TOML source.
enum class SchemaKind : std::uint8_t {
    Config,
    Http,
    Arxiv,
    Inspirehep,
    Rss,
    Storage,
    Batch,
};

/// The kind of the exact name "config", "http", "arxiv", "inspirehep", "rss", "storage" or "batch"; fails with
/// "invalid schema type `<name>`".
[[nodiscard]] Result<SchemaKind> schema_kind_from_name(std::string_view name);

/// The name of a kind, as `schema_kind_from_name` reads it.
[[nodiscard]] std::string_view schema_kind_name(SchemaKind kind);

/// The input of a schema cell: the source as written, its TOML table (none when the source is not TOML) and the kind
/// read when the source was set.
struct SchemaInput {
    std::optional<value::Dict> table;
    std::string source;
    SchemaKind kind { SchemaKind::Config };

    friend bool operator==(SchemaInput const&, SchemaInput const&) = default;
};

/// The schema input of a source text: its table when it parses as TOML, and the kind its `schema` text names, or
/// `config` when there is no table, no `schema` text or an unknown name. Never fails.
[[nodiscard]] SchemaInput schema_kind_of_source(std::string source);

/// Replaces the source and table of `input` with those of `source`; the kind changes only when the new table's
/// `schema` text names a kind, else the input keeps the kind it had. Never fails.
void schema_kind_of_input(SchemaInput& input, std::string source);

} // namespace vela_notebook::schema
