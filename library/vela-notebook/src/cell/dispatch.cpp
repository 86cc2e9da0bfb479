
#include <cassert>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <tarn_core/text/white_space.hpp>
#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>
#include <thread>
#include <vela_core/number/vela_syntax.hpp>
#include <vela_notebook/cell/channel.hpp>
#include <vela_notebook/cell/command.hpp>
#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/value_cell.hpp>
#include <vela_notebook/markdown/cell.hpp>
#include <vela_notebook/value/read.hpp>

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
        message.elapsed = run.elapsed;
        message.success = run.success;
        if (run.html.is_error())
            return error_output(run.html.error().to_string());
        Output output;
        output.media_type = media::MediaType::detect(tarn_core::text::trim_white_space(run.html.value()));
        output.data = value::Value(run.html.release_value());
        return output;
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
        return [kind](CellInput&, CellMessage& message) {
            message.finish(false);
            return error_output("no evaluator for `" + std::string(input_kind_name(kind)) + "` cells");
        };
    }

    bool start_detached_thread(std::function<void()> body)
    {
        // Evaluation threads run as long as their evaluator needs (a chat answer, a large factorial) and only send
        // into the channel, which outlives them; nothing waits for them, not even the end of the process.
        try {
            std::thread(std::move(body)).detach();
            return true;
        } catch (std::system_error const&) {
            return false;
        }
    }

    // Everything thrown is caught here: an exception leaving a thread's entry would end the process.
    Output run_guarded(Evaluator const& evaluate, CellInput& input, CellMessage& message)
    {
        try {
            return evaluate(input, message);
        } catch (std::exception const& thrown) {
            TARN_ERROR(log_target, { "message", "a cell evaluator threw" }, { "error", thrown.what() });
        } catch (...) {
            TARN_ERROR(log_target, { "message", "a cell evaluator threw" });
        }
        message.finish(false);
        return error_output(std::string(panic_message));
    }

    void run_evaluation_thread(Evaluator const& evaluate, CellInput input, CellMessage message)
    {
        try {
            auto output = run_guarded(evaluate, input, message);
            auto sent = send_cell_message(CellMessageItem { std::move(message), std::move(output) });
            if (sent.is_error()) {
                TARN_ERROR(log_target, { "message", "fail to evaluate a cell" }, { "error", sent.error().to_string() });
            }
        } catch (...) {
            // Only an allocation failure while sending gets here; the cell keeps its placeholder.
            TARN_ERROR(log_target, { "message", "fail to send the result of a cell" });
        }
    }

    struct SharedRegistry {
        std::shared_mutex mutex;
        EvaluatorRegistry registry;
    };

    SharedRegistry& shared_registry()
    {
        static SharedRegistry shared;
        return shared;
    }

    Output dispatch_entry(
        EvaluatorEntry const& entry, ThreadStarter const& starter, CellInput& input, CellMessage& message)
    {
        if (entry.evaluation == Evaluation::InPlace)
            return run_guarded(entry.evaluate, input, message);
        bool started = false;
        try {
            started = starter([evaluate = entry.evaluate, input = input, message = message.clone()]() mutable {
                run_evaluation_thread(evaluate, std::move(input), std::move(message));
            });
        } catch (...) {
            started = false;
        }
        if (!started)
            return error_output("failed to spawn thread");
        return placeholder_output(input.kind());
    }

} // namespace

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

Output evaluate_vela_cell(CellInput& input, CellMessage& message)
{
    auto const source = tarn_core::text::trim_white_space(message.source_or(input.source()));
    auto evaluated = vela_core::number::evaluate_vela_syntax(source);
    // The only failure is a value past the computable range, which the number library reports instead of aborting.
    if (evaluated.is_error()) {
        message.finish(false);
        return error_output(std::string(panic_message));
    }
    message.finish(true);
    return Output::from_value(value::Value(evaluated.release_value()));
}

EvaluatorRegistry::EvaluatorRegistry()
    : m_starter(start_detached_thread)
{
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        auto const kind = static_cast<InputKind>(index);
        m_entries[index] = EvaluatorEntry { Evaluation::InPlace, placeholder_evaluator(kind) };
    }
    set(InputKind::Raw, Evaluation::InPlace, evaluate_raw);
    set(InputKind::Markdown, Evaluation::InPlace, evaluate_markdown);
    set(InputKind::Command, Evaluation::InPlace, evaluate_command);
    set(InputKind::Value, Evaluation::InPlace, evaluate_value);
    set(InputKind::Vela, Evaluation::Thread, evaluate_vela_cell);
}

void EvaluatorRegistry::set(InputKind kind, Evaluation evaluation, Evaluator evaluator)
{
    m_entries[static_cast<std::size_t>(kind)] = EvaluatorEntry { evaluation, std::move(evaluator) };
}

void EvaluatorRegistry::set_thread_starter(ThreadStarter starter)
{
    m_starter = std::move(starter);
}

EvaluatorEntry const& EvaluatorRegistry::entry(InputKind kind) const
{
    return m_entries[static_cast<std::size_t>(kind)];
}

void register_evaluator(InputKind kind, Evaluation evaluation, Evaluator evaluator)
{
    auto& shared = shared_registry();
    std::unique_lock lock(shared.mutex);
    shared.registry.set(kind, evaluation, std::move(evaluator));
}

EvaluatorRegistry registered_evaluators()
{
    auto& shared = shared_registry();
    std::shared_lock lock(shared.mutex);
    return shared.registry;
}

Output dispatch_cell_input(CellInput& input, CellMessage& message)
{
    EvaluatorEntry entry;
    ThreadStarter starter;
    {
        auto& shared = shared_registry();
        std::shared_lock lock(shared.mutex);
        entry = shared.registry.entry(input.kind());
        if (entry.evaluation == Evaluation::Thread)
            starter = shared.registry.thread_starter();
    }
    return dispatch_entry(entry, starter, input, message);
}

Output dispatch_cell_input(CellInput& input, CellMessage& message, EvaluatorRegistry const& registry)
{
    return dispatch_entry(registry.entry(input.kind()), registry.thread_starter(), input, message);
}

} // namespace vela_notebook::cell
