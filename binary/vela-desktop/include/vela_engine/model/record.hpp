#pragma once

#include <vela_engine/model/stored_model.hpp>

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vela_notebook::cell {
class CellInput;
struct Output;
} // namespace vela_notebook::cell

namespace vela_engine::model::record {

/// One execution of one notebook cell, stored as a row of the table `record`. A default-built record is the
/// decoders' starting point: nil ids, empty texts, zeros and the current time.
struct Record : StoredModel<Record, &Tables::record> {
    tarn_core::uuid::Uuid id;
    std::string name;
    std::string status;
    std::string description;
    tarn_core::uuid::Uuid session_id;
    tarn_core::uuid::Uuid cell_id;
    std::string cell_type;
    std::string source;
    std::string media_type;
    std::string mime_type;
    std::string content;
    std::string raw_text;
    std::string integrity;
    std::string model;
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t total_tokens { 0 };
    std::uint64_t execution_count { 0 };
    float last_execution_time { 0 };
    float total_execution_time { 0 };
    std::string file_path;
    std::string notebook_url;
    tarn_core::json::Map extra;
    tarn_core::datetime::DateTime created_at { tarn_core::datetime::DateTime::now() };
    tarn_core::datetime::DateTime updated_at { tarn_core::datetime::DateTime::now() };
    std::uint64_t version { 0 };

    /// The model name, also the table name after the namespace prefix.
    static constexpr std::string_view model_name = "record";
    /// The module path its events are logged under.
    static constexpr std::string_view module_path = "vela_engine::model::record";

    /// A new record: a fresh version 7 `id`, `status` "Active", `created_at` and `updated_at` the current time (read
    /// in that order), everything else empty or 0.
    static Record create();

    /// The 26 columns, each bound to its member.
    static tarn_orm::schema::FieldList<Record> const& fields();

    /// The model's definition for a table descriptor.
    static tarn_orm::schema::ModelDefinition definition();

    /// Fills the fields from `session_id` to `total_execution_time` and `integrity` from one finished cell run: the
    /// input's kind and source (the source of a schema cell with its secret values masked), the output's media kind,
    /// its data's `mime_type` and `content`, its extra `raw_text` and `model`, its token counts, one more execution
    /// and its time. Never fails.
    void fill_execution(tarn_core::uuid::Uuid session, tarn_core::uuid::Uuid cell,
        vela_notebook::cell::CellInput const& input, vela_notebook::cell::Output const& output);

    /// The JSON object of the 26 columns by name. Never fails.
    [[nodiscard]] tarn_core::json::Map serialize() const;

    /// The record of one result row, read by column name; fails with the first column that does not read.
    static tarn_core::Result<Record> decode_row(tarn_orm::driver::Row const& row);

    /// Records are the same record at the same version.
    friend bool operator==(Record const& left, Record const& right)
    {
        return left.id == right.id && left.version == right.version;
    }
};

/// "sha256-" and the padded base64 SHA-256 digest of the session id, cell id, cell type, source, media type, MIME type,
/// content and raw text of `record`, joined by line feeds.
[[nodiscard]] std::string integrity_of(Record const& record);

} // namespace vela_engine::model::record
