#include "vela_engine/model/record.hpp"

#include <vela_engine/model/columns.hpp>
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

tarn_orm::schema::FieldList<Record> const& Record::fields()
{
    static tarn_orm::schema::FieldList<Record> const fields {
        { primary_key_column(), &Record::id },
        { ColumnBuilder("name", "String"), &Record::name },
        { ColumnBuilder("status", "String").default_value("Active").index("hash"), &Record::status },
        { ColumnBuilder("description", "String"), &Record::description },
        { ColumnBuilder("session_id", "Uuid"), &Record::session_id },
        { ColumnBuilder("cell_id", "Uuid"), &Record::cell_id },
        { ColumnBuilder("cell_type", "String"), &Record::cell_type },
        { ColumnBuilder("source", "String"), &Record::source },
        { ColumnBuilder("media_type", "String"), &Record::media_type },
        { ColumnBuilder("mime_type", "String"), &Record::mime_type },
        { ColumnBuilder("content", "String"), &Record::content },
        { ColumnBuilder("raw_text", "String"), &Record::raw_text },
        { ColumnBuilder("integrity", "String"), &Record::integrity },
        { ColumnBuilder("model", "String"), &Record::model },
        { ColumnBuilder("input_tokens", "u64").default_value("0"), &Record::input_tokens },
        { ColumnBuilder("output_tokens", "u64").default_value("0"), &Record::output_tokens },
        { ColumnBuilder("total_tokens", "u64").default_value("0"), &Record::total_tokens },
        { ColumnBuilder("execution_count", "u64").default_value("0"), &Record::execution_count },
        { ColumnBuilder("last_execution_time", "f32"), &Record::last_execution_time },
        { ColumnBuilder("total_execution_time", "f32"), &Record::total_execution_time },
        { ColumnBuilder("file_path", "String"), &Record::file_path },
        { ColumnBuilder("notebook_url", "String"), &Record::notebook_url },
        { extra_column(), &Record::extra },
        { created_at_column(), &Record::created_at },
        { updated_at_column(), &Record::updated_at },
        { version_column(), &Record::version },
    };
    return fields;
}

tarn_orm::schema::ModelDefinition Record::definition()
{
    return definition_of(fields().columns());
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
    return fields().write(*this);
}

tarn_core::Result<Record> Record::decode_row(tarn_orm::driver::Row const& row)
{
    Record record;
    TARN_TRY(fields().read(row, record));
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
