/*
 * Runs a JavaScript cell through the shared helper pool and turns the outcome into a cell output.
 * `run_javascript` gathers code, limits, stop signal and converted context values into one
 * isolated run, then records time and success on the message. Script failures come back as
 * notebook errors.
 */
#include "vela_notebook/javascript/evaluator.hpp"

#include "javascript/conversion.hpp"
#include "javascript/helper_pool.hpp"

#include <tarn_core/text/white_space.hpp>

#include <platform/javascript/helper_pool.hpp>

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
        // Trimming comes first so that white space after the last semicolon does not hide it.
        // "output = 2; " becomes "output = 2;", a line break and "output", which yields 2. The
        // line break also keeps the added name out of a line comment that happens to end in a
        // semicolon.
        auto const trimmed = tarn_core::text::trim_white_space(source);
        std::string code(trimmed);
        if (!code.empty() && code.back() == ';')
            code += "\noutput";
        return code;
    }

} // namespace

Result<value::Value> run_javascript(cell::JavaScriptInput& input, cell::CellMessage& message, RunLimits const& limits)
{
    platform::javascript::IsolatedRun run;
    run.code = code_of(message.source_or(input.source));
    run.time_limit = limits.time_limit;
    run.memory_limit = limits.memory_limit;
    run.stop = message.stop;
    // The run consumes the context values: a second run without new ones sees none.
    auto const globals = std::exchange(input.context, value::Dict());
    for (auto const& entry : globals)
        run.globals.push_back(platform::javascript::Entry { entry.key, value_to_js(entry.value) });

    auto isolated = helper_pool()->run(run);
    // The error is read without a check, so a run that did not take place must carry one. The
    // message's time and success stay untouched in this case.
    if (!isolated.ran)
        return script_error(isolated.evaluation.value.error());
    auto& evaluation = isolated.evaluation;
    // Set before the error check, so a script that ran and failed still reports its time.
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
