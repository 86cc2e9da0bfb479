/*
 * Builds a modal dialog as a tree of elements: a background, then a card with title, close button
 * and body. The tree is built whether the modal is open or not; the visible signal only decides if
 * active_class joins the outer element's classes. A click on the button clears that signal and
 * then passes the event to the optional on_close callback.
 */
#include "tarn_ui/feedback/modal.hpp"

#include "class_list/class_text.hpp"

namespace tarn_ui::feedback {

using class_list::ClassText;
using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;
using platform::reactive::Scope;

std::string modal_width(std::string const& size)
{
    if (size == "small")
        return "25rem";
    if (size == "medium")
        return "50rem";
    if (size == "large")
        return "75rem";
    if (size.empty() || size == "default")
        return "40rem";
    // Any other text is taken as a width and returned as it is, so "30vw" stays "30vw"; the names
    // match only in lower case.
    return size;
}

Node ModalCard(Scope&, ModalCardProps const& props)
{
    auto const open = props.visible.read();
    // The trailing blank is needed because append_to puts separators only between its own names,
    // not before the first.
    std::string title_class = "modal-card-title ";
    props.title_class.append_to(title_class);
    // The listener runs after this call has returned, so it holds its own copies instead of the
    // props reference. The signal is set first, so on_close already finds the modal closed.
    auto close_listener = [visible = props.visible, on_close = props.on_close](Event& event) {
        visible.set(false);
        if (on_close)
            (*on_close)(event);
    };
    return Element("div")
        .attribute("class", ClassText(props.class_list).part(open, props.active_class).release())
        .attribute("style", "--bulma-modal-content-width:" + modal_width(props.size))
        .child(Element("div").attribute("class", "modal-background").build())
        .child(Element("div")
                   .attribute("class", "modal-card")
                   .child(Element("header")
                              .attribute("class", "modal-card-head")
                              .child(Element("div")
                                         .attribute("class", std::move(title_class))
                                         .child(Node::text(props.title))
                                         .build())
                              .child(Element("button")
                                         .attribute("type", "button")
                                         .attribute("class", props.close_class.to_text())
                                         .on(EventType::Click, std::move(close_listener))
                                         .build())
                              .build())
                   .child(Element("section").attribute("class", "modal-card-body").child(props.children).build())
                   .build())
        .build();
}

} // namespace tarn_ui::feedback
