#pragma once

#include "platform/reactive/attribute.hpp"
#include "platform/reactive/event.hpp"
#include "platform/reactive/inline_vector.hpp"
#include "platform/reactive/node_arena.hpp"
#include "platform/reactive/props.hpp"

#include <bit>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::reactive {

class Scope;
class Node;

/// Whether the page cancels the browser's default action of an event as it happens (declared at render time,
/// since the page cannot wait for the listener).
enum class PreventDefault {
    No,
    Yes,
};

/// A listener of an element, made anew at every render. A key-down listener may name the chords whose default the
/// page prevents; other keys keep theirs.
struct Listener {
    EventType type;
    std::function<void(Event&)> callback;
    PreventDefault prevent_default = PreventDefault::No;
    std::vector<KeyChord> prevented_keys;
};

enum class NodeKind : std::uint8_t {
    Element,
    Text,
    Placeholder,
    Fragment,
    Component,
};

namespace detail {

    /// The props of one component node, type-erased. A mounted instance shares its node's until an update gives it a
    /// copy of its own.
    class PropsHolder {
    public:
        virtual ~PropsHolder() = default;
        virtual std::unique_ptr<PropsHolder> clone() const = 0;
        /// Brings these (stored) props up to date from `fresh` and says whether they were equal.
        virtual bool memoize(PropsHolder const& fresh) = 0;
        virtual Node render(Scope& scope) const = 0;
    };

    using ComponentIdentity = void (*)();

    /// What few elements have: a namespace, inline style declarations, inner markup. Held apart (in the arena of the
    /// render that made the element, like its node), so that the node of every other element is that much smaller.
    struct ElementExtras {
        std::string element_namespace;
        std::vector<StyleDeclaration> styles;
        std::optional<std::string> inner_html;
    };

    /// An element's listeners: a word, and a list apart once the element has one. A copy holds a copy of the list.
    class ListenerList {
    public:
        ListenerList() = default;
        ListenerList(ListenerList const& other)
            : m_list(other.m_list ? std::make_unique<std::vector<Listener>>(*other.m_list) : nullptr)
        {
        }
        ListenerList& operator=(ListenerList const& other)
        {
            if (this != &other)
                m_list = other.m_list ? std::make_unique<std::vector<Listener>>(*other.m_list) : nullptr;
            return *this;
        }
        ListenerList(ListenerList&&) noexcept = default;
        ListenerList& operator=(ListenerList&&) noexcept = default;
        ~ListenerList() = default;

        std::vector<Listener> const& list() const
        {
            static std::vector<Listener> const none;
            return m_list ? *m_list : none;
        }
        void push_back(Listener listener)
        {
            if (!m_list)
                m_list = std::make_unique<std::vector<Listener>>();
            m_list->push_back(std::move(listener));
        }

    private:
        std::unique_ptr<std::vector<Listener>> m_list;
    };

    /// A node's key among keyed siblings, if it has one. Most nodes have none and spend a word on it; a key of up to
    /// seven bytes (a row's number) sits in that word, and a longer key's text lies apart, in the arena of the render
    /// that made the node (else of the thread, or from the allocator when it is long).
    class NodeKey {
    public:
        NodeKey() = default;
        NodeKey(NodeKey const& other);
        NodeKey& operator=(NodeKey const& other);
        ~NodeKey() { reset(); }

        bool has_value() const
        {
            std::uintptr_t word = 0;
            std::memcpy(&word, m_word, sizeof word);
            return word != 0;
        }
        std::string_view operator*() const
        {
            if (held_in_place())
                return { reinterpret_cast<char const*>(m_word + first_in_place),
                    std::size_t { m_word[tag_byte] } >> 1 };
            auto const* text = apart();
            return { reinterpret_cast<char const*>(text + 1), text->size };
        }
        void set(std::string_view text);
        void reset();

    private:
        // The characters follow the record, which lies in a node arena when it fits a slot (else the allocator holds
        // it).
        struct Text {
            std::size_t size;
        };

        static constexpr std::size_t in_place = sizeof(Text*) - 1;
        // The byte that holds a pointer's lowest bits, which an aligned record's address leaves clear: a key held in
        // place sets the lowest bit there, beside its length, and its characters fill the other bytes.
        static constexpr std::size_t tag_byte = std::endian::native == std::endian::little ? 0 : sizeof(Text*) - 1;
        static constexpr std::size_t first_in_place = tag_byte == 0 ? 1 : 0;

        bool held_in_place() const { return (m_word[tag_byte] & 1U) != 0; }
        Text* apart() const
        {
            Text* text = nullptr;
            std::memcpy(&text, m_word, sizeof text);
            return text;
        }

        // No key (all zero), a key held in place, or the address of its text apart.
        alignas(Text*) unsigned char m_word[sizeof(Text*)] = {};
    };

    /// An element's tag: up to 15 bytes (every tag of HTML, SVG and MathML) in place, a longer one's text apart.
    class TagName {
    public:
        TagName() = default;
        explicit TagName(std::string_view text) { assign(text); }
        TagName(TagName const& other) { assign(other.view()); }
        TagName& operator=(TagName const& other)
        {
            if (this != &other) {
                reset();
                assign(other.view());
            }
            return *this;
        }
        ~TagName() { reset(); }

        std::string_view view() const
        {
            if (m_state == apart)
                return { m_text.apart.text, m_text.apart.size };
            return { m_text.in_place, m_state };
        }

    private:
        static constexpr std::size_t in_place_size = 15;
        static constexpr unsigned char apart = 0xFF;

        void assign(std::string_view text)
        {
            if (text.size() <= in_place_size) {
                std::memcpy(m_text.in_place, text.data(), text.size());
                m_state = static_cast<unsigned char>(text.size());
                return;
            }
            assert(text.size() <= UINT32_MAX && "a tag's size fits 32 bits");
            auto* copy = new char[text.size()];
            std::memcpy(copy, text.data(), text.size());
            m_text.apart = { copy, static_cast<std::uint32_t>(text.size()) };
            m_state = apart;
        }
        void reset()
        {
            if (m_state == apart)
                delete[] m_text.apart.text;
            m_state = 0;
        }

        union Text {
            char in_place[in_place_size];
            // Packed, so that the record fits beside the state byte.
            struct [[gnu::packed]] Apart {
                char* text;
                std::uint32_t size;
            } apart;
        } m_text {};
        // The length of a tag in place, or `apart`.
        unsigned char m_state = 0;
    };

    /// What every node has. The rest comes with its kind (`TextData`, `FragmentData`, `ElementData`,
    /// `ComponentData`), so that a text or a component node is not the size of an element's; the accessors give a
    /// node of another kind an empty part.
    struct NodeData {
        NodeKind kind = NodeKind::Placeholder;
        NodeKey key;

        // A text's text; for a placeholder, the message of the render failure it stands for (empty when none).
        std::string const& text() const;
        // Element and fragment.
        std::span<Node const> children() const;
        // Element.
        std::string_view tag() const;
        std::span<Attribute const> attributes() const;
        std::vector<Listener> const& listeners() const;
        std::string_view element_namespace() const;
        std::vector<StyleDeclaration> const& styles() const;
        std::optional<std::string> const& inner_html() const;
        // Component.
        ComponentIdentity component() const;
        PropsHolder const* props() const;
    };

    /// A text or a placeholder.
    struct TextData : NodeData {
        std::string content;
    };

} // namespace detail

/// A node of the virtual tree: an element, a text, an empty placeholder, a fragment or a component. Nodes are
/// immutable and shared; two nodes are equal only when they are one and the same node object.
class Node {
public:
    /// The shared empty placeholder.
    Node();

    static Node text(std::string text);
    /// A new empty placeholder (a distinct object from every other node).
    static Node placeholder();
    /// The placeholder that stands in the slot of a failed render; `message` says what failed.
    static Node failure(std::string message);
    static Node fragment(std::vector<Node> children);

    /// This node with a key that identifies it among keyed siblings (a shallow copy: a new node object).
    Node keyed(std::string key) const;

    NodeKind kind() const { return m_data->kind; }
    bool is_failure() const { return m_data->kind == NodeKind::Placeholder && !m_data->text().empty(); }
    detail::NodeData const& data() const { return *m_data; }

    bool operator==(Node const& other) const { return m_data == other.m_data; }

    /// Wraps finished node data; used by the element builder and `component`.
    explicit Node(std::shared_ptr<detail::NodeData const> data)
        : m_data(std::move(data))
    {
    }

private:
    std::shared_ptr<detail::NodeData const> m_data;
};

namespace detail {

    struct FragmentData : NodeData {
        // Most elements hold one child or two: these sit in the node's own allocation.
        InlineVector<Node, 2> nodes;
    };

    struct ElementData : FragmentData {
        TagName tag_name;
        // Most elements have one attribute (a class): it sits in the node's own allocation, the rest in the arena.
        InlineVector<Attribute, 1, ArenaAllocator<Attribute>> attribute_list;
        ListenerList listener_list;
        // Shared by a keyed copy of the node; never changed once the node is built.
        std::shared_ptr<ElementExtras> extras;
    };

    struct ComponentData : NodeData {
        ComponentIdentity identity = nullptr;
        // The props, which the node's own allocation holds (`ComponentDataWith`), or a keyed copy its own copy of.
        PropsHolder const* holder = nullptr;
    };

    /// A component node's data with its props beside it: one allocation per component node.
    template<typename Holder> struct ComponentDataWith final : ComponentData {
        template<typename... Arguments>
        explicit ComponentDataWith(Arguments&&... arguments)
            : stored(std::forward<Arguments>(arguments)...)
        {
            holder = &stored;
        }
        ComponentDataWith(ComponentDataWith const&) = delete;
        ComponentDataWith& operator=(ComponentDataWith const&) = delete;

        Holder stored;
    };

} // namespace detail

/// Builds one element node: attributes in the order given (a later one of the same name replaces an earlier one;
/// no value or false leaves the attribute out), inline style declarations, listeners, children or inner HTML.
class Element {
public:
    explicit Element(std::string tag);

    Element& element_namespace(std::string uri);
    Element& attribute(std::string name, AttributeValue value, Volatile is_volatile = Volatile::No);
    /// A text attribute (a literal would otherwise risk becoming a boolean).
    Element& attribute(std::string name, char const* value, Volatile is_volatile = Volatile::No);
    Element& attribute(Attribute attribute);
    /// Appends spread attributes, in their order, after those already given.
    Element& attributes(std::vector<Attribute> const& attributes);
    Element& style(std::string name, std::string value);
    Element& style(std::string name, std::int64_t value);
    Element& on(EventType type, std::function<void(Event&)> callback, PreventDefault prevent = PreventDefault::No);
    /// A key-down listener; the page cancels the default action of exactly the `prevented_keys` chords (Tab in an
    /// editor, Shift+Enter), decided as the key is pressed, while every other key keeps its default.
    Element& on_key_down(std::function<void(Event&)> callback, std::vector<KeyChord> prevented_keys);
    /// Markup of the application's own making as the element's content, in place of children: trusted as it is.
    Element& inner_html(std::string html);
    /// Markup from outside (cell outputs, Markdown, feeds, chat answers, fetched pages) as the element's content:
    /// it passes the one allow-list sanitiser first, so no script, handler attribute, script URL, `srcdoc`,
    /// `object`, `embed`, `base`, `meta` or form action reaches the page.
    Element& untrusted_html(std::string_view html);
    Element& child(Node node);
    Element& children(std::vector<Node> nodes);
    Element& key(std::string key);

    Node build();

private:
    detail::ElementExtras& extras();

    std::shared_ptr<detail::ElementData> m_data;
};

namespace detail {

    inline std::string const& NodeData::text() const
    {
        static std::string const none;
        bool const is_text = kind == NodeKind::Text || kind == NodeKind::Placeholder;
        return is_text ? static_cast<TextData const&>(*this).content : none;
    }

    inline std::span<Node const> NodeData::children() const
    {
        bool const has_children = kind == NodeKind::Element || kind == NodeKind::Fragment;
        return has_children ? std::span<Node const>(static_cast<FragmentData const&>(*this).nodes)
                            : std::span<Node const>();
    }

    inline std::string_view NodeData::tag() const
    {
        return kind == NodeKind::Element ? static_cast<ElementData const&>(*this).tag_name.view() : std::string_view();
    }

    inline std::span<Attribute const> NodeData::attributes() const
    {
        return kind == NodeKind::Element
            ? std::span<Attribute const>(static_cast<ElementData const&>(*this).attribute_list)
            : std::span<Attribute const>();
    }

    inline std::vector<Listener> const& NodeData::listeners() const
    {
        static std::vector<Listener> const none;
        return kind == NodeKind::Element ? static_cast<ElementData const&>(*this).listener_list.list() : none;
    }

    inline std::string_view NodeData::element_namespace() const
    {
        if (kind != NodeKind::Element)
            return {};
        auto const& extras = static_cast<ElementData const&>(*this).extras;
        return extras ? std::string_view(extras->element_namespace) : std::string_view();
    }

    inline std::vector<StyleDeclaration> const& NodeData::styles() const
    {
        static std::vector<StyleDeclaration> const none;
        if (kind != NodeKind::Element)
            return none;
        auto const& extras = static_cast<ElementData const&>(*this).extras;
        return extras ? extras->styles : none;
    }

    inline std::optional<std::string> const& NodeData::inner_html() const
    {
        static std::optional<std::string> const none;
        if (kind != NodeKind::Element)
            return none;
        auto const& extras = static_cast<ElementData const&>(*this).extras;
        return extras ? extras->inner_html : none;
    }

    inline ComponentIdentity NodeData::component() const
    {
        return kind == NodeKind::Component ? static_cast<ComponentData const&>(*this).identity : nullptr;
    }

    inline PropsHolder const* NodeData::props() const
    {
        return kind == NodeKind::Component ? static_cast<ComponentData const&>(*this).holder : nullptr;
    }

} // namespace detail

template<typename Props>
concept MemoizableProps = requires(Props& stored, Props const& fresh)
{
    {
        Props::memoize(stored, fresh)
        } -> std::convertible_to<bool>;
};

namespace detail {

    template<typename Props> class PropsHolderOf final : public PropsHolder {
    public:
        using Render = Node (*)(Scope&, Props const&);

        PropsHolderOf(Render render, Props props)
            : m_render(render)
            , m_props(std::move(props))
        {
        }

        std::unique_ptr<PropsHolder> clone() const override
        {
            return std::make_unique<PropsHolderOf>(m_render, m_props);
        }

        bool memoize(PropsHolder const& fresh) override
        {
            auto const& fresh_props = static_cast<PropsHolderOf const&>(fresh).m_props;
            if constexpr (MemoizableProps<Props>) {
                return Props::memoize(m_props, fresh_props);
            } else if constexpr (DerivableProps<Props>) {
                return memoize_props(m_props, fresh_props);
            } else if constexpr (std::equality_comparable<Props>) {
                if (m_props == fresh_props)
                    return true;
                m_props = fresh_props;
                return false;
            } else {
                m_props = fresh_props;
                return false;
            }
        }

        Node render(Scope& scope) const override { return m_render(scope, m_props); }

    private:
        Render m_render;
        Props m_props;
    };

    template<typename Props> ComponentIdentity identity_of(Node (*render)(Scope&, Props const&))
    {
        return reinterpret_cast<ComponentIdentity>(render);
    }

    struct NoProps {
        bool operator==(NoProps const&) const = default;
    };

} // namespace detail

/// A component node: `render` over `props`. The runtime keeps the props per mounted instance and renders again
/// only when the props differ or state it read changed. The props decide with `Props::memoize(stored, fresh)`
/// when they have one, else an aggregate is compared field by field by `memoize_props` (handlers re-pointed),
/// else with `==`; props without any of these always differ.
template<typename Props>
Node component(Node (*render)(Scope&, Props const&), Props props, std::optional<std::string> key = std::nullopt)
{
    auto data
        = detail::make_node_data<detail::ComponentDataWith<detail::PropsHolderOf<Props>>>(render, std::move(props));
    data->kind = NodeKind::Component;
    if (key)
        data->key.set(*key);
    data->identity = detail::identity_of(render);
    return Node(std::move(data));
}

/// A component without props: it renders once, then only when state it read changes.
Node component(Node (*render)(Scope&), std::optional<std::string> key = std::nullopt);

} // namespace platform::reactive
