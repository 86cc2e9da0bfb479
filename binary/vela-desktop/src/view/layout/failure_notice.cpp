/*
 * Reports a failed action both in the log and on screen: raising a failure stores it in a signal,
 * and the component that reads this signal draws it until the user closes it. The signal comes
 * from the scope's context, and where none is provided the failure is only logged. One failure is
 * held at a time, so a later one takes the place of the one shown.
 */
#include <vela_engine/view/layout/failure_notice.hpp>

#include <tarn_ui/feedback/notification.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <utility>

namespace vela_engine::view::layout {

namespace reactive = platform::reactive;

std::string failure_text(std::string_view action, std::string_view error)
{
    return fmt::format("fail to {}: {}", action, error);
}

void raise_failure(reactive::Signal<FailureNotices> const& notices, std::string_view log_target,
    std::string_view action, std::string_view error)
{
    // Logged before the update, because the update moves the text into the notice.
    auto text = failure_text(action, error);
    TARN_ERROR(log_target, { "message", text });
    notices.update([&](FailureNotices& current) {
        ++current.raised;
        // The count just raised is the id, so the first failure gets 1. Closing resets only
        // `shown`, so the next failure gets 2 even if its text is the same.
        current.shown = FailureNotice { current.raised, std::move(text) };
    });
}

void raise_failure(reactive::Scope& scope, std::string_view log_target, std::string_view action, std::string_view error)
{
    if (auto const* notices = scope.try_use_context<reactive::Signal<FailureNotices>>()) {
        raise_failure(*notices, log_target, action, error);
        return;
    }
    TARN_ERROR(log_target, { "message", failure_text(action, error) });
}

reactive::Node FailureNotification(reactive::Scope& scope)
{
    auto const notices = scope.use_context<reactive::Signal<FailureNotices>>();
    auto const& shown = notices.read().shown;
    if (!shown)
        return reactive::Node::placeholder();
    auto props = tarn_ui::feedback::NotificationProps::build("danger",
        reactive::Element("p").attribute("class", "failure-text").child(reactive::Node::text(shown->text)).build());
    // A failure stays until the user closes it: a notice that hid itself could go unread.
    props.set_delay(0).set_on_close(
        [notices](reactive::Event&) { notices.update([](FailureNotices& current) { current.shown.reset(); }); });
    // Keyed by the failure, so that the next one mounts a notification of its own.
    return reactive::component(tarn_ui::feedback::Notification, std::move(props), std::to_string(shown->id));
}

} // namespace vela_engine::view::layout
