#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::form {

/// The props of `FieldContainer`, in the order in which they compare.
struct FieldContainerProps {
    Class class_list = Class::from_text("field");
    Class label_class = Class::from_text("label");
    Class control_class = Class::from_text("control");
    Class mark_class = Class::from_text("has-text-danger");
    Class help_class = Class::from_text("help");
    std::string label;
    std::string mark;
    std::optional<platform::reactive::Node> help;
    platform::reactive::Node children;

    /// The label and the control, every other prop at its default.
    static FieldContainerProps build(std::string label, platform::reactive::Node children)
    {
        FieldContainerProps props;
        props.label = std::move(label);
        props.children = std::move(children);
        return props;
    }
    FieldContainerProps& set_class(ClassInput v)
    {
        class_list = std::move(v).release();
        return *this;
    }
    FieldContainerProps& set_label_class(ClassInput v)
    {
        label_class = std::move(v).release();
        return *this;
    }
    FieldContainerProps& set_control_class(ClassInput v)
    {
        control_class = std::move(v).release();
        return *this;
    }
    FieldContainerProps& set_mark(std::string v)
    {
        mark = std::move(v);
        return *this;
    }
    FieldContainerProps& set_help(platform::reactive::Node v)
    {
        help = std::move(v);
        return *this;
    }
    bool operator==(FieldContainerProps const&) const = default;
};

/// A labelled Bulma field: the label (and its mark), the control `div` around the children, the optional help.
platform::reactive::Node FieldContainer(platform::reactive::Scope& scope, FieldContainerProps const& props);

/// The props of `FormField`, in the order in which they compare.
struct FormFieldProps {
    bool expanded = false;
    Class class_list = Class::from_text("field");
    Class control_class = Class::from_text("control");
    Class help_class = Class::from_text("help");
    std::optional<platform::reactive::Node> help;
    platform::reactive::Node children;

    static FormFieldProps build(platform::reactive::Node children)
    {
        FormFieldProps props;
        props.children = std::move(children);
        return props;
    }
    FormFieldProps& set_expanded(bool v)
    {
        expanded = v;
        return *this;
    }
    FormFieldProps& set_class(ClassInput v)
    {
        class_list = std::move(v).release();
        return *this;
    }
    FormFieldProps& set_control_class(ClassInput v)
    {
        control_class = std::move(v).release();
        return *this;
    }
    FormFieldProps& set_help(platform::reactive::Node v)
    {
        help = std::move(v);
        return *this;
    }
    bool operator==(FormFieldProps const&) const = default;
};

/// A Bulma field without a label: the control `div` (optionally expanded) and the optional help.
platform::reactive::Node FormField(platform::reactive::Scope& scope, FormFieldProps const& props);

/// The props of `FormGroup`, in the order in which they compare.
struct FormGroupProps {
    Class class_list;
    Class control_class = Class::from_text("control");
    std::string align;
    std::vector<platform::reactive::Node> children;

    static FormGroupProps build(
        ClassInput class_list, std::string align, std::vector<platform::reactive::Node> children)
    {
        FormGroupProps props;
        props.class_list = std::move(class_list).release();
        props.align = std::move(align);
        props.children = std::move(children);
        return props;
    }
    FormGroupProps& set_control_class(ClassInput v)
    {
        control_class = std::move(v).release();
        return *this;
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
    std::vector<platform::reactive::Node> children;

    /// The children and the 1-based position of the expanded one (0: none).
    static FormAddonsProps build(std::uint64_t expanded_item, std::vector<platform::reactive::Node> children)
    {
        FormAddonsProps props;
        props.expanded_item = expanded_item;
        props.children = std::move(children);
        return props;
    }
    FormAddonsProps& set_class(ClassInput v)
    {
        class_list = std::move(v).release();
        return *this;
    }
    FormAddonsProps& set_control_class(ClassInput v)
    {
        control_class = std::move(v).release();
        return *this;
    }
    bool operator==(FormAddonsProps const&) const = default;
};

/// Controls joined side by side, each in a control `div`; the one at `expanded_item` is expanded.
platform::reactive::Node FormAddons(platform::reactive::Scope& scope, FormAddonsProps const& props);

} // namespace tarn_ui::form
