#pragma once

#include <tarn_ui/props.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <chrono>
#include <string>
#include <variant>

namespace vela_engine::view::system::usage {

/// The session's focused time: up to 600 seconds the seconds and " s", above that the minutes rounded up and " min".
[[nodiscard]] std::string session_duration_text(std::chrono::nanoseconds duration);

struct LocalDataManagerProps {
    /// Opens the purge dialog; called once per click of the delete entry.
    platform::reactive::Handler<std::monostate> on_delete;
};

/// The usage section: the session's duration, the token totals and the entry to the purge.
platform::reactive::Node LocalDataManager(platform::reactive::Scope& scope, LocalDataManagerProps const& props);

/// The token totals of every record, loaded once when it mounts; the zero text while loading or without totals.
platform::reactive::Node TotalTokensCount(platform::reactive::Scope& scope);

struct DeleteOutdatedRecordsProps {
    /// The purge dialog's visibility; the form only ever clears it.
    platform::reactive::Signal<bool> shown { false };

    bool operator==(DeleteOutdatedRecordsProps const&) const = default;
};

/// The purge form: how many months of activities and of execution records to keep; older rows are deleted.
platform::reactive::Node DeleteOutdatedRecords(
    platform::reactive::Scope& scope, DeleteOutdatedRecordsProps const& props);

} // namespace vela_engine::view::system::usage
