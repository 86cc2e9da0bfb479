/*
 * Stands in for the browser in tests: it keeps a small tree of nodes, applies the runtime's JSON
 * batches to it and sends ready, event and answer messages back through a callback. send() parses
 * a batch and passes its operations in order to apply(), which finds nodes by id in the map that
 * owns them; the links between nodes are plain pointers. The helpers for user actions change the
 * node's state where needed and end in fire(), which reports the event if something listens. Bad
 * operations are collected in m_errors instead of being thrown. Id 0 is the root container, which
 * html() and the queries leave out.
 */
#include "platform/reactive/fake_page.hpp"

#include "page_json.hpp"

#include <algorithm>
#include <array>

namespace platform::reactive {

namespace {

    // HTML elements that are written without children and without an end tag.
    constexpr std::array<std::string_view, 13> void_elements { "area", "base", "br", "col", "embed", "hr", "img",
        "input", "link", "meta", "source", "track", "wbr" };

    // Follows HTML serialization: quotes are escaped only in attributes and angle brackets only in
    // text, while ampersands and no-break spaces are escaped in both.
    void append_escaped(std::string& out, std::string_view text, bool in_attribute)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '&') {
                out.append("&amp;");
            } else if (c == '"' && in_attribute) {
                out.append("&quot;");
            } else if ((c == '<' || c == '>') && !in_attribute) {
                out.append(c == '<' ? "&lt;" : "&gt;");
            } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
                out.append("&nbsp;");
                // The no-break space takes two bytes in UTF-8; this skips the second and the
                // loop's own step skips the first.
                ++i;
            } else {
                out.push_back(c);
            }
        }
    }

    void serialize(std::string& out, FakeNode const& node)
    {
        if (node.is_text) {
            append_escaped(out, node.text, false);
            return;
        }
        out.push_back('<');
        out.append(node.tag);
        for (auto const& attribute : node.attributes) {
            out.push_back(' ');
            out.append(attribute.name);
            out.append("=\"");
            append_escaped(out, attribute.value, true);
            out.push_back('"');
        }
        out.push_back('>');
        // The void list holds for plain HTML only: an element with a namespace gets its end tag
        // even if its name is in the list.
        if (node.element_namespace.empty()
            && std::find(void_elements.begin(), void_elements.end(), node.tag) != void_elements.end())
            return;
        // Raw markup is written as it was given, without escaping, ahead of any child nodes.
        if (node.inner_html)
            out.append(*node.inner_html);
        for (auto const* child : node.children)
            serialize(out, *child);
        out.append("</");
        out.append(node.tag);
        out.push_back('>');
    }

    // Joins the declarations in the order they are stored: color red and top 0 give "color: red;
    // top: 0;".
    std::string style_text(std::vector<StyleDeclaration> const& styles)
    {
        std::string text;
        for (auto const& style : styles) {
            if (!text.empty())
                text.push_back(' ');
            text.append(style.name);
            text.append(": ");
            text.append(style.value);
            text.push_back(';');
        }
        return text;
    }

    // Name and namespace together identify an attribute. An existing one is changed in place, so
    // the order in the serialized markup stays stable.
    void set_attribute(FakeNode& node, std::string const& name, std::optional<std::string> const& attribute_namespace,
        std::string value)
    {
        for (auto& attribute : node.attributes) {
            if (attribute.name == name && attribute.attribute_namespace == attribute_namespace) {
                attribute.value = std::move(value);
                return;
            }
        }
        node.attributes.push_back({ name, attribute_namespace, std::move(value) });
    }

    void remove_attribute(
        FakeNode& node, std::string const& name, std::optional<std::string> const& attribute_namespace)
    {
        std::erase_if(node.attributes, [&](auto const& attribute) {
            return attribute.name == name && attribute.attribute_namespace == attribute_namespace;
        });
    }

    // One compound selector: tag, #id, .class, [name] and [name=value] parts.
    struct Compound {
        // Empty when the selector names no tag, which then fits every tag.
        std::string tag;
        // A part without a value asks only that the attribute is present. An #id is stored here as
        // the attribute "id".
        std::vector<std::pair<std::string, std::optional<std::string>>> attributes;
        std::vector<std::string> classes;
    };

    // Splits the selector at spaces, which are the only combinator and mean "somewhere inside".
    // "form.login [name=q]" gives two compounds: tag form with class login, then the attribute
    // name with value q.
    std::vector<Compound> parse_selector(std::string_view selector)
    {
        std::vector<Compound> compounds;
        std::size_t i = 0;
        auto is_name = [](char c) { return c != '.' && c != '#' && c != '[' && c != ' '; };
        while (i < selector.size()) {
            while (i < selector.size() && selector[i] == ' ')
                ++i;
            // Trailing spaces end here, so they do not add an empty compound that would match
            // every element.
            if (i >= selector.size())
                break;
            Compound compound;
            while (i < selector.size() && selector[i] != ' ') {
                char c = selector[i];
                if (c == '.' || c == '#') {
                    std::size_t start = ++i;
                    while (i < selector.size() && is_name(selector[i]))
                        ++i;
                    std::string name(selector.substr(start, i - start));
                    if (c == '.')
                        compound.classes.push_back(name);
                    else
                        compound.attributes.emplace_back("id", name);
                } else if (c == '[') {
                    // The search runs to the closing bracket, so a quoted or bare value may hold
                    // spaces and dots. Without a closing bracket the rest of the selector is
                    // taken.
                    std::size_t end = selector.find(']', i);
                    if (end == std::string_view::npos)
                        end = selector.size();
                    std::string_view inside = selector.substr(i + 1, end - i - 1);
                    auto equals = inside.find('=');
                    if (equals == std::string_view::npos) {
                        compound.attributes.emplace_back(std::string(inside), std::nullopt);
                    } else {
                        std::string_view value = inside.substr(equals + 1);
                        // An opening quote means that the first and last characters are both
                        // dropped, so "q" in quotes becomes q.
                        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                            value = value.substr(1, value.size() - 2);
                        compound.attributes.emplace_back(std::string(inside.substr(0, equals)), std::string(value));
                    }
                    i = end + 1;
                } else {
                    std::size_t start = i;
                    while (i < selector.size() && is_name(selector[i]))
                        ++i;
                    compound.tag = std::string(selector.substr(start, i - start));
                }
            }
            compounds.push_back(std::move(compound));
        }
        return compounds;
    }

    // Compares whole words between spaces, so "btn" is found in "btn big" but not in
    // "btn-primary".
    bool has_class(FakeNode const& node, std::string_view name)
    {
        auto value = node.attribute("class");
        if (!value)
            return false;
        std::string_view text = *value;
        std::size_t start = 0;
        // `start` may equal the size, after a trailing space; substr then gives an empty word
        // instead of throwing.
        while (start <= text.size()) {
            auto end = text.find(' ', start);
            if (end == std::string_view::npos)
                end = text.size();
            if (text.substr(start, end - start) == name)
                return true;
            start = end + 1;
        }
        return false;
    }

    bool matches(FakeNode const& node, Compound const& compound)
    {
        // Text nodes and the root container do not match, not even a selector part that fits every
        // tag.
        if (node.is_text || node.id == 0)
            return false;
        if (!compound.tag.empty() && compound.tag != node.tag)
            return false;
        for (auto const& [name, value] : compound.attributes) {
            auto actual = node.attribute(name);
            if (!actual || (value && *value != *actual))
                return false;
        }
        return std::all_of(
            compound.classes.begin(), compound.classes.end(), [&](auto const& name) { return has_class(node, name); });
    }

    // Matches from right to left: the node must fit the last compound, then the climb takes the
    // nearest ancestor for each earlier one. For "ul .row a" it tests the a, climbs to the closest
    // .row and looks for a ul above that. Taking the nearest is enough, because it leaves the most
    // ancestors for the remaining compounds.
    bool matches_chain(FakeNode const& node, std::vector<Compound> const& compounds)
    {
        if (compounds.empty() || !matches(node, compounds.back()))
            return false;
        std::size_t index = compounds.size() - 1;
        for (FakeNode const* ancestor = node.parent; ancestor && index > 0; ancestor = ancestor->parent) {
            if (matches(*ancestor, compounds[index - 1]))
                --index;
        }
        return index == 0;
    }

    // Visits a node before its children, so nodes come in document order. `visit` must not add or
    // remove children, since the loop is iterating over them.
    void walk(FakeNode& node, std::function<void(FakeNode&)> const& visit)
    {
        visit(node);
        for (auto* child : node.children)
            walk(*child, visit);
    }

    // Gives the text as a JSON string literal, quotes included, ready to be joined into a message.
    std::string quoted(std::string_view text)
    {
        std::string out;
        page_json::append_string(out, text);
        return out;
    }

} // namespace

// Ignores namespaces: of several attributes with the same name the first one stored is returned.
std::optional<std::string> FakeNode::attribute(std::string_view name) const
{
    for (auto const& known : attributes) {
        if (known.name == name)
            return known.value;
    }
    return std::nullopt;
}

// Joins the text nodes below in document order. Markup set as inner_html is not parsed and adds
// nothing.
std::string FakeNode::text_content() const
{
    if (is_text)
        return text;
    std::string out;
    for (auto const* child : children)
        out.append(child->text_content());
    return out;
}

// As in the DOM, the live value wins over the initial one. Once typing or a "prop" operation has
// set the property, the attribute or the textarea's text no longer counts.
std::string FakeNode::value() const
{
    auto property = properties.find("value");
    if (property != properties.end())
        return property->second;
    if (tag == "textarea")
        return text_content();
    return attribute("value").value_or("");
}

// A property set to "false" wins over an attribute that is present; without a property, presence
// alone means true.
bool FakeNode::flag(std::string_view name) const
{
    auto property = properties.find(std::string(name));
    if (property != properties.end())
        return property->second == "true";
    return attribute(name).has_value();
}

FakePage::FakePage(std::function<void(std::string)> to_runtime)
    : m_to_runtime(std::move(to_runtime))
{
    // The root lives in m_nodes under id 0, so the clean-ups below must spare that entry or m_root
    // would dangle. It also means that a "create" with id 0 is refused as a duplicate.
    m_root = create(0);
    m_root->tag = "div";
}

// Storing under an id in use would destroy the old node while others may still point to it, so
// apply() checks the id first.
FakeNode* FakePage::create(std::uint64_t id)
{
    auto node = std::make_unique<FakeNode>();
    node->id = id;
    auto* raw = node.get();
    m_nodes[id] = std::move(node);
    return raw;
}

FakeNode* FakePage::node(std::uint64_t id)
{
    auto found = m_nodes.find(id);
    return found == m_nodes.end() ? nullptr : found->second.get();
}

// Only unlinks the node from its parent. It stays in m_nodes with its subtree, which is what lets
// "insert" move a node.
void FakePage::detach(FakeNode& node)
{
    if (!node.parent)
        return;
    std::erase(node.parent->children, &node);
    node.parent = nullptr;
}

// Destroys a node and its subtree. The caller must detach the node first, or its parent would keep
// a dangling pointer; the descendants need no detaching, as their parents go too.
void FakePage::forget(FakeNode& node)
{
    for (auto* child : node.children)
        forget(*child);
    if (m_focused == node.id)
        m_focused = 0;
    // This destroys `node` itself, so it has to be the last step.
    m_nodes.erase(node.id);
}

void FakePage::load(std::string const& path)
{
    // Loops over a copy, because detach() erases from m_root->children.
    for (auto* child : std::vector<FakeNode*>(m_root->children)) {
        detach(*child);
        forget(*child);
    }
    // Nodes that were created but not inserted, or whose tree was detached, cannot be reached from
    // the root and are dropped here.
    std::erase_if(m_nodes, [](auto const& entry) { return entry.first != 0; });
    m_focused = 0;
    m_document_keys.reset();
    // Sent last, so that a batch sent in reply is applied to an empty page.
    m_to_runtime("{\"type\":\"ready\",\"path\":" + quoted(path) + "}");
}

// Takes one batch message. Anything else is noted as an error and does not count as a batch.
void FakePage::send(std::string message)
{
    auto parsed = page_json::parse(message);
    if (!parsed || json::string_member(*parsed, "type") != "batch") {
        m_errors.push_back("not a batch: " + message);
        return;
    }
    ++m_batch_count;
    m_batch_bytes += message.size();
    m_last_batch_bytes = message.size();
    auto const* operations = json::member(*parsed, "ops");
    // Cleared before the check below, so a batch without operations does not leave the previous
    // batch's names behind.
    m_last_operations.clear();
    if (!operations || !operations->is_array())
        return;
    for (auto const& operation : operations->as_array()) {
        // Recorded before the operation is applied, so operations that fail are listed and counted
        // too.
        m_last_operations.push_back(json::string_member(operation, "op"));
        ++m_operation_count;
        apply(&operation);
    }
}

// `pointer` must be the address of a json::Value, either a "listen" operation or an entry of a
// "create" operation's listen list; both have the same members.
void FakePage::listen(FakeNode& target, void const* pointer)
{
    auto const& listened = *static_cast<json::Value const*>(pointer);
    FakeNode::Listening listening { json::bool_member(listened, "prevent"), {} };
    if (auto const* keys = json::member(listened, "keys"); keys && keys->is_array()) {
        for (auto const& key : keys->as_array()) {
            if (key.is_string())
                listening.prevented_keys.push_back(key.as_string());
        }
    }
    // A second listen for the same event replaces the first, including its prevented keys.
    target.listeners[json::string_member(listened, "event")] = std::move(listening);
}

// `pointer` must be the address of a json::Value. Operations without a target node are handled
// first; the rest need the id to be known.
void FakePage::apply(void const* pointer)
{
    auto const& operation = *static_cast<json::Value const*>(pointer);
    auto const& name = json::string_member(operation, "op");
    auto id = static_cast<std::uint64_t>(json::number_member(operation, "id"));
    // A missing "ns" gives no namespace, whereas one that is not a string gives an empty one;
    // set_attribute and remove_attribute treat these two as different.
    auto namespace_of = [&]() -> std::optional<std::string> {
        if (auto const* ns = json::member(operation, "ns"))
            return ns->is_string() ? ns->as_string() : std::string();
        return std::nullopt;
    };
    if (name == "reset") {
        for (auto* child : std::vector<FakeNode*>(m_root->children)) {
            detach(*child);
            forget(*child);
        }
        // Nodes not connected to the root go as well, so that the ids can be created again.
        std::erase_if(m_nodes, [](auto const& entry) { return entry.first != 0; });
        m_document_keys.reset();
        return;
    }
    if (name == "create" || name == "text") {
        // The first node keeps the id, since replacing it would leave its parent and children with
        // dangling pointers.
        if (node(id)) {
            m_errors.push_back("id created twice: " + std::to_string(id));
            return;
        }
        auto* created = create(id);
        if (name == "text") {
            created->is_text = true;
            created->text = json::string_member(operation, "text");
        } else {
            created->tag = json::string_member(operation, "tag");
            created->element_namespace = json::string_member(operation, "ns");
            if (auto const* attributes = json::member(operation, "attrs"); attributes && attributes->is_array()) {
                for (auto const& attribute : attributes->as_array()) {
                    // An attribute is an array of name, value and an optional namespace. An
                    // unreadable one is reported and skipped, and the others are still set.
                    auto const* parts = attribute.is_array() ? &attribute.as_array() : nullptr;
                    if (!parts || parts->size() < 2 || !(*parts)[0].is_string() || !(*parts)[1].is_string()) {
                        m_errors.push_back("an unreadable attribute of id " + std::to_string(id));
                        continue;
                    }
                    std::optional<std::string> attribute_namespace;
                    if (parts->size() > 2 && (*parts)[2].is_string())
                        attribute_namespace = (*parts)[2].as_string();
                    set_attribute(*created, (*parts)[0].as_string(), attribute_namespace, (*parts)[1].as_string());
                }
            }
            if (auto const* listened = json::member(operation, "listen"); listened && listened->is_array()) {
                for (auto const& event : listened->as_array())
                    listen(*created, &event);
            }
        }
        return;
    }
    if (name == "document") {
        if (!json::bool_member(operation, "listen")) {
            m_document_keys.reset();
            return;
        }
        // An engaged but empty list still means that the document listens for keydown; it just
        // prevents no key.
        m_document_keys.emplace();
        if (auto const* keys = json::member(operation, "keys"); keys && keys->is_array()) {
            for (auto const& key : keys->as_array()) {
                if (key.is_string())
                    m_document_keys->push_back(key.as_string());
            }
        }
        return;
    }
    if (name == "eval") {
        auto request = static_cast<std::uint64_t>(json::number_member(operation, "request"));
        // The answer given when no evaluator is set, so that an eval request gets a reply either
        // way.
        PageAnswer result { false, {}, "evaluation is not available" };
        if (m_evaluator)
            result = m_evaluator(json::string_member(operation, "script"));
        answer(request, result);
        return;
    }
    auto* target = node(id);
    // Focus is a request that expects an answer, so a vanished element is reported to the runtime
    // and not in m_errors.
    if (!target && name == "focus") {
        answer(static_cast<std::uint64_t>(json::number_member(operation, "request")),
            PageAnswer { false, {}, "the element is no longer in the page" });
        return;
    }
    if (!target) {
        m_errors.push_back(name + " on unknown id " + std::to_string(id));
        return;
    }
    if (name == "set_text") {
        target->text = json::string_member(operation, "text");
    } else if (name == "attr") {
        set_attribute(
            *target, json::string_member(operation, "name"), namespace_of(), json::string_member(operation, "value"));
    } else if (name == "remove_attr") {
        remove_attribute(*target, json::string_member(operation, "name"), namespace_of());
    } else if (name == "prop") {
        auto const* sequence = json::member(operation, "seq");
        // Drops a value based on older input than the element already has. If two input events
        // have left (input_sequence 2), a property with seq 1 would undo the second one and is
        // ignored, while seq 2 is applied.
        if (sequence && sequence->is_number()
            && target->input_sequence > static_cast<std::uint64_t>(sequence->as_number().to_double()))
            return;
        auto const* value = json::member(operation, "value");
        // Properties are kept as text: booleans become "true" or "false", which flag() relies on,
        // and a null or missing value becomes empty.
        std::string text;
        if (value && value->is_bool())
            text = value->as_bool() ? "true" : "false";
        else if (value && value->is_number())
            page_json::append_number(text, value->as_number().to_double());
        else if (value && value->is_string())
            text = value->as_string();
        target->properties[json::string_member(operation, "name")] = std::move(text);
    } else if (name == "style" || name == "remove_style") {
        auto const& style_name = json::string_member(operation, "name");
        // m_styles aside from the attribute is avoided by rebuilding: the declarations in `styles`
        // are the source, and the "style" attribute is written anew from them after each change.
        // Changing one in place keeps its position.
        auto existing = std::find_if(
            target->styles.begin(), target->styles.end(), [&](auto const& style) { return style.name == style_name; });
        if (name == "remove_style") {
            if (existing != target->styles.end())
                target->styles.erase(existing);
        } else if (existing != target->styles.end()) {
            existing->value = json::string_member(operation, "value");
        } else {
            target->styles.push_back({ style_name, json::string_member(operation, "value") });
        }
        // As in the DOM, removing the last declaration leaves an empty `style` attribute.
        set_attribute(*target, "style", std::nullopt, style_text(target->styles));
    } else if (name == "html") {
        // New markup replaces the content, so the child nodes are destroyed first and their ids
        // become unknown.
        for (auto* child : std::vector<FakeNode*>(target->children)) {
            detach(*child);
            forget(*child);
        }
        auto const& html = json::string_member(operation, "html");
        // Empty markup is stored as none, so the element simply counts as having no raw content.
        target->inner_html = html.empty() ? std::nullopt : std::optional<std::string>(html);
    } else if (name == "insert") {
        auto* parent = node(static_cast<std::uint64_t>(json::number_member(operation, "parent")));
        auto before_id = static_cast<std::uint64_t>(json::number_member(operation, "before"));
        // A "before" of 0 means to append at the end. Another id must name a current child of that
        // parent, otherwise the tree is left as it was.
        auto* before = before_id == 0 ? nullptr : node(before_id);
        if (!parent || (before_id != 0 && (!before || before->parent != parent))) {
            m_errors.push_back("insert with unknown parent or reference, id " + std::to_string(id));
            return;
        }
        // Detaching comes before the position is looked up, because the node may already be in
        // this parent and erasing it would invalidate the iterator. Moving C before A in A, B, C
        // first leaves A, B and then gives C, A, B.
        detach(*target);
        auto position
            = before ? std::find(parent->children.begin(), parent->children.end(), before) : parent->children.end();
        parent->children.insert(position, target);
        target->parent = parent;
    } else if (name == "remove") {
        detach(*target);
        forget(*target);
    } else if (name == "listen") {
        listen(*target, &operation);
    } else if (name == "unlisten") {
        target->listeners.erase(json::string_member(operation, "event"));
    } else if (name == "focus") {
        auto request = static_cast<std::uint64_t>(json::number_member(operation, "request"));
        // A non-empty m_focus_error makes focus fail with that text and leaves the focused element
        // as it was.
        if (!m_focus_error.empty()) {
            answer(request, PageAnswer { false, {}, m_focus_error });
            return;
        }
        m_focused = id;
        answer(request, PageAnswer { true, {}, {} });
    } else {
        m_errors.push_back("unknown operation " + name);
    }
}

// Replies to an "eval" or "focus" operation; the request number is the one the operation carried,
// which ties the two together.
void FakePage::answer(std::uint64_t request, PageAnswer const& result)
{
    std::string message = "{\"type\":\"answer\",\"request\":" + std::to_string(request)
        + ",\"ok\":" + (result.ok ? "true" : "false") + ",\"value\":" + quoted(result.value)
        + ",\"error\":" + quoted(result.error) + "}";
    m_to_runtime(std::move(message));
}

// Serializes the root's children and leaves out the container itself.
std::string FakePage::html() const
{
    std::string out;
    for (auto const* child : m_root->children)
        serialize(out, *child);
    return out;
}

// Returns the matches in document order. An empty selector finds nothing, and the pointers are
// good until the nodes are removed.
std::vector<FakeNode*> FakePage::query_all(std::string_view selector)
{
    auto compounds = parse_selector(selector);
    std::vector<FakeNode*> found;
    walk(*m_root, [&](FakeNode& node) {
        if (matches_chain(node, compounds))
            found.push_back(&node);
    });
    return found;
}

FakeNode* FakePage::query(std::string_view selector)
{
    auto found = query_all(selector);
    return found.empty() ? nullptr : found.front();
}

FakeNode* FakePage::find_by_text(std::string_view text)
{
    FakeNode* innermost = nullptr;
    walk(*m_root, [&](FakeNode& node) {
        // The whole text must be equal. Later matches overwrite earlier ones, and as children
        // follow their parents, a span that holds all the text of its button is chosen over the
        // button. Among separate elements with the same text the last one is returned.
        if (!node.is_text && node.id != 0 && node.text_content() == text)
            innermost = &node;
    });
    return innermost;
}

bool FakePage::fire(FakeNode& target, std::string_view event, std::string data_json)
{
    // The chord is left empty, as it matters only for the prevented keys of a keydown.
    return fire(target, event, std::move(data_json), {});
}

// Reports an event and returns whether a listener on its path prevents the default action.
// `data_json` is put into the message as it is, so it must be valid JSON.
bool FakePage::fire(FakeNode& target, std::string_view event, std::string data_json, std::string const& chord)
{
    auto holds = [&](std::vector<std::string> const& keys) {
        return std::find(keys.begin(), keys.end(), chord) != keys.end();
    };
    // The document hears keydown for any target, also when no element on the path listens.
    bool to_document = event == "keydown" && m_document_keys.has_value();
    bool listened = to_document;
    bool prevented = to_document && holds(*m_document_keys);
    // Climbs from the target to the root to see who listens. However many do, one message goes
    // out, with the target's own id.
    for (FakeNode* node = &target; node; node = node->parent) {
        auto found = node->listeners.find(std::string(event));
        if (found == node->listeners.end())
            continue;
        listened = true;
        prevented = prevented || found->second.prevent || (event == "keydown" && holds(found->second.prevented_keys));
    }
    // Without a listener nothing is sent, so false can mean either "not heard" or "not prevented".
    if (!listened)
        return false;
    std::string message = "{\"type\":\"event\",\"name\":" + quoted(event) + ",\"id\":" + std::to_string(target.id);
    // Input events are numbered per element as they leave, like the page runtime does.
    if (event == "input")
        message += ",\"seq\":" + std::to_string(++target.input_sequence);
    message += ",\"data\":" + data_json + "}";
    m_to_runtime(std::move(message));
    return prevented;
}

bool FakePage::click(FakeNode& target)
{
    return fire(target, "click");
}

bool FakePage::double_click(FakeNode& target)
{
    return fire(target, "dblclick");
}

bool FakePage::context_menu(FakeNode& target, double page_x, double page_y)
{
    std::string data = "{\"page_x\":";
    page_json::append_number(data, page_x);
    data += ",\"page_y\":";
    page_json::append_number(data, page_y);
    // Button 2 is the secondary button in DOM mouse events.
    data += ",\"button\":2}";
    return fire(target, "contextmenu", std::move(data));
}

bool FakePage::wheel(FakeNode& target, double delta_y)
{
    std::string data = "{\"delta_y\":";
    page_json::append_number(data, delta_y);
    data += "}";
    return fire(target, "wheel", std::move(data));
}

bool FakePage::mouse_enter(FakeNode& target)
{
    return fire(target, "mouseenter");
}

bool FakePage::mouse_leave(FakeNode& target)
{
    return fire(target, "mouseleave");
}

bool FakePage::type_text(FakeNode& target, std::string const& text)
{
    // Set before the event is sent, as in a browser, so that a property the runtime sends back
    // lands on top of the typed text. The text replaces the whole value in one input event.
    target.properties["value"] = text;
    return fire(target, "input", "{\"value\":" + quoted(text) + "}");
}

bool FakePage::change(FakeNode& target, std::string const& value)
{
    auto type = target.attribute("type");
    if (target.tag == "input" && type && (*type == "checkbox" || *type == "radio")) {
        // A radio button becomes checked whatever `value` says, while a checkbox becomes checked
        // only for "true".
        target.properties["checked"] = *type == "radio" || value == "true" ? "true" : "false";
        // A checkbox reports its new state as "true" or "false", and a radio button reports its
        // own value: one with value="red" sends "red".
        std::string text = *type == "checkbox" ? target.properties["checked"] : target.value();
        return fire(target, "change", "{\"value\":" + quoted(text) + "}");
    }
    target.properties["value"] = value;
    return fire(target, "change", "{\"value\":" + quoted(value) + "}");
}

bool FakePage::key_down(FakeNode& target, std::string const& key, Modifiers modifiers)
{
    std::string data = "{\"key\":" + quoted(key) + ",\"code\":\"\",\"alt\":" + (modifiers.alt ? "true" : "false")
        + ",\"ctrl\":" + (modifiers.ctrl ? "true" : "false") + ",\"meta\":" + (modifiers.meta ? "true" : "false")
        + ",\"shift\":" + (modifiers.shift ? "true" : "false") + "}";
    // The chord is in the form of key_chord_text, for example "Ctrl+s" for "S" with ctrl, so the
    // prevented keys that the runtime sends must be written the same way.
    return fire(target, "keydown", std::move(data), key_chord_text(key, modifiers));
}

bool FakePage::key_down_unfocused(std::string const& key, Modifiers modifiers)
{
    // The root serves as the target when no element has the focus, so the message carries id 0.
    return key_down(*m_root, key, modifiers);
}

bool FakePage::composition_start(FakeNode& target)
{
    return fire(target, "compositionstart", "{\"data\":\"\"}");
}

bool FakePage::composition_end(FakeNode& target, std::string const& data)
{
    return fire(target, "compositionend", "{\"data\":" + quoted(data) + "}");
}

// Collects what a browser would submit, in document order. Controls that are disabled or have no
// name are skipped, and controls that share a name add to one list: two checked boxes named "tag"
// with values a and b give tag: a, b.
FormValues FakePage::form_values(FakeNode& form)
{
    FormValues values;
    walk(form, [&](FakeNode& node) {
        if (node.is_text || node.flag("disabled"))
            return;
        auto name = node.attribute("name");
        if (!name || name->empty())
            return;
        auto type = node.attribute("type").value_or(node.tag == "input" ? "text" : "");
        if (node.tag == "input") {
            // These input types add no text value of their own to the result.
            if (type == "submit" || type == "button" || type == "reset" || type == "image" || type == "file")
                return;
            if (type == "checkbox" || type == "radio") {
                if (node.flag("checked"))
                    values[*name].push_back(node.attribute("value").value_or("on"));
                return;
            }
            values[*name].push_back(node.value());
        } else if (node.tag == "textarea") {
            values[*name].push_back(node.value());
        } else if (node.tag == "select") {
            // Collected with a walk and not from the direct children, so that options inside a
            // group are found as well.
            std::vector<FakeNode*> options;
            walk(node, [&](FakeNode& option) {
                if (!option.is_text && option.tag == "option")
                    options.push_back(&option);
            });
            // An option without a value attribute stands for its text.
            auto option_value
                = [](FakeNode const& option) { return option.attribute("value").value_or(option.text_content()); };
            bool any = false;
            for (auto* option : options) {
                if (option->flag("selected")) {
                    values[*name].push_back(option_value(*option));
                    any = true;
                    // A single select yields one value, the first option flagged as selected.
                    if (!node.flag("multiple"))
                        break;
                }
            }
            // A single select with nothing chosen falls back to its first option, as browsers do;
            // a multiple one adds no entry.
            if (!any && !options.empty() && !node.flag("multiple"))
                values[*name].push_back(option_value(*options.front()));
        }
    });
    return values;
}

bool FakePage::submit(FakeNode& form)
{
    // Every field is sent as a list, even with a single value: a text input q holding x gives
    // "values" with q mapped to a list of one, x.
    json::Map::Entries fields;
    for (auto const& [name, texts] : form_values(form)) {
        json::Array list;
        for (auto const& text : texts)
            list.emplace_back(text);
        fields.push_back(json::MapEntry { name, json::Value(std::move(list)) });
    }
    std::string data = "{\"values\":";
    page_json::append_value(data, json::Value(json::Map(std::move(fields))));
    data += "}";
    return fire(form, "submit", std::move(data));
}

} // namespace platform::reactive
