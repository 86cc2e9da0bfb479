/*
 * Evaluates Typst cells to SVG text and registers the function that does so. evaluate_typst_cell
 * picks the Typst input out of the cell, then evaluate_typst builds the metadata, compiles under a
 * catch-all and reports the outcome through the message. apply_typst_context fills the input's
 * context, from which that metadata is later made, so it has to run before the evaluation to have
 * an effect.
 */
#include "vela_notebook/typst/evaluator.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/typst/compile.hpp>

#include <exception>
#include <string>
#include <utility>

namespace vela_notebook::typst {

namespace {

    // An exception becomes an ordinary error with the same text as a Panic diagnostic. Without the
    // catch it would leave evaluate_typst before message.finish is reached.
    Result<std::string> compile_guarded(std::string_view source, notebook::Metadata metadata, std::stop_token stop)
    {
        try {
            return compile_typst_svg(source, std::move(metadata), std::move(stop));
        } catch (...) {
            return error::notebook_error(std::string(cell::panic_message));
        }
    }

} // namespace

notebook::Metadata typst_display_metadata(value::Dict const& context, bool dark_window_theme)
{
    auto metadata = notebook::metadata_defaults(context);
    // The dark window theme turns dark mode on; the light one leaves what the cell asked for.
    if (dark_window_theme)
        metadata.dark_mode = true;
    return metadata;
}

Result<value::Value> evaluate_typst(cell::TypstInput const& input, cell::CellMessage& message)
{
    auto const source = message.source_or(input.source);
    auto svg = compile_guarded(
        source, typst_display_metadata(input.context, highlight::is_dark_window_theme()), message.stop);
    // The message is finished on success and failure alike, before the result is moved out below.
    message.finish(!svg.is_error());
    if (svg.is_error())
        return svg.release_error();
    return value::Value(svg.release_value());
}

cell::Output evaluate_typst_cell(cell::CellInput& input, cell::CellMessage& message)
{
    auto const* typst = input.get_if<cell::TypstInput>();
    // Input of another kind is finished here as failed, because evaluate_typst, which otherwise
    // finishes the message, is not reached.
    if (typst == nullptr) {
        message.finish(false);
        return cell::error_output("no Typst source in the cell");
    }
    return cell::Output::from_value(evaluate_typst(*typst, message));
}

void register_typst_evaluator(cell::EvaluatorRegistry& registry)
{
    registry.set(cell::InputKind::Typst, cell::Evaluation::Thread, evaluate_typst_cell);
}

// Copies over just the three listed entries, two of them under a new name: canvas_width "400pt"
// becomes page_width "400pt".
void apply_typst_context(cell::TypstInput& input, value::Dict context)
{
    struct Transfer {
        std::string_view from;
        std::string_view to;
        value::Kind kind;
    };
    Transfer const transfers[] = {
        { "canvas_width", "page_width", value::Kind::String },
        { "file_path", "main_path", value::Kind::String },
        { "dark_mode", "dark_mode", value::Kind::Bool },
    };
    for (auto const& transfer : transfers) {
        auto taken = context.take(transfer.from);
        // A missing entry or one of the wrong kind, such as dark_mode given as a string, is
        // ignored without an error and leaves input.context as it was.
        if (taken && taken->kind() == transfer.kind)
            input.context.insert(transfer.to, std::move(*taken));
    }
}

} // namespace vela_notebook::typst
