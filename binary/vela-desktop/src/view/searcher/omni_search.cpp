/*
 * Draws a search form, with its source choices and query field, above the hits of the last
 * finished search. Text being typed stays in a signal local to the form, while the source type,
 * the results and the last searched query live in the shared Searcher signal. The submit button
 * and Shift+Enter both start run_omni_search, which writes results and query back into Searcher,
 * and hit_list then draws the results according to the chosen source type. Mounting the form can
 * also fill the list with history records.
 */
#include "vela_engine/view/searcher/omni_search.hpp"

#include <vela_engine/extension/search/source_type.hpp>
#include <vela_engine/router/route.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/searcher/record_entry.hpp>
#include <vela_engine/view/searcher/search.hpp>
#include <vela_engine/view/searcher/web_search_services.hpp>

#include <vela_notebook/value/link_card.hpp>
#include <vela_notebook/value/read.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/checkbox.hpp>
#include <tarn_ui/form/field.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/router.hpp>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

namespace vela_engine::view::searcher {

using extension::search::Searcher;
using extension::search::SourceType;
using vela_notebook::workspace::Workspace;

namespace {

    // Also covers the empty query, for which the line count gives 2 rows and the length gives 0.
    constexpr std::int64_t fewest_rows = 3;
    // Caps only the rows that come from length; line breaks can still push the field beyond 20.
    constexpr std::int64_t most_length_rows = 20;
    constexpr std::size_t bytes_per_row = 100;
    reactive::KeyChord const search_chord { "Enter", { .shift = true } };

    // Decides which kind of hit hit_list expects: these types hold JSON maps drawn as link cards,
    // the others hold Records.
    bool lists_resources(SourceType type)
    {
        return type == SourceType::WorkingDir || type == SourceType::LocalDir || type == SourceType::WebResources;
    }

    // A link card links only to web addresses: any other `link` or `url` is dropped before the card is drawn.
    std::string resource_card(tarn_core::json::Map const& map)
    {
        // render_link_card takes a dictionary, so the map goes through a notebook value first. If
        // that gives no dictionary, the empty string still leaves the hit with an empty section in
        // the list.
        auto value = vela_notebook::value::value_from_json(tarn_core::json::Value(map));
        if (!value.is_dict())
            return {};
        auto card = value.as_dict();
        for (auto const* key : { "link", "url" }) {
            auto const* address = card.find(key);
            if (!address)
                continue;
            bool const web = address->is_string()
                && (address->as_string().starts_with("https://") || address->as_string().starts_with("http://"));
            if (!web)
                card.take(key);
        }
        return vela_notebook::value::render_link_card(card);
    }

    // The results can stem from a search under another source type, because choosing a type does
    // not clear them. Hits of the kind that does not fit the current type are skipped: after a
    // history search, switching to web resources shows an empty list until the next search
    // replaces the records.
    Node hit_list(SourceType type, SearchHits const& hits)
    {
        std::vector<Node> items;
        items.reserve(hits.size());
        if (lists_resources(type)) {
            for (auto const& hit : hits) {
                if (auto const* map = std::get_if<tarn_core::json::Map>(&hit))
                    items.push_back(Element("section").untrusted_html(resource_card(*map)).build());
            }
            return Element("div").attribute("class", "search-entries content").children(std::move(items)).build();
        }
        for (auto const& hit : hits) {
            if (auto const* record = std::get_if<model::record::Record>(&hit))
                items.push_back(component(RecordEntry, record::RecordEntryProps { .record = *record }));
        }
        return Element("div").attribute("class", "search-entries").children(std::move(items)).build();
    }

} // namespace

// The largest of three counts wins. A query of 450 bytes with one line break gives 3 rows by lines
// and 5 by length, so 5; thirty line breaks in a short text give 32.
std::int64_t query_rows(std::string_view query)
{
    // Text with n breaks has n + 1 lines, so adding 2 leaves one row free below the last line.
    auto const line_rows = static_cast<std::int64_t>(std::count(query.begin(), query.end(), '\n')) + 2;
    // Adding 99 before the division rounds up: 100 bytes take 1 row, 101 take 2. Bytes are
    // counted, not characters, so accented text reaches the next row sooner.
    auto const length_rows = std::min<std::int64_t>(
        static_cast<std::int64_t>((query.size() + bytes_per_row - 1) / bytes_per_row), most_length_rows);
    return std::max({ fewest_rows, line_rows, length_rows });
}

Node OmniSearch(Scope& scope)
{
    auto workspace = scope.use_context<Signal<Workspace>>();
    auto searcher = scope.use_context<Signal<Searcher>>();
    // Starts from the last searched query, so that text is back when the form is built anew.
    // Typing changes this signal alone; Searcher gets the text when a search has run.
    auto query = scope.use_signal(searcher.peek().query);
    auto const& context = layout::use_services(scope);

    auto const& state = searcher.read();
    auto const type = state.source_type;
    auto submit_text = TARN_MUST(localize("omni-search.submit"));
    auto go_back_text = TARN_MUST(localize("omni-search.go-back"));
    auto const labels = TARN_MUST(extension::search::source_type_labels());

    // The query is read when the task starts, but the source type is the one this drawing was made
    // with. Scope and context are captured by reference and must outlive the search.
    auto start_search = [&scope, &context, query, type, searcher, workspace] {
        scope.spawn([&scope, &context, query, type, searcher, workspace] {
            return run_omni_search(
                scope, query.peek(), type, searcher, workspace, context, use_web_search_services(scope));
        });
    };

    std::vector<Node> options;
    for (auto const option : extension::search::offered_source_types) {
        // The label is found by the numeric value of the source type, so source_type_labels must
        // keep the order of the enum.
        auto props = tarn_ui::form::RadioProps {
            .on_change = tarn_ui::TextHandler([searcher, option](std::string) {
                // Starts no search and leaves results and query as they are.
                searcher.update([&](Searcher& current) { current.source_type = option; });
            }),
            .children = Element("span")
                            .attribute("class", "ml-1 mr-5")
                            .child(Node::text(labels[static_cast<std::size_t>(option)]))
                            .build(),
        };
        // The shared name makes the radios one group, in which the browser lets a single one be
        // checked.
        props.push_attribute("name", std::nullopt, "source_type")
            .push_attribute("value", std::nullopt, std::string(extension::search::form_value(option)))
            .push_flag("checked", option == type);
        options.push_back(component(tarn_ui::form::Radio, std::move(props)));
    }

    auto text_area = tarn_ui::form::TextareaProps { .value = query.read(),
        .on_input = tarn_ui::TextHandler([query](std::string text) { query.set(std::move(text)); }) };
    // The height is worked out from the current text, so the field grows and shrinks as the user
    // types.
    text_area.push_attribute("name", std::nullopt, "query").rows(query_rows(query.read()));

    auto submit = tarn_ui::form::ButtonProps {
        .color = "link",
        .on_click = tarn_ui::EventHandler([start_search](Event&) { start_search(); }),
        // The icon beside the text, not inside it, so that the button spaces them.
        .children = Node::fragment({ Element("span").child(Node::text(std::move(submit_text))).build(),
            component(tarn_ui::icon::SvgIcon<tarn_ui::icon::font_awesome_solid::MagnifyingGlass>,
                tarn_ui::icon::SvgIconProps::build()) }),
    };
    submit.push_attribute("type", std::nullopt, "submit");

    auto go_back = tarn_ui::form::ButtonProps {
        .on_click = tarn_ui::EventHandler([&scope, searcher](Event&) {
            // Without a router in the context there is no page to go back to, and the click just
            // flips the shown flag.
            if (auto const* router = scope.try_use_context<reactive::Router<router::Route>>())
                router->back();
            searcher.update([](Searcher& current) { current.shown = !current.shown; });
        }),
        .children = Element("span").child(Node::text(std::move(go_back_text))).build(),
    };

    auto form = Element("div")
                    .attribute("class", "omni-search")
                    .on(EventType::Mounted,
                        [&scope, &context, searcher, type](Event&) {
                            // Can be started on each mount without losing earlier hits:
                            // search_history_records returns at once if a query was already
                            // searched or another source type is chosen.
                            scope.spawn([&scope, &context, searcher, type] {
                                return search_history_records(scope, searcher, type, context);
                            });
                        })
                    .child(component(tarn_ui::form::FormField,
                        tarn_ui::form::FormFieldProps::build(Node::fragment(std::move(options)))))
                    .child(component(tarn_ui::form::FormField,
                        tarn_ui::form::FormFieldProps::build(
                            // Shift+Enter searches instead of adding a line; Enter alone keeps its line break.
                            Element("div")
                                .on_key_down(
                                    [start_search](Event& event) {
                                        // Tested here too, so a key press that is not the chord
                                        // starts nothing even if it gets this far.
                                        if (event.keyboard().matches(search_chord))
                                            start_search();
                                    },
                                    { search_chord })
                                .child(component(tarn_ui::form::Textarea, std::move(text_area)))
                                .build())))
                    .child(component(tarn_ui::form::FormGroup,
                        tarn_ui::form::FormGroupProps::build("field is-grouped mt-5", "center",
                            { component(tarn_ui::form::Button, std::move(submit)),
                                component(tarn_ui::form::Button, std::move(go_back)) })))
                    .build();
    return Node::fragment({ std::move(form), hit_list(type, state.results) });
}

} // namespace vela_engine::view::searcher
