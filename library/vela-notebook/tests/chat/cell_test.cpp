/*
 * Runs chat cells from prompt to rendered output against a local fake service. A prompt is first
 * turned into messages, possibly by fetching a page or loading a file; the messages are posted,
 * and the answer becomes HTML plus a dict of extras. The tests enter this path at different
 * depths: value_to_text, chat_cell_answer, chat_cell_output, evaluate_chat_cell and finally
 * dispatch through an EvaluationService. The fixture shares one fake service, whose request log
 * grows over a test.
 */
#include "chat/cell.hpp"

#include "support/evaluation.hpp"
#include "support/fake_chat_service.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using namespace vela_notebook::chat;
using tarn_core::uuid::Uuid;
using value::Dict;
using value::List;
using value::Value;

namespace {

// The usage figures matter: 1 prompt token and 2 completion tokens give the total_tokens of 3
// expected further down.
constexpr std::string_view plain_answer
    = R"({"choices":[{"message":{"content":"fine"}}],"usage":{"prompt_tokens":1,"completion_tokens":2}})";

// Passes expected text through the same parser and writer as the actual body, so spacing in the
// literals does not count. Text that does not parse is reported with EXPECT, as ASSERT cannot be
// used in a function that returns a value, and gives an empty string.
std::string write_json(std::string_view text)
{
    auto parsed = tarn_core::json::parse(text);
    EXPECT_FALSE(parsed.is_error()) << text;
    return parsed.is_error() ? std::string() : tarn_core::json::write(parsed.value());
}

class ChatCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points each entry at the fake service, so whichever model a test picks, its request
        // arrives there.
        for (auto& access : m_services.chat.access)
            access = { m_service.base_url(), "sk-test-key" };
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
        // m_services holds a plain pointer into m_client, so the client must be created first and
        // not be replaced afterwards.
        m_services.chat.client = &*m_client;
        // Answers no name, so variables set on the machine that runs the tests cannot change the
        // model or the addresses.
        m_services.chat.variables = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
        // Links of answers point at the fake service only, which the check may ask.
        m_services.link_check.address_filter = [](std::string_view address) { return address == "127.0.0.1"; };
        m_services.load_file = [this](std::string_view path) -> Result<Value> {
            // Recorded before the outcome is decided, so m_loaded lists failed loads as well.
            m_loaded.emplace_back(path);
            // Paths ending in missing.csv fail; other paths load as the list [1, "two"].
            if (path.ends_with("missing.csv"))
                return error::Error("No such file or directory (os error 2)");
            return Value(List { Value(1), Value("two") });
        };
        // The default answer; a test that needs another calls answer_json again before its
        // exchange.
        m_service.answer_json(std::string(plain_answer));
    }

    [[nodiscard]] std::string url(std::string_view path) const { return m_service.base_url() + std::string(path); }

    // The chat input of a cell that carries one earlier message.
    static ChatInput carried_input(std::string prompt)
    {
        ChatInput input { std::move(prompt) };
        // This message leads the expected conversations below, which shows that a prompt is added
        // after what the cell already carries.
        input.messages = { text_message(MessageRole::System, "earlier") };
        // A fixed model, for which text prompts go to the compatible-mode path that the tests
        // expect.
        input.model = ChatModel::QwenPlus;
        return input;
    }

    // Tells chat exchanges from page fetches and link checks by the authorization header, which
    // the chat requests carry. The full log would also count the fetch of /notes.txt.
    [[nodiscard]] std::vector<fakes::ReceivedRequest> posts() const
    {
        std::vector<fakes::ReceivedRequest> posted;
        for (auto& request : m_service.requests()) {
            if (!request.authorization.empty())
                posted.push_back(request);
        }
        return posted;
    }

    // The order matters on destruction, which runs backwards: m_services goes before the client it
    // points to, and the client before the server it talks to.
    fakes::FakeChatService m_service;
    std::optional<tarn_core::http::Client> m_client;
    ChatCellServices m_services;
    std::vector<std::string> m_loaded;
};

TEST_F(ChatCell, EachPromptFormSendsItsMessages)
{
    m_service.serve_page("/notes.txt", "the page text", "text/plain");
    struct Case {
        std::string prompt;
        std::string_view path;
        std::string messages;
        std::vector<std::string> loaded;
    };
    auto const compatible = "/compatible-mode/v1/chat/completions";
    auto const page = url("/notes.txt");
    // A prompt is split into source and question only if it has a second line. A page's text is
    // then sent as an assistant message, wrapped in a dict with its MIME type, while a loaded file
    // is sent as a system message. So "/data/x.csv" with a question gives "[1, "two"]" from the
    // system, then the question from the user.
    Case const cases[] = {
        { "Q: what is 2+2?", compatible,
            R"([{"role":"system","content":"earlier"},{"role":"user","content":"Q: what is 2+2?"}])", {} },
        // A colon as second byte is no local path: both lines are one question.
        { "Q: what is 2+2?\nA: four", compatible,
            R"([{"role":"system","content":"earlier"},{"role":"user","content":"Q: what is 2+2?\nA: four"}])", {} },
        { "", compatible, R"([{"role":"system","content":"earlier"},{"role":"user","content":""}])", {} },
        // A bare URL is a question; nothing is fetched.
        { page, compatible, R"([{"role":"system","content":"earlier"},{"role":"user","content":")" + page + R"("}])",
            {} },
        { page + "\n  summarise it \n", compatible,
            R"([{"role":"system","content":"earlier"},{"role":"user","content":")" + page
                + R"("},{"role":"assistant",)"
                  R"("content":"{\"content\": \"the page text\", \"mime_type\": \"text/plain\"}"},)"
                  R"({"role":"user","content":"summarise it"}])",
            {} },
        { "/data/x.csv\nwhat is in it?", compatible,
            R"([{"role":"system","content":"earlier"},{"role":"system","content":"[1, \"two\"]"},)"
            R"({"role":"user","content":"what is in it?"}])",
            { "/data/x.csv" } },
        { "C:\\data\\x.csv\nand here?", compatible,
            R"([{"role":"system","content":"earlier"},{"role":"system","content":"[1, \"two\"]"},)"
            R"({"role":"user","content":"and here?"}])",
            { "C:\\data\\x.csv" } },
        // A one-line path is sent as text and nothing is loaded.
        { "/data/x.csv", compatible,
            R"([{"role":"system","content":"earlier"},{"role":"user","content":"/data/x.csv"}])", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.prompt);
        // The fixture is shared by the rows, so loads of the previous one must be dropped.
        m_loaded.clear();
        auto input = carried_input(c.prompt);
        auto message = cell::CellMessage::prepare(Uuid::now_v7());
        // The service's log is not reset between rows, so each row is measured against the count
        // before it.
        auto const before = posts().size();
        auto const answer = TARN_ASSERT_OK(chat_cell_answer(input, message, m_services));
        EXPECT_EQ(*answer.find("content"), Value("fine"));
        EXPECT_TRUE(message.success);
        auto const posted = posts();
        // Exactly one exchange per prompt; this must also hold before back() is used below.
        ASSERT_EQ(posted.size(), before + 1);
        EXPECT_EQ(posted.back().path, c.path);
        auto const body = posted.back().json();
        ASSERT_TRUE(body.is_map());
        // Compares the messages alone, leaving the other fields of the body free to change.
        EXPECT_EQ(tarn_core::json::write(*body.as_map().find("messages")), write_json(c.messages));
        EXPECT_EQ(m_loaded, c.loaded);
    }
    // The page of the one prompt that named it with a question was fetched once.
    auto const fetched = m_service.requests();
    EXPECT_EQ(std::count_if(fetched.begin(), fetched.end(),
                  [](fakes::ReceivedRequest const& request) { return request.path == "/notes.txt"; }),
        1);
}

TEST_F(ChatCell, AnImagePromptDropsTheConversationAndAsksAboutThePicture)
{
    // The image endpoint answers in another layout, with content as a list of text parts, and it
    // still has to come out as plain text.
    m_service.answer_json(R"({"output":{"choices":[{"message":{"content":[{"text":"a cat"}]}}]}})");
    auto const picture = url("/cat.png");
    auto input = carried_input(picture + "\nwhat animal is this?");
    auto message = cell::CellMessage::prepare(Uuid::now_v7());
    auto const answer = TARN_ASSERT_OK(chat_cell_answer(input, message, m_services));
    EXPECT_EQ(*answer.find("content"), Value("a cat"));
    // chat_cell_answer takes the input by reference and records on it that the prompt turned out
    // to be about an image.
    EXPECT_TRUE(input.image_recognition);
    auto const request = m_service.only_request();
    EXPECT_EQ(request.path, "/api/v1/services/aigc/multimodal-generation/generation");
    // The whole body is compared: the carried system message is absent, the model is an image
    // model instead of the cell's own, and the picture travels as its URL, not as downloaded data.
    EXPECT_EQ(tarn_core::json::write(request.json()),
        write_json(R"({"model":"qwen-vl-max-latest","input":{"messages":[{"role":"user","content":[{"image":")"
            + picture + R"("},{"text":"what animal is this?"}]}]},"parameters":{}})"));
}

TEST_F(ChatCell, APromptWhoseMessagesFailMakesNoExchange)
{
    m_service.serve_page("/broken.json", "{", "application/json");
    struct Case {
        std::string prompt;
        std::string_view message_start;
    };
    // One failure for each step that prepares messages: parsing the URL, reading the fetched page
    // as JSON, and loading the file.
    Case const cases[] = {
        { "http://[broken\nq", "invalid URL" },
        { url("/broken.json") + "\nq", "invalid JSON" },
        { "/tmp/missing.csv\nq", "No such file or directory (os error 2)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.prompt);
        auto input = carried_input(c.prompt);
        auto message = cell::CellMessage::prepare(Uuid::now_v7());
        auto const answer = chat_cell_answer(input, message, m_services);
        ASSERT_TRUE(answer.is_error());
        // Just the start is compared, since a parser may add details after it.
        EXPECT_TRUE(answer.error().to_string().starts_with(c.message_start)) << answer.error().to_string();
        // Time is counted for the exchange, so a prompt that fails before it leaves zero.
        EXPECT_EQ(message.elapsed, std::chrono::nanoseconds(0));
        // The failed prompt must not be left behind in the conversation, which still holds the one
        // carried message.
        EXPECT_EQ(input.messages.size(), 1U);
    }
    // /broken.json was fetched, so the log itself is not empty; posts leaves that fetch out.
    EXPECT_TRUE(posts().empty());
}

TEST_F(ChatCell, ValueToTextTurnsLoadedFilesIntoMessages)
{
    struct Case {
        Value loaded;
        std::vector<ChatMessage> messages;
    };
    // The shape by which a loaded dict counts as a resource: a MIME type together with its
    // content.
    auto const resource = [](std::string_view mime, Value content) {
        return Value(Dict({ { "mime_type", Value(mime) }, { "content", std::move(content) } }));
    };
    auto const question = text_message(MessageRole::User, "what?");
    // Binary content becomes a data URL in a user message, tagged Image or Binary by its MIME
    // type: the bytes "PNG" encode to "UE5H". Text content becomes a system message, and a plain
    // value is written out as text, so 42 gives "42". The question is trimmed from " what? " to
    // "what?", except where the whole prompt is sent on, which keeps its spaces.
    Case const cases[] = {
        { resource("image/png", Value(value::Bytes(std::string_view("PNG")))),
            { ChatMessage { "data:image/png;base64,UE5H", MessageRole::User, media::MediaType::Image }, question } },
        { resource("application/pdf", Value(value::Bytes(std::string_view("%P")))),
            { ChatMessage { "data:application/pdf;base64,JVA=", MessageRole::User, media::MediaType::Binary },
                question } },
        { resource("text/markdown", Value("# notes")), { text_message(MessageRole::System, "# notes"), question } },
        // A dict that is no resource (a data frame) leaves the whole text as the question.
        { Value(Dict({ { "columns", Value(List {}) } })), { text_message(MessageRole::User, "/data/file\n what? ") } },
        { Value(42), { text_message(MessageRole::System, "42"), question } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.loaded.to_string());
        auto const loader = [&](std::string_view path) -> Result<Value> {
            // The path must reach the loader without the question or the line break.
            EXPECT_EQ(path, "/data/file");
            return c.loaded;
        };
        EXPECT_EQ(TARN_ASSERT_OK(value_to_text("/data/file\n what? ", loader)), c.messages);
    }
    // Fails the test if it is called at all, as the result alone would not reveal a needless load.
    auto const unused = [](std::string_view) -> Result<Value> {
        ADD_FAILURE() << "a one-line prompt loads nothing";
        return Value();
    };
    EXPECT_EQ(TARN_ASSERT_OK(value_to_text("/data/file", unused)),
        (std::vector { text_message(MessageRole::User, "/data/file") }));
    // An empty loader must give an error value; calling an empty std::function would throw
    // instead.
    auto const no_loader = value_to_text("/data/file\nq", {});
    ASSERT_TRUE(no_loader.is_error());
    EXPECT_EQ(no_loader.error().to_string(), "no loader for local files");
}

TEST_F(ChatCell, OutputRendersTheAnswerAndKeepsTheDict)
{
    // The spaces around the content and the \( \) math marks are there to be changed: raw_text is
    // expected trimmed and with $ marks.
    auto const answer = Dict({ { "content", Value("  Use **\\(x^2\\)** here.  ") }, { "model", Value("qwen-plus") },
        { "input_tokens", Value(3) } });
    auto const output = TARN_ASSERT_OK(chat_cell_output(answer, m_services.link_check));
    EXPECT_EQ(output.media_type, media::MediaType::Text);
    EXPECT_TRUE(output.completed);
    auto const& html = output.value()->as_string();
    // Looks for tags instead of comparing the whole HTML, so details of the math markup may
    // change.
    EXPECT_NE(html.find("<strong>"), std::string::npos) << html;
    EXPECT_NE(html.find("<math"), std::string::npos) << html;
    EXPECT_EQ(*output.extra.find("raw_text"), Value("Use **$x^2$** here."));
    EXPECT_EQ(*output.extra.find("model"), Value("qwen-plus"));
    EXPECT_EQ(*output.extra.find("input_tokens"), Value(3));
    // The extras keep the content as the service gave it, with its outer spaces, next to the
    // normalised raw_text.
    EXPECT_EQ(*output.extra.find("content"), *answer.find("content"));
}

TEST_F(ChatCell, ReasoningIsShownAsEscapedTextAboveTheAnswer)
{
    auto const answer = Dict({ { "content", Value("The answer.") },
        { "reasoning_content", Value("Think <img src=x onerror=alert(1)> twice") } });
    auto const output = TARN_ASSERT_OK(chat_cell_output(answer, m_services.link_check));
    auto const& html = output.value()->as_string();
    EXPECT_TRUE(html.starts_with("<blockquote>")) << html;
    // The tag must be gone as markup yet still be readable as text, hence the pair of checks.
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;img"), std::string::npos) << html;
    // The quote has to close before the answer starts, otherwise the answer would be shown as part
    // of the reasoning.
    EXPECT_LT(html.find("</blockquote>"), html.find("The answer."));
    // raw_text is not HTML: the reasoning stands in it unescaped between >>> marks, followed by
    // the answer on a new line.
    EXPECT_EQ(*output.extra.find("raw_text"), Value(">>>Think <img src=x onerror=alert(1)> twice>>>\nThe answer."));
}

TEST_F(ChatCell, UntrustedAnswersAreSanitisedAndDeadLinksMarked)
{
    // Only /alive is served, so the link to /gone is the one that the check finds dead.
    m_service.serve_page("/alive", "ok", "text/plain");
    auto const content = "<script>alert(1)</script>\n\nSee <b onclick=\"steal()\">bold</b> [gone](" + url("/gone")
        + ") and [here](" + url("/alive") + ")";
    auto const output
        = TARN_ASSERT_OK(chat_cell_output(Dict({ { "content", Value(content) } }), m_services.link_check));
    auto const& html = output.value()->as_string();
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("onclick"), std::string::npos) << html;
    auto const gone = html.find("/gone");
    auto const alive = html.find("/alive");
    auto const mark = html.find("<sup>\u26a0\ufe0f</sup>");
    ASSERT_NE(mark, std::string::npos) << html;
    // The mark must stand between the two addresses, that is after the dead link and before the
    // living one.
    EXPECT_LT(gone, mark);
    EXPECT_LT(mark, alive);
    // A second search from just past the first mark shows that the living link got none.
    EXPECT_EQ(html.find("<sup>\u26a0\ufe0f</sup>", mark + 1), std::string::npos) << html;
}

TEST_F(ChatCell, AnswerWithoutTextContentFails)
{
    // Three ways to have no text: the key is absent, its value is null, or it is a list.
    for (auto const& answer : { Dict(), Dict({ { "content", Value() } }), Dict({ { "content", Value(List {}) } }) }) {
        auto const output = chat_cell_output(answer);
        ASSERT_TRUE(output.is_error());
        EXPECT_EQ(output.error().to_string(), "No message content");
    }
}

TEST_F(ChatCell, SearchResultsBecomeFootnotes)
{
    // The marker [ref_1] in the content refers to the search result with index 1, which should
    // turn into a linked footnote.
    m_service.answer_json(R"({"output":{"choices":[{"message":{"content":"Fast [ref_1]."}}],)"
                          R"("search_info":{"search_results":[{"index":1,"title":"Speed","url":")"
        + url("/alive") + R"(","site_name":"A"}]}}})");
    // The cited page is served, because the link check may ask for it as well.
    m_service.serve_page("/alive", "ok", "text/plain");
    auto input = carried_input("how fast?");
    input.model = ChatModel::Default;
    cell::CellInput cell_input(input);
    auto message = cell::CellMessage::prepare(Uuid::now_v7());
    auto const output = evaluate_chat_cell(cell_input, message, m_services);
    // The streamed error text is evaluated on failure only, so there is no error to dereference in
    // the good case.
    ASSERT_FALSE(output.is_error()) << *output.error_text();
    auto const& html = output.value()->as_string();
    EXPECT_NE(html.find("class=\"footnote-ref\""), std::string::npos) << html;
    EXPECT_NE(html.find("<section class=\"footnotes\""), std::string::npos) << html;
    auto const* results = output.extra.find("search_results");
    // The pointer is tested first, as find gives null for a missing key.
    ASSERT_TRUE(results && results->is_list());
    EXPECT_EQ(results->as_list().size(), 1U);
}

TEST_F(ChatCell, EvaluatorRunsTheResolvedSourceAndReportsFailures)
{
    cell::CellInput input(carried_input("{{ question }}"));
    auto message = cell::CellMessage::prepare(Uuid::now_v7());
    // The prompt still holds the placeholder; the text sent must be this one.
    message.resolved_source = "the resolved question";
    auto const output = evaluate_chat_cell(input, message, m_services);
    ASSERT_FALSE(output.is_error()) << *output.error_text();
    EXPECT_EQ(*output.value(), Value("<p>fine</p>\n"));
    EXPECT_EQ(*output.extra.find("total_tokens"), Value(3));
    EXPECT_TRUE(message.success);
    EXPECT_GT(message.elapsed.count(), 0);
    auto const sent = m_service.only_request().json();
    // The last message is the prompt, as the carried one stands before it.
    EXPECT_EQ(tarn_core::json::write(sent.as_map().find("messages")->as_array().back()),
        R"({"content":"the resolved question","role":"user"})");

    // The same input is run again with a fresh message, so a success flag from the first run
    // cannot hide the failure.
    m_service.answer_json(R"({"error":{"message":"Authentication Fails"}})", 401);
    auto failed_message = cell::CellMessage::prepare(Uuid::now_v7());
    auto const failed = evaluate_chat_cell(input, failed_message, m_services);
    ASSERT_TRUE(failed.is_error());
    // The service's own message is passed on, not a general text about status 401.
    EXPECT_EQ(*failed.error_text(), "Authentication Fails");
    EXPECT_EQ(failed.media_type, media::MediaType::Error);
    EXPECT_TRUE(failed.completed);
    EXPECT_TRUE(failed.extra.empty());
    EXPECT_FALSE(failed_message.success);
}

TEST_F(ChatCell, DispatchedChatCellsAnswerThroughTheService)
{
    cell::EvaluatorRegistry registry;
    // The services are handed over by a function that returns a copy, but the copy still points to
    // the fixture's client. The service is local to the test and so is gone before the fixture.
    register_chat_evaluator(registry, [this] { return m_services; });
    cell::EvaluationService service(std::move(registry));
    cell::CellInput input(carried_input("hello"));
    auto message = cell::CellMessage::prepare(Uuid::now_v7());
    // dispatch returns at once with an unfinished placeholder; the real output is collected from
    // the service below.
    auto const placeholder = service.dispatch(Uuid(), input, message);
    EXPECT_EQ(placeholder.media_type, media::MediaType::Text);
    EXPECT_FALSE(placeholder.completed);

    auto const items = vela_notebook::testing::collect_results(service, 1);
    ASSERT_EQ(items.size(), 1U);
    // The cell id ties a collected result to the message it was dispatched with.
    EXPECT_EQ(items.front().message.cell_id, message.cell_id);
    EXPECT_EQ(*items.front().output.value(), Value("<p>fine</p>\n"));
    EXPECT_EQ(*items.front().output.extra.find("raw_text"), Value("fine"));
    // The cell's own input keeps its conversation; the worker answered on a copy.
    EXPECT_EQ(input.get_if<ChatInput>()->messages.size(), 1U);
}

} // namespace
