/*
 * Stores cell runs as record rows. Input and output are screened first, then a Record is filled
 * from the notebook, and one transaction looks for a row with the same cell id and integrity: if
 * there is one, its counters grow, otherwise the new row is inserted. The read side lists the rows
 * of a cell and sums usage columns, over the whole table for token statistics or over one session
 * for the session service.
 */
#include "vela_engine/service/record.hpp"

#include "statements.hpp"

#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>
#include <vela_engine/service/path_text.hpp>

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <tarn_orm/mutation/mutation.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

#include <string>
#include <string_view>

namespace vela_engine::service::record {

namespace {

    using model::record::Record;
    using tarn_orm::query::QueryBuilder;

    // Failed runs, nothing, raw bytes and non-text resources (images, audio, ...) are not kept as records.
    bool is_recorded_output(vela_notebook::cell::Output const& output)
    {
        auto const* data = output.value();
        if (data == nullptr || data->is_null() || data->is_bytes())
            return false;
        // Strings, numbers and other values that are not a dictionary carry no mime type and are
        // kept.
        auto const* dict = data->if_dict();
        if (dict == nullptr)
            return true;
        // A dictionary without a textual `mime_type` counts as plain data, not as a resource, and
        // is kept too.
        auto const* mime = dict->find("mime_type");
        if (mime == nullptr || !mime->is_string())
            return true;
        // An unreadable type speaks for keeping the output: `text/plain` and a text that does not
        // parse are recorded, `image/png` is not.
        auto parsed = vela_notebook::media::Mime::parse(mime->as_string());
        return parsed.is_error() || parsed.value().type() == "text";
    }

    // This pair decides what counts as the same run. The lookup and the counter update both use
    // it, so they must go on sharing it to agree on the row.
    QueryBuilder same_content(tarn_core::uuid::Uuid cell_id, std::string const& integrity)
    {
        QueryBuilder builder(Record::model_name);
        builder.and_filter("cell_id", "$eq", cell_id.to_string());
        builder.and_filter("integrity", "$eq", integrity);
        return builder;
    }

    // Integrity is not part of the filter, so rows with older contents of the cell get the path as
    // well as those with the current one.
    tarn_core::Result<void> fill_missing_file_paths(
        tarn_core::uuid::Uuid cell_id, std::string const& file_path, Context const& context)
    {
        QueryBuilder builder(Record::model_name);
        builder.and_filter("cell_id", "$eq", cell_id.to_string());
        builder.and_equal("file_path", "empty");
        tarn_orm::mutation::MutationBuilder changes;
        changes.set("file_path", file_path).set("updated_at", context.now_text()).inc("version", 1);
        TARN_TRY(tarn_orm::schema::update_many(context.models().record(), tarn_orm::query::build_query(builder),
            tarn_orm::mutation::build_mutation(changes)));
        return {};
    }

    // The last time is replaced while the total grows by it: a row with last 2.0, total 5.0 and
    // count 2 becomes last 3.0, total 8.0 and count 3 after a run of 3.0. Columns not named here,
    // the token counts among them, keep their stored values.
    tarn_core::Result<void> count_repeated_run(Record const& record, Context const& context)
    {
        tarn_orm::mutation::MutationBuilder changes;
        changes.set("last_execution_time", tarn_orm::schema::float_value(record.last_execution_time))
            .set("updated_at", context.now_text())
            .inc("total_execution_time", tarn_orm::schema::float_value(record.last_execution_time))
            .inc("execution_count", 1)
            .inc("version", 1);
        TARN_TRY(tarn_orm::schema::update_one(context.models().record(),
            tarn_orm::query::build_query(same_content(record.cell_id, record.integrity)),
            tarn_orm::mutation::build_mutation(changes)));
        return {};
    }

    // Each sum is named after its column, so the decoded row's keys are the column names.
    tarn_orm::query::Query usage_sums(QueryBuilder builder, std::initializer_list<std::string_view> columns)
    {
        for (auto const column : columns) {
            builder.aggregate(
                tarn_orm::query::Aggregation::of(tarn_orm::query::Aggregation::Kind::Sum, builder.model_name(), column),
                column);
        }
        return tarn_orm::query::build_query(std::move(builder));
    }

} // namespace

// Chat input is recorded whatever it holds. Other input must be a schema input, and then its kind
// decides.
bool is_recorded_input(vela_notebook::cell::CellInput const& input)
{
    using vela_notebook::schema::SchemaKind;
    if (input.kind() == vela_notebook::cell::InputKind::Chat)
        return true;
    auto const* schema = input.get_if<vela_notebook::schema::SchemaInput>();
    if (schema == nullptr)
        return false;
    // The switch lists its kinds without a default, so a compiler that warns about unhandled
    // enumerators points here when a kind is added. The return after it covers values outside the
    // list.
    switch (schema->kind) {
    case SchemaKind::Arxiv:
    case SchemaKind::Inspirehep:
    case SchemaKind::Rss:
    case SchemaKind::Batch:
        return true;
    case SchemaKind::Config:
    case SchemaKind::Http:
    case SchemaKind::Storage:
        return false;
    }
    return false;
}

// A cell that is gone, has no output yet or fails the screening ends in success with nothing
// written, so an empty result does not tell the caller that a row exists.
tarn_core::Result<void> save_cell_record(tarn_core::uuid::Uuid session_id, tarn_core::uuid::Uuid cell_id,
    vela_notebook::notebook::Notebook const& notebook, Context const& context)
{
    // The test against the end must stay first in each condition, since the iterator may only be
    // read when the cell was found.
    auto const cell = notebook.cells().find(cell_id);
    if (cell == notebook.cells().end() || !is_recorded_input(cell->second.input))
        return {};
    auto const output = notebook.outputs().find(cell_id);
    if (output == notebook.outputs().end() || !is_recorded_output(output->second))
        return {};

    // The record is complete before the transaction starts, because the lookup inside it already
    // needs `integrity`.
    Record record;
    record.id = tarn_core::uuid::Uuid::now_v7();
    record.status = "Active";
    record.created_at = context.now();
    record.updated_at = context.now();
    record.fill_execution(session_id, cell_id, cell->second.input, output->second);

    // Everything the notebook gives is copied out before the first statement.
    bool const fill_file_paths = !notebook.document_url && notebook.file_path;
    // A document URL wins over a file path, so at most one of the two columns is set here.
    if (notebook.document_url)
        record.notebook_url = *notebook.document_url;
    else if (notebook.file_path)
        record.file_path = path_text(*notebook.file_path);

    // Path update, lookup and write succeed or fail together: if the insert fails, the paths
    // filled in just before are taken back too.
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        // This stands before the lookup because the branch for repeated content returns early.
        // Both new and repeated runs thus fill the paths.
        if (fill_file_paths)
            TARN_TRY(fill_missing_file_paths(cell_id, record.file_path, context));
        auto const repeated = TARN_TRY(tarn_orm::schema::exists(
            context.models().record(), tarn_orm::query::build_query(same_content(cell_id, record.integrity))));
        if (repeated)
            return count_repeated_run(record, context);
        TARN_TRY(tarn_orm::schema::insert(context.models().record(), record.serialize()));
        return {};
    });
}

// The newest 20 rows at most: of 35 records of a cell, the 15 oldest by `created_at` are left out.
tarn_core::Result<std::vector<Record>> list_cell_records(tarn_core::uuid::Uuid cell_id, Context const& context)
{
    QueryBuilder builder(Record::model_name);
    builder.and_filter("cell_id", "$eq", cell_id.to_string());
    builder.order_desc("created_at");
    builder.limit(20);
    return tarn_orm::schema::find_as<Record>(
        context.models().record(), tarn_orm::query::build_query(builder), &Record::decode_row);
}

// None is returned only when the aggregate query gives no row at all, which is different from zero
// usage, given as default statistics.
tarn_core::Result<std::optional<vela_notebook::chat::TokenStats>> sum_token_stats(Context const& context)
{
    auto const row = TARN_TRY(tarn_orm::schema::find_map(context.models().record(),
        usage_sums(QueryBuilder(Record::model_name), { "input_tokens", "output_tokens", "total_tokens" })));
    if (!row)
        return std::optional<vela_notebook::chat::TokenStats>();
    // Sums over no rows are NULL and leave their keys out: no records used no tokens.
    if (row->empty())
        return std::optional(vela_notebook::chat::TokenStats {});
    auto stats = vela_notebook::chat::token_stats_from_json(tarn_core::json::Value(*row));
    if (stats.is_error()) {
        std::string message(stats.error().message());
        return tarn_core::error::Error(std::string(message), tarn_core::error::Error(std::move(message)));
    }
    return std::optional(stats.release_value());
}

// The keys equal the column names, so the session service can copy the values straight into its
// own columns. For a session without records the sums are NULL and their keys are missing, hence
// callers must look each key up and not assume it.
tarn_core::Result<std::optional<tarn_core::json::Map>> sum_record_usage(
    tarn_core::uuid::Uuid session_id, Context const& context)
{
    QueryBuilder builder(Record::model_name);
    builder.and_filter("session_id", "$eq", session_id.to_string());
    return tarn_orm::schema::find_map(context.models().record(),
        usage_sums(std::move(builder),
            { "input_tokens", "output_tokens", "total_tokens", "execution_count", "total_execution_time" }));
}

} // namespace vela_engine::service::record
