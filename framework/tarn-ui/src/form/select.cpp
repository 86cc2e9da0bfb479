/*
 * Renders a drop-down list from a vector of options and reports choices as whole options, not as
 * bare texts. The selected option is worked out first, then marked in the nodes, and told to the
 * handler when the element mounts. A later change event carries a value text, which is looked up
 * again in the listener's own copy of the options.
 */
#include "tarn_ui/form/select.hpp"

#include "class_list/class_text.hpp"

#include <algorithm>

namespace tarn_ui::form {

using class_list::ClassText;
using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;
using platform::reactive::Volatile;

namespace {

// Returns a copy; of options with equal values the first one wins.
std::optional<SelectOption> first_with_value(std::vector<SelectOption> const& options, std::string_view value)
{
    auto found = std::find_if(
        options.begin(), options.end(), [&](SelectOption const& option) { return option.value == value; });
    if (found == options.end())
        return std::nullopt;
    return *found;
}

} // namespace

Node DataSelect(platform::reactive::Scope&, DataSelectProps const& props)
{
    static std::vector<SelectOption> const no_options;
    auto const& options = props.options ? *props.options : no_options;

    auto selected = first_with_value(options, props.value);
    // A required list falls back to its first option: with values "a" and "b", a value of "x"
    // selects "a".
    if (!selected && props.required && !options.empty())
        selected = options.front();

    Node placeholder;
    // The placeholder's value matches no option unless one is itself "null", so choosing it
    // normally calls no handler.
    if (!props.required && !props.placeholder.empty())
        placeholder = Element("option").attribute("value", "null").child(Node::text(props.placeholder)).build();

    std::vector<Node> option_nodes;
    option_nodes.reserve(options.size());
    for (auto const& option : options) {
        bool const is_selected = selected && selected->value == option.value;
        option_nodes.push_back(Element("option")
                                   .key(option.value)
                                   .attribute("value", option.value)
                                   .attribute("selected", is_selected, Volatile::Yes)
                                   .child(Node::text(option.label))
                                   .build());
    }

    // Tells the caller of the first selection, which may be the fallback and not the value in the
    // props.
    auto mounted_listener = [on_select = props.on_select, selected](Event&) {
        if (on_select && selected)
            (*on_select)(*selected);
    };
    auto change_listener = [on_select = props.on_select, options](Event& event) {
        if (!on_select)
            return;
        if (auto chosen = first_with_value(options, event.value()))
            (*on_select)(std::move(*chosen));
    };
    return Element("div")
        .attribute("class", ClassText(props.class_list).flag(props.fullwidth, "is-fullwidth").release())
        .child(Element("select")
                   .attribute("name", props.name)
                   .attribute("required", props.required)
                   .on(EventType::Mounted, std::move(mounted_listener))
                   .on(EventType::Change, std::move(change_listener))
                   .child(std::move(placeholder))
                   .child(Node::fragment(std::move(option_nodes)))
                   .build())
        .build();
}

} // namespace tarn_ui::form
