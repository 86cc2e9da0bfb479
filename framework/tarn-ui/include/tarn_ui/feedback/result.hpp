#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/reactive/signal.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <tarn_core/error.hpp>
#include <tarn_core/result.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarn_ui::feedback {

/// The operation whose outcome an `OperationResult` shows: it succeeds with no value or fails with an `Error`.
using Operation = platform::reactive::Resource<tarn_core::Result<void>>;

/// The props of `OperationResult`, in the order in which they compare; a caller names the ones it sets
/// (`OperationResultProps { .visible = shown, .resource = saving, .success_message = "Saved." }`) and the others
/// keep these defaults.
struct OperationResultProps {
    /// Milliseconds between the arrival of a result and the hiding of the box.
    std::uint64_t delay = 1500;
    Class class_list = Class::from_text("message");
    Class close_class = Class::from_text("delete");
    platform::reactive::Signal<bool> visible { false };
    std::optional<Operation> resource {};
    /// Empty: no header and no close button.
    std::string title {};
    std::string pending_message {};
    std::string success_message {};
    std::string error_message {};
    std::optional<platform::reactive::Handler<std::monostate>> on_pending {};
    std::optional<platform::reactive::Handler<std::monostate>> on_success {};
    std::optional<platform::reactive::Handler<tarn_core::error::Error>> on_error {};
    std::optional<platform::reactive::Handler<bool>> on_close {};

    static OperationResultProps build(platform::reactive::Signal<bool> visible, Operation resource,
        std::string success_message, std::string error_message)
    {
        OperationResultProps props;
        props.visible = std::move(visible);
        props.resource = std::move(resource);
        props.success_message = std::move(success_message);
        props.error_message = std::move(error_message);
        return props;
    }
    // The two setters below do more than set a field: they take a handler without an argument and adapt it to the
    // handler of the outcome's empty value.
    OperationResultProps& set_on_pending(std::function<void()> v)
    {
        on_pending.emplace([v = std::move(v)](std::monostate) { v(); });
        return *this;
    }
    OperationResultProps& set_on_success(std::function<void()> v)
    {
        on_success.emplace([v = std::move(v)](std::monostate) { v(); });
        return *this;
    }

    bool operator==(OperationResultProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<OperationResultProps>);

/// A Bulma message pinned to the top right that shows the outcome of `resource` while `visible` holds true. A run
/// under way counts as pending even when an earlier run finished, so a new submission never shows the previous
/// outcome. Every render that finds a result starts a timer that, after `delay`, clears `visible` and hands the
/// result to `on_success` or `on_error`.
platform::reactive::Node OperationResult(platform::reactive::Scope& scope, OperationResultProps const& props);

} // namespace tarn_ui::feedback
