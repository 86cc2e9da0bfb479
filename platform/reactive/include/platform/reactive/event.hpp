#pragma once

#include "platform/reactive/page_request.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::reactive {

class Runtime;

/// The events that elements listen to.
enum class EventType {
    Click,
    DoubleClick,
    Change,
    Input,
    KeyDown,
    CompositionStart,
    CompositionEnd,
    Submit,
    ContextMenu,
    Wheel,
    MouseEnter,
    MouseLeave,
    /// Where an element stands in the view of its scrolling ancestor (`ViewData`); the runtime's own event.
    Viewport,
    Mounted,
};

/// The DOM name of an event type ("click", "dblclick", ...; "mounted" for the runtime's own mount event).
std::string_view event_type_name(EventType type);
/// The event type of a DOM name, or nullopt for a name the runtime does not handle.
std::optional<EventType> parse_event_type(std::string_view name);
/// Whether events of this type travel up through the ancestors of their target.
bool event_type_bubbles(EventType type);

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool meta = false;
    bool shift = false;

    bool operator==(Modifiers const&) const = default;
};

/// Pointer position and buttons of a mouse event; page coordinates include the document's scroll offset.
struct MouseData {
    double client_x = 0;
    double client_y = 0;
    double page_x = 0;
    double page_y = 0;
    int button = 0;
    Modifiers modifiers;
};

/// A key with the modifiers held with it, such as Shift+Enter or Ctrl+s. `key` is the DOM key value ("Tab",
/// "Enter", "s"); a single character matches in either case, so Ctrl+S and Ctrl+s are one chord.
struct KeyChord {
    std::string key;
    Modifiers modifiers;

    bool operator==(KeyChord const&) const = default;
};

/// The chord's text as the page compares it: the modifiers held, in the order Alt, Ctrl, Meta, Shift, each followed
/// by "+", then the key (a single ASCII letter in lower case), e.g. "Ctrl+Shift+Enter".
std::string key_chord_text(std::string_view key, Modifiers modifiers);

struct KeyboardData {
    std::string key;
    std::string code;
    Modifiers modifiers;
    bool repeat = false;

    /// Whether this key press is `chord`: the same key and exactly the same modifiers.
    bool matches(KeyChord const& chord) const;
};

struct WheelData {
    MouseData mouse;
    double delta_x = 0;
    double delta_y = 0;
    double delta_z = 0;
    int delta_mode = 0;
};

struct CompositionData {
    std::string data;
};

/// Where an element stands in the view of its nearest scrolling ancestor. The page reports it when the element
/// starts listening, when that ancestor scrolls or changes size and after a batch of changes, each time something
/// in it changed. The element's descendants that carry a `data-view-key` attribute are the view's items, in
/// document order: `first` and `last` are the keys of the first and the last of them within a screen of the view
/// (the view itself, one screen above and one below; empty when none is), `sizes` the key and height (CSS pixels)
/// of each of those. `top_key` is the key of the item at the view's top edge and `top_offset` how far into it the
/// edge stands (whole CSS pixels; empty and 0 when no item is there): the page keeping that item in place as items
/// above it change leaves both as they were, where `scroll_top` moves. A descendant that carries `data-view-run`
/// stands for a run of items not shown, as tall as their heights add up: "key height count*height ...", the key of
/// its first item, then its items' heights (CSS pixels) in order, `count` items of one height written once; the
/// report names the item `index` places after that first one "key#index", and keys hold no "#" of their own. An
/// element listening that carries `data-view-top` starts its view there (a scroll offset in CSS pixels) before the
/// first report.
struct ViewData {
    double scroll_top = 0;
    double view_height = 0;
    double scroll_height = 0;
    std::string first;
    std::string last;
    std::vector<std::pair<std::string, double>> sizes;
    std::string top_key;
    double top_offset = 0;
};

/// The values of a submitted form: each control's name with the texts it submitted, in document order.
using FormValues = std::map<std::string, std::vector<std::string>>;

/// A handle on an element that is in the page, handed to `mounted` listeners.
class MountedElement {
public:
    MountedElement(Runtime& runtime, std::uint64_t id)
        : m_runtime(&runtime)
        , m_id(id)
    {
    }

    /// Asks the page to move the keyboard focus to the element; the answer says whether it did.
    PageRequest focus() const;
    std::uint64_t id() const { return m_id; }

private:
    Runtime* m_runtime;
    std::uint64_t m_id;
};

/// An event as the page reported it, handed to every listener on its way up the tree.
class Event {
public:
    using Data = std::variant<std::monostate, MouseData, KeyboardData, WheelData, CompositionData, FormValues,
        MountedElement, ViewData>;

    Event(EventType type, Data data, std::string value = {})
        : m_type(type)
        , m_data(std::move(data))
        , m_value(std::move(value))
    {
    }

    EventType type() const { return m_type; }
    /// The value text of a change or input event: a checkbox gives "true" or "false", other controls their value.
    std::string const& value() const { return m_value; }
    /// The mouse data of a click, double click, context menu, mouse enter or leave event (asserts otherwise).
    MouseData const& mouse() const;
    KeyboardData const& keyboard() const;
    WheelData const& wheel() const;
    CompositionData const& composition() const;
    FormValues const& form_values() const;
    MountedElement const& mounted() const;
    ViewData const& view() const;

    /// Stops the event before the listeners of the next ancestor; the current element's listeners still run.
    void stop_propagation() { m_propagation_stopped = true; }
    bool propagation_stopped() const { return m_propagation_stopped; }

private:
    EventType m_type;
    Data m_data;
    std::string m_value;
    bool m_propagation_stopped = false;
};

} // namespace platform::reactive
