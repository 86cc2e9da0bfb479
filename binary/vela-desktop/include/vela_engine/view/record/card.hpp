#pragma once

#include <vela_engine/model/record.hpp>
#include <vela_engine/view/layout/contexts.hpp>

#include <vela_notebook/markdown/render.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vela_engine::view::record {

/// The window's clipboard as the views share it.
using ClipboardSignal = platform::reactive::Signal<layout::ClipboardHandle>;

/// The HTML of a record's raw output: the text rendered as Markdown as an untrusted text (raw HTML through the
/// sanitiser, links and images only of allowed addresses), its code blocks coloured or plain as `code` asks; the
/// renderer's error text, escaped, when it fails.
[[nodiscard]] std::string render_record_output(std::string_view text,
    vela_notebook::markdown::CodeColours code = vela_notebook::markdown::CodeColours::Highlighted);

/// How many outputs this thread has rendered with `render_record_output`, for tests.
[[nodiscard]] std::uint64_t rendered_record_output_count();

/// How a card hides an empty output: by the class "is-hidden" or by the attribute `hidden`.
enum class EmptyOutput {
    HiddenClass,
    HiddenAttribute,
};

/// What a card shows beside the record itself.
struct CardParts {
    /// The node in front of the model and the time (the search's source line), or the empty node.
    platform::reactive::Node source;
    EmptyOutput empty_output { EmptyOutput::HiddenClass };
    /// The log target of failed copies.
    std::string_view log_target;
    ClipboardSignal clipboard;
};

/// The props of the record entries: one record, compared by id and version, so that an entry of an unchanged record
/// is not drawn again.
struct RecordEntryProps {
    model::record::Record record;

    friend bool operator==(RecordEntryProps const&, RecordEntryProps const&) = default;
};

/// The card of one execution record: the model and time, the input (its label copies the input text) and the
/// rendered output (its label copies the raw text). A failed copy is logged at ERROR under the parts' target. A
/// label that does not translate fails the render with the translation's error.
/// The input's source shows as plain text in the highlighter's block until a worker thread colours it (or at once
/// from the colours that the notebook's blocks share), and so do the output's code blocks of a language: the card
/// uses hooks of `scope`, the entry's that renders it.
[[nodiscard]] platform::reactive::Node render_record_card(
    platform::reactive::Scope& scope, model::record::Record const& record, CardParts parts);

} // namespace vela_engine::view::record
