/*
 * Runs web cells and renders their outputs. A run takes its text from the message or the input,
 * sends it to the search or to the fetch, marks the message finished with the outcome and hands
 * the result back. The registered callable wraps this for the worker. Rendering is a separate path
 * over a finished output: the public variants end in one bounded renderer, which picks escaped
 * error text, link cards or the general value HTML.
 */
#include "web/evaluator.hpp"

#include "agent.hpp"
#include "value/readable_page.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/chat/web_search.hpp>
#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/value/fetch.hpp>
#include <vela_notebook/value/link_card.hpp>

#include <tarn_core/http/url.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace vela_notebook::web {

namespace {

    Result<value::Value> search(std::string_view query, WebEnvironment const& environment)
    {
        auto found = environment.search ? chat::web_search(query, *environment.search) : chat::web_search(query);
        if (found.is_error())
            return found.release_error();
        return value::Value(found.release_value());
    }

    Result<value::Value> fetch(std::string_view url, WebEnvironment const& environment)
    {
        // Parsed only to reject a bad address before a client is obtained; the fetch itself gets
        // the original text.
        if (auto parsed = tarn_core::http::parse_url(url); parsed.is_error())
            return error::from_core_error(parsed.error());
        value::FetchServices services;
        auto const agent = agent::given_or_shared(environment.client, agent::Use::Web);
        if (agent.is_error())
            return error::from_core_error(agent.error());
        services.client = agent.value();
        services.read_page = value::readable_page_from_html;
        // The preprocessed result is a temporary, so its text is put into an owned string before
        // it goes.
        services.preprocess_markdown
            = [](std::string_view markdown) { return std::string(markdown::preprocess_markdown(markdown).text()); };
        services.max_body_bytes = environment.max_body_bytes;
        return value::list_from_result(url, services);
    }

} // namespace

Result<value::Value> evaluate_web_input(
    cell::WebInput const& input, cell::CellMessage& message, WebEnvironment const& environment)
{
    auto const text = message.source_or(input.text);
    auto result = input.is_query ? search(text, environment) : fetch(text, environment);
    // Called for success and failure alike, before the result is returned, so a failed run is
    // closed too.
    message.finish(!result.is_error());
    return result;
}

cell::Output evaluate_web_cell(cell::CellInput& input, cell::CellMessage& message, WebEnvironment const& environment)
{
    auto const* web = input.get_if<cell::WebInput>();
    if (!web) {
        // The message must be finished on this way out as well; for a web input evaluate_web_input
        // does it.
        message.finish(false);
        return cell::error_output("no web address in the cell");
    }
    return cell::Output::from_value(evaluate_web_input(*web, message, environment));
}

void register_web_evaluator(cell::EvaluatorRegistry& registry, WebEnvironment environment)
{
    // The callable runs later and on another thread, so it owns its environment. The client in it
    // is a plain pointer, which the caller must keep alive for as long as runs can happen.
    registry.set(cell::InputKind::Web, cell::Evaluation::Thread,
        [environment = std::move(environment)](cell::CellInput& input, cell::CellMessage& message) {
            return evaluate_web_cell(input, message, environment);
        });
}

namespace {

    EntryCards cards_of(cell::CellInput const& input)
    {
        // A fetched address gets no cards, even when its value has a list under entries.
        if (auto const* web = input.get_if<cell::WebInput>())
            return web->is_query ? EntryCards::Yes : EntryCards::No;
        if (auto const* file = input.get_if<cell::FileInput>())
            return file->resolve ? EntryCards::Yes : EntryCards::No;
        return EntryCards::No;
    }

    value::BoundedHtml bounded_entries_code(EntryCards cards, cell::Output const& output, std::size_t limit)
    {
        if (auto const* error = output.error_text()) {
            // The limit is applied to the raw text. Escaping and the code tags come on top, so the
            // HTML can be somewhat longer than the limit.
            auto const shown = platform::base::text::utf8_prefix(*error, limit);
            return { "<code>" + platform::base::text::escape_html(shown) + "</code>", shown.size() < error->size() };
        }
        // Without an error text the output must hold a value, as it is dereferenced untested.
        auto const& data = *output.value();
        auto const* dict = data.if_dict();
        auto const* entries = dict && cards == EntryCards::Yes ? dict->find("entries") : nullptr;
        if (!entries || !entries->is_list()) {
            auto services = value::RenderServices::defaults();
            services.limit = limit;
            return value::render_value_html(data, services);
        }
        // The output is const, so the dict items are copied into a list of their own. If none is a
        // dict, the card renderer gets an empty list.
        value::List cards_list;
        for (auto const& entry : entries->as_list()) {
            if (entry.is_dict())
                cards_list.push_back(entry);
        }
        return value::render_link_cards(cards_list, limit);
    }

} // namespace

std::string render_entries_code(EntryCards cards, cell::Output const& output)
{
    return bounded_entries_code(cards, output, std::numeric_limits<std::size_t>::max()).html;
}

std::string render_entries_code(cell::CellInput const& input, cell::Output const& output)
{
    return render_entries_code(cards_of(input), output);
}

value::BoundedHtml render_bounded_entries_code(
    cell::CellInput const& input, cell::Output const& output, std::size_t limit)
{
    return bounded_entries_code(cards_of(input), output, limit);
}

} // namespace vela_notebook::web
