#pragma once

// Test support for the schema operations: a pool list over a temporary folder whose connections report every
// statement they run, and a small demo model with list, map, boolean and date columns.

#include <tarn_orm/schema/model.hpp>

#include <support/database_fixture.hpp>
#include <test_support/recording_pools.hpp>

#include <string>
#include <utility>
#include <vector>

namespace tarn_orm::testing {

/// A process-like pool list of its own (built at first use from `toml`), recording the statements its connections run.
class SchemaFixture : public ::test_support::RecordingPools {
public:
    explicit SchemaFixture(std::string toml)
        : RecordingPools([toml = std::move(toml)] { return parse_config(toml); })
    {
    }
};

inline schema::Column column(std::string name, std::string type_name)
{
    schema::Column made;
    made.name = std::move(name);
    made.type_name = std::move(type_name);
    return made;
}

/// The columns of the demo model "note": a UUID key, a not-null text, a list, a map, a boolean, a date, an indexed
/// status, an indexed date-time and a unique code.
inline std::vector<schema::Column> note_columns()
{
    auto id = column("id", "Uuid");
    id.not_null = true;
    auto name = column("name", "String");
    name.not_null = true;
    auto tags = column("tags", "List<String>");
    tags.default_value = "a, b";
    auto extra = column("extra", "Map");
    auto archived = column("archived", "bool");
    archived.default_value = "false";
    auto due = column("due", "Date");
    due.default_value = "today";
    auto status = column("status", "String");
    status.default_value = "Active";
    status.index_type = "hash";
    auto created_at = column("created_at", "DateTime");
    created_at.default_value = "now";
    created_at.index_type = "btree";
    auto code = column("code", "String");
    code.index_type = "unique";
    return { id, name, tags, extra, archived, due, status, created_at, code };
}

inline schema::ModelDefinition note_definition()
{
    return { "note", "demo::model::note", note_columns(), column("id", "Uuid"), {} };
}

} // namespace tarn_orm::testing
