#include "javascript/conversion.hpp"

#include <vela_notebook/javascript/evaluator.hpp>

#include <tarn_core/text/white_space.hpp>

#include <platform/javascript/context.hpp>

#include <cassert>
#include <string>
#include <utility>

namespace vela_notebook::javascript {

namespace {

    error::Error script_error(platform::javascript::Error const& error)
    {
        return error::notebook_error(error.display());
    }

    // A script ending in a statement terminator yields its global `output`.
    std::string code_of(std::string_view source)
    {
        auto const trimmed = tarn_core::text::trim_white_space(source);
        std::string code(trimmed);
        if (!code.empty() && code.back() == ';')
            code += "\noutput";
        return code;
    }

} // namespace

Result<value::Value> run_javascript(cell::JavaScriptInput& input, cell::CellMessage& message, RunLimits const& limits)
{
    platform::javascript::ContextOptions options;
    options.time_limit = limits.time_limit;
    options.memory_limit = limits.memory_limit;
    auto created = platform::javascript::Context::create(std::move(options));
    if (created.is_error())
        return script_error(created.error());
    auto& context = created.value();

    // The run consumes the context values: a second run without new ones sees none.
    auto const globals = std::exchange(input.context, value::Dict());
    for (auto const& entry : globals) {
        auto defined = context.define_global(entry.key, value_to_js(entry.value));
        if (defined.is_error())
            return script_error(defined.error());
    }

    auto const code = code_of(message.source_or(input.source));
    auto evaluation = context.evaluate(code);
    message.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(evaluation.finished_at - message.started_at);
    message.success = evaluation.completed;
    if (evaluation.value.is_error())
        return script_error(evaluation.value.error());
    return js_value_to_value(evaluation.value.value());
}

cell::Output evaluate_javascript_cell(cell::CellInput& input, cell::CellMessage& message)
{
    auto* javascript = input.get_if<cell::JavaScriptInput>();
    assert(javascript && "the JavaScript evaluator runs JavaScript inputs");
    return cell::Output::from_value(run_javascript(*javascript, message));
}

} // namespace vela_notebook::javascript
