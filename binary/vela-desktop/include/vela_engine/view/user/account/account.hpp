#pragma once

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace vela_engine::view::user::account {

/// Asks the dashboard to read the account again after a change of its statistics.
using ReloadHandler = platform::reactive::Handler<std::monostate>;

/// "0%" without a total, else the qualified share in whole percent, halves away from zero (2 of 3 is "67%").
[[nodiscard]] std::string qualified_rate_text(std::uint32_t qualified, std::uint32_t total);

/// "12 h".
[[nodiscard]] std::string hours_text(std::uint32_t hours);

/// Up to an hour the minutes rounded up and " min" ("60 min" for 3600 seconds), above that the hours with two
/// decimals and " h" ("1.00 h" for 3601 seconds).
[[nodiscard]] std::string usage_duration_text(std::uint64_t seconds);

struct AccountStatsProps {
    ReloadHandler on_reload;

    static bool memoize(AccountStatsProps& stored, AccountStatsProps const& fresh)
    {
        stored.on_reload.repoint(fresh.on_reload);
        return true;
    }
};

/// The account panel: finds or makes this device's local user, publishes it to the dashboard, shows the account card
/// and the points, project and task statistics, and hosts the update dialog.
platform::reactive::Node AccountStats(platform::reactive::Scope& scope, AccountStatsProps const& props);

/// The statistics cards, each a titled table of one row read from the current user.
platform::reactive::Node TaskStats(platform::reactive::Scope& scope);
platform::reactive::Node AccountPoints(platform::reactive::Scope& scope);
platform::reactive::Node ProjectStats(platform::reactive::Scope& scope);

struct AccountInfoProps {
    /// The update dialog's visibility; the card only opens it.
    platform::reactive::Signal<bool> update_shown { false };

    bool operator==(AccountInfoProps const&) const = default;
};

/// Who the account is, the link to the update form, and its usage scenarios as tags that select or clear the
/// dashboard's scenario filter.
platform::reactive::Node AccountInfo(platform::reactive::Scope& scope, AccountInfoProps const& props);

struct UpdateUserFormProps {
    /// Called once the user was saved.
    ReloadHandler on_done;

    static bool memoize(UpdateUserFormProps& stored, UpdateUserFormProps const& fresh)
    {
        stored.on_done.repoint(fresh.on_done);
        return true;
    }
};

/// Edits the account's name, signature and usage scenarios; a submission without a scenario is ignored.
platform::reactive::Node UpdateUserForm(platform::reactive::Scope& scope, UpdateUserFormProps const& props);

} // namespace vela_engine::view::user::account
