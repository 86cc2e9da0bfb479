#include "row_fields.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/record.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/schema/mask.hpp>

#include <tarn_core/crypto/digest.hpp>

#include <platform/base/text/base64.hpp>

namespace vela_engine::model::record {

namespace {

    std::vector<tarn_orm::schema::Column> build_columns()
    {
        return {
            primary_key_column(),
            ColumnBuilder("name", "String"),
            ColumnBuilder("status", "String").default_value("Active").index("hash"),
            ColumnBuilder("description", "String"),
            ColumnBuilder("session_id", "Uuid"),
            ColumnBuilder("cell_id", "Uuid"),
            ColumnBuilder("cell_type", "String"),
            ColumnBuilder("source", "String"),
            ColumnBuilder("media_type", "String"),
            ColumnBuilder("mime_type", "String"),
            ColumnBuilder("content", "String"),
            ColumnBuilder("raw_text", "String"),
            ColumnBuilder("integrity", "String"),
            ColumnBuilder("model", "String"),
            ColumnBuilder("input_tokens", "u64").default_value("0"),
            ColumnBuilder("output_tokens", "u64").default_value("0"),
            ColumnBuilder("total_tokens", "u64").default_value("0"),
            ColumnBuilder("execution_count", "u64").default_value("0"),
            ColumnBuilder("last_execution_time", "f32"),
            ColumnBuilder("total_execution_time", "f32"),
            ColumnBuilder("file_path", "String"),
            ColumnBuilder("notebook_url", "String"),
            extra_column(),
            created_at_column(),
            updated_at_column(),
            version_column(),
        };
    }

    vela_notebook::value::Value const* data_entry(vela_notebook::cell::Output const& output, std::string_view key)
    {
        auto const* data = output.value();
        if (data == nullptr)
            return nullptr;
        auto const* dict = data->if_dict();
        return dict ? dict->find(key) : nullptr;
    }

    std::string extra_text(vela_notebook::cell::Output const& output, std::string_view key)
    {
        auto const* value = output.extra.find(key);
        if (value == nullptr || !value->is_string())
            return {};
        return value->as_string();
    }

    std::uint64_t token_count(vela_notebook::cell::Output const& output, std::string_view key)
    {
        if (auto const* reported = output.extra.find(key);
            reported && reported->is_integer() && reported->as_integer() >= 0)
            return static_cast<std::uint64_t>(reported->as_integer());
        if (auto const* reported = data_entry(output, key); reported && reported->is_integer())
            return reported->as_integer() > 0 ? static_cast<std::uint64_t>(reported->as_integer()) : 0;
        return 0;
    }

} // namespace

Record Record::create()
{
    Record record;
    record.id = tarn_core::uuid::Uuid::now_v7();
    record.status = "Active";
    record.created_at = tarn_core::datetime::DateTime::now();
    record.updated_at = tarn_core::datetime::DateTime::now();
    return record;
}

tarn_orm::schema::ModelDefinition Record::definition()
{
    return definition_of(build_columns());
}

void Record::fill_execution(tarn_core::uuid::Uuid session, tarn_core::uuid::Uuid cell,
    vela_notebook::cell::CellInput const& input, vela_notebook::cell::Output const& output)
{
    session_id = session;
    cell_id = cell;
    cell_type = vela_notebook::cell::input_kind_name(input.kind());
    // A schema cell's source may carry credentials (tokens, keys, passwords); the record keeps it masked.
    source = input.kind() == vela_notebook::cell::InputKind::Schema
        ? vela_notebook::schema::mask_schema_text(input.source())
        : std::string(input.source());
    media_type = output.media_type.name();

    mime_type.clear();
    if (auto const* mime = data_entry(output, "mime_type"); mime && mime->is_string()) {
        if (auto parsed = vela_notebook::media::Mime::parse(mime->as_string()); !parsed.is_error())
            mime_type = parsed.value().to_string();
    }
    content.clear();
    if (auto const* data = data_entry(output, "content")) {
        if (data->is_string())
            content = data->as_string();
        else if (data->is_bytes())
            content = platform::base::text::base64_encode(data->as_bytes().view());
    }
    raw_text = extra_text(output, "raw_text");
    model = extra_text(output, "model");
    input_tokens = token_count(output, "input_tokens");
    output_tokens = token_count(output, "output_tokens");
    total_tokens = token_count(output, "total_tokens");

    execution_count += 1;
    auto const nanoseconds = output.execution_time.count();
    last_execution_time
        = static_cast<float>(nanoseconds / 1000000000) + static_cast<float>(nanoseconds % 1000000000) / 1e9F;
    total_execution_time += last_execution_time;
    integrity = integrity_of(*this);
}

tarn_core::json::Map Record::serialize() const
{
    using tarn_core::json::MapEntry;
    return tarn_core::json::Map({
        MapEntry { "id", id.to_string() },
        MapEntry { "name", name },
        MapEntry { "status", status },
        MapEntry { "description", description },
        MapEntry { "session_id", session_id.to_string() },
        MapEntry { "cell_id", cell_id.to_string() },
        MapEntry { "cell_type", cell_type },
        MapEntry { "source", source },
        MapEntry { "media_type", media_type },
        MapEntry { "mime_type", mime_type },
        MapEntry { "content", content },
        MapEntry { "raw_text", raw_text },
        MapEntry { "integrity", integrity },
        MapEntry { "model", model },
        MapEntry { "input_tokens", input_tokens },
        MapEntry { "output_tokens", output_tokens },
        MapEntry { "total_tokens", total_tokens },
        MapEntry { "execution_count", execution_count },
        MapEntry { "last_execution_time", float_value(last_execution_time) },
        MapEntry { "total_execution_time", float_value(total_execution_time) },
        MapEntry { "file_path", file_path },
        MapEntry { "notebook_url", notebook_url },
        MapEntry { "extra", extra },
        MapEntry { "created_at", date_time_value(created_at) },
        MapEntry { "updated_at", date_time_value(updated_at) },
        MapEntry { "version", version },
    });
}

tarn_core::Result<Record> Record::decode_row(tarn_orm::driver::Row const& row)
{
    using namespace row_fields;
    Record record;
    record.id = TARN_TRY(read_uuid(row, "id"));
    record.name = TARN_TRY(read_text(row, "name"));
    record.status = TARN_TRY(read_text(row, "status"));
    record.description = TARN_TRY(read_text(row, "description"));
    record.session_id = TARN_TRY(read_uuid(row, "session_id"));
    record.cell_id = TARN_TRY(read_uuid(row, "cell_id"));
    record.cell_type = TARN_TRY(read_text(row, "cell_type"));
    record.source = TARN_TRY(read_text(row, "source"));
    record.media_type = TARN_TRY(read_text(row, "media_type"));
    record.mime_type = TARN_TRY(read_text(row, "mime_type"));
    record.content = TARN_TRY(read_text(row, "content"));
    record.raw_text = TARN_TRY(read_text(row, "raw_text"));
    record.integrity = TARN_TRY(read_text(row, "integrity"));
    record.model = TARN_TRY(read_text(row, "model"));
    record.input_tokens = TARN_TRY(read_u64(row, "input_tokens"));
    record.output_tokens = TARN_TRY(read_u64(row, "output_tokens"));
    record.total_tokens = TARN_TRY(read_u64(row, "total_tokens"));
    record.execution_count = TARN_TRY(read_u64(row, "execution_count"));
    record.last_execution_time = TARN_TRY(read_f32(row, "last_execution_time"));
    record.total_execution_time = TARN_TRY(read_f32(row, "total_execution_time"));
    record.file_path = TARN_TRY(read_text(row, "file_path"));
    record.notebook_url = TARN_TRY(read_text(row, "notebook_url"));
    record.extra = TARN_TRY(read_json_map(row, "extra"));
    record.created_at = TARN_TRY(read_datetime(row, "created_at"));
    record.updated_at = TARN_TRY(read_datetime(row, "updated_at"));
    record.version = TARN_TRY(read_u64(row, "version"));
    return record;
}

std::string integrity_of(Record const& record)
{
    auto const cell_id = record.cell_id.to_string();
    std::string text = record.session_id.to_string();
    for (auto const* part : { &cell_id, &record.cell_type, &record.source, &record.media_type, &record.mime_type,
             &record.content, &record.raw_text })
        text.append("\n").append(*part);
    auto const digest = tarn_core::crypto::sha256_digest(text);
    return "sha256-" + platform::base::text::base64_encode(std::span<std::uint8_t const>(digest.data(), digest.size()));
}

} // namespace vela_engine::model::record
