#pragma once

#include "platform/reactive/attribute.hpp"
#include "platform/reactive/event.hpp"
#include "platform/reactive/page_request.hpp"
#include "platform/reactive/runtime.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::reactive {

struct FakeAttribute {
    std::string name;
    std::optional<std::string> attribute_namespace;
    std::string value;
};

/// One node of the fake page's DOM.
struct FakeNode {
    std::uint64_t id = 0;
    bool is_text = false;
    std::string tag;
    std::string element_namespace;
    std::string text;
    std::vector<FakeAttribute> attributes;
    std::vector<StyleDeclaration> styles;
    // DOM properties set by the runtime (`value`, `checked`, `selected`), as texts ("true"/"false" for flags).
    std::map<std::string, std::string> properties;
    std::optional<std::string> inner_html;
    FakeNode* parent = nullptr;
    std::vector<FakeNode*> children;
    // Event name -> whether the page prevents its default action: always, or for the chord texts listed.
    struct Listening {
        bool prevent = false;
        std::vector<std::string> prevented_keys;
    };
    std::map<std::string, Listening> listeners;
    std::uint64_t input_sequence = 0;

    /// The attribute's value, or nullopt when the element has no such attribute.
    std::optional<std::string> attribute(std::string_view name) const;
    /// The texts of the node and its descendants, in document order.
    std::string text_content() const;
    /// The live value of a form control: the `value` property when set, else the attribute (else "").
    std::string value() const;
    /// The live checked (or selected) state: the property when set, else the attribute's presence.
    bool flag(std::string_view name) const;
};

/// An in-process page that applies the runtime's batches to a small DOM of its own and reports events the way the
/// page runtime does: the test surface of every view.
class FakePage final : public PageConnection {
public:
    /// `to_runtime` carries the page's messages (ready, events, answers) to the runtime.
    explicit FakePage(std::function<void(std::string)> to_runtime);

    void send(std::string message) override;

    /// Reports the page ready at `path` after dropping its DOM, as a first load or a reload does.
    void load(std::string const& path = "/");

    /// The markup of the root container's content, serialised like the DOM's innerHTML.
    std::string html() const;
    FakeNode& root() { return *m_root; }
    FakeNode* node(std::uint64_t id);

    /// The first element that matches a simple selector (tags, #id, .class, [name], [name=value], joined by
    /// blanks for descendants), or nullptr.
    FakeNode* query(std::string_view selector);
    std::vector<FakeNode*> query_all(std::string_view selector);
    /// The innermost element whose text content is exactly `text`, or nullptr.
    FakeNode* find_by_text(std::string_view text);

    /// Fires an event at an element as the page would: sent only when the element or an ancestor listens for it.
    /// Returns whether the page prevented the default action.
    bool fire(FakeNode& target, std::string_view event, std::string data_json = "{}");
    /// Fires a key-down at `target` (the root when nothing is focused) and returns whether the page prevented its
    /// default, decided like the page: a listener that always prevents, or one whose chords include this one.
    bool key_down(FakeNode& target, std::string const& key, Modifiers modifiers = {});
    /// A key-down with nothing focused: only the document's listeners hear it.
    bool key_down_unfocused(std::string const& key, Modifiers modifiers = {});
    bool click(FakeNode& target);
    bool double_click(FakeNode& target);
    bool context_menu(FakeNode& target, double page_x, double page_y);
    bool wheel(FakeNode& target, double delta_y);
    bool mouse_enter(FakeNode& target);
    bool mouse_leave(FakeNode& target);
    /// Sets the control's value as typing does and fires a numbered input event.
    bool type_text(FakeNode& target, std::string const& text);
    /// Sets the control's value (a checkbox: checked when "true") and fires a change event with the page's value
    /// text (a checkbox: "true"/"false").
    bool change(FakeNode& target, std::string const& value);
    bool composition_start(FakeNode& target);
    bool composition_end(FakeNode& target, std::string const& data);
    /// Fires a submit event on a form with the values its controls hold, collected as a form submission does.
    bool submit(FakeNode& form);
    FormValues form_values(FakeNode& form);

    /// Makes focus requests fail with `error` (empty: succeed).
    void set_focus_error(std::string error) { m_focus_error = std::move(error); }
    FakeNode* focused() { return node(m_focused); }
    /// How evaluation requests are answered; without one they fail.
    void set_evaluator(std::function<PageAnswer(std::string const& script)> evaluator)
    {
        m_evaluator = std::move(evaluator);
    }

    /// Operations the page could not apply (unknown ids or operations); empty when the runtime is consistent.
    std::vector<std::string> const& errors() const { return m_errors; }
    std::size_t batch_count() const { return m_batch_count; }
    /// Every operation of every batch since the page was made.
    std::size_t operation_count() const { return m_operation_count; }
    std::size_t last_batch_operation_count() const { return m_last_operations.size(); }
    /// The length of every batch's message since the page was made, as the runtime sent it.
    std::size_t batch_bytes() const { return m_batch_bytes; }
    /// The length of the last batch's message.
    std::size_t last_batch_bytes() const { return m_last_batch_bytes; }
    /// The operation names of the last batch, in order ("create", "attr", "insert", ...).
    std::vector<std::string> const& last_batch_operations() const { return m_last_operations; }

private:
    FakeNode* create(std::uint64_t id);
    void detach(FakeNode& node);
    void forget(FakeNode& node);
    void apply(void const* operation);
    // Records the event a `listen` operation, or an entry of a creation's `listen`, names on `target`.
    void listen(FakeNode& target, void const* listened);
    void answer(std::uint64_t request, PageAnswer const& answer);

    std::function<void(std::string)> m_to_runtime;
    std::unordered_map<std::uint64_t, std::unique_ptr<FakeNode>> m_nodes;
    FakeNode* m_root = nullptr;
    std::uint64_t m_focused = 0;
    std::string m_focus_error;
    std::function<PageAnswer(std::string const&)> m_evaluator;
    bool fire(FakeNode& target, std::string_view event, std::string data_json, std::string const& chord);

    // The document's key-down listening: null while none listens, else the chords it prevents.
    std::optional<std::vector<std::string>> m_document_keys;
    std::vector<std::string> m_errors;
    std::size_t m_batch_count = 0;
    std::size_t m_operation_count = 0;
    std::size_t m_batch_bytes = 0;
    std::size_t m_last_batch_bytes = 0;
    std::vector<std::string> m_last_operations;
};

} // namespace platform::reactive
