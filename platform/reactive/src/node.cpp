/*
 * Builds the immutable descriptions that the runtime compares and mounts. The factories and
 * `Element` fill a fresh data record while it is still private, then move it into a `Node`, after
 * which it is only read and may be shared. Changing a finished node, as `keyed` does, therefore
 * means copying its record. `NodeKey` stores short keys inside itself and longer ones in a record
 * of their own, whose memory comes from the thread's current arena or, when too large for one,
 * from the heap.
 */
#include "platform/reactive/node.hpp"

#include "platform/html/sanitize.hpp"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform::reactive {

namespace {

    std::shared_ptr<detail::NodeData const> make_placeholder()
    {
        return std::make_shared<detail::TextData>();
    }

    // `memoize` can report equal props without looking: there are none, and the runtime compares
    // the component identity, which is the render function itself, before it asks.
    class NoPropsHolder final : public detail::PropsHolder {
    public:
        explicit NoPropsHolder(Node (*render)(Scope&))
            : m_render(render)
        {
        }

        std::unique_ptr<PropsHolder> clone() const override { return std::make_unique<NoPropsHolder>(m_render); }
        bool memoize(PropsHolder const&) override { return true; }
        Node render(Scope& scope) const override { return m_render(scope); }

    private:
        Node (*m_render)(Scope&);
    };

    // A keyed copy's props come from `clone`, in an allocation of their own. `owned` keeps them
    // alive while the base's `holder` points at them, so the two must be set together.
    struct KeyedComponentData final : detail::ComponentData {
        std::unique_ptr<detail::PropsHolder> owned;
    };

} // namespace

namespace detail {

    NodeKey::NodeKey(NodeKey const& other)
    {
        if (other.has_value())
            set(*other);
    }

    NodeKey& NodeKey::operator=(NodeKey const& other)
    {
        // Without this check, `set` would clear the key before reading its own text back.
        if (this == &other)
            return *this;
        if (other.has_value())
            set(*other);
        else
            reset();
        return *this;
    }

    // The old key is dropped first, so `text` must not be a view into this same key.
    void NodeKey::set(std::string_view text)
    {
        reset();
        if (text.size() <= in_place) {
            // The low bit marks text held in place and the bits above it give the length: a 5-byte
            // key stores 5 * 2 + 1 = 11. An empty key stores 1, which keeps it distinct from no
            // key, where every byte is zero.
            m_word[tag_byte] = static_cast<unsigned char>(text.size() << 1 | 1U);
            if (!text.empty())
                std::memcpy(m_word + first_in_place, text.data(), text.size());
            return;
        }
        // The size alone decides between arena and heap. `reset` works out the same sum to give
        // the memory back the same way, so the two must change together.
        auto const bytes = sizeof(Text) + text.size();
        void* memory = NodeArena::fits(bytes) ? node_arena_here().allocate(bytes) : ::operator new(bytes);
        auto* record = new (memory) Text { text.size() };
        std::memcpy(record + 1, text.data(), text.size());
        assert(
            (reinterpret_cast<std::uintptr_t>(record) & 1U) == 0 && "a record's address leaves its lowest bit clear");
        // The word now holds the record's address, whose clear lowest bit tells it apart from text
        // held in place.
        std::memcpy(m_word, &record, sizeof record);
    }

    void NodeKey::reset()
    {
        if (!has_value())
            return;
        if (!held_in_place()) {
            auto* text = apart();
            if (NodeArena::fits(sizeof(Text) + text->size))
                NodeArena::of(text).deallocate(text);
            else
                ::operator delete(text);
        }
        std::memset(m_word, 0, sizeof m_word);
    }

} // namespace detail

Node::Node()
{
    // Made once with `make_shared` and shared by every default-constructed node, so it belongs to
    // no arena and can outlast the thread that first asked for it.
    static auto const shared_placeholder = make_placeholder();
    m_data = shared_placeholder;
}

Node Node::text(std::string text)
{
    auto data = detail::make_node_data<detail::TextData>();
    data->kind = NodeKind::Text;
    data->content = std::move(text);
    return Node(std::move(data));
}

Node Node::placeholder()
{
    return Node(detail::make_node_data<detail::TextData>());
}

Node Node::failure(std::string message)
{
    auto data = detail::make_node_data<detail::TextData>();
    // An empty message is replaced, so a failure always has text to report.
    data->content = message.empty() ? std::string("render failed") : std::move(message);
    return Node(std::move(data));
}

Node Node::fragment(std::vector<Node> children)
{
    auto data = detail::make_node_data<detail::FragmentData>();
    data->kind = NodeKind::Fragment;
    data->nodes.reserve(children.size());
    for (auto& child : children)
        data->nodes.push_back(std::move(child));
    return Node(std::move(data));
}

Node Node::keyed(std::string key) const
{
    // A copy of the node's own kind of data.
    auto copy = [&]<typename Data>(Data const& data) {
        auto keyed = detail::make_node_data<Data>(data);
        keyed->key.set(key);
        return Node(std::move(keyed));
    };
    // The record must be copied as its concrete type; a copy made through the base would lose the
    // tag, the children or the text.
    switch (m_data->kind) {
    case NodeKind::Element:
        return copy(static_cast<detail::ElementData const&>(*m_data));
    case NodeKind::Fragment:
        return copy(static_cast<detail::FragmentData const&>(*m_data));
    case NodeKind::Component: {
        // The copy holds a copy of the props: the original's live in the original's allocation.
        auto const& original = static_cast<detail::ComponentData const&>(*m_data);
        auto keyed = detail::make_node_data<KeyedComponentData>();
        keyed->owned = original.holder->clone();
        keyed->kind = NodeKind::Component;
        keyed->key.set(key);
        keyed->identity = original.identity;
        keyed->holder = keyed->owned.get();
        return Node(std::move(keyed));
    }
    case NodeKind::Text:
    case NodeKind::Placeholder:
        break;
    }
    // Placeholders and failures are held as `TextData` too, so a keyed failure keeps its message.
    return copy(static_cast<detail::TextData const&>(*m_data));
}

Element::Element(std::string tag)
    : m_data(detail::make_node_data<detail::ElementData>())
{
    m_data->kind = NodeKind::Element;
    m_data->tag_name = detail::TagName(tag);
}

Element& Element::element_namespace(std::string uri)
{
    extras().element_namespace = std::move(uri);
    return *this;
}

// Appends without looking for an earlier attribute of the same name. The runtime settles
// duplicates when it resolves the element: `class` given as "a" and then "b" reaches the page as
// "b", in the first one's position.
Element& Element::attribute(std::string name, AttributeValue value, Volatile is_volatile)
{
    m_data->attribute_list.push_back(
        Attribute { std::move(name), std::move(value), std::nullopt, is_volatile == Volatile::Yes });
    return *this;
}

Element& Element::attribute(std::string name, char const* value, Volatile is_volatile)
{
    // `value` must not be null, since a string is built from it.
    return attribute(std::move(name), AttributeValue(std::string(value)), is_volatile);
}

Element& Element::attribute(Attribute attribute)
{
    m_data->attribute_list.push_back(std::move(attribute));
    return *this;
}

Element& Element::attributes(std::vector<Attribute> const& attributes)
{
    m_data->attribute_list.append(attributes);
    return *this;
}

Element& Element::style(std::string name, std::string value)
{
    extras().styles.push_back(StyleDeclaration { std::move(name), std::move(value) });
    return *this;
}

Element& Element::style(std::string name, std::int64_t value)
{
    // The number is written without a unit: 10 becomes "10", not "10px".
    return style(std::move(name), std::to_string(value));
}

// Listeners add up. Several for one event type are called in the order they were added, and the
// default action is prevented if any of them asks for it.
Element& Element::on(EventType type, std::function<void(Event&)> callback, PreventDefault prevent)
{
    m_data->listener_list.push_back(Listener { type, std::move(callback), prevent, {} });
    return *this;
}

Element& Element::on_key_down(std::function<void(Event&)> callback, std::vector<KeyChord> prevented_keys)
{
    // The default action is left alone except for the listed chords.
    m_data->listener_list.push_back(
        Listener { EventType::KeyDown, std::move(callback), PreventDefault::No, std::move(prevented_keys) });
    return *this;
}

// The markup goes through `sanitize` first, whereas `inner_html` takes its argument as it is.
Element& Element::untrusted_html(std::string_view html)
{
    return inner_html(platform::html::sanitize(html));
}

// Takes the place of children: the runtime mounts none for an element that has inner markup.
Element& Element::inner_html(std::string html)
{
    extras().inner_html = std::move(html);
    return *this;
}

Element& Element::child(Node node)
{
    m_data->nodes.push_back(std::move(node));
    return *this;
}

Element& Element::children(std::vector<Node> nodes)
{
    m_data->nodes.reserve(m_data->nodes.size() + nodes.size());
    for (auto& node : nodes)
        m_data->nodes.push_back(std::move(node));
    return *this;
}

Element& Element::key(std::string key)
{
    m_data->key.set(key);
    return *this;
}

detail::ElementExtras& Element::extras()
{
    // Allocated on first use, so an element without styles, a namespace or inner markup carries no
    // extras record.
    if (!m_data->extras)
        m_data->extras = detail::make_node_data<detail::ElementExtras>();
    return *m_data->extras;
}

Node Element::build()
{
    assert(m_data && "an element is built once");
    // The data moves into the node and leaves the element empty, so no other method may be called
    // on it afterwards.
    return Node(std::move(m_data));
}

Node component(Node (*render)(Scope&), std::optional<std::string> key)
{
    auto data = detail::make_node_data<detail::ComponentDataWith<NoPropsHolder>>(render);
    data->kind = NodeKind::Component;
    if (key)
        data->key.set(*key);
    // The function's address is the identity: nodes made from the same function can update one
    // mounted instance, while a different function makes the runtime replace it.
    data->identity = reinterpret_cast<detail::ComponentIdentity>(render);
    return Node(std::move(data));
}

} // namespace platform::reactive
