#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::form {

/// The props of `FieldContainer`, in the order in which they compare; a caller names the ones it sets
/// (`FieldContainerProps { .label = "Name", .mark = "*", .children = input }`) and the others keep these defaults.
struct FieldContainerProps {
    Class class_list = Class::from_text("field");
    Class label_class = Class::from_text("label");
    Class control_class = Class::from_text("control");
    Class mark_class = Class::from_text("has-text-danger");
    Class help_class = Class::from_text("help");
    std::string label {};
    std::string mark {};
    std::optional<platform::reactive::Node> help {};
    platform::reactive::Node children {};

    /// The label and the control, every other prop at its default.
    static FieldContainerProps build(std::string label, platform::reactive::Node children)
    {
        FieldContainerProps props;
        props.label = std::move(label);
        props.children = std::move(children);
        return props;
    }
    bool operator==(FieldContainerProps const&) const = default;
};

/// A labelled Bulma field: the label (and its mark), the control `div` around the children, the optional help.
platform::reactive::Node FieldContainer(platform::reactive::Scope& scope, FieldContainerProps const& props);

/// The props of `FormField`, in the order in which they compare; a caller names the ones it sets
/// (`FormFieldProps { .expanded = true, .children = input }`) and the others keep these defaults.
struct FormFieldProps {
    bool expanded = false;
    Class class_list = Class::from_text("field");
    Class control_class = Class::from_text("control");
    Class help_class = Class::from_text("help");
    std::optional<platform::reactive::Node> help {};
    platform::reactive::Node children {};

    static FormFieldProps build(platform::reactive::Node children)
    {
        FormFieldProps props;
        props.children = std::move(children);
        return props;
    }
    bool operator==(FormFieldProps const&) const = default;
};

/// A Bulma field without a label: the control `div` (optionally expanded) and the optional help.
platform::reactive::Node FormField(platform::reactive::Scope& scope, FormFieldProps const& props);

/// The props of `FormGroup`, in the order in which they compare.
struct FormGroupProps {
    Class class_list {};
    Class control_class = Class::from_text("control");
    std::string align {};
    std::vector<platform::reactive::Node> children {};

    static FormGroupProps build(
        ClassInput class_list, std::string align, std::vector<platform::reactive::Node> children)
    {
        FormGroupProps props;
        props.class_list = std::move(class_list).release();
        props.align = std::move(align);
        props.children = std::move(children);
        return props;
    }
    bool operator==(FormGroupProps const&) const = default;
};

/// A row of controls, each in a control `div`; `align` "center" or "right" (exactly) aligns the row.
platform::reactive::Node FormGroup(platform::reactive::Scope& scope, FormGroupProps const& props);

/// The props of `FormAddons`, in the order in which they compare.
struct FormAddonsProps {
    Class class_list = Class::from_text("field has-addons");
    Class control_class = Class::from_text("control");
    std::uint64_t expanded_item = 0;
    std::vector<platform::reactive::Node> children {};

    /// The children and the 1-based position of the expanded one (0: none).
    static FormAddonsProps build(std::uint64_t expanded_item, std::vector<platform::reactive::Node> children)
    {
        FormAddonsProps props;
        props.expanded_item = expanded_item;
        props.children = std::move(children);
        return props;
    }
    bool operator==(FormAddonsProps const&) const = default;
};

/// Controls joined side by side, each in a control `div`; the one at `expanded_item` is expanded.
platform::reactive::Node FormAddons(platform::reactive::Scope& scope, FormAddonsProps const& props);

} // namespace tarn_ui::form
