#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/media/media_type.hpp>

namespace vela_notebook::cell {

/// Where an evaluator runs.
enum class Evaluation : std::uint8_t {
    /// On the caller's thread; its output is final.
    InPlace,
    /// On a thread of its own; the caller gets the kind's placeholder and the output arrives through the evaluation
    /// channel.
    Thread,
};

/// Runs one cell input with its message and returns the output. It reads `message.resolved_source` (through
/// `CellMessage::source_or`) and records its run with `CellMessage::finish`; a failure is returned as an error
/// output, never thrown (a thread evaluator that throws is reported as "a panic occurred in executing the cell").
using Evaluator = std::function<Output(CellInput& input, CellMessage& message)>;

/// Starts `body` on a new thread that nobody joins; false when no thread could be started.
using ThreadStarter = std::function<bool(std::function<void()> body)>;

/// An evaluator and where it runs.
struct EvaluatorEntry {
    Evaluation evaluation { Evaluation::InPlace };
    Evaluator evaluate;
};

/// The text of an evaluator that failed by throwing.
inline constexpr std::string_view panic_message = "a panic occurred in executing the cell";

/// The evaluator of each input kind. A new registry holds the built-in evaluators (raw, command, Markdown and value
/// in place, `vela` on a thread) and, for every other kind, a placeholder that answers with the error output "no
/// evaluator for `<kind>` cells" until the kind's evaluator is set.
class EvaluatorRegistry {
public:
    EvaluatorRegistry();

    /// Replaces the evaluator of `kind`.
    void set(InputKind kind, Evaluation evaluation, Evaluator evaluator);

    /// Replaces how threads are started (the default starts a detached `std::thread`).
    void set_thread_starter(ThreadStarter starter);

    [[nodiscard]] EvaluatorEntry const& entry(InputKind kind) const;
    [[nodiscard]] ThreadStarter const& thread_starter() const { return m_starter; }

private:
    std::array<EvaluatorEntry, 12> m_entries;
    ThreadStarter m_starter;
};

/// Sets the process-wide evaluator of `kind`, used by every later `dispatch_cell_input` without a registry; safe to
/// call from any thread.
void register_evaluator(InputKind kind, Evaluation evaluation, Evaluator evaluator);

/// A copy of the process-wide registry.
[[nodiscard]] EvaluatorRegistry registered_evaluators();

/// The output of a cell that is evaluating on its thread: null data, not completed, no time, the kind's media type
/// (chat text, SQL table, every other kind value).
[[nodiscard]] Output placeholder_output(InputKind kind);

/// Evaluates `input` with `message` by the process-wide registry: the in-place kinds' final output, or the
/// placeholder of a threaded kind whose thread owns deep copies of both and later sends (message, output) into the
/// evaluation channel. An in-place evaluator that throws gives the error output "a panic occurred in executing the
/// cell"; a thread that cannot be started gives the error output "failed to spawn thread". Never fails.
[[nodiscard]] Output dispatch_cell_input(CellInput& input, CellMessage& message);

/// As `dispatch_cell_input`, with the evaluators of `registry`.
[[nodiscard]] Output dispatch_cell_input(CellInput& input, CellMessage& message, EvaluatorRegistry const& registry);

/// The completed error output of `text`: media type error, no time, no extra.
[[nodiscard]] Output error_output(std::string text);

/// The `vela` evaluator: the trimmed source's factorial expression evaluated exactly as a text value, any other text
/// as it stands; a value past the computable range gives the error "a panic occurred in executing the cell".
[[nodiscard]] Output evaluate_vela_cell(CellInput& input, CellMessage& message);

} // namespace vela_notebook::cell
