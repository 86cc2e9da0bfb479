/*
 * Holds the messages of a chat and converts them to and from JSON. Writing gives an array of maps
 * with `role` and `content`; reading accepts that form and also a message written as a two-element
 * array. Both directions translate roles through one name table. The media type is not written, so
 * a message made by `text_message` comes back from JSON marked `Value` instead of `Text`.
 */
#include "vela_notebook/chat/message.hpp"

#include "chat/json_kind.hpp"

#include <array>
#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

namespace vela_notebook::chat {

namespace {

    using tarn_core::json::Value;

    // The position of a name is the numeric value of its `MessageRole`, since both lookups cast
    // between index and enumerator. A new or moved role needs the same change here.
    constexpr std::array<std::string_view, 4> role_names { "user", "assistant", "system", "tool" };

    error::Error invalid_type(Value const& value, std::string_view expected)
    {
        return error::Error("invalid type: " + describe_json(value) + ", expected " + std::string(expected));
    }

    // A role is either a plain string such as "user" or a map with that name as its only key and
    // null as the value, such as {"user": null}.
    Result<MessageRole> read_role(Value const& json)
    {
        std::string_view name;
        if (json.is_string()) {
            name = json.as_string();
        } else if (json.is_map()) {
            auto const& map = json.as_map();
            if (map.size() != 1)
                return error::Error("invalid value: map, expected map with a single key");
            auto const& only = *map.begin();
            if (!only.value.is_null())
                return invalid_type(only.value, "unit variant");
            name = only.key;
        } else {
            return invalid_type(json, "string or map");
        }
        if (auto role = message_role_from_name(name))
            return *role;
        return error::Error(
            "unknown variant `" + std::string(name) + "`, expected one of `user`, `assistant`, `system`, `tool`");
    }

    // Shared by the map and the array form; a null pointer means the member was absent. The role
    // is fully checked before the content, so a message wrong in both reports the role.
    Result<ChatMessage> read_message(Value const* role, Value const* content)
    {
        if (!role)
            return error::Error("missing field `role`");
        auto const read = TARN_TRY(read_role(*role));
        if (!content)
            return error::Error("missing field `content`");
        if (!content->is_string())
            return invalid_type(*content, "a string");
        return ChatMessage { content->as_string(), read, media::MediaType::Value };
    }

    Result<ChatMessage> read_message(Value const& json)
    {
        if (json.is_map())
            return read_message(json.as_map().find("role"), json.as_map().find("content"));
        if (!json.is_array())
            return invalid_type(json, "struct ChatMessage");
        auto const& items = json.as_array();
        if (items.size() < 2) {
            return error::Error(
                "invalid length " + std::to_string(items.size()) + ", expected struct ChatMessage with 2 elements");
        }
        if (items.size() > 2)
            return error::Error(
                "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array");
        // Array items count by position: the role comes first, then the content.
        return read_message(&items[0], &items[1]);
    }

} // namespace

std::string_view message_role_name(MessageRole role)
{
    // The switch lets only known enumerators reach the table, so the cast cannot index past its
    // end.
    switch (role) {
    case MessageRole::User:
    case MessageRole::Assistant:
    case MessageRole::System:
    case MessageRole::Tool:
        return role_names[static_cast<std::size_t>(role)];
    }
    tarn_core::unreachable();
}

std::optional<MessageRole> message_role_from_name(std::string_view name)
{
    // The comparison is exact, so "User" finds no role.
    for (std::size_t index = 0; index < role_names.size(); ++index) {
        if (role_names[index] == name)
            return static_cast<MessageRole>(index);
    }
    return std::nullopt;
}

ChatMessage text_message(MessageRole role, std::string content)
{
    return ChatMessage { std::move(content), role, media::MediaType::Text };
}

tarn_core::json::Value messages_to_json(std::vector<ChatMessage> const& messages)
{
    tarn_core::json::Array array;
    array.reserve(messages.size());
    for (auto const& message : messages) {
        array.emplace_back(tarn_core::json::Map({
            { "role", Value(message_role_name(message.role)) },
            { "content", Value(message.content) },
        }));
    }
    return Value(std::move(array));
}

Result<std::vector<ChatMessage>> messages_from_json(tarn_core::json::Value const& json)
{
    if (!json.is_array())
        return invalid_type(json, "a sequence");
    std::vector<ChatMessage> messages;
    messages.reserve(json.as_array().size());
    // The first message that cannot be read fails the whole call; the messages read before it are
    // dropped.
    for (auto const& item : json.as_array())
        messages.push_back(TARN_TRY(read_message(item)));
    return messages;
}

} // namespace vela_notebook::chat
