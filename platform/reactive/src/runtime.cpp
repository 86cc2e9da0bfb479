#include "platform/reactive/runtime.hpp"

#include "live_node.hpp"
#include "page_json.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace platform::reactive {

using detail::LiveNode;
using namespace std::string_view_literals;

namespace {

    // A render that keeps dirtying components (it writes what it reads) gives up after this many rounds per flush;
    // the rest waits for the next flush.
    constexpr int max_flush_rounds = 64;

    // An element with this many children or more makes room for all of them once its first child is mounted: in the
    // id tables, for as many ids per child as that one took, and in the batch, for as many bytes, up to the bounds.
    constexpr std::size_t long_list = 64;
    constexpr std::size_t max_reserved_per_row = 16;
    constexpr std::size_t max_reserved_row_bytes = 2048;

    // How many children ahead of the one being mounted a build fetches the node of.
    constexpr std::size_t build_prefetch_rows = 4;

    // Fetches the first two lines of a node's data: its kind, its key and, for a component, its props (which the
    // node's own allocation holds).
    void prefetch_node(Node const& node)
    {
        auto const address = reinterpret_cast<std::uintptr_t>(&node.data());
        __builtin_prefetch(reinterpret_cast<void const*>(address));
        __builtin_prefetch(reinterpret_cast<void const*>(address + 64));
    }

    // The attribute as the page holds it, or none when its value leaves it out (no value, or false).
    std::optional<detail::ResolvedAttribute> resolve_attribute(Attribute const& attribute)
    {
        detail::ResolvedAttribute resolved { attribute.name, &attribute.attribute_namespace, {}, {} };
        if (auto const* text = std::get_if<std::string>(&attribute.value))
            resolved.text = *text;
        else if (auto const* number = std::get_if<std::int64_t>(&attribute.value))
            resolved.number = *number;
        else if (auto const* flag = std::get_if<bool>(&attribute.value); !flag || !*flag)
            return std::nullopt;
        return resolved;
    }

    // One inline style declaration as the page holds it: views into the declarations of the element's node.
    struct ResolvedStyle {
        std::string_view name;
        std::string_view value;
    };

    // What the page holds for an element, worked out from its node whenever it is needed: the mounted element keeps
    // only its node. The records are reused from one element to the next, so that resolving allocates nothing once
    // they have grown.
    struct ResolvedElement {
        std::vector<detail::ResolvedAttribute> attributes;
        // Volatile attributes, by name, with the value of the last one given.
        std::vector<Attribute const*> volatiles;
        std::vector<ResolvedStyle> styles;
        std::vector<detail::ListenedEvent> listened;
    };

    // Two records: an update compares what its element's previous node gave with what the new one gives. Each is
    // used up before the runtime goes on to the element's children.
    ResolvedElement& fresh_record()
    {
        thread_local ResolvedElement record;
        return record;
    }

    ResolvedElement& previous_record()
    {
        thread_local ResolvedElement record;
        return record;
    }

    // Applies the attributes in order as the DOM would: a later one of the same name replaces the value in place, one
    // with no value (or false) removes it.
    ResolvedElement const& resolve(detail::NodeData const& data, ResolvedElement& resolved)
    {
        resolved.attributes.clear();
        resolved.volatiles.clear();
        resolved.styles.clear();
        resolved.listened.clear();
        for (auto const& attribute : data.attributes()) {
            auto same = [&](auto const& known) {
                return known.name == attribute.name && known.attribute_namespace == attribute.attribute_namespace;
            };
            auto existing = std::find_if(
                resolved.attributes.begin(), resolved.attributes.end(), [&](detail::ResolvedAttribute const& known) {
                    return known.name == attribute.name && known.namespace_uri() == attribute.attribute_namespace;
                });
            if (auto given = resolve_attribute(attribute)) {
                if (existing != resolved.attributes.end()) {
                    existing->text = given->text;
                    existing->number = given->number;
                } else {
                    resolved.attributes.push_back(*given);
                }
            } else if (existing != resolved.attributes.end()) {
                resolved.attributes.erase(existing);
            }
            if (!resolved.volatiles.empty())
                std::erase_if(resolved.volatiles, [&](Attribute const* known) { return same(*known); });
            if (attribute.is_volatile)
                resolved.volatiles.push_back(&attribute);
        }
        for (auto const& style : data.styles()) {
            auto existing = std::find_if(resolved.styles.begin(), resolved.styles.end(),
                [&](auto const& known) { return known.name == style.name; });
            if (existing != resolved.styles.end())
                existing->value = style.value;
            else
                resolved.styles.push_back({ style.name, style.value });
        }
        for (auto const& listener : data.listeners()) {
            if (listener.type == EventType::Mounted)
                continue;
            bool prevent = listener.prevent_default == PreventDefault::Yes;
            auto existing = std::find_if(resolved.listened.begin(), resolved.listened.end(),
                [&](auto const& known) { return known.type == listener.type; });
            if (existing == resolved.listened.end()) {
                resolved.listened.push_back({ listener.type, false, {} });
                existing = resolved.listened.end() - 1;
            }
            existing->prevent_default = existing->prevent_default || prevent;
            for (auto const& chord : listener.prevented_keys)
                existing->prevented_keys.push_back(key_chord_text(chord.key, chord.modifiers));
        }
        for (auto& listened : resolved.listened) {
            std::sort(listened.prevented_keys.begin(), listened.prevented_keys.end());
            listened.prevented_keys.erase(std::unique(listened.prevented_keys.begin(), listened.prevented_keys.end()),
                listened.prevented_keys.end());
        }
        return resolved;
    }

    bool has_mounted_listener(detail::NodeData const& data)
    {
        return std::any_of(data.listeners().begin(), data.listeners().end(),
            [](Listener const& listener) { return listener.type == EventType::Mounted; });
    }

    bool same_type(LiveNode const& live, Node const& node)
    {
        auto const& fresh = node.data();
        if (live.kind != fresh.kind)
            return false;
        auto const& current = live.node.data();
        switch (fresh.kind) {
        case NodeKind::Element:
            return current.tag() == fresh.tag() && current.element_namespace() == fresh.element_namespace();
        case NodeKind::Component:
            return current.component() == fresh.component();
        case NodeKind::Text:
        case NodeKind::Placeholder:
        case NodeKind::Fragment:
            return true;
        }
        return false;
    }

    std::uint64_t first_dom_node(LiveNode const& live)
    {
        LiveNode const* node = &live;
        while (node->kind == NodeKind::Fragment || node->kind == NodeKind::Component) {
            assert(!node->children.empty() && "fragments and components always hold a node");
            node = node->children.front().get();
        }
        return node->id;
    }

    void collect_dom_nodes(LiveNode const& live, std::vector<std::uint64_t>& out)
    {
        if (live.kind == NodeKind::Fragment || live.kind == NodeKind::Component) {
            for (auto const& child : live.children)
                collect_dom_nodes(*child, out);
            return;
        }
        out.push_back(live.id);
    }

    std::span<Node const> fragment_children(Node const& node)
    {
        // An empty fragment still holds one placeholder, so that every mounted node has a place in the page.
        static Node const lone_placeholder;
        auto const children = node.data().children();
        return children.empty() ? std::span<Node const>(&lone_placeholder, 1) : children;
    }

    detail::NodeKey const& key_of(Node const& node)
    {
        return node.data().key;
    }

    // Indices into `sequence` (entries < 0 are skipped) of one longest strictly increasing subsequence.
    std::vector<bool> longest_increasing(std::vector<std::ptrdiff_t> const& sequence)
    {
        std::vector<bool> in_subsequence(sequence.size(), false);
        std::vector<std::size_t> tails; // index into sequence of the smallest tail of each length
        std::vector<std::ptrdiff_t> previous(sequence.size(), -1);
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            if (sequence[i] < 0)
                continue;
            auto position = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                [&](std::size_t index, std::ptrdiff_t value) { return sequence[index] < value; });
            if (position != tails.begin())
                previous[i] = static_cast<std::ptrdiff_t>(*(position - 1));
            if (position == tails.end())
                tails.push_back(i);
            else
                *position = i;
        }
        if (tails.empty())
            return in_subsequence;
        for (auto index = static_cast<std::ptrdiff_t>(tails.back()); index >= 0; index = previous[index])
            in_subsequence[static_cast<std::size_t>(index)] = true;
        return in_subsequence;
    }

    std::optional<json::Value> parse_message(std::string_view message)
    {
        auto value = page_json::parse(message);
        if (!value || !value->is_map())
            return std::nullopt;
        return value;
    }

    Modifiers modifiers_of(json::Value const& data)
    {
        return Modifiers { json::bool_member(data, "alt"), json::bool_member(data, "ctrl"),
            json::bool_member(data, "meta"), json::bool_member(data, "shift") };
    }

    MouseData mouse_of(json::Value const& data)
    {
        return MouseData { json::number_member(data, "client_x"), json::number_member(data, "client_y"),
            json::number_member(data, "page_x"), json::number_member(data, "page_y"),
            static_cast<int>(json::number_member(data, "button")), modifiers_of(data) };
    }

    ViewData view_of(json::Value const& data)
    {
        ViewData view { json::number_member(data, "top"), json::number_member(data, "height"),
            json::number_member(data, "scroll_height"), json::string_member(data, "first"),
            json::string_member(data, "last"), {}, json::string_member(data, "top_key"),
            json::number_member(data, "top_offset") };
        if (auto const* sizes = json::member(data, "sizes"); sizes && sizes->is_array()) {
            for (auto const& entry : sizes->as_array()) {
                if (!entry.is_array() || entry.as_array().size() != 2)
                    continue;
                auto const& pair = entry.as_array();
                if (pair[0].is_string() && pair[1].is_number())
                    view.sizes.emplace_back(pair[0].as_string(), pair[1].as_number().to_double());
            }
        }
        return view;
    }

} // namespace

struct Runtime::Batch {
    // The message under construction: its head is written first, so that sending needs no copy of the operations.
    static constexpr std::string_view head = "{\"type\":\"batch\",\"ops\":[";
    std::string operations { head };
    std::size_t count = 0;
    std::vector<std::uint64_t> mounted;
    // How far past the batch's end the line an operation fetches lies.
    static constexpr std::size_t prefetch_bytes = 1024;

    // Operations are written piece by piece into a small buffer on the stack and appended to the message at once:
    // a first build writes millions of short pieces.
    struct Pieces {
        char text[96];
        std::size_t size = 0;
        void add(std::string_view piece)
        {
            assert(size + piece.size() <= sizeof text && "an operation's names fit the buffer");
            std::memcpy(text + size, piece.data(), piece.size());
            size += piece.size();
        }
        void add(char piece) { text[size++] = piece; }
        void add_integer(std::uint64_t value)
        {
            size = static_cast<std::size_t>(std::to_chars(text + size, text + sizeof text, value).ptr - text);
        }
        void add_key(std::string_view name)
        {
            add(",\""sv);
            add(name);
            add("\":"sv);
        }
    };

    std::string& begin(std::string_view name)
    {
        // A long list's batch runs to megabytes, written once from its start in memory out of the caches: the line
        // some way past its end is fetched, for writing, at every operation (most operations are shorter than a
        // line). Only within the room the batch holds: a line past it may be another thread's.
        if (auto const ahead = operations.size() + prefetch_bytes; ahead < operations.capacity())
            __builtin_prefetch(operations.data() + ahead, 1);
        Pieces pieces;
        if (count++ != 0)
            pieces.add(',');
        pieces.add("{\"op\":\""sv);
        pieces.add(name);
        pieces.add('"');
        operations.append(pieces.text, pieces.size);
        return operations;
    }
    void field(std::string_view name, std::uint64_t value)
    {
        Pieces pieces;
        pieces.add_key(name);
        pieces.add_integer(value);
        operations.append(pieces.text, pieces.size);
    }
    void field(std::string_view name, std::string_view value)
    {
        Pieces pieces;
        pieces.add_key(name);
        operations.append(pieces.text, pieces.size);
        page_json::append_string(operations, value);
    }
    void field_bool(std::string_view name, bool value)
    {
        operations.append(",\""sv);
        operations.append(name);
        operations.append(value ? "\":true"sv : "\":false"sv);
    }
    void field_strings(std::string_view name, std::vector<std::string> const& values)
    {
        operations.append(",\""sv);
        operations.append(name);
        operations.append("\":["sv);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0)
                operations.push_back(',');
            page_json::append_string(operations, values[i]);
        }
        operations.push_back(']');
    }
    void listen(std::uint64_t id, detail::ListenedEvent const& listened)
    {
        begin("listen");
        field("id", id);
        field("event", event_type_name(listened.type));
        field_bool("prevent", listened.prevent_default);
        if (!listened.prevented_keys.empty())
            field_strings("keys", listened.prevented_keys);
        end();
    }
    void end() { operations.push_back('}'); }
};

Runtime::Runtime(UiLoop& loop, PageConnection& page, Node root)
    : m_node_arena(detail::NodeArena::make())
    , m_loop(loop)
    , m_page(page)
    , m_root_node(std::move(root))
    , m_node_pool(sizeof(LiveNode), alignof(LiveNode))
    , m_scope_pool(sizeof(Scope), alignof(Scope))
    , m_alive(std::make_shared<bool>(true))
    , m_thread(std::this_thread::get_id())
{
}

Runtime::~Runtime()
{
    // The tables read ids from their nodes, which go now: they are let go first, slots and all, rather than emptied
    // slot by slot. Instances go before the request table that their cancelled tasks unregister from.
    m_elements = {};
    m_scopes = {};
    m_root.reset();
}

void Runtime::receive(std::string_view message)
{
    assert(std::this_thread::get_id() == m_thread && "the runtime is used on its UI thread only");
    auto parsed = parse_message(message);
    if (!parsed) {
        ++m_statistics.dropped_events;
        return;
    }
    auto const& type = json::string_member(*parsed, "type");
    if (type == "ready") {
        handle_ready(json::string_member(*parsed, "path"));
        return;
    }
    if (type == "event") {
        auto id = json::number_member(*parsed, "id", -1);
        auto sequence = json::number_member(*parsed, "seq", 0);
        if (id < 0 || sequence < 0) {
            ++m_statistics.dropped_events;
            return;
        }
        static json::Value const no_data;
        auto const* data = json::member(*parsed, "data");
        handle_event(json::string_member(*parsed, "name"), static_cast<std::uint64_t>(id),
            static_cast<std::uint64_t>(sequence), data ? data : &no_data);
        return;
    }
    if (type == "answer") {
        auto request = json::number_member(*parsed, "request", 0);
        if (request <= 0)
            return;
        handle_answer(static_cast<std::uint64_t>(request),
            PageAnswer { json::bool_member(*parsed, "ok"), json::string_member(*parsed, "value"),
                json::string_member(*parsed, "error") });
        return;
    }
    ++m_statistics.dropped_events;
}

void Runtime::handle_ready(std::string path)
{
    m_location = path.empty() ? std::string("/") : std::move(path);
    // Requests that the previous page held will never be answered by it; those not sent yet go to the new page.
    std::vector<std::function<void(PageAnswer)>> abandoned;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        bool unsent = std::any_of(m_pending_requests.begin(), m_pending_requests.end(),
            [&](PendingRequest const& pending) { return pending.request == it->first; });
        if (m_page_ready && !unsent) {
            abandoned.push_back(std::move(it->second));
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    bool first = !m_root;
    m_page_ready = true;
    // A reloaded page has forgotten what the document listens to.
    m_document_listeners_changed = !m_document_listeners.empty();
    Batch batch;
    if (first) {
        m_root.reset(new (m_node_pool) LiveNode());
        m_root->kind = NodeKind::Element;
        m_root->id = 0;
        m_elements.set(m_root.get());
        batch.begin("reset");
        batch.end();
        m_root->children.push_back(create(m_root.get(), nullptr, m_root_node, batch));
        insert_before(*m_root->children.front(), 0, 0, batch);
    } else {
        Batch discarded;
        run_flush(discarded);
        batch.begin("reset");
        batch.end();
        emit_create(*m_root->children.front(), batch, true);
        insert_before(*m_root->children.front(), 0, 0, batch);
    }
    send_batch(batch);
    for (auto& callback : abandoned)
        callback(PageAnswer { false, {}, "the page was reloaded" });
    fire_mounted(batch.mounted);
}

void Runtime::handle_event(std::string_view name, std::uint64_t id, std::uint64_t sequence, void const* data_pointer)
{
    auto const& data = *static_cast<json::Value const*>(data_pointer);
    auto type = parse_event_type(name);
    LiveNode* target = m_elements.find(id);
    if (!m_page_ready || !type || *type == EventType::Mounted || !target || target->kind != NodeKind::Element) {
        ++m_statistics.dropped_events;
        return;
    }
    if (*type == EventType::Input) {
        auto& handled = m_input_sequences[id];
        handled = std::max(handled, sequence);
    }

    Event::Data event_data;
    std::string value;
    switch (*type) {
    case EventType::Click:
    case EventType::DoubleClick:
    case EventType::ContextMenu:
    case EventType::MouseEnter:
    case EventType::MouseLeave:
        event_data = mouse_of(data);
        break;
    case EventType::Wheel:
        event_data
            = WheelData { mouse_of(data), json::number_member(data, "delta_x"), json::number_member(data, "delta_y"),
                  json::number_member(data, "delta_z"), static_cast<int>(json::number_member(data, "delta_mode")) };
        break;
    case EventType::KeyDown:
        event_data = KeyboardData { json::string_member(data, "key"), json::string_member(data, "code"),
            modifiers_of(data), json::bool_member(data, "repeat") };
        break;
    case EventType::Change:
    case EventType::Input:
        value = json::string_member(data, "value");
        break;
    case EventType::CompositionStart:
    case EventType::CompositionEnd:
        event_data = CompositionData { json::string_member(data, "data") };
        break;
    case EventType::Submit: {
        FormValues values;
        if (auto const* fields = json::member(data, "values"); fields && fields->is_map()) {
            for (auto const& [field, texts] : fields->as_map()) {
                auto& list = values[field];
                if (!texts.is_array())
                    continue;
                for (auto const& text : texts.as_array()) {
                    if (text.is_string())
                        list.push_back(text.as_string());
                }
            }
        }
        event_data = std::move(values);
        break;
    }
    case EventType::Viewport:
        event_data = view_of(data);
        break;
    case EventType::Mounted:
        break;
    }
    Event event(*type, std::move(event_data), std::move(value));

    bool delivered = false;
    bool bubbles = event_type_bubbles(*type);
    for (LiveNode* node = target; node; node = node->parent) {
        if (node->kind != NodeKind::Element)
            continue;
        // Held so that the listeners outlive anything a callback does to the tree's state.
        Node const held = node->node;
        for (auto const& listener : held.data().listeners()) {
            if (listener.type != *type)
                continue;
            delivered = true;
            listener.callback(event);
        }
        if (!bubbles || event.propagation_stopped())
            break;
    }
    if (*type == EventType::KeyDown && !m_document_listeners.empty())
        delivered = dispatch_to_document(event) || delivered;
    if (!delivered)
        ++m_statistics.dropped_events;
}

void Runtime::handle_answer(std::uint64_t request, PageAnswer answer)
{
    auto found = m_requests.find(request);
    if (found == m_requests.end())
        return;
    auto callback = std::move(found->second);
    m_requests.erase(found);
    callback(std::move(answer));
}

void Runtime::fire_mounted(std::vector<std::uint64_t> const& elements)
{
    for (auto id : elements) {
        auto* element = m_elements.find(id);
        if (!element)
            continue;
        Node const held = element->node;
        Event event(EventType::Mounted, MountedElement(*this, id));
        for (auto const& listener : held.data().listeners()) {
            if (listener.type == EventType::Mounted)
                listener.callback(event);
        }
    }
}

PageRequest Runtime::evaluate(std::string script)
{
    return PageRequest(*this, PageRequest::Kind::Evaluate, 0, std::move(script));
}

std::uint64_t Runtime::start_request(
    PageRequest::Kind kind, std::uint64_t element, std::string const& script, std::function<void(PageAnswer)> on_answer)
{
    std::uint64_t request = m_next_request++;
    m_requests.emplace(request, std::move(on_answer));
    m_pending_requests.push_back({ request, kind, element, script });
    schedule_flush();
    return request;
}

void Runtime::cancel_request(std::uint64_t request)
{
    m_requests.erase(request);
}

std::uint64_t Runtime::add_document_listener(
    std::function<void(Event&)> callback, std::vector<std::string> prevented_keys)
{
    auto id = m_next_document_listener++;
    m_document_listeners.push_back({ id, std::move(callback), std::move(prevented_keys) });
    m_document_listeners_changed = true;
    schedule_flush();
    return id;
}

void Runtime::update_document_listener(
    std::uint64_t listener, std::function<void(Event&)> callback, std::vector<std::string> prevented_keys)
{
    auto found = std::find_if(m_document_listeners.begin(), m_document_listeners.end(),
        [&](DocumentListener const& known) { return known.id == listener; });
    if (found == m_document_listeners.end())
        return;
    found->callback = std::move(callback);
    if (found->prevented_keys == prevented_keys)
        return;
    found->prevented_keys = std::move(prevented_keys);
    m_document_listeners_changed = true;
    schedule_flush();
}

void Runtime::remove_document_listener(std::uint64_t listener)
{
    std::erase_if(m_document_listeners, [&](DocumentListener const& known) { return known.id == listener; });
    m_document_listeners_changed = true;
    schedule_flush();
}

bool Runtime::dispatch_to_document(Event const& event)
{
    // A key that an element stopped (an editor that handled it for its own purposes) still reaches the listeners
    // that named its chord: those are the window's shortcuts, which act wherever the focus is.
    bool const stopped_below = event.propagation_stopped();
    auto const chord = stopped_below ? key_chord_text(event.keyboard().key, event.keyboard().modifiers) : std::string();
    // Copies: a listener may unmount others (or itself) while the key is handled.
    std::vector<std::function<void(Event&)>> callbacks;
    callbacks.reserve(m_document_listeners.size());
    for (auto const& listener : m_document_listeners) {
        if (!stopped_below || std::ranges::find(listener.prevented_keys, chord) != listener.prevented_keys.end())
            callbacks.push_back(listener.callback);
    }
    Event document_event(EventType::KeyDown, event.keyboard(), event.value());
    for (auto it = callbacks.rbegin(); it != callbacks.rend() && !document_event.propagation_stopped(); ++it)
        (*it)(document_event);
    return !callbacks.empty();
}

void Runtime::queue_restart(std::weak_ptr<detail::Restartable> resource)
{
    m_restarts.push_back(std::move(resource));
    schedule_flush();
}

void Runtime::mark_dirty(Scope& scope)
{
    assert(std::this_thread::get_id() == m_thread && "signals are written on the UI thread only");
    if (!scope.dirty()) {
        scope.set_dirty(true);
        m_dirty.push_back(scope.id());
    }
    schedule_flush();
}

void Runtime::schedule_flush()
{
    if (m_flush_scheduled)
        return;
    m_flush_scheduled = true;
    m_loop.post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            flush();
    });
}

void Runtime::flush()
{
    assert(std::this_thread::get_id() == m_thread && "the runtime is used on its UI thread only");
    m_flush_scheduled = false;
    if (!m_page_ready || !m_root)
        return;
    Batch batch;
    run_flush(batch);
    send_batch(batch);
    fire_mounted(batch.mounted);
}

void Runtime::run_flush(Batch& batch)
{
    ++m_statistics.flushes;
    auto work_waits = [this] { return !m_restarts.empty() || !m_dirty.empty() || detail::stale_memos_waiting(); };
    for (int round = 0; round < max_flush_rounds && work_waits(); ++round) {
        // Stale memos first: only those whose value changed make their readers dirty.
        detail::refresh_stale_memos();
        auto restarts = std::move(m_restarts);
        m_restarts.clear();
        for (auto const& weak : restarts) {
            if (auto resource = weak.lock())
                resource->restart_queued();
        }
        auto dirty_ids = std::move(m_dirty);
        m_dirty.clear();
        std::vector<LiveNode*> dirty;
        for (auto id : dirty_ids) {
            if (auto* found = m_scopes.find(id))
                dirty.push_back(found);
        }
        // Parents first: a parent's render may update (or remove) a dirty child, which then needs nothing more.
        std::stable_sort(dirty.begin(), dirty.end(),
            [](LiveNode* a, LiveNode* b) { return a->scope()->depth() < b->scope()->depth(); });
        // A render may remove instances later in the list, so each is looked up again by id.
        std::vector<std::uint64_t> ordered;
        ordered.reserve(dirty.size());
        for (auto* live : dirty)
            ordered.push_back(live->scope()->id());
        for (auto id : ordered) {
            auto* found = m_scopes.find(id);
            if (!found || !found->scope()->dirty())
                continue;
            rerender(*found, batch);
        }
    }
    if (work_waits())
        schedule_flush();
}

void Runtime::send_batch(Batch& batch)
{
    if (m_document_listeners_changed) {
        m_document_listeners_changed = false;
        std::vector<std::string> keys;
        for (auto const& listener : m_document_listeners)
            keys.insert(keys.end(), listener.prevented_keys.begin(), listener.prevented_keys.end());
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        batch.begin("document");
        batch.field("event", event_type_name(EventType::KeyDown));
        batch.field_bool("listen", !m_document_listeners.empty());
        batch.field_strings("keys", keys);
        batch.end();
    }
    auto requests = std::move(m_pending_requests);
    m_pending_requests.clear();
    std::vector<PendingRequest const*> evaluated_by_host;
    std::vector<std::uint64_t> gone;
    for (auto const& pending : requests) {
        // A request cancelled meanwhile (its task was removed) is not sent at all.
        if (m_requests.find(pending.request) == m_requests.end())
            continue;
        switch (pending.kind) {
        case PageRequest::Kind::Focus:
            if (!m_elements.contains(pending.element)) {
                gone.push_back(pending.request);
                continue;
            }
            batch.begin("focus");
            batch.field("id", pending.element);
            break;
        case PageRequest::Kind::Evaluate:
            if (m_page.evaluates_scripts()) {
                evaluated_by_host.push_back(&pending);
                continue;
            }
            batch.begin("eval");
            batch.field("script", pending.script);
            break;
        }
        batch.field("request", pending.request);
        batch.end();
    }
    if (batch.count != 0) {
        std::string message = std::move(batch.operations);
        message.append("]}"sv);
        ++m_statistics.batches_sent;
        m_statistics.last_batch_bytes = message.size();
        m_statistics.last_batch_operations = batch.count;
        m_page.send(std::move(message));
    }
    for (auto const* pending : evaluated_by_host)
        m_page.evaluate(pending->request, pending->script);
    for (auto request : gone)
        handle_answer(request, PageAnswer { false, {}, "the element is no longer in the page" });
}

Node Runtime::render(Scope& scope)
{
    scope.set_dirty(false);
    scope.begin_render();
    ++m_statistics.renders;
    Node rendered;
    {
        detail::TrackingGuard guard(&scope);
        detail::NodeArenaScope arena(m_node_arena.get());
        // Component code runs from the loop's callbacks: an exception a library throws inside a render fails that
        // subtree instead of ending the process.
        try {
            rendered = scope.props()->render(scope);
        } catch (std::exception const& error) {
            rendered = Node::failure(std::string("the render threw: ") + error.what());
        }
    }
    if (auto order_error = scope.end_render())
        rendered = Node::failure(std::move(*order_error));
    if (rendered.is_failure())
        report_failure(scope, rendered.data().text());
    else
        scope.set_failure_logged(false);
    return rendered;
}

void Runtime::report_failure(Scope& scope, std::string const& message)
{
    auto log = [&](std::string_view line) {
        if (m_error_log) {
            m_error_log(line);
            return;
        }
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    for (Scope* ancestor = scope.parent(); ancestor; ancestor = ancestor->parent()) {
        auto const& boundary = ancestor->boundary();
        if (!boundary)
            continue;
        // The boundary shows its fallback from its next render on; later failures in the subtree it drops are
        // not news.
        if (!boundary->peek()) {
            log("a component failed to render: " + message);
            boundary->set(message);
        }
        return;
    }
    if (scope.failure_logged())
        return;
    scope.set_failure_logged(true);
    log("a component failed to render: " + message);
}

void Runtime::rerender(LiveNode& live, Batch& batch)
{
    assert(live.kind == NodeKind::Component && "only component instances render");
    Node rendered = render(*live.scope());
    update(live.children.front(), rendered, batch);
}

std::unique_ptr<LiveNode> Runtime::create(LiveNode* parent, Scope* owner, Node const& node, Batch& batch)
{
    std::unique_ptr<LiveNode> live(new (m_node_pool) LiveNode());
    live->kind = node.kind();
    live->node = node;
    live->parent = parent;
    auto const& data = node.data();
    switch (data.kind) {
    case NodeKind::Element: {
        live->id = m_next_dom_id++;
        m_elements.add(live.get());
        emit_create(*live, batch, false);
        if (!data.inner_html()) {
            auto const children = data.children();
            live->children.reserve(children.size());
            for (std::size_t i = 0; i < children.size(); ++i) {
                // A list's nodes were all made by its render before the first is mounted: by the time the walk
                // reaches a row of a long list, its node has left the caches, so the node some rows ahead is fetched.
                if (i + build_prefetch_rows < children.size())
                    prefetch_node(children[i + build_prefetch_rows]);
                auto const elements_before = m_elements.size();
                auto const scopes_before = m_scopes.size();
                auto const bytes_before = batch.operations.size();
                live->children.push_back(create(live.get(), owner, children[i], batch));
                insert_before(*live->children.back(), live->id, 0, batch);
                // The rows of a long list are much alike: the first one tells how many ids and how much of the
                // batch the rest will need (up to a bound, lest one large first row reserve for a list of small
                // ones).
                if (i == 0 && children.size() >= long_list) {
                    auto const per_row = [&](std::size_t made) { return std::min(made, max_reserved_per_row); };
                    auto const rows = children.size() - 1;
                    m_elements.reserve(m_elements.size() + per_row(m_elements.size() - elements_before) * rows);
                    m_scopes.reserve(m_scopes.size() + per_row(m_scopes.size() - scopes_before) * rows);
                    // Later rows carry longer ids than the first (and often texts numbered alike): a quarter more
                    // than the first row took, so that the batch is not copied whole near its end. Room the batch
                    // never fills is never touched.
                    auto const first_row_bytes = batch.operations.size() - bytes_before;
                    auto const row_bytes = std::min(first_row_bytes + first_row_bytes / 4, max_reserved_row_bytes);
                    batch.operations.reserve(batch.operations.size() + row_bytes * rows + row_bytes);
                }
            }
        }
        if (has_mounted_listener(data))
            batch.mounted.push_back(live->id);
        break;
    }
    case NodeKind::Text:
    case NodeKind::Placeholder:
        live->id = m_next_dom_id++;
        emit_create(*live, batch, false);
        break;
    case NodeKind::Fragment:
        live->children.reserve(fragment_children(node).size());
        for (auto const& child : fragment_children(node))
            live->children.push_back(create(live.get(), owner, child, batch));
        break;
    case NodeKind::Component: {
        auto id = m_next_scope_id++;
        live->instance = new (m_scope_pool.allocate()) Scope(*this, owner, id, owner ? owner->depth() + 1 : 0);
        live->instance->set_props(node);
        m_scopes.add(live.get());
        Node rendered = render(*live->instance);
        live->children.push_back(create(live.get(), live->instance, rendered, batch));
        break;
    }
    }
    return live;
}

void Runtime::emit_property(LiveNode const& live, Attribute const& attribute, Batch& batch)
{
    if (std::holds_alternative<std::monostate>(attribute.value))
        return;
    batch.begin("prop");
    batch.field("id", live.id);
    batch.field("name", attribute.name);
    if (auto const* text = std::get_if<std::string>(&attribute.value)) {
        batch.field("value", *text);
    } else if (auto const* flag = std::get_if<bool>(&attribute.value)) {
        batch.field_bool("value", *flag);
    } else {
        batch.operations.append(",\"value\":"sv);
        page_json::append_integer(batch.operations, std::get<std::int64_t>(attribute.value));
    }
    // The page skips the value when the user has typed since the input event this render has seen.
    if (auto typed = m_input_sequences.find(live.id); typed != m_input_sequences.end())
        batch.field("seq", typed->second);
    batch.end();
}

void Runtime::emit_create(LiveNode& live, Batch& batch, bool rebuild)
{
    switch (live.kind) {
    case NodeKind::Element: {
        auto const& data = live.node.data();
        if (rebuild)
            m_input_sequences.erase(live.id);
        batch.begin("create");
        batch.field("id", live.id);
        batch.field("tag", data.tag());
        if (auto const uri = data.element_namespace(); !uri.empty())
            batch.field("ns", uri);
        // The element's attributes come with its creation, `[name, value]` or `[name, value, namespace]` each: one
        // operation per element rather than one more per attribute.
        auto const& resolved = resolve(data, fresh_record());
        if (!resolved.attributes.empty()) {
            auto& out = batch.operations;
            out.append(",\"attrs\":["sv);
            for (std::size_t i = 0; i < resolved.attributes.size(); ++i) {
                auto const& attribute = resolved.attributes[i];
                out.append(i == 0 ? "["sv : ",["sv);
                page_json::append_string(out, attribute.name);
                out.push_back(',');
                attribute.with_value([&](std::string_view value) { page_json::append_string(out, value); });
                if (auto const& uri = attribute.namespace_uri()) {
                    out.push_back(',');
                    page_json::append_string(out, *uri);
                }
                out.push_back(']');
            }
            out.push_back(']');
        }
        // Its listened events too, `{event, prevent, keys}` each, as a `listen` operation gives them.
        if (!resolved.listened.empty()) {
            auto& out = batch.operations;
            out.append(",\"listen\":["sv);
            for (std::size_t i = 0; i < resolved.listened.size(); ++i) {
                auto const& listened = resolved.listened[i];
                out.append(i == 0 ? "{\"event\":"sv : ",{\"event\":"sv);
                page_json::append_string(out, event_type_name(listened.type));
                out.append(listened.prevent_default ? ",\"prevent\":true"sv : ",\"prevent\":false"sv);
                if (!listened.prevented_keys.empty()) {
                    out.append(",\"keys\":["sv);
                    for (std::size_t k = 0; k < listened.prevented_keys.size(); ++k) {
                        if (k != 0)
                            out.push_back(',');
                        page_json::append_string(out, listened.prevented_keys[k]);
                    }
                    out.push_back(']');
                }
                out.push_back('}');
            }
            out.push_back(']');
        }
        batch.end();
        // A volatile value lives in the DOM property: a text area shows its `value` property, never the attribute.
        for (auto const* attribute : resolved.volatiles)
            emit_property(live, *attribute, batch);
        for (auto const& style : resolved.styles) {
            batch.begin("style");
            batch.field("id", live.id);
            batch.field("name", style.name);
            batch.field("value", style.value);
            batch.end();
        }
        if (auto const& html = data.inner_html()) {
            batch.begin("html");
            batch.field("id", live.id);
            batch.field("html", *html);
            batch.end();
        }
        if (rebuild) {
            for (auto const& child : live.children) {
                emit_create(*child, batch, true);
                insert_before(*child, live.id, 0, batch);
            }
            if (has_mounted_listener(data))
                batch.mounted.push_back(live.id);
        }
        return;
    }
    case NodeKind::Text:
    case NodeKind::Placeholder:
        batch.begin("text");
        batch.field("id", live.id);
        batch.field("text", live.kind == NodeKind::Text ? std::string_view(live.node.data().text()) : "");
        batch.end();
        return;
    case NodeKind::Fragment:
    case NodeKind::Component:
        if (rebuild) {
            for (auto const& child : live.children)
                emit_create(*child, batch, true);
        }
        return;
    }
}

void Runtime::insert_before(LiveNode& live, std::uint64_t parent, std::uint64_t before, Batch& batch)
{
    if (live.kind == NodeKind::Fragment || live.kind == NodeKind::Component) {
        for (auto const& child : live.children)
            insert_before(*child, parent, before, batch);
        return;
    }
    batch.begin("insert");
    batch.field("parent", parent);
    batch.field("id", live.id);
    batch.field("before", before);
    batch.end();
}

std::uint64_t Runtime::dom_parent_of(LiveNode const& live) const
{
    for (LiveNode const* node = live.parent; node; node = node->parent) {
        if (node->kind == NodeKind::Element)
            return node->id;
    }
    return 0;
}

std::uint64_t Runtime::next_dom_sibling(LiveNode const& live) const
{
    LiveNode const* node = &live;
    while (node->parent) {
        auto const& siblings = node->parent->children;
        assert(siblings[node->place].get() == node && "a node knows its place among its siblings");
        // Siblings that a keyed update under way has removed leave their places empty until it is done.
        for (std::size_t next = node->place + std::size_t { 1 }; next < siblings.size(); ++next) {
            if (siblings[next])
                return first_dom_node(*siblings[next]);
        }
        if (node->parent->kind == NodeKind::Element)
            return 0;
        node = node->parent;
    }
    return 0;
}

void Runtime::update(std::unique_ptr<LiveNode>& slot, Node const& node, Batch& batch)
{
    LiveNode& live = *slot;
    if (live.node == node && !(live.kind == NodeKind::Component && live.scope()->dirty()))
        return;
    if (!same_type(live, node)) {
        auto parent = dom_parent_of(live);
        auto before = first_dom_node(live);
        auto fresh = create(live.parent, instance_above(*live.parent), node, batch);
        insert_before(*fresh, parent, before, batch);
        fresh->place = live.place;
        auto replaced = std::exchange(slot, std::move(fresh));
        remove(std::move(replaced), batch);
        return;
    }
    switch (live.kind) {
    case NodeKind::Element:
        update_element(live, node, batch);
        return;
    case NodeKind::Text:
        if (live.node.data().text() != node.data().text()) {
            batch.begin("set_text");
            batch.field("id", live.id);
            batch.field("text", node.data().text());
            batch.end();
        }
        live.node = node;
        return;
    case NodeKind::Placeholder:
        live.node = node;
        return;
    case NodeKind::Fragment:
        live.node = node;
        update_children(live, fragment_children(node), batch);
        return;
    case NodeKind::Component: {
        bool equal = live.node == node || live.scope()->memoize_props(*node.data().props());
        live.node = node;
        if (!equal || live.scope()->dirty())
            rerender(live, batch);
        return;
    }
    }
}

void Runtime::update_element(LiveNode& live, Node const& node, Batch& batch)
{
    auto const& data = node.data();
    auto const& resolved = resolve(data, fresh_record());
    auto const& current = resolve(live.node.data(), previous_record());

    // Style removals come before the attributes and additions after them, so that an element that moves between
    // a `style` attribute and style declarations ends with the right one.
    for (auto const& old : current.styles) {
        bool kept = std::any_of(
            resolved.styles.begin(), resolved.styles.end(), [&](auto const& fresh) { return fresh.name == old.name; });
        if (kept)
            continue;
        batch.begin("remove_style");
        batch.field("id", live.id);
        batch.field("name", old.name);
        batch.end();
    }
    for (auto const& old : current.attributes) {
        bool kept = std::any_of(resolved.attributes.begin(), resolved.attributes.end(),
            [&](auto const& fresh) { return fresh.same_name(old); });
        if (kept)
            continue;
        batch.begin("remove_attr");
        batch.field("id", live.id);
        batch.field("name", old.name);
        if (auto const& uri = old.namespace_uri())
            batch.field("ns", *uri);
        batch.end();
    }
    for (auto const& fresh : resolved.attributes) {
        auto old = std::find_if(current.attributes.begin(), current.attributes.end(),
            [&](auto const& known) { return known.same_name(fresh); });
        if (old != current.attributes.end() && old->same_value(fresh))
            continue;
        batch.begin("attr");
        batch.field("id", live.id);
        batch.field("name", fresh.name);
        fresh.with_value([&](std::string_view value) { batch.field("value", value); });
        if (auto const& uri = fresh.namespace_uri())
            batch.field("ns", *uri);
        batch.end();
    }

    // Volatile values go to the DOM property at every render: the user may have changed the property since.
    for (auto const* attribute : resolved.volatiles)
        emit_property(live, *attribute, batch);

    for (auto const& fresh : resolved.styles) {
        auto old = std::find_if(
            current.styles.begin(), current.styles.end(), [&](auto const& known) { return known.name == fresh.name; });
        if (old != current.styles.end() && old->value == fresh.value)
            continue;
        batch.begin("style");
        batch.field("id", live.id);
        batch.field("name", fresh.name);
        batch.field("value", fresh.value);
        batch.end();
    }

    for (auto const& old : current.listened) {
        bool kept = std::any_of(resolved.listened.begin(), resolved.listened.end(),
            [&](auto const& fresh) { return fresh.type == old.type; });
        if (kept)
            continue;
        batch.begin("unlisten");
        batch.field("id", live.id);
        batch.field("event", event_type_name(old.type));
        batch.end();
    }
    for (auto const& fresh : resolved.listened) {
        auto old = std::find_if(current.listened.begin(), current.listened.end(),
            [&](auto const& known) { return known.type == fresh.type; });
        if (old != current.listened.end() && *old == fresh)
            continue;
        batch.listen(live.id, fresh);
    }

    // The markup last sent is the previous node's, held until it is compared.
    Node const previous = std::exchange(live.node, node);
    auto const& previous_html = previous.data().inner_html();
    auto const& html = data.inner_html();
    if (html) {
        for (auto& child : live.children)
            remove(std::move(child), batch);
        live.children.clear();
        if (previous_html != html) {
            batch.begin("html");
            batch.field("id", live.id);
            batch.field("html", *html);
            batch.end();
        }
        return;
    }
    if (previous_html) {
        batch.begin("html");
        batch.field("id", live.id);
        batch.field("html", "");
        batch.end();
    }
    update_children(live, data.children(), batch);
}

void Runtime::update_children(LiveNode& container, std::span<Node const> fresh, Batch& batch)
{
    auto const& old = container.children;
    auto has_key = [](Node const& node) { return key_of(node).has_value(); };
    bool keyed = !fresh.empty() && !old.empty() && std::all_of(fresh.begin(), fresh.end(), has_key)
        && std::all_of(old.begin(), old.end(), [&](auto const& child) { return has_key(child->node); });
    if (keyed)
        update_children_keyed(container, fresh, batch);
    else
        update_children_by_position(container, fresh, batch);
}

void Runtime::update_children_by_position(LiveNode& container, std::span<Node const> fresh, Batch& batch)
{
    auto& children = container.children;
    std::size_t common = std::min(children.size(), fresh.size());
    for (std::size_t i = 0; i < common; ++i)
        update(children[i], fresh[i], batch);
    if (fresh.size() > common) {
        bool is_element = container.kind == NodeKind::Element;
        auto parent = is_element ? container.id : dom_parent_of(container);
        auto before = is_element ? 0 : next_dom_sibling(container);
        auto* owner = instance_above(container);
        for (std::size_t i = common; i < fresh.size(); ++i) {
            children.push_back(create(&container, owner, fresh[i], batch));
            insert_before(*children.back(), parent, before, batch);
        }
    }
    while (children.size() > fresh.size()) {
        auto removed = std::move(children.back());
        children.pop_back();
        remove(std::move(removed), batch);
    }
}

void Runtime::update_children_keyed(LiveNode& container, std::span<Node const> fresh, Batch& batch)
{
    auto& children = container.children;
    std::size_t const old_size = children.size();
    auto same_key = [&](std::size_t old_index, std::size_t fresh_index) {
        return *key_of(children[old_index]->node) == *key_of(fresh[fresh_index]);
    };
    // Children that keep their key at the same place at the start or the end (every child, when one row changes)
    // are updated where they stand, without maps or moves; only the run between them is matched by key.
    std::size_t start = 0;
    std::size_t old_end = old_size;
    std::size_t fresh_end = fresh.size();
    while (start < old_end && start < fresh_end && same_key(start, start)) {
        update(children[start], fresh[start], batch);
        ++start;
    }
    while (old_end > start && fresh_end > start && same_key(old_end - 1, fresh_end - 1)) {
        --old_end;
        --fresh_end;
        update(children[old_end], fresh[fresh_end], batch);
    }
    if (start == old_end && start == fresh_end)
        return;

    // The old children between the common start and end stay where they stand while they are matched, removed and
    // updated, so that a fragment among them that gains nodes finds the node that follows it in the page; only then
    // do they take their new order.
    std::size_t const old_count = old_end - start;
    auto old = [&](std::size_t j) -> std::unique_ptr<LiveNode>& { return children[start + j]; };
    // The keys are views into the old nodes, which stay alive until the matching below is done.
    std::unordered_map<std::string_view, std::size_t> old_positions;
    old_positions.reserve(old_count);
    for (std::size_t j = 0; j < old_count; ++j)
        old_positions.emplace(*key_of(old(j)->node), j);

    std::size_t const middle = fresh_end - start;
    std::vector<std::ptrdiff_t> source(middle, -1);
    std::vector<bool> used(old_count, false);
    for (std::size_t i = 0; i < middle; ++i) {
        auto found = old_positions.find(*key_of(fresh[start + i]));
        if (found == old_positions.end() || used[found->second])
            continue;
        source[i] = static_cast<std::ptrdiff_t>(found->second);
        used[found->second] = true;
    }
    old_positions.clear();
    // Removed first, so that the page never holds the old and the new nodes together longer than needed.
    for (std::size_t j = 0; j < old_count; ++j) {
        if (!used[j])
            remove(std::move(old(j)), batch);
    }
    // The matched children are updated where they stand; only those outside the longest run already in order
    // move.
    auto stays = longest_increasing(source);
    bool is_element = container.kind == NodeKind::Element;
    auto parent = is_element ? container.id : dom_parent_of(container);
    std::uint64_t before = 0;
    if (old_end < old_size)
        before = first_dom_node(*children[old_end]);
    else if (!is_element)
        before = next_dom_sibling(container);

    for (std::size_t i = 0; i < middle; ++i) {
        if (source[i] >= 0)
            update(old(static_cast<std::size_t>(source[i])), fresh[start + i], batch);
    }
    std::vector<std::unique_ptr<LiveNode>> placed(middle);
    auto* owner = instance_above(container);
    for (std::size_t n = middle; n-- > 0;) {
        if (source[n] < 0) {
            placed[n] = create(&container, owner, fresh[start + n], batch);
            insert_before(*placed[n], parent, before, batch);
        } else {
            placed[n] = std::move(old(static_cast<std::size_t>(source[n])));
            if (!stays[n])
                insert_before(*placed[n], parent, before, batch);
        }
        before = first_dom_node(*placed[n]);
    }

    std::vector<std::unique_ptr<LiveNode>> result;
    result.reserve(start + middle + (old_size - old_end));
    for (std::size_t i = 0; i < start; ++i)
        result.push_back(std::move(children[i]));
    for (auto& child : placed)
        result.push_back(std::move(child));
    for (std::size_t i = old_end; i < old_size; ++i)
        result.push_back(std::move(children[i]));
    children = std::move(result);
}

void Runtime::remove(std::unique_ptr<LiveNode> live, Batch& batch)
{
    if (!live)
        return;
    std::vector<std::uint64_t> nodes;
    collect_dom_nodes(*live, nodes);
    for (auto id : nodes) {
        batch.begin("remove");
        batch.field("id", id);
        batch.end();
    }
    forget(*live);
    live.reset();
}

void Runtime::forget(LiveNode& live)
{
    if (live.kind == NodeKind::Element) {
        m_elements.erase(live.id);
        if (!m_input_sequences.empty())
            m_input_sequences.erase(live.id);
    }
    if (auto* instance = live.scope())
        m_scopes.erase(instance->id());
    for (auto const& child : live.children)
        forget(*child);
}

PageRequest MountedElement::focus() const
{
    return PageRequest(*m_runtime, PageRequest::Kind::Focus, m_id, {});
}

PageRequest::~PageRequest()
{
    if (m_request != 0)
        m_runtime->cancel_request(m_request);
}

void PageRequest::await_suspend(std::coroutine_handle<> handle)
{
    m_request = m_runtime->start_request(m_kind, m_element, m_script, [this, handle](PageAnswer answer) {
        m_request = 0;
        m_answer = std::move(answer);
        handle.resume();
    });
}

} // namespace platform::reactive
