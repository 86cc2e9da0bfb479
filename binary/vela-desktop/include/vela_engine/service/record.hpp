#pragma once

#include <vela_engine/model/record.hpp>
#include <vela_engine/service/context.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/chat/token_stats.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <optional>
#include <vector>

namespace vela_notebook::notebook {
struct Notebook;
} // namespace vela_notebook::notebook

namespace vela_engine::service::record {

/// Whether the runs of a cell with this input are kept as execution records: chat inputs, and schema inputs of kind
/// arxiv, inspirehep, rss and batch.
[[nodiscard]] bool is_recorded_input(vela_notebook::cell::CellInput const& input);

/// Stores the finished run of the cell `cell_id` of `notebook` as an execution record of the session `session_id`.
/// Only chat cells and schema cells of kind arxiv, inspirehep, rss and batch are recorded, and only when their output
/// is a value other than null, bytes or a dict of a non-text MIME type; any other run succeeds without a statement.
/// A run whose content digest matches a stored row of the cell counts up that row (execution count, times, version)
/// instead of adding one. When the notebook has a file and no document address, the cell's rows without a file path
/// get its path first. Fails with the first database error; nothing done before it is undone.
tarn_core::Result<void> save_cell_record(tarn_core::uuid::Uuid session_id, tarn_core::uuid::Uuid cell_id,
    vela_notebook::notebook::Notebook const& notebook, Context const& context = Context::shared());

/// The newest 20 records of the cell, newest first (by `created_at`); empty for a cell without records. Fails with
/// the database error or the first row that does not decode.
tarn_core::Result<std::vector<model::record::Record>> list_cell_records(
    tarn_core::uuid::Uuid cell_id, Context const& context = Context::shared());

/// The token counts summed over every record; zeros when there are no records. None only when the statement returns
/// no row. Fails with the database error, or with the decoding error of a sum that is not an unsigned count.
tarn_core::Result<std::optional<vela_notebook::chat::TokenStats>> sum_token_stats(
    Context const& context = Context::shared());

/// The sums of `input_tokens`, `output_tokens`, `total_tokens`, `execution_count` and `total_execution_time` over the
/// records of one session, each under its column name; a session without records gives none of the keys. Fails with
/// the database error.
tarn_core::Result<std::optional<tarn_core::json::Map>> sum_record_usage(
    tarn_core::uuid::Uuid session_id, Context const& context = Context::shared());

} // namespace vela_engine::service::record
