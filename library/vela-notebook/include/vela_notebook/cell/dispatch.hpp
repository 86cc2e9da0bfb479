#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/media/media_type.hpp>

#include <tarn_core/uuid.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>

namespace vela_notebook::cell {

class EvaluationService;

/// Where an evaluator runs.
enum class Evaluation : std::uint8_t {
    /// On the caller's thread; its output is final.
    InPlace,
    /// On a worker of the evaluation service; the caller gets the kind's placeholder and the output arrives through
    /// the service's results.
    Thread,
    /// The evaluator starts its own runs on the evaluation service (`EvaluatorEntry::start`), which may send several
    /// results; the caller gets what it returns.
    OwnRuns,
    /// An in-place kind whose evaluator waits for something (a helper process): it runs on a worker as a threaded
    /// kind does, so that the caller's thread never waits, but a run of several cells waits for its output before it
    /// goes on to the next cell, as it would after an in-place run. An input its entry's `in_place_when` accepts runs
    /// in place instead.
    Awaited,
};

/// Runs one cell input with its message and returns the output. It reads `message.resolved_source` (through
/// `CellMessage::source_or`) and records its run with `CellMessage::finish`; a failure is returned as an error
/// output, never thrown (a thread evaluator that throws is reported as "a panic occurred in executing the cell").
using Evaluator = std::function<Output(CellInput& input, CellMessage& message)>;

/// Starts the runs of an `OwnRuns` kind for the cell of `message` in the notebook `notebook_id` and returns the
/// output the cell shows meanwhile.
using RunStarter = std::function<Output(
    EvaluationService& service, tarn_core::uuid::Uuid notebook_id, CellInput& input, CellMessage& message)>;

/// Whether an input of an awaited kind, with the message it runs with, is cheap enough to run on the caller's thread.
using InPlaceWhen = std::function<bool(CellInput const& input, CellMessage const& message)>;

/// An evaluator and where it runs: `evaluate` for in-place and threaded kinds, `start` for kinds with their own runs;
/// for an awaited kind, `in_place_when` (when set) picks the inputs that run in place.
struct EvaluatorEntry {
    Evaluation evaluation { Evaluation::InPlace };
    Evaluator evaluate;
    RunStarter start {};
    InPlaceWhen in_place_when {};
};

/// The text of an evaluator that failed by throwing.
inline constexpr std::string_view panic_message = "a panic occurred in executing the cell";

/// How many input kinds there are: one registry entry each.
inline constexpr std::size_t input_kind_count = std::variant_size_v<CellInput::Variant>;
static_assert(static_cast<std::size_t>(InputKind::Value) + 1 == input_kind_count,
    "every input kind has one alternative of the input variant, in the same order");

/// The evaluator of each input kind. A new registry holds the built-in evaluators (raw, command and value in place,
/// Markdown awaited and in place when its text is short and plain, `vela` on a thread) and, for every other kind, a
/// placeholder that answers with the error output "no evaluator for `<kind>` cells" until the kind's evaluator is set.
class EvaluatorRegistry {
public:
    EvaluatorRegistry();

    /// Replaces the evaluator of `kind` with an in-place, threaded or awaited one; `in_place_when` only for an awaited
    /// one.
    void set(InputKind kind, Evaluation evaluation, Evaluator evaluator, InPlaceWhen in_place_when = {});

    /// Replaces the evaluator of `kind` with one that starts its own runs.
    void set_run_starter(InputKind kind, RunStarter start);

    [[nodiscard]] EvaluatorEntry const& entry(InputKind kind) const;

private:
    std::array<EvaluatorEntry, input_kind_count> m_entries;
};

/// The output of a cell that is evaluating on its thread: null data, not completed, no time, the kind's media type
/// (chat text, SQL table, every other kind value).
[[nodiscard]] Output placeholder_output(InputKind kind);

/// Runs an evaluator on the caller's thread: its output, or the error output "a panic occurred in executing the
/// cell" (logged) when it throws. Never fails.
[[nodiscard]] Output run_evaluator(Evaluator const& evaluate, CellInput& input, CellMessage& message);

/// The completed error output of `text`: media type error, no time, no extra.
[[nodiscard]] Output error_output(std::string text);

/// The `vela` evaluator: the trimmed source's factorial expression evaluated exactly as a text value, any other text
/// as it stands; a value past the computable range gives an error that names the largest argument ("the largest
/// factorial this cell computes is 87381!").
[[nodiscard]] Output evaluate_vela_cell(CellInput& input, CellMessage& message);

} // namespace vela_notebook::cell
