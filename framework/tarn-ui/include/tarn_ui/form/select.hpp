#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::form {

/// One option of a `DataSelect`: the value that a form submits and the label that the user reads.
struct SelectOption {
    std::string value;
    std::string label;

    bool operator==(SelectOption const&) const = default;
};

/// A caller's handler of the chosen option.
using SelectHandler = platform::reactive::Handler<SelectOption>;

/// The props of `DataSelect`, in the order in which they compare; a caller names the ones it sets
/// (`DataSelectProps { .options = locales, .value = "en-US", .name = "locale" }`) and the others keep these defaults.
/// An `options` of `{}` is absent: an empty list is `std::vector<SelectOption> {}`.
struct DataSelectProps {
    bool fullwidth = false;
    bool required = false;
    Class class_list = Class::from_text("select");
    /// Absent counts as an empty list.
    std::optional<std::vector<SelectOption>> options {};
    std::string value {};
    std::string name {};
    /// Empty: no placeholder option.
    std::string placeholder {};
    std::optional<SelectHandler> on_select {};

    static DataSelectProps build() { return {}; }

    bool operator==(DataSelectProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<DataSelectProps>);

/// A Bulma select over value and label pairs. The option whose value equals `value` is selected (with `required`,
/// the first option when none matches); `on_select` learns the selected option once on mount and the chosen one on
/// every change (not the placeholder, whose value is "null").
platform::reactive::Node DataSelect(platform::reactive::Scope& scope, DataSelectProps const& props);

} // namespace tarn_ui::form
