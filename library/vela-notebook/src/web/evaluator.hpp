#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/chat/services.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/html.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace vela_notebook::cell {
class EvaluatorRegistry;
}

namespace vela_notebook::web {

/// The most bytes of a fetched body a web cell accepts by default (64 MiB).
inline constexpr std::size_t default_max_body_bytes = std::size_t { 64 } << 20;

/// What a web cell's run reaches.
struct WebEnvironment {
    /// Where searches are sent; none reads `chat::default_chat_services()` at each search.
    std::optional<chat::ChatServices> search;
    /// The client that fetches addresses; null uses the shared client of `agent::Use::Web`.
    tarn_core::http::Client const* client { nullptr };
    /// The most bytes of a fetched body; a longer body fails the run with the client's error.
    std::optional<std::size_t> max_body_bytes { default_max_body_bytes };
};

/// Runs a web cell on its text (the message's resolved source, else the input's text): a search (`is_query`) gives
/// the search dict of `chat::web_search`, with its hits under `entries`; an address is fetched with
/// `value::list_from_result`, pages read by `value::readable_page_from_html`. Sets the message's `elapsed` and
/// `success`. Fails with the search's error, the URL parser's error (the whole text, untrimmed, is parsed), or the
/// fetch's error; an error status is no failure (its body is converted like any other).
[[nodiscard]] Result<value::Value> evaluate_web_input(
    cell::WebInput const& input, cell::CellMessage& message, WebEnvironment const& environment = {});

/// The web evaluator in the registry's form: `evaluate_web_input` of a web input as an output (an error as an error
/// output; any other input gives the error output "no web address in the cell"). Never fails.
[[nodiscard]] cell::Output evaluate_web_cell(
    cell::CellInput& input, cell::CellMessage& message, WebEnvironment const& environment = {});

/// Sets the web evaluator in `registry`, run on a worker per run, with `environment`.
void register_web_evaluator(cell::EvaluatorRegistry& registry, WebEnvironment environment = {});

/// Whether a file or web output's entries are shown as link cards.
enum class EntryCards : bool {
    No,
    Yes,
};

/// The HTML of a file or web cell's output: an error's escaped text in a `code` element; with `cards`, a dict whose
/// `entries` is a list as the link cards of its dict items (others skipped); any other output by `Value::to_html`.
/// Never fails.
[[nodiscard]] std::string render_entries_code(EntryCards cards, cell::Output const& output);

/// `render_entries_code` with the cards of the input's flag: a web input's `is_query`, a file input's `resolve`;
/// no cards for other kinds.
[[nodiscard]] std::string render_entries_code(cell::CellInput const& input, cell::Output const& output);

/// `render_entries_code` of the input within about `limit` bytes of HTML (the error text, the cards and the value
/// are bounded while they render: see `value::render_link_cards` and `value::RenderServices::limit`), and whether
/// anything of the output was left out for it.
[[nodiscard]] value::BoundedHtml render_bounded_entries_code(
    cell::CellInput const& input, cell::Output const& output, std::size_t limit);

} // namespace vela_notebook::web
