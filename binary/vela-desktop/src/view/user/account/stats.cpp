/*
 * Builds the account area of the dashboard: four cards and the modal with the edit form.
 * AccountStats starts a task that obtains the device's local user and publishes it through the
 * shared manager and current user signals, from which the cards take their values. The three
 * statistics cards format their numbers first and then share one table builder. AccountStats also
 * owns the flag that shows the form: AccountInfo raises it, and completing the form lowers it and
 * asks the parent to reload.
 */
#include <vela_engine/service/user.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/account/account.hpp>
#include <vela_engine/view/user/account/format.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_ui/feedback/modal.hpp>
#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/task.hpp>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace vela_engine::view::user::account {

using model::user::User;

// The share of qualified records as a whole percentage: 2 of 3 gives 66.67 and rounds to 67. A
// half rounds away from zero, so 1 of 8, or 12.5, becomes 13.
std::string qualified_rate_text(std::uint32_t qualified, std::uint32_t total)
{
    // Without records the division would be 0 by 0 and give NaN, so this case is answered first.
    if (total == 0)
        return "0%";
    float const percent = static_cast<float>(qualified) / static_cast<float>(total) * 100.0F;
    return fmt::format("{}%", std::round(percent));
}

std::string hours_text(std::uint32_t hours)
{
    return std::to_string(hours) + " h";
}

std::string usage_duration_text(std::uint64_t seconds)
{
    // Up to and including one hour the text is in minutes, and a started minute counts in full: 61
    // seconds give "2 min", 3600 give "60 min" and 0 gives "0 min". Beyond that it is in hours
    // with two decimals, so 5400 gives "1.50 h".
    if (seconds <= 3600)
        return std::to_string(seconds / 60 + (seconds % 60 != 0 ? 1 : 0)) + " min";
    return fmt::format("{:.2f} h", static_cast<double>(static_cast<float>(seconds) / 3600.0F));
}

namespace {

    // One statistics card: a titled table of four labelled values.
    template<typename Shape>
    Node stats_card(
        std::string_view title_key, std::array<std::string_view, 4> label_keys, std::array<std::string, 4> values)
    {
        auto title = TARN_MUST(localize(title_key));
        std::vector<Node> headers;
        std::vector<Node> cells;
        // Label and value are paired by position alone, so callers must keep both lists in the
        // same order. The arrays also accept fewer than four initialisers and leave the rest
        // empty, so the compiler does not catch a forgotten entry.
        for (std::size_t column = 0; column < 4; ++column) {
            auto label = TARN_MUST(localize(label_keys[column]));
            headers.push_back(Element("th").child(Node::text(std::move(label))).build());
            cells.push_back(Element("td").child(Node::text(std::move(values[column]))).build());
        }
        return Node::fragment({
            Element("div")
                .child(component(tarn_ui::icon::IconText,
                    tarn_ui::icon::IconTextProps::build(Node::fragment(
                        { icon_node<Shape>(16, false), Element("span").child(Node::text(std::move(title))).build() }))))
                .build(),
            Element("div")
                .attribute("class", "table-container mt-1")
                .child(Element("table")
                           .attribute("class", "compact-table table is-bordered is-fullwidth")
                           .child(Element("thead").child(Element("tr").children(std::move(headers)).build()).build())
                           .child(Element("tbody").child(Element("tr").children(std::move(cells)).build()).build())
                           .build())
                .build(),
        });
    }

} // namespace

Node TaskStats(Scope& scope)
{
    auto const& user = use_current_user(scope).read();
    // The rate is taken against the same `num_tasks` that the first column shows, so a user
    // without tasks reads 0 and "0%".
    return stats_card<tarn_ui::icon::font_awesome_solid::BarsProgress>("task-stats",
        { "task-stats.total", "task-stats.qualified", "task-stats.estimated", "task-stats.actual" },
        { std::to_string(user.num_tasks), qualified_rate_text(user.num_qualified_tasks, user.num_tasks),
            hours_text(user.estimated_manhours), hours_text(user.actual_manhours) });
}

Node AccountPoints(Scope& scope)
{
    auto const& user = use_current_user(scope).read();
    return stats_card<tarn_ui::icon::font_awesome_solid::Medal>("account-points",
        { "account-points.monthly", "account-points.quarterly", "account-points.yearly", "account-points.total" },
        { std::to_string(user.monthly_points), std::to_string(user.quarterly_points),
            std::to_string(user.yearly_points), std::to_string(user.total_points) });
}

Node ProjectStats(Scope& scope)
{
    auto const& user = use_current_user(scope).read();
    // Tokens go through `format_count` instead of being printed digit by digit, and
    // `usage_duration` is passed on as seconds, the unit that `usage_duration_text` divides by.
    return stats_card<tarn_ui::icon::font_awesome_solid::CubesStacked>("project-stats",
        { "project-stats.total", "project-stats.qualified", "project-stats.tokens", "project-stats.duration" },
        { std::to_string(user.num_projects), qualified_rate_text(user.num_qualified_projects, user.num_projects),
            format_count(user.total_tokens), usage_duration_text(user.usage_duration) });
}

namespace {

    // The local user of this device, made on first use; it becomes the dashboard's manager and current user.
    reactive::Task<bool> publish_local_user(Scope& scope, service::Context services, std::string device,
        Signal<extension::manager::Manager> manager, Signal<User> current_user)
    {
        // Named before the await: g++ 12 mishandles temporaries inside a co_await expression.
        auto call
            = scope.run_on_worker([services, device] { return service::user::ensure_local_user(device, services); });
        auto found = co_await call;
        // On failure neither signal is written, so the manager and the current user keep what they
        // held.
        if (found.is_error())
            co_return false;
        auto user = found.release_value();
        // The id has to be read here, before the next line moves `user` away. The update touches
        // nothing but the id, so a scenario already selected in the manager survives.
        manager.update([&](extension::manager::Manager& value) { value.id = user.id; });
        current_user.set(std::move(user));
        co_return true;
    }

} // namespace

Node AccountStats(Scope& scope, AccountStatsProps const& props)
{
    auto const workspace = layout::use_signal<vela_notebook::workspace::Workspace>(scope);
    auto const manager = use_manager(scope);
    auto const current_user = use_current_user(scope);
    auto const update_shown = scope.use_signal(false);
    auto const services = use_tracking_services(scope).context;
    auto const device = layout::use_device_identity(scope);
    (void)scope.use_resource([&scope, services, device, manager, current_user] {
        // Apart from `scope`, the arguments are passed by value into the coroutine's frame, so
        // they stay valid across its suspension even if this lambda is gone by then. `scope` is a
        // reference and has to outlive the task.
        return publish_local_user(scope, services, device, manager, current_user);
    });

    auto title = TARN_MUST(localize("update-user-form"));
    // The grid has 12 columns: with the panel open a card takes 6 and two fit in a row; otherwise
    // it takes 3 and all four stand side by side.
    auto const column_class = "column is-" + std::to_string(workspace.read().panel_open ? 6 : 3);
    auto column
        = [&](Node child) { return Element("div").attribute("class", column_class).child(std::move(child)).build(); };
    // Copied out of `props`, because the handler below is called after this render has returned.
    auto on_reload = props.on_reload;
    ReloadHandler on_done([update_shown, on_reload](std::monostate) {
        // The form is hidden first, then the parent is told to load the user again.
        update_shown.set(false);
        on_reload(std::monostate {});
    });
    // The modal is a sibling of the card grid and shares `update_shown` with AccountInfo, so the
    // link in the card and the modal act on one flag.
    return Node::fragment({
        Element("div")
            .attribute("class", "columns is-multiline account-stats")
            .child(column(component(AccountInfo, AccountInfoProps { .update_shown = update_shown })))
            .child(column(component(AccountPoints)))
            .child(column(component(ProjectStats)))
            .child(column(component(TaskStats)))
            .build(),
        component(tarn_ui::feedback::ModalCard,
            tarn_ui::feedback::ModalCardProps::build(
                update_shown, std::move(title), component(UpdateUserForm, UpdateUserFormProps { .on_done = on_done }))),
    });
}

} // namespace vela_engine::view::user::account
