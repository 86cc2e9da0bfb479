/*
 * Visits the variant inside a cell input and passes the context dict to the branch for the kind it
 * holds. The dict arrives by value, so a branch may move it, or its entries, into the input
 * without touching the caller's copy. The branches are chosen at compile time, and a chat input
 * goes through a helper that checks the whole conversation before replacing the old one.
 */
#include "cell/context_hooks.hpp"

#include <vela_notebook/sql/evaluator.hpp>
#include <vela_notebook/typst/evaluator.hpp>

namespace vela_notebook::cell {

namespace {

    // A chat input takes the conversation resolved for it from the "messages" entry, a list of role and content
    // texts; a list that is not of that form leaves the input's messages as they were.
    void load_chat_messages(ChatInput& input, value::Dict& context)
    {
        auto const entry = context.take("messages");
        auto const* list = entry ? entry->if_list() : nullptr;
        if (!list)
            return;
        // The list is built aside and assigned only after the last item has passed, so a bad item
        // halfway through cannot leave half a conversation behind.
        std::vector<chat::ChatMessage> messages;
        messages.reserve(list->size());
        for (auto const& item : *list) {
            // An item that is no dict leaves both pointers null, and the test below rejects it
            // together with missing keys.
            auto const* dict = item.if_dict();
            auto const* role_name = dict ? dict->find("role") : nullptr;
            auto const* content = dict ? dict->find("content") : nullptr;
            if (!role_name || !role_name->is_string() || !content || !content->is_string())
                return;
            auto const role = chat::message_role_from_name(role_name->as_string());
            if (!role)
                return;
            messages.push_back(chat::text_message(*role, content->as_string()));
        }
        // An empty list passes the loop and so clears the conversation, whereas a missing one
        // keeps it.
        input.messages = std::move(messages);
    }

} // namespace

void update_cell_context(CellInput& input, value::Dict context)
{
    std::visit(
        [&context](auto& kind_input) {
            using Input = std::decay_t<decltype(kind_input)>;
            // The chain has no final else: a new input kind compiles without a branch and its
            // context is silently dropped.
            if constexpr (std::is_same_v<Input,
                              FileInput> || std::is_same_v<Input, WebInput> || std::is_same_v<Input, VelaInput>) {
                kind_input.context = std::move(context);
            } else if constexpr (std::is_same_v<Input, SqlInput>) {
                sql::load_sql_context(kind_input, std::move(context));
            } else if constexpr (std::is_same_v<Input, TypstInput>) {
                typst::apply_typst_context(kind_input, std::move(context));
            } else if constexpr (std::is_same_v<Input, JavaScriptInput>) {
                for (auto& entry : context)
                    kind_input.context.insert(entry.key, std::move(entry.value));
            } else if constexpr (std::is_same_v<Input, ChatInput>) {
                load_chat_messages(kind_input, context);
            } else if constexpr (std::is_same_v<Input, schema::SchemaInput>) {
                if (kind_input.table)
                    kind_input.table->insert("context", value::Value(std::move(context)));
            }
        },
        input.variant());
}

} // namespace vela_notebook::cell
