/*
 * Builds a demo page out of small components, each showing one kind of interaction: clicks,
 * typing, form submission, reordering a keyed list, a context menu and keyboard shortcuts. Each
 * component is a function that takes its state from its Scope as signals, reads them to build its
 * nodes, and attaches handlers that change the same signals. DemoApp lists the components in page
 * order, and demo_app is the single entry point for other code.
 */
#include "demo_app.hpp"

#include "platform/reactive/scope.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace platform::reactive::demo {

namespace {

Node text(std::string value)
{
    return Node::text(std::move(value));
}

// The handler runs after this function has returned, so it captures the signal by value and not by
// reference; the other components' handlers do the same.
Node Counter(Scope& scope)
{
    auto count = scope.use_signal(0);
    return Element("section")
        .attribute("class", std::string("counter"))
        .child(Element("span")
                .attribute("class", std::string("count"))
                .child(text("Count: " + std::to_string(count.read())))
                .build())
        .child(Element("button")
                .attribute("class", std::string("increment"))
                .attribute("type", std::string("button"))
                .on(EventType::Click, [count](Event&) { count.update([](int& value) { ++value; }); })
                .child(text("+1"))
                .build())
        .build();
}

Node Typing(Scope& scope)
{
    auto typed = scope.use_signal(std::string());
    // A reference to the signal's own text, used only while the nodes are built. The handler
    // captures `typed` instead, so it doesn't depend on this reference.
    auto const& value = typed.read();
    // The length shown is std::string::size(), which counts bytes: a UTF-8 "é" shows as 2.
    return Element("section")
        .attribute("class", std::string("typing"))
        .child(Element("input")
                .attribute("class", std::string("text"))
                .attribute("value", value, Volatile::Yes)
                .on(EventType::Input, [typed](Event& event) { typed.set(event.value()); })
                .build())
        .child(Element("p").attribute("class", std::string("echo")).child(text(value)).build())
        .child(Element("p").attribute("class", std::string("length")).child(text(std::to_string(value.size()))).build())
        .build();
}

// Joins the fields as name=text, with "; " between fields and "," between the texts of one field,
// in the order the map yields them. A title "x", both flags ticked and the model left at none
// contribute title=x, flags=a,b and model=null. A field without texts still gives "name=", and no
// fields at all give an empty string.
std::string describe(FormValues const& values)
{
    std::string out;
    for (auto const& [name, texts] : values) {
        // Holds back the separator for the first field only, since each field adds at least its
        // '=' and `out` is never empty afterwards.
        if (!out.empty())
            out.append("; ");
        out.append(name);
        out.push_back('=');
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i != 0)
                out.push_back(',');
            out.append(texts[i]);
        }
    }
    return out;
}

Node option(std::string value, std::string label)
{
    return Element("option").attribute("value", value).child(text(std::move(label))).build();
}

// Each box made here has the name "flags", so the ticked ones are gathered under one field on
// submit. The value is used twice: the inner input gets it first, and only the later child call
// moves it into the label, an order C++17 guarantees for chained calls.
Node checkbox(std::string value)
{
    return Element("label")
        .child(Element("input")
                .attribute("type", std::string("checkbox"))
                .attribute("name", std::string("flags"))
                .attribute("value", value)
                .build())
        .child(text(std::move(value)))
        .build();
}

Node Form(Scope& scope)
{
    // Holds the description of the last submission. The submit handler prevents the default
    // because the browser would otherwise load a new page and lose this state.
    auto submitted = scope.use_signal(std::string("nothing yet"));
    return Element("section")
        .attribute("class", std::string("form"))
        .child(Element("form")
                .on(EventType::Submit, [submitted](Event& event) { submitted.set(describe(event.form_values())); },
                    PreventDefault::Yes)
                .child(Element("input").attribute("name", std::string("title")).build())
                .child(checkbox("a"))
                .child(checkbox("b"))
                .child(Element("select")
                        .attribute("name", std::string("model"))
                        .child(option("null", "none"))
                        .child(option("small", "Small"))
                        .child(option("large", "Large"))
                        .build())
                .child(Element("button").attribute("type", std::string("submit")).child(text("Save")).build())
                .build())
        .child(Element("pre").attribute("class", std::string("submitted")).child(text(submitted.read())).build())
        .build();
}

Node List(Scope& scope)
{
    auto items = scope.use_signal(std::vector<std::string> { "alpha", "beta", "gamma", "delta", "epsilon" });
    // Built up in a loop before the section, as the number of children follows the signal. Each
    // item's text is also its key, which keeps a row's identity when the order changes and
    // requires the texts to be distinct.
    Element list("ul");
    for (auto const& item : items.read())
        list.child(Element("li").key(item).attribute("class", "item " + item).child(text(item)).build());
    return Element("section")
        .attribute("class", std::string("list"))
        .child(Element("button")
                .attribute("class", std::string("reverse"))
                .on(EventType::Click,
                    [items](Event&) { items.update([](auto& list) { std::reverse(list.begin(), list.end()); }); })
                .child(text("Reverse"))
                .build())
        .child(Element("button")
                .attribute("class", std::string("rotate"))
                .on(EventType::Click,
                    [items](Event&) {
                        // Moves the first item to the end, so alpha, beta, gamma, delta, epsilon
                        // becomes beta, gamma, delta, epsilon, alpha. begin() + 1 needs at least
                        // one item, which holds because the handlers only reorder the five and
                        // never remove one.
                        items.update([](auto& list) { std::rotate(list.begin(), list.begin() + 1, list.end()); });
                    })
                .child(text("Rotate"))
                .build())
        .child(list.build())
        .build();
}

// A negative x means that no menu has been asked for yet; y isn't tested for this.
struct MenuPosition {
    double x = -1;
    double y = -1;
};

Node Menu(Scope& scope)
{
    auto position = scope.use_signal(MenuPosition {});
    auto const& shown = position.read();
    // The cast cuts off the fraction, so a click at 12.7,30.2 reads "menu at 12,30". An x of 0 is
    // a real position and is shown.
    std::string label = shown.x < 0
        ? std::string("no menu")
        : "menu at " + std::to_string(static_cast<long>(shown.x)) + "," + std::to_string(static_cast<long>(shown.y));
    // Preventing the default keeps the browser's own context menu from opening, so the label is
    // the only reaction to the click.
    return Element("section")
        .attribute("class", std::string("menu"))
        .style("min-height", std::string("40px"))
        .on(
            EventType::ContextMenu,
            [position](Event& event) { position.set(MenuPosition { event.mouse().page_x, event.mouse().page_y }); },
            PreventDefault::Yes)
        .child(Element("p").attribute("class", std::string("menu-position")).child(text(label)).build())
        .build();
}

// A cell editor's keys: Tab indents through the handler and Shift+Enter runs, both without the browser's default;
// every other key (Enter among them) types as usual.
Node Editor(Scope& scope)
{
    // Each input event replaces `source` with the field's whole text, so the Tab handler adds to
    // what was typed last. `runs` only counts and is independent of the text.
    auto source = scope.use_signal(std::string());
    auto runs = scope.use_signal(0);
    return Element("section")
        .attribute("class", std::string("editor"))
        .child(Element("textarea")
                .attribute("class", std::string("source"))
                .attribute("value", source.read(), Volatile::Yes)
                .on(EventType::Input, [source](Event& event) { source.set(event.value()); })
                .on_key_down(
                    [source, runs](Event& event) {
                        // The two combinations tested here are repeated in the list after the
                        // handler, which names the keys whose browser default is held back. A
                        // shortcut added or changed in one place has to be changed in the other
                        // too.
                        auto const& keyboard = event.keyboard();
                        if (keyboard.matches({ "Tab", {} }))
                            source.update([](std::string& text) { text.push_back('\t'); });
                        if (keyboard.matches({ "Enter", { .shift = true } }))
                            runs.update([](int& count) { ++count; });
                    },
                    { { "Tab", {} }, { "Enter", { .shift = true } } })
                .build())
        .child(Element("p").attribute("class", std::string("runs")).child(text("runs " + std::to_string(runs.read()))).build())
        .build();
}

// A window-wide shortcut: Ctrl+S saves wherever the focus is, also with nothing focused.
Node Saver(Scope& scope)
{
    auto saves = scope.use_signal(0);
    // Registered on the scope rather than on an element, since the paragraph returned below never
    // has the focus. Ctrl+S stands both in the handler's test and in the key list, and the two
    // have to agree.
    scope.use_document_key_down(
        [saves](Event& event) {
            if (event.keyboard().matches({ "s", { .ctrl = true } }))
                saves.update([](int& count) { ++count; });
        },
        { { "s", { .ctrl = true } } });
    return Element("p").attribute("class", std::string("saves")).child(text("saved " + std::to_string(saves.read()))).build();
}

// Needs no state of its own, so its Scope is unnamed. The children are passed to component() as
// functions and not called here, because each needs a Scope for its own signals.
Node DemoApp(Scope&)
{
    return Element("div")
        .attribute("class", std::string("demo"))
        .child(Element("h1").child(text("Reactive demo")).build())
        .child(component(Counter))
        .child(component(Typing))
        .child(component(Form))
        .child(component(List))
        .child(component(Menu))
        .child(component(Editor))
        .child(component(Saver))
        .build();
}

} // namespace

// The only function here outside the unnamed namespace; the components can be reached from other
// code only through the node it returns.
Node demo_app()
{
    return component(DemoApp);
}

} // namespace platform::reactive::demo
