#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::layout {

/// The failure the window shows to the user: the text "fail to <action>: <error>" in a danger notification that
/// stays until it is closed or the next failure takes its place. `id` tells one failure from the next, so that a
/// repeated text shows as a new notification.
struct FailureNotice {
    std::uint64_t id { 0 };
    std::string text;

    bool operator==(FailureNotice const&) const = default;
};

/// What the notification shows: the latest failure, none once it was closed.
struct FailureNotices {
    std::optional<FailureNotice> shown;
    std::uint64_t raised { 0 };

    bool operator==(FailureNotices const&) const = default;
};

/// The text of a failure: "fail to <action>: <error>".
[[nodiscard]] std::string failure_text(std::string_view action, std::string_view error);

/// Logs "fail to <action>: <error>" under `log_target` and shows it in `notices`.
void raise_failure(platform::reactive::Signal<FailureNotices> const& notices, std::string_view log_target,
    std::string_view action, std::string_view error);

/// As above, in the notices of the layout above `scope`; below no layout (a view mounted alone), only logs.
void raise_failure(
    platform::reactive::Scope& scope, std::string_view log_target, std::string_view action, std::string_view error);

/// The danger notification of the shown failure, with a close button; nothing when none is shown.
platform::reactive::Node FailureNotification(platform::reactive::Scope& scope);

} // namespace vela_engine::view::layout
