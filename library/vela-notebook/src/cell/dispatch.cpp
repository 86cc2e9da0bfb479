/*
 * Keeps the table from input kind to evaluator and holds the evaluators for raw, command,
 * Markdown, value and vela cells. A new registry has a working entry for every kind, and modules
 * then replace entries through set or set_run_starter. run_evaluator wraps an evaluator with the
 * message's settings and turns a throw into an error output. Evaluators return what is to be
 * shown, while success and elapsed time travel back through the message they are given.
 * placeholder_output supplies what stands in for a result still being computed.
 */
#include "vela_notebook/cell/dispatch.hpp"

#include "cell/value_cell.hpp"
#include "markdown/cell.hpp"

#include <vela_notebook/cell/command.hpp>
#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/value/read.hpp>

#include <vela_core/number/natural.hpp>
#include <vela_core/number/vela_syntax.hpp>

#include <tarn_core/text/white_space.hpp>
#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <cassert>
#include <exception>
#include <string>

namespace vela_notebook::cell {

namespace {

    constexpr std::string_view log_target = "vela_notebook::cell::dispatch";

    Output evaluate_raw(CellInput& input, CellMessage& message)
    {
        Output output;
        output.data = value::Value(std::string(message.source_or(input.source())));
        output.media_type = media::MediaType::CodeBlock;
        return output;
    }

    Output evaluate_command(CellInput& input, CellMessage& message)
    {
        // Nothing is carried out here: `clear()` only yields a dict whose action is "clear". A
        // failed parse is passed on through from_value too, not as the error text that the
        // Markdown and value evaluators produce.
        auto action = CommandAction::parse(message.source_or(input.source()));
        if (action.is_error())
            return Output::from_value(action.release_error());
        return Output::from_value(action.value().to_value());
    }

    Output evaluate_markdown(CellInput& input, CellMessage& message)
    {
        auto const* markdown = input.get_if<MarkdownInput>();
        assert(markdown && "the Markdown evaluator runs Markdown inputs");
        auto run = markdown::markdown_cell_output(markdown->source,
            message.resolved_source ? std::optional<std::string_view>(*message.resolved_source) : std::nullopt,
            message.started_at);
        // Copied before the result is checked, so a failed rendering reports its time and outcome
        // as well.
        message.elapsed = run.elapsed;
        message.success = run.success;
        if (run.html.is_error())
            return error_output(run.html.error().to_string());
        Output output;
        // The type must be read first, since the next line moves the text out of the result.
        output.media_type = media::MediaType::detect(tarn_core::text::trim_white_space(run.html.value()));
        output.data = value::Value(run.html.release_value());
        return output;
    }

    // A short text without formulas or fenced code renders in well under a millisecond; formulas go through the
    // script engine, a fenced block's language may have its syntax loaded first, and a long text takes its length.
    bool renders_markdown_at_once(CellInput const& input, CellMessage const& message)
    {
        // An input of another kind gives a null pointer and so is never rendered in place.
        auto const* markdown = input.get_if<MarkdownInput>();
        return markdown && markdown::renders_at_once(message.source_or(markdown->source));
    }

    Output evaluate_value(CellInput& input, CellMessage& message)
    {
        auto const* value_input = input.get_if<ValueInput>();
        assert(value_input && "the value evaluator runs value inputs");
        auto value = evaluate_value_cell(*value_input, message);
        if (value.is_error())
            return error_output(value.error().to_string());
        return Output::from_value(value.release_value());
    }

    Evaluator placeholder_evaluator(InputKind kind)
    {
        // The kind is captured by value because the evaluator is stored in the registry and runs
        // long after this call has returned.
        return [kind](CellInput&, CellMessage& message) {
            message.finish(false);
            return error_output("no evaluator for `" + std::string(input_kind_name(kind)) + "` cells");
        };
    }

} // namespace

// Everything thrown is caught here: an exception leaving a worker's entry would end the process.
Output run_evaluator(Evaluator const& evaluate, CellInput& input, CellMessage& message)
{
    // The object needs its name: an unnamed one would be destroyed at the end of this line, before
    // the evaluator runs. Standing outside the try block, it lasts through the handlers too.
    RunSettingsScope const settings(message.settings);
    try {
        return evaluate(input, message);
    } catch (std::exception const& thrown) {
        TARN_ERROR(log_target, { "message", "a cell evaluator threw" }, { "error", thrown.what() });
    } catch (...) {
        TARN_ERROR(log_target, { "message", "a cell evaluator threw" });
    }
    // Both handlers end up here. The run is marked as failed and the output carries a fixed text;
    // what was thrown goes to the log alone.
    message.finish(false);
    return error_output(std::string(panic_message));
}

Output error_output(std::string text)
{
    Output output;
    output.data = ErrorText { std::move(text) };
    output.media_type = media::MediaType::Error;
    return output;
}

Output placeholder_output(InputKind kind)
{
    Output output;
    output.data = value::Value();
    output.completed = false;
    // There is no default case, so compilers that check enum switches can point out a kind added
    // later, which would otherwise run into the unreachable call below.
    switch (kind) {
    case InputKind::Chat:
        output.media_type = media::MediaType::Text;
        return output;
    case InputKind::Sql:
        output.media_type = media::MediaType::Table;
        return output;
    case InputKind::Raw:
    case InputKind::Markdown:
    case InputKind::Typst:
    case InputKind::File:
    case InputKind::Web:
    case InputKind::Command:
    case InputKind::JavaScript:
    case InputKind::Vela:
    case InputKind::Schema:
    case InputKind::Value:
        output.media_type = media::MediaType::Value;
        return output;
    }
    tarn_core::unreachable();
}

namespace {

    // What a `vela` cell says of an argument past the computable range: where that range ends.
    std::string past_range_message(std::string_view expression)
    {
        namespace natural = vela_core::number::natural;
        // The longer ending is tested first, since an expression ending in `!!` also ends in `!`.
        // Odd and even arguments have separate limits, so both are named.
        if (expression.ends_with("!!"))
            return "the largest double factorials this cell computes are "
                + std::to_string(natural::largest_odd_double_factorial_argument) + "!! and "
                + std::to_string(natural::largest_even_double_factorial_argument) + "!!";
        return "the largest factorial this cell computes is " + std::to_string(natural::largest_factorial_argument)
            + "!";
    }

} // namespace

Output evaluate_vela_cell(CellInput& input, CellMessage& message)
{
    // Trimmed for the error message as well: with a trailing blank, `!!` would no longer be the
    // end of the text and the wrong limit would be reported.
    auto const source = tarn_core::text::trim_white_space(message.source_or(input.source()));
    auto evaluated = vela_core::number::evaluate_vela_syntax(source);
    // The only failure is a value past the computable range, which the number library reports instead of aborting.
    if (evaluated.is_error()) {
        message.finish(false);
        return error_output(past_range_message(source));
    }
    message.finish(true);
    return Output::from_value(value::Value(evaluated.release_value()));
}

EvaluatorRegistry::EvaluatorRegistry()
{
    // Every slot gets a callable before the real ones are set, so a kind nobody registers answers
    // with an error output instead of a call to an empty function. The cast relies on the kinds
    // being numbered from zero without gaps.
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        auto const kind = static_cast<InputKind>(index);
        m_entries[index] = EvaluatorEntry { Evaluation::InPlace, placeholder_evaluator(kind) };
    }
    set(InputKind::Raw, Evaluation::InPlace, evaluate_raw);
    set(InputKind::Markdown, Evaluation::Awaited, evaluate_markdown, renders_markdown_at_once);
    set(InputKind::Command, Evaluation::InPlace, evaluate_command);
    set(InputKind::Value, Evaluation::InPlace, evaluate_value);
    set(InputKind::Vela, Evaluation::Thread, evaluate_vela_cell);
}

// Replaces the whole entry: an earlier run starter or in-place test for the kind is lost unless it
// is given again.
void EvaluatorRegistry::set(InputKind kind, Evaluation evaluation, Evaluator evaluator, InPlaceWhen in_place_when)
{
    assert(evaluation != Evaluation::OwnRuns && "kinds with their own runs are set with set_run_starter");
    assert(
        (!in_place_when || evaluation == Evaluation::Awaited) && "only an awaited kind picks inputs to run in place");
    m_entries[static_cast<std::size_t>(kind)]
        = EvaluatorEntry { evaluation, std::move(evaluator), {}, std::move(in_place_when) };
}

void EvaluatorRegistry::set_run_starter(InputKind kind, RunStarter start)
{
    // The evaluator is left empty, so callers must look at the entry's evaluation before calling
    // it; EvaluationService::dispatch uses `start` for such entries.
    m_entries[static_cast<std::size_t>(kind)] = EvaluatorEntry { Evaluation::OwnRuns, {}, std::move(start) };
}

EvaluatorEntry const& EvaluatorRegistry::entry(InputKind kind) const
{
    // The reference points into the registry's own table, so a later set for the same kind changes
    // what the holder sees.
    return m_entries[static_cast<std::size_t>(kind)];
}

} // namespace vela_notebook::cell
