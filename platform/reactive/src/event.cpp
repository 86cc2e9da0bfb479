/*
 * Maps event types to the names used in page messages and back, writes key chords as text, and
 * gives typed access to the data an event carries. Both name lookups read one table, and the
 * accessors go through one checked cast.
 */
#include "platform/reactive/event.hpp"

#include <array>
#include <cassert>
#include <utility>

namespace platform::reactive {

namespace {

    // The array size is written out, so it has to grow with a new entry.
    constexpr std::array<std::pair<EventType, std::string_view>, 14> event_names { {
        { EventType::Click, "click" },
        { EventType::DoubleClick, "dblclick" },
        { EventType::Change, "change" },
        { EventType::Input, "input" },
        { EventType::KeyDown, "keydown" },
        { EventType::CompositionStart, "compositionstart" },
        { EventType::CompositionEnd, "compositionend" },
        { EventType::Submit, "submit" },
        { EventType::ContextMenu, "contextmenu" },
        { EventType::Wheel, "wheel" },
        { EventType::MouseEnter, "mouseenter" },
        { EventType::MouseLeave, "mouseleave" },
        { EventType::Viewport, "viewport" },
        { EventType::Mounted, "mounted" },
    } };

    // The caller must ask for the kind the event holds; the assert checks this only where NDEBUG
    // is not defined.
    template<typename T> T const& data_of(Event::Data const& data)
    {
        auto const* value = std::get_if<T>(&data);
        assert(value && "the event carries this kind of data");
        return *value;
    }

} // namespace

std::string key_chord_text(std::string_view key, Modifiers modifiers)
{
    std::string text;
    // 20 is the length of "Alt+Ctrl+Meta+Shift+", so one allocation is enough.
    text.reserve(key.size() + 20);
    if (modifiers.alt)
        text.append("Alt+");
    if (modifiers.ctrl)
        text.append("Ctrl+");
    if (modifiers.meta)
        text.append("Meta+");
    if (modifiers.shift)
        text.append("Shift+");
    // A single ASCII capital is lowered, so "S" with ctrl and shift gives "Ctrl+Shift+s"; longer
    // names such as "Enter" keep their case.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        text.push_back(static_cast<char>(key[0] - 'A' + 'a'));
    else
        text.append(key);
    return text;
}

bool KeyboardData::matches(KeyChord const& chord) const
{
    // Both keys pass through key_chord_text without modifiers, so "S" equals "s" while the
    // modifiers must agree exactly.
    return modifiers == chord.modifiers && key_chord_text(key, {}) == key_chord_text(chord.key, {});
}

std::string_view event_type_name(EventType type)
{
    for (auto const& [known, name] : event_names) {
        if (known == type)
            return name;
    }
    // A type that is not in the table gives an empty name.
    return {};
}

std::optional<EventType> parse_event_type(std::string_view name)
{
    for (auto const& [type, known] : event_names) {
        if (known == name)
            return type;
    }
    return std::nullopt;
}

bool event_type_bubbles(EventType type)
{
    switch (type) {
    case EventType::Click:
    case EventType::DoubleClick:
    case EventType::Change:
    case EventType::Input:
    case EventType::KeyDown:
    case EventType::CompositionStart:
    case EventType::CompositionEnd:
    case EventType::Submit:
    case EventType::ContextMenu:
    case EventType::Wheel:
        return true;
    case EventType::MouseEnter:
    case EventType::MouseLeave:
    case EventType::Viewport:
    case EventType::Mounted:
        return false;
    }
    return false;
}

MouseData const& Event::mouse() const
{
    // A wheel event holds its mouse data inside WheelData, so mouse() works for it too.
    if (auto const* wheel = std::get_if<WheelData>(&m_data))
        return wheel->mouse;
    return data_of<MouseData>(m_data);
}

KeyboardData const& Event::keyboard() const
{
    return data_of<KeyboardData>(m_data);
}

WheelData const& Event::wheel() const
{
    return data_of<WheelData>(m_data);
}

CompositionData const& Event::composition() const
{
    return data_of<CompositionData>(m_data);
}

FormValues const& Event::form_values() const
{
    return data_of<FormValues>(m_data);
}

MountedElement const& Event::mounted() const
{
    return data_of<MountedElement>(m_data);
}

ViewData const& Event::view() const
{
    return data_of<ViewData>(m_data);
}

} // namespace platform::reactive
