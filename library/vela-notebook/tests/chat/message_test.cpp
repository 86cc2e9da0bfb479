/*
 * Checks the conversion of chat messages from and to JSON. Reading is tested with literal texts,
 * for the accepted forms as well as for the exact error of a malformed one. Writing is tested by
 * reading its output back, so the second test relies on the reader that the first one covers.
 */
#include <vela_notebook/chat/message.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using namespace vela_notebook::chat;

namespace {

tarn_core::json::Value json(std::string_view text)
{
    auto parsed = tarn_core::json::parse(text);
    EXPECT_FALSE(parsed.is_error()) << text;
    return parsed.is_error() ? tarn_core::json::Value() : parsed.release_value();
}

// Builds what the reader is expected to return, which includes the media type `Value`; the first
// test compares whole messages, so the type counts there.
ChatMessage read_message(MessageRole role, std::string content)
{
    return ChatMessage { std::move(content), role, media::MediaType::Value };
}

TEST(MessagesFromJson, ReadsBothSerialFormsAndReportsBadOnes)
{
    struct Case {
        std::string_view json;
        std::vector<ChatMessage> messages;
        // Empty for input that must be accepted; otherwise the full error text.
        std::string_view message;
    };
    // A message is a pair of role and content or a map with both, where unknown members such as
    // `name` are skipped. A role is a text or a map with a single key, so `{"tool":null}` reads as
    // `tool`.
    Case const cases[] = {
        { R"([["user","hi"]])", { read_message(MessageRole::User, "hi") }, "" },
        { R"([{"role":"assistant","content":"a","name":"bot"},{"role":{"tool":null},"content":""}])",
            { read_message(MessageRole::Assistant, "a"), read_message(MessageRole::Tool, "") }, "" },
        { "[]", {}, "" },
        { R"([["system"]])", {}, "invalid length 1, expected struct ChatMessage with 2 elements" },
        { R"([["system","a","b"]])", {}, "invalid length 3, expected fewer elements in array" },
        { R"([{"role":"user"}])", {}, "missing field `content`" },
        { R"([{"content":"x"}])", {}, "missing field `role`" },
        { R"([["robot","x"]])", {}, "unknown variant `robot`, expected one of `user`, `assistant`, `system`, `tool`" },
        { R"([["User","x"]])", {}, "unknown variant `User`, expected one of `user`, `assistant`, `system`, `tool`" },
        { R"([[1,"x"]])", {}, "invalid type: integer `1`, expected string or map" },
        { R"([[{},"x"]])", {}, "invalid value: map, expected map with a single key" },
        { R"([[{"user":null,"tool":null},"x"]])", {}, "invalid value: map, expected map with a single key" },
        { R"([["user",2.5]])", {}, "invalid type: floating point `2.5`, expected a string" },
        { R"(["user"])", {}, "invalid type: string \"user\", expected struct ChatMessage" },
        { R"({"role":"user","content":"x"})", {}, "invalid type: map, expected a sequence" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        auto const read = messages_from_json(json(c.json));
        if (c.message.empty()) {
            EXPECT_EQ(TARN_ASSERT_OK(read), c.messages);
        } else {
            ASSERT_TRUE(read.is_error());
            EXPECT_EQ(read.error().message(), c.message);
        }
    }
}

TEST(MessagesToJson, RoundTripsEveryRole)
{
    // The contents cover what a writer can get wrong: quotes, a line break, an empty text and a
    // character outside ASCII.
    std::vector<ChatMessage> const messages {
        text_message(MessageRole::System, "rules \"quoted\""),
        text_message(MessageRole::User, "q\nline"),
        text_message(MessageRole::Assistant, ""),
        text_message(MessageRole::Tool, "\u00e9"),
    };
    auto const written = messages_to_json(messages);
    EXPECT_EQ(tarn_core::json::write(written.as_array()[0]), R"({"content":"rules \"quoted\"","role":"system"})");
    auto const read = TARN_ASSERT_OK(messages_from_json(written));
    // Has to stop the test on a mismatch, since the loop indexes both lists by the size of one.
    // Only role and content are compared there.
    ASSERT_EQ(read.size(), messages.size());
    for (std::size_t index = 0; index < read.size(); ++index) {
        EXPECT_EQ(read[index].role, messages[index].role);
        EXPECT_EQ(read[index].content, messages[index].content);
    }
}

} // namespace
