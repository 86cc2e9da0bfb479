/*
 * Sends chat requests through `chat_completion` to a fake HTTP service and checks what was sent
 * and what came back. The fixture gives the four service entries the address of one fake server
 * but different keys, so the request path and the bearer key show which service was picked. A test
 * first loads the fake's answer, then makes the call, then reads the recorded requests, the answer
 * `Dict` or the error text. The last test calls the footnote writer directly, without the fixture.
 */
#include "chat/completion.hpp"

#include "support/fake_chat_service.hpp"
#include "support/print_value.hpp"

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <map>

using namespace vela_notebook;
using namespace vela_notebook::chat;
using value::Dict;
using value::List;
using value::Value;

namespace {

// The keys differ from one another because the services share one address: the key in the
// `Authorization` header then points to one entry. Two failure tests also search the error text
// for the key in use.
constexpr std::string_view qwen_key = "sk-0123456789abcdef0123456789abcdef";
constexpr std::string_view deepseek_key = "sk-fedcba9876543210fedcba9876543210";
constexpr std::string_view doubao_key = "0b9e7a52-1c3d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr std::string_view glm_key = "0123456789abcdef0123456789abcdef.AbCdEf0123456789";

// A bad literal marks the test as failed but still yields a default value, so `release_value` does
// not run on an error result. A fatal `ASSERT_*` would not compile here, as it needs a function
// that returns void.
tarn_core::json::Value json(std::string_view text)
{
    auto parsed = tarn_core::json::parse(text);
    EXPECT_FALSE(parsed.is_error()) << text;
    return parsed.is_error() ? tarn_core::json::Value() : parsed.release_value();
}

// GoogleTest builds a new fixture for each `TEST_F`, so a test may clear addresses, shorten the
// timeout or fill `m_variables` without touching the next one. Inside one test the state stays,
// which is why a table loop has to reset what a row changed.
class ChatCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order has to follow `ChatService`, by which `access` is indexed: Qwen, DeepSeek,
        // Doubao, Glm. With two keys swapped, the header checks would fail for both services.
        auto const keys = std::array { qwen_key, deepseek_key, doubao_key, glm_key };
        for (std::size_t index = 0; index < keys.size(); ++index)
            m_services.access[index] = { m_service.base_url(), std::string(keys[index]) };
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
        // This points into the optional, so `m_client` must stay filled for as long as
        // `m_services` is used.
        m_services.client = &*m_client;
        // The map is read at the time of the call, so a test can change `m_variables` between two
        // requests. A missing name gives `nullopt`, while a name set to an empty text gives that
        // empty text; the two are separate cases below.
        m_services.variables = [this](std::string_view name) -> std::optional<std::string> {
            auto const found = m_variables.find(std::string(name));
            if (found == m_variables.end())
                return std::nullopt;
            return found->second;
        };
    }

    static ChatInput conversation(std::optional<ChatModel> model = std::nullopt)
    {
        // The prompt is set to a text that no expected body holds: once `messages` is filled, the
        // messages are sent and the prompt is not.
        ChatInput input { "ignored prompt" };
        input.messages = { text_message(MessageRole::System, "be brief"), text_message(MessageRole::User, "hi?") };
        input.model = model;
        return input;
    }

    // Members are destroyed in reverse order, so `m_services` goes before the client it points to,
    // and the client goes before the server it is connected to. Keep this order when adding
    // members.
    fakes::FakeChatService m_service;
    std::optional<tarn_core::http::Client> m_client;
    ChatServices m_services;
    std::map<std::string, std::string> m_variables;
};

constexpr std::string_view sent_messages
    = R"([{"role":"system","content":"be brief"},{"role":"user","content":"hi?"}])";

// Expected body of the native form, which the default model uses. It nests the messages under
// `input` and turns the web search on; `messages` is JSON text and is spliced in unquoted.
std::string native_body(std::string_view messages)
{
    return R"({"model":"qwen-plus-latest","input":{"messages":)" + std::string(messages)
        + R"(},"parameters":{"result_format":"message","enable_search":true,"search_options":{"forced_search":false,)"
          R"("enable_source":true,"enable_citation":true,"citation_format":"[ref_<number>]",)"
          R"("search_strategy":"pro"}}})";
}

// Expected body of the plain completions form: the model and the messages at the top level and
// nothing else, so a search parameter that slipped in would fail the comparison.
std::string completions_body(std::string_view model)
{
    return R"({"model":")" + std::string(model) + R"(","messages":)" + std::string(sent_messages) + "}";
}

TEST_F(ChatCompletion, SendsEachModelToItsServiceInItsForm)
{
    struct Case {
        // `nullopt` leaves `VELA_CHAT_MODEL` unset; an empty text sets it to nothing. Both must
        // end at the default model.
        std::optional<std::string> variable;
        std::optional<ChatModel> model;
        bool image;
        std::string_view path;
        std::string_view key;
        std::string body;
        // The name on the wire, which can be longer than the configured one: `doubao-seed` is sent
        // as `doubao-seed-1.6-250615`. The answer reports this sent name under `model`.
        std::string_view model_sent;
    };
    auto const generation = "/api/v1/services/aigc/text-generation/generation";
    auto const compatible = "/compatible-mode/v1/chat/completions";
    auto const multimodal = "/api/v1/services/aigc/multimodal-generation/generation";
    // The image forms take the first message's text as the image and the last one's as the
    // question, whatever their roles. That is why "be brief", a system message in `conversation`,
    // stands here as the image.
    auto const multimodal_body
        = R"({"model":"qwen-vl-max-latest","input":{"messages":[{"role":"user","content":[{"image":"be brief"},)"
          R"({"text":"hi?"}]}]},"parameters":{}})";
    // Doubao wraps the same two texts in typed parts of one user message, with the image address
    // one level deeper and a fixed `detail`.
    auto const doubao_image_body
        = R"({"model":"doubao-seed-1.6-250615","messages":[{"role":"user","content":[{"type":"image_url",)"
          R"("image_url":{"url":"be brief","detail":"high"}},{"type":"text","text":"hi?"}]}]})";
    // The variable has to match a model name exactly: `Deepseek-chat` and ` deepseek-chat` both
    // fall back to the default. `qwen-plus` differs from the default model although their names
    // are close: it goes to the compatible path under its own name, the default to the native path
    // as `qwen-plus-latest`.
    Case const cases[] = {
        { std::nullopt, std::nullopt, false, generation, qwen_key, native_body(sent_messages), "qwen-plus-latest" },
        { "", std::nullopt, false, generation, qwen_key, native_body(sent_messages), "qwen-plus-latest" },
        { "Deepseek-chat", std::nullopt, false, generation, qwen_key, native_body(sent_messages), "qwen-plus-latest" },
        { " deepseek-chat", std::nullopt, false, generation, qwen_key, native_body(sent_messages), "qwen-plus-latest" },
        { "qwen-max", std::nullopt, false, compatible, qwen_key, completions_body("qwen-max"), "qwen-max" },
        { "deepseek-chat", std::nullopt, false, "/chat/completions", deepseek_key, completions_body("deepseek-chat"),
            "deepseek-chat" },
        // A model chosen by the caller wins over the variable.
        { "glm-4-flash", ChatModel::DeepSeekReasoner, false, "/chat/completions", deepseek_key,
            completions_body("deepseek-reasoner"), "deepseek-reasoner" },
        { std::nullopt, ChatModel::DoubaoSeed, false, "/api/v3/chat/completions", doubao_key,
            completions_body("doubao-seed-1.6-250615"), "doubao-seed-1.6-250615" },
        { std::nullopt, ChatModel::QwenPlus, false, compatible, qwen_key, completions_body("qwen-plus"), "qwen-plus" },
        { std::nullopt, ChatModel::QwenTurbo, false, compatible, qwen_key, completions_body("qwen-turbo"),
            "qwen-turbo" },
        { std::nullopt, ChatModel::Glm4Flash, false, "/api/paas/v4/chat/completions", glm_key,
            completions_body("glm-4-flash"), "glm-4-flash" },
        { std::nullopt, ChatModel::Default, false, generation, qwen_key, native_body(sent_messages),
            "qwen-plus-latest" },
        // Image recognition: every model but the Doubao one goes to the multimodal service.
        { std::nullopt, ChatModel::Glm4Flash, true, multimodal, qwen_key, multimodal_body, "qwen-vl-max-latest" },
        { "doubao-seed", std::nullopt, true, "/api/v3/chat/completions", doubao_key, doubao_image_body,
            "doubao-seed-1.6-250615" },
    };
    // Both answer forms at once, so every request form finds its answer.
    m_service.answer_json(R"({"output":{"choices":[{"message":{"content":[{"text":"seen"}]}}]},)"
                          R"("choices":[{"message":{"content":"hello"}}]})");
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        m_variables.clear();
        if (c.variable)
            m_variables["VELA_CHAT_MODEL"] = *c.variable;
        auto input = conversation(c.model);
        input.image_recognition = c.image;
        // The fake keeps the requests of earlier rows, so the check is on growth by exactly one: a
        // retry or a second call would be seen as well.
        auto const before = m_service.requests().size();
        auto const answer = TARN_ASSERT_OK(chat_completion(input, m_services));
        auto const received = m_service.requests();
        ASSERT_EQ(received.size(), before + 1);
        auto const& request = received.back();
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.authorization, "Bearer " + std::string(c.key));
        EXPECT_EQ(request.content_type, "application/json; charset=utf-8");
        // Both sides pass through the same parser and writer, so spacing in the literals above
        // does not matter, but an extra or missing member does.
        EXPECT_EQ(tarn_core::json::write(request.json()), tarn_core::json::write(json(c.body)));
        // A missing `model` is compared as a null value and fails the check, instead of
        // dereferencing a null pointer.
        EXPECT_EQ(answer.find("model") ? *answer.find("model") : Value(), Value(c.model_sent));
    }
}

// No message gives null for both parts, a single message fills both, and of three the middle one
// is dropped. No model is set here, so the requests take the multimodal form.
TEST_F(ChatCompletion, ImageFormsSendOnlyTheFirstAndLastMessage)
{
    struct Case {
        std::vector<ChatMessage> messages;
        std::string_view content;
    };
    Case const cases[] = {
        { {}, R"([{"image":null},{"text":null}])" },
        { { text_message(MessageRole::Assistant, "https://x/a.png") },
            R"([{"image":"https://x/a.png"},{"text":"https://x/a.png"}])" },
        { { text_message(MessageRole::User, "img"), text_message(MessageRole::User, "skipped"),
              text_message(MessageRole::System, "what?") },
            R"([{"image":"img"},{"text":"what?"}])" },
    };
    m_service.answer_json(R"({"output":{"choices":[{"message":{"content":[{"text":"a cat"}]}}]}})");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content);
        ChatInput input { "", c.messages, true };
        auto const answer = TARN_ASSERT_OK(chat_completion(input, m_services));
        EXPECT_EQ(*answer.find("content"), Value("a cat"));
        // The parsed body needs a name of its own, because `content` points into it and is used in
        // the next statement.
        auto const body = m_service.requests().back().json();
        auto const* content = &body.as_map().find("input")->as_map().find("messages")->as_array()[0];
        EXPECT_EQ(tarn_core::json::write(*content->as_map().find("content")), tarn_core::json::write(json(c.content)));
    }
}

// A marker becomes a footnote only when it carries a number, so `[ref_]` stays as written. The
// number is matched with the `index` member and not with the place in the list: 12 belongs to the
// third entry. The entry that is no object is dropped, which leaves two results in the answer.
TEST_F(ChatCompletion, NativeAnswerTurnsCitationsIntoFootnotes)
{
    m_service.answer_json(R"({
        "output": {
            "choices": [{"message": {"role": "assistant",
                "content": "Rust is fast [ref_1]. See [ref_12] and [ref_]."}}],
            "search_info": {"search_results": [
                {"index": 1, "title": "Speed", "url": "https://a.example/s", "site_name": "A",
                    "icon": "https://a.example/i.png"},
                "not an object",
                {"index": 12, "title": "Other", "url": "https://b.example/o"}
            ]}
        },
        "usage": {"input_tokens": 7, "output_tokens": 9, "total_tokens": 16}
    })");
    auto const answer = TARN_ASSERT_OK(chat_completion(conversation(), m_services));
    // The definitions follow the text after an empty line. The second result has neither icon nor
    // site name, so its line holds the link alone.
    EXPECT_EQ(*answer.find("content"),
        Value("Rust is fast [^ref_1]. See [^ref_12] and [ref_].\n\n"
              "[^ref_1]: ![](https://a.example/i.png) A \u2022 [Speed](https://a.example/s)\n"
              "[^ref_12]: [Other](https://b.example/o)\n"));
    auto const* results = answer.find("search_results");
    ASSERT_TRUE(results && results->is_list());
    ASSERT_EQ(results->as_list().size(), 2U);
    EXPECT_EQ(*results->as_list()[0].as_dict().find("site_name"), Value("A"));
    EXPECT_EQ(*answer.find("input_tokens"), Value(7));
    EXPECT_EQ(*answer.find("total_tokens"), Value(16));
    EXPECT_EQ(*answer.find("model"), Value("qwen-plus-latest"));
}

// The whole `Dict` is compared, so a member that should have been left out fails the row too. In
// the second row the usage has no total and the answer gets 3 + 4 = 7.
TEST_F(ChatCompletion, AnswerMessagesKeepWhatTheyHold)
{
    struct Case {
        std::string_view answer;
        Dict expected;
    };
    Case const cases[] = {
        // No search result: citations stay as written.
        { R"({"output":{"choices":[{"message":{"content":"x [ref_1]"}}],"search_info":{"search_results":[]}}})",
            Dict({ { "content", Value("x [ref_1]") }, { "model", Value("qwen-plus-latest") } }) },
        // No text content: neither `content` nor `search_results`.
        { R"({"output":{"choices":[{"message":{"content":null}}],"search_info":{"search_results":[{"index":1}]}},)"
          R"("usage":{"prompt_tokens":3,"completion_tokens":4}})",
            Dict({ { "input_tokens", Value(3) }, { "output_tokens", Value(4) }, { "total_tokens", Value(7) },
                { "model", Value("qwen-plus-latest") } }) },
        { R"({"output":{"choices":[{"message":{}}]}})", Dict({ { "model", Value("qwen-plus-latest") } }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.answer);
        m_service.answer_json(std::string(c.answer));
        EXPECT_EQ(TARN_ASSERT_OK(chat_completion(conversation(), m_services)), c.expected);
    }
}

// The reasoning is passed on with its type: text is not escaped, a list stays a list, and null is
// kept as a member that holds null.
TEST_F(ChatCompletion, ReasoningIsKeptWhateverItHolds)
{
    struct Case {
        std::string_view reasoning;
        Value expected;
    };
    Case const cases[] = {
        { R"("first <b>think</b>")", Value("first <b>think</b>") },
        { "null", Value() },
        { "[1]", Value(List { Value(1) }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reasoning);
        m_service.answer_json(
            R"({"choices":[{"message":{"content":"42","reasoning_content":)" + std::string(c.reasoning) + "}}]}");
        auto const answer = TARN_ASSERT_OK(chat_completion(conversation(ChatModel::DeepSeekReasoner), m_services));
        // Tells a member that holds null from one that is absent; it also has to stop the test
        // here, since the next line dereferences the result of `find`.
        ASSERT_TRUE(answer.contains("reasoning_content"));
        EXPECT_EQ(*answer.find("reasoning_content"), c.expected);
        EXPECT_EQ(*answer.find("content"), Value("42"));
    }
}

// The messages are compared in full, so a key added to one of them would fail the row. A failing
// status is not needed for an error: a 200 whose body has no message object fails as well, with a
// text that depends on whether an image was asked about.
TEST_F(ChatCompletion, FailuresCarryTheServiceMessageButNeverTheKey)
{
    struct Case {
        fakes::FakeAnswer answer;
        bool image;
        std::string_view message;
    };
    Case const cases[] = {
        { { 401, R"({"error":{"message":"Authentication Fails, no such user","type":"auth"}})", "application/json" },
            false, "Authentication Fails, no such user" },
        { { 400, R"({"code":"InvalidParameter","message":"Range of input length should be [1, 30720]"})",
              "application/json" },
            false, "Range of input length should be [1, 30720]" },
        { { 200, "{}", "application/json" }, false, "invalid response data for text generation" },
        { { 200, R"({"choices":[]})", "application/json" }, false, "invalid response data for text generation" },
        { { 200, R"({"choices":[{"message":"text"}]})", "application/json" }, false,
            "invalid response data for text generation" },
        // The first member that resolves decides, even when it is no text.
        { { 500, R"({"message":5,"error":{"message":"hidden"}})", "application/json" }, false,
            "invalid response data for text generation" },
        { { 500, R"({"error":{"message":7}})", "application/json" }, false,
            "invalid response data for text generation" },
        { { 200, "{}", "application/json" }, true, "invalid response data for image recognition" },
        { { 403, R"({"error":{"message":"quota"}})", "application/json" }, true, "quota" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.answer.body);
        m_service.answer(c.answer);
        auto input = conversation(ChatModel::QwenTurbo);
        input.image_recognition = c.image;
        auto const result = chat_completion(input, m_services);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST_F(ChatCompletion, AnHtmlErrorPageFailsAsABodyThatIsNoJson)
{
    m_service.answer({ 502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html" });
    auto const result = chat_completion(conversation(ChatModel::Glm4Flash), m_services);
    ASSERT_TRUE(result.is_error());
    auto const message = std::string(result.error().message());
    // Just the start is compared, as the rest comes from the JSON parser. The 502 does not replace
    // the parse error.
    EXPECT_TRUE(message.starts_with("error decoding response body: invalid JSON")) << message;
    EXPECT_EQ(message.find(glm_key), std::string::npos);
}

TEST_F(ChatCompletion, AnAnswerPastTheCapStopsTheTransferThere)
{
    // Far more than the cap: read to its end, the answer would take all of it.
    constexpr std::size_t offered = std::size_t { 256 } << 20;
    // The body is left empty and the last member gives the number of bytes to stream, here 256
    // MiB.
    m_service.answer({ 200, {}, "application/json", offered });
    auto const result = chat_completion(conversation(ChatModel::QwenTurbo), m_services);
    ASSERT_TRUE(result.is_error());
    // The cap is 10 MiB: 10 * 1024 * 1024 = 10485760.
    EXPECT_EQ(result.error().message(), "the response body exceeds 10485760 bytes");
    // The cap plus what the connection's buffers held when the client hung up.
    EXPECT_LT(m_service.streamed_bytes(), std::size_t { 64 } << 20);
}

TEST_F(ChatCompletion, UnreachableOrUnconfiguredServicesFailWithoutTheKey)
{
    // A service without an address or without a key is not asked; the text says what is missing and where it is set.
    m_services.service(ChatService::DeepSeek).base_url.clear();
    m_services.service(ChatService::Glm).api_key.clear();
    struct Case {
        ChatModel model;
        std::string_view message;
    };
    Case const cases[] = {
        { ChatModel::DeepSeekChat,
            "fail to ask the `deepseek` chat service: it has no base address; set `VELA_DEEPSEEK_BASE_URL` or "
            "`deepseek-base-url` in the `chat` table of the configuration" },
        { ChatModel::Glm4Flash,
            "fail to ask the `glm` chat service: it has no API key; enter it under \"Chat Service\" in the settings "
            "panel or set `VELA_GLM_API_KEY`" },
    };
    // Taken before the two calls and compared after them: an unchanged count shows that neither
    // reached the server.
    auto const before = m_service.requests().size();
    for (auto const& c : cases) {
        auto const unconfigured = chat_completion(conversation(c.model), m_services);
        ASSERT_TRUE(unconfigured.is_error());
        EXPECT_EQ(unconfigured.error().message(), c.message);
    }
    EXPECT_EQ(m_service.requests().size(), before);

    // A service that does not answer in time.
    m_services.answer_timeout = std::chrono::milliseconds(200);
    m_service.hold();
    auto const late = chat_completion(conversation(ChatModel::QwenMax), m_services);
    // Released before the assertions: a failing `ASSERT_TRUE` returns at once and would skip this
    // call.
    m_service.release();
    ASSERT_TRUE(late.is_error());
    auto const message = std::string(late.error().message());
    // Without its first letter the word matches both "Timeout" and "timeout".
    EXPECT_NE(message.find("imeout"), std::string::npos) << message;
    EXPECT_EQ(message.find(qwen_key), std::string::npos);
}

// An entry needs an integer `index` of zero or more, a title that is not empty and a link that is
// not empty; otherwise the result is an empty text. Icon and source are optional, and the bullet
// is written only when there is a source before it.
TEST(SearchResultsToLinks, WritesOneFootnoteDefinitionOrNothing)
{
    struct Case {
        Dict result;
        std::string_view line;
    };
    // In the first row both names of a pair are present: `link` wins over `url`, and `media` over
    // `site_name`.
    Case const cases[] = {
        { Dict({ { "index", Value(3) }, { "title", Value("T") }, { "link", Value("https://l") },
              { "url", Value("https://u") }, { "icon", Value("https://i") }, { "media", Value("M") },
              { "site_name", Value("S") } }),
            "[^ref_3]: ![](https://i) M \u2022 [T](https://l)\n" },
        // `url` and `site_name` stand in when `link` and `media` are missing or no text.
        { Dict({ { "index", Value(0) }, { "title", Value("T") }, { "link", Value(1) }, { "url", Value("https://u") },
              { "site_name", Value("S") }, { "icon", Value("") } }),
            "[^ref_0]: S \u2022 [T](https://u)\n" },
        // An empty `link` text does not fall back to `url`.
        { Dict(
              { { "index", Value(1) }, { "title", Value("T") }, { "link", Value("") }, { "url", Value("https://u") } }),
            "" },
        { Dict({ { "index", Value(-1) }, { "title", Value("T") }, { "url", Value("https://u") } }), "" },
        { Dict({ { "index", Value("1") }, { "title", Value("T") }, { "url", Value("https://u") } }), "" },
        { Dict({ { "index", Value(1) }, { "title", Value("") }, { "url", Value("https://u") } }), "" },
        { Dict({ { "index", Value(1) }, { "title", Value("T") } }), "" },
        // An empty `media` text hides the source name.
        { Dict({ { "index", Value(2) }, { "title", Value("T") }, { "url", Value("https://u") }, { "media", Value("") },
              { "site_name", Value("S") } }),
            "[^ref_2]: [T](https://u)\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(search_results_to_links(c.result), c.line);
    }
}

} // namespace
