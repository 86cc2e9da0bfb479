/*
 * Shows how long the session has run and how many tokens the stored records used, and offers a
 * form that deletes old history. The totals come from a query run on a worker and appear once it
 * has finished. A click on the delete entry only calls the handler given by the parent, which can
 * then show the form. Submitting the form closes it at once and leaves the deletions to a spawned
 * task, which runs them one after the other and reports failures to the log.
 */
#include "vela_engine/view/system/usage.hpp"

#include <vela_engine/extension/timer/timer.hpp>
#include <vela_engine/service/purge.hpp>
#include <vela_engine/service/record.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/account/format.hpp>

#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/field.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/reactive/task.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_engine::view::system::usage {

namespace {

    constexpr std::string_view usage_target = "vela_engine::view::system::usage";

    // Takes both nodes by value and moves them into one fragment, so the icon and its text end up
    // as the two parts of a single icon text.
    Node line(Node icon, Node content)
    {
        return component(tarn_ui::icon::IconText,
            tarn_ui::icon::IconTextProps::build(Node::fragment({ std::move(icon), std::move(content) })));
    }

    // The shape is a template argument, so it is chosen at compile time and each shape used gets
    // its own instance of this function.
    template<typename Shape> Node icon16()
    {
        return component(tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps { .width = 16 });
    }

    // The whole unsigned number a form field holds; none for an empty, signed, fractional or too large text.
    std::optional<std::uint32_t> months_of(reactive::FormValues const& values, std::string const& name)
    {
        auto const found = values.find(name);
        // A field that is missing, or that was sent more than once, has no single value to use and
        // counts as not filled in.
        if (found == values.end() || found->second.size() != 1)
            return std::nullopt;
        auto const& text = found->second.front();
        std::uint32_t months = 0;
        auto const* end = text.data() + text.size();
        // The parse must use up the whole text. For "6.5" it reads 6 and stops at the point, so
        // next is not end; "-6" has no digit at its start, and 4294967296 is one more than 32 bits
        // can hold, so both of those set the error.
        auto const [next, error] = std::from_chars(text.data(), end, months);
        if (text.empty() || error != std::errc() || next != end)
            return std::nullopt;
        return months;
    }

    // Ties one number field of the form to the history it limits and to the opening words of the
    // log message written when that deletion fails.
    struct PurgePart {
        char const* field;
        service::purge::History history;
        char const* failure;
    };
    // The field names must equal the names given to the inputs in DeleteOutdatedRecords; a name
    // that differs finds no value, and its history is then skipped without a message. The order
    // here is the order in which the deletions run.
    constexpr PurgePart purge_parts[] = {
        { "notebook_history_months", service::purge::History::Activities, "fail to delete outdated activities: " },
        { "chat_history_months", service::purge::History::Records, "fail to delete outdated records: " },
    };

    // The token sums of every record; a failed query shows as no totals and is not reported. A coroutine of its own,
    // so that what it works with lives in its frame, not in a factory that the next render replaces.
    reactive::Task<std::optional<vela_notebook::chat::TokenStats>> load_totals(Scope& scope, service::Context services)
    {
        // Named before the await: g++ 12 mishandles temporaries inside a co_await expression.
        auto call = scope.run_on_worker([services] { return service::record::sum_token_stats(services); });
        auto loaded = co_await call;
        co_return loaded.is_error() ? std::nullopt : loaded.release_value();
    }

} // namespace

// Up to 600 seconds the text counts whole seconds, with fractions dropped; above that it counts
// minutes, rounded up by adding 59 before the division. So 600 gives "600 s", 601 gives 660 / 60 =
// "11 min", and 3600 gives 3659 / 60 = "60 min".
std::string session_duration_text(std::chrono::nanoseconds duration)
{
    auto const seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    if (seconds <= 600)
        return std::to_string(seconds) + " s";
    return std::to_string((seconds + 59) / 60) + " min";
}

// Renders the token total, with the split into input and output tokens in the hover title. Until
// there is something to count it renders the same sentence with a zero and no title.
Node TotalTokensCount(Scope& scope)
{
    // The services are fetched during the render and captured by value, so the loader works with
    // its own copy and makes no context lookup when it runs.
    auto totals
        = scope.use_resource([&scope, services = layout::use_services(scope)] { return load_totals(scope, services); });
    // There are two levels of optional here: the outer one is empty until the load has finished,
    // the inner one when the query failed. Both must be checked before the totals are used.
    auto const& state = totals.read();
    // An empty history sums to zeros: it shows as the bare zero text, like a history not yet loaded.
    if (state && *state && !(**state == vela_notebook::chat::TokenStats {})) {
        auto const& stats = **state;
        // The count is shortened before it goes into the sentence: 1500 becomes "1K", as thousands
        // are cut and not rounded, and 2500000 becomes "2.50M".
        auto text = TARN_MUST(localize("usage-stats.count",
            tarn_core::i18n::Arguments { { "total-tokens", user::account::format_count(stats.total_tokens) } }));
        auto title = TARN_MUST(localize("usage-stats.count-title",
            tarn_core::i18n::Arguments { { "input-tokens", user::account::format_count(stats.input_tokens) },
                { "output-tokens", user::account::format_count(stats.output_tokens) } }));
        return Element("span").attribute("title", std::move(title)).child(Node::text(std::move(text))).build();
    }
    auto text = TARN_MUST(localize("usage-stats.count", tarn_core::i18n::Arguments { { "total-tokens", 0 } }));
    return Element("span").child(Node::text(std::move(text))).build();
}

// Renders three lines: session time, token total and the entry that asks for deletion. The time is
// read from the timer signal, so the text follows it. The total is a component of its own and
// keeps its loading state there.
Node LocalDataManager(Scope& scope, LocalDataManagerProps const& props)
{
    auto const timer = layout::use_signal<extension::timer::Timer>(scope);
    auto title = TARN_MUST(localize("usage-stats"));
    auto duration = TARN_MUST(localize("usage-stats.duration",
        tarn_core::i18n::Arguments { { "session-duration", session_duration_text(timer.read().duration) } }));
    auto remove = TARN_MUST(localize("usage-stats.delete"));

    namespace icon = tarn_ui::icon;
    // Copied out of the props because the click handler below is called after this function has
    // returned, when the reference may no longer be valid.
    auto on_delete = props.on_delete;
    return Node::fragment({
        Element("p")
            .attribute("class", "menu-label")
            .child(line(icon16<icon::font_awesome_solid::ChartSimple>(),
                Element("span").child(Node::text(std::move(title))).build()))
            .build(),
        Element("ul")
            .attribute("class", "menu-list")
            .child(Element("li")
                       .child(line(icon16<icon::lucide::Clock>(),
                           Element("span").child(Node::text(std::move(duration))).build()))
                       .build())
            .child(Element("li").child(line(icon16<icon::lucide::Gauge>(), component(TotalTokensCount))).build())
            .child(Element("li")
                       .style("cursor", "pointer")
                       .on(EventType::Click, [on_delete](Event&) { on_delete(std::monostate {}); })
                       .child(line(icon16<icon::lucide::Trash2>(),
                           Element("span").child(Node::text(std::move(remove))).build()))
                       .build())
            .build(),
    });
}

// Renders the form with one row for each history, asking how many months to keep. The signal in
// the props is the one that shows the dialog, so setting it to false closes the dialog.
Node DeleteOutdatedRecords(Scope& scope, DeleteOutdatedRecordsProps const& props)
{
    struct Row {
        char const* name;
        char const* label_key;
        Node icon;
    };
    namespace icon = tarn_ui::icon;
    namespace form = tarn_ui::form;
    std::vector<Row> rows;
    // The name becomes the input's name and is what the submit handler looks up, so it has to
    // match an entry of purge_parts.
    rows.push_back({ "notebook_history_months", "delete-records.activity", icon16<icon::lucide::FolderClock>() });
    rows.push_back({ "chat_history_months", "delete-records.chat", icon16<icon::lucide::MessageCircleMore>() });

    std::vector<std::string> texts;
    // The texts are used by position further down: 0 and 1 are the labels of the rows in the same
    // order, 2 and 3 stand before and after the number, 4 and 5 are the two buttons. A key put in
    // between shifts all that follow.
    for (auto const* key : { "delete-records.activity", "delete-records.chat", "delete-records.retain",
             "delete-records.months", "delete-records.ok", "delete-records.cancel" }) {
        auto text = TARN_MUST(localize(key));
        texts.push_back(std::move(text));
    }

    auto shown = props.shown;
    auto on_submit = [&scope, services = layout::use_services(scope), shown](Event& event) {
        // The values are taken while the event is still at hand; the task gets them by move and
        // does not touch the event.
        auto values = event.form_values();
        scope.spawn([&scope, services, values = std::move(values)]() -> reactive::Task<void> {
            for (auto const& part : purge_parts) {
                // A field without a usable number skips only its own history, and the loop goes on
                // with the next.
                auto const months = months_of(values, part.field);
                if (!months)
                    continue;
                // Named before the await: g++ 12 mishandles temporaries inside a co_await expression.
                auto call = scope.run_on_worker([services, part, months = *months] {
                    return service::purge::delete_outdated(part.history, months, services);
                });
                // Waiting here keeps the deletions in sequence. An error is logged and does not
                // end the loop, so the second history is still handled when the first one failed.
                auto deleted = co_await call;
                if (deleted.is_error())
                    TARN_ERROR(usage_target,
                        { "message", std::string(part.failure) + std::string(deleted.error().message()) });
            }
        });
        // Runs right after the task has been spawned, so the dialog closes without waiting for the
        // deletions or their outcome.
        shown.set(false);
    };

    auto form_element = Element("form").attribute("class", "system-form");
    // Without the prevented default the web view would carry out the form's own submission and
    // navigate away from the page.
    form_element.on(EventType::Submit, std::move(on_submit), reactive::PreventDefault::Yes);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // A reference that may be changed, because the icon is moved out of the row; the rows are
        // built anew on each render.
        auto& row = rows[index];
        form_element.child(component(form::FormAddons,
            form::FormAddonsProps::build(0,
                {
                    component(form::Button,
                        // The label may be cut to fit the dialog; its title keeps it whole.
                        form::ButtonProps { .state = "static",
                            .title = texts[index],
                            .children = Node::fragment(
                                { std::move(row.icon), Element("span").child(Node::text(texts[index])).build() }) }),
                    component(form::Button, form::ButtonProps { .children = Node::text(texts[2]) }),
                    component(form::Input,
                        form::InputProps::build()
                            .push_attribute("type", std::nullopt, "number")
                            .push_attribute("name", std::nullopt, row.name)
                            .push_flag("required", true)
                            .push_number("min", service::purge::minimum_months)
                            .push_number("step", 1)
                            .push_attribute("value", std::nullopt, "6")),
                    component(form::Button, form::ButtonProps { .children = Node::text(texts[3]) }),
                })));
    }
    // Confirming goes through the form's submit event and not a click handler, so the browser's
    // checks of the required and min attributes come before the handler.
    form_element.child(component(form::FormGroup,
        form::FormGroupProps::build("field is-grouped mt-5", "center",
            {
                component(form::Button,
                    form::ButtonProps { .color = "link", .children = Node::text(texts[4]) }.push_attribute(
                        "type", std::nullopt, "submit")),
                component(form::Button,
                    form::ButtonProps { .on_click = tarn_ui::EventHandler([shown](Event&) { shown.set(false); }),
                        .children = Node::text(texts[5]) }),
            })));
    return form_element.build();
}

} // namespace vela_engine::view::system::usage
