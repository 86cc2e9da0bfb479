#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <functional>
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

/// The props of `DataSelect`, in the order in which they compare.
struct DataSelectProps {
    bool fullwidth = false;
    bool required = false;
    Class class_list = Class::from_text("select");
    /// Absent counts as an empty list.
    std::optional<std::vector<SelectOption>> options;
    std::string value;
    std::string name;
    /// Empty: no placeholder option.
    std::string placeholder;
    std::optional<SelectHandler> on_select;

    static DataSelectProps build() { return {}; }
    DataSelectProps& set_fullwidth(bool v)
    {
        fullwidth = v;
        return *this;
    }
    DataSelectProps& set_required(bool v)
    {
        required = v;
        return *this;
    }
    DataSelectProps& set_class(ClassInput v)
    {
        class_list = std::move(v).release();
        return *this;
    }
    DataSelectProps& set_options(std::vector<SelectOption> v)
    {
        options = std::move(v);
        return *this;
    }
    DataSelectProps& set_value(std::string v)
    {
        value = std::move(v);
        return *this;
    }
    DataSelectProps& set_name(std::string v)
    {
        name = std::move(v);
        return *this;
    }
    DataSelectProps& set_placeholder(std::string v)
    {
        placeholder = std::move(v);
        return *this;
    }
    DataSelectProps& set_on_select(SelectHandler v)
    {
        on_select = std::move(v);
        return *this;
    }
    DataSelectProps& set_on_select(std::function<void(SelectOption)> v)
    {
        return set_on_select(SelectHandler(std::move(v)));
    }

    bool operator==(DataSelectProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<DataSelectProps>);

/// A Bulma select over value and label pairs. The option whose value equals `value` is selected (with `required`,
/// the first option when none matches); `on_select` learns the selected option once on mount and the chosen one on
/// every change (not the placeholder, whose value is "null").
platform::reactive::Node DataSelect(platform::reactive::Scope& scope, DataSelectProps const& props);

} // namespace tarn_ui::form
