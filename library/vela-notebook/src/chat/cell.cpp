/*
 * Turns a chat cell's prompt into messages, sends them through `chat_completion` and renders the
 * reply as HTML. The start of the text picks the route: an absolute path loads a local file, an
 * http(s) address brings in an image or a fetched page, and anything else is a plain question.
 * `evaluate_chat_cell` runs `chat_cell_answer` and then `chat_cell_output`, and turns an error
 * from either into an error output. The first step also changes the cell's own `ChatInput`, whose
 * message list carries the conversation.
 */
#include "chat/cell.hpp"

#include "agent.hpp"
#include "chat/completion.hpp"
#include "file/data_file.hpp"
#include "value/readable_page.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/conversion.hpp>
#include <vela_notebook/value/fetch.hpp>

#include <tarn_core/http/url.hpp>
#include <tarn_core/text/white_space.hpp>

#include <platform/base/text/base64.hpp>
#include <platform/base/text/html_escape.hpp>

#include <filesystem>
#include <optional>

namespace vela_notebook::chat {

namespace {

    // Both views point into the text given to `split_prompt`, so that text must outlive them.
    struct SplitPrompt {
        std::string_view first_line;
        std::string_view question;
    };

    // The first line up to the line feed (not trimmed) and the rest, trimmed; none without a line feed.
    std::optional<SplitPrompt> split_prompt(std::string_view text)
    {
        auto const line_feed = text.find('\n');
        if (line_feed == std::string_view::npos)
            return std::nullopt;
        // "/a.csv\n  Sum it? " gives "/a.csv" and "Sum it?". A text that ends in its only line
        // feed gives an empty question, which the callers still send as a message.
        return SplitPrompt { text.substr(0, line_feed), tarn_core::text::trim_white_space(text.substr(line_feed + 1)) };
    }

    std::vector<ChatMessage> one_user_message(std::string_view text)
    {
        return { text_message(MessageRole::User, std::string(text)) };
    }

    bool is_ascii_letter(char character)
    {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    }

    // Only an absolute path sends a prompt down the local-file route, so a prompt such as "Q: ..." on its first line
    // (a colon as its second byte) stays a question.
    bool names_local_file(std::string_view text)
    {
        auto const first_line = text.substr(0, text.find('\n'));
        if (first_line.starts_with('/'))
            return true;
        // The size check comes first because the later tests index up to 2: "C:" alone is too
        // short, "C:\x" and "c:/x" pass, and "C:x" fails at its third character.
        return first_line.size() >= 3 && is_ascii_letter(first_line[0]) && first_line[1] == ':'
            && (first_line[2] == '\\' || first_line[2] == '/');
    }

    // Top-level types not listed here, such as that of "application/pdf", count as Binary.
    media::MediaType media_type_of(media::Mime const& mime)
    {
        auto const type = mime.type();
        if (type == "text")
            return media::MediaType::Text;
        if (type == "image")
            return media::MediaType::Image;
        if (type == "audio")
            return media::MediaType::Audio;
        if (type == "video")
            return media::MediaType::Video;
        return media::MediaType::Binary;
    }

    // The message of a loaded resource dict; none when the dict is no resource.
    std::optional<ChatMessage> resource_message(value::Dict const& dict)
    {
        auto resource = value::resource_value(dict);
        if (resource.is_error())
            return std::nullopt;
        auto& read = resource.value();
        if (auto* text = std::get_if<std::string>(&read.content))
            return text_message(MessageRole::System, std::move(*text));
        // Past the text case the content has to be bytes; `std::get` would throw on any other
        // alternative.
        auto const& bytes = std::get<value::Bytes>(read.content);
        auto url = "data:" + read.mime.to_string() + ";base64," + platform::base::text::base64_encode(bytes.span());
        // Role and media type matter later: a local image becomes a User message of type Image,
        // which `chat_cell_answer` takes for an image question just as it does an image address.
        return ChatMessage { std::move(url), MessageRole::User, media_type_of(read.mime) };
    }

    // Each successful route gives at least one message, which `chat_cell_answer` relies on when it
    // reads the front.
    Result<std::vector<ChatMessage>> prompt_messages(std::string_view text, ChatCellServices const& services)
    {
        if (text.empty())
            return one_user_message(text);
        if (names_local_file(text))
            return value_to_text(text, services.load_file);
        if (text.starts_with("https://") || text.starts_with("http://"))
            return chat_message_content(text, services);
        return one_user_message(text);
    }

    Result<value::Value> fetch_page(std::string_view url, ChatCellServices const& services)
    {
        auto const given = agent::given_or_shared(services.chat.client, agent::Use::Chat);
        if (given.is_error())
            return error::from_core_error(given.error());
        auto const* agent = given.value();
        // `auto` makes a copy, so the page timeout applies only to the client created here and not
        // to the one the settings came from.
        auto settings = agent->settings();
        settings.request_timeout = services.chat.fetch_timeout;
        auto client = tarn_core::http::Client::create(std::move(settings));
        if (client.is_error())
            return error::from_core_error(client.error());
        value::FetchServices fetch;
        // Borrowed from this frame: `client` has to stay alive until `list_from_result` returns.
        fetch.client = &client.value();
        fetch.read_page = services.read_page;
        fetch.preprocess_markdown
            = [](std::string_view markdown) { return std::string(markdown::preprocess_markdown(markdown).text()); };
        return value::list_from_result(url, fetch);
    }

} // namespace

ChatCellServices default_chat_cell_services()
{
    return ChatCellServices {
        default_chat_services(),
        [](std::string_view path) { return file::load_data_file(std::filesystem::path(std::string(path))); },
        value::readable_page_from_html,
        {},
    };
}

Result<std::vector<ChatMessage>> value_to_text(std::string_view text, FileLoader const& load_file)
{
    // The split comes before the loader check, so a path without a question is sent as text even
    // when no loader is set.
    auto const split = split_prompt(text);
    if (!split)
        return one_user_message(text);
    if (!load_file)
        return error::Error("no loader for local files");
    auto loaded = TARN_TRY(load_file(split->first_line));
    std::vector<ChatMessage> messages;
    if (auto const* dict = loaded.if_dict()) {
        auto message = resource_message(*dict);
        // The file held a dict that is no resource: the loaded value is dropped and the model sees
        // the path and question as typed.
        if (!message)
            return one_user_message(text);
        messages.push_back(std::move(*message));
    } else {
        messages.push_back(text_message(MessageRole::System, loaded.to_string()));
    }
    messages.push_back(text_message(MessageRole::User, std::string(split->question)));
    return messages;
}

Result<std::vector<ChatMessage>> chat_message_content(std::string_view text, ChatCellServices const& services)
{
    auto const split = split_prompt(text);
    if (!split)
        return one_user_message(text);
    // Checked before the image test, so a malformed address fails on both the image and the page
    // route.
    if (auto parsed = tarn_core::http::parse_url(split->first_line); parsed.is_error())
        return error::from_core_error(parsed.error());
    auto const question = std::string(split->question);
    if (media::MediaType::from_url(split->first_line, nullptr, media::Wait::No) == media::MediaType::Image) {
        return std::vector<ChatMessage> {
            ChatMessage { std::string(split->first_line), MessageRole::User, media::MediaType::Image },
            text_message(MessageRole::User, question),
        };
    }
    // The page is presented as the assistant's reply to the address, which makes the question a
    // follow-up about text already in the conversation.
    auto const page = TARN_TRY(fetch_page(split->first_line, services));
    return std::vector<ChatMessage> {
        text_message(MessageRole::User, std::string(split->first_line)),
        text_message(MessageRole::Assistant, page.to_string()),
        text_message(MessageRole::User, question),
    };
}

Result<value::Dict> chat_cell_answer(ChatInput& input, cell::CellMessage& message, ChatCellServices const& services)
{
    auto messages = TARN_TRY(prompt_messages(message.source_or(input.prompt), services));
    auto const& first = messages.front();
    if (first.role == MessageRole::User && first.media_type == media::MediaType::Image) {
        // An image question stands alone: the conversation carried in is not sent with it.
        input.messages = std::move(messages);
        // `chat_completion` chooses its image route by this flag, not by the media type of the
        // messages.
        input.image_recognition = true;
    } else {
        // The new messages stay in the cell's input even when the exchange below fails.
        input.messages.insert(
            input.messages.end(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    }
    auto answer = chat_completion(input, services.chat);
    message.finish(!answer.is_error());
    return answer;
}

Result<cell::Output> chat_cell_output(value::Dict answer, markdown::LinkCheckSettings const& link_check)
{
    auto const* content = answer.find("content");
    if (!content || !content->is_string())
        return error::Error("No message content");
    auto const preprocessed = markdown::preprocess_markdown(content->as_string());
    auto markdown_text = std::string(preprocessed.text());
    auto html = TARN_TRY(markdown::markdown_to_html_checked(markdown_text, link_check));
    auto raw_text = markdown_text;
    if (auto const* reasoning = answer.find("reasoning_content"); reasoning && reasoning->is_string()) {
        // Escaped before rendering so that tags in the reasoning show as text. Of the two texts,
        // only the answer itself goes through the link check.
        auto const escaped = platform::base::text::escape_html(std::string_view(reasoning->as_string()));
        auto reasoning_html = TARN_TRY(markdown::markdown_to_html(escaped, markdown::HtmlTrust::Untrusted));
        html = "<blockquote>" + reasoning_html + "</blockquote>" + html;
        // Reasoning "r" and Markdown "m" give ">>>r>>>\nm" as the raw text.
        raw_text = ">>>" + reasoning->as_string() + ">>>\n" + markdown_text;
    }
    // Inserted only once the pointers that `find` gave into `answer` are done with, as an insert
    // may move the entries.
    answer.insert("raw_text", value::Value(std::move(raw_text)));
    cell::Output output;
    output.data = value::Value(std::move(html));
    output.media_type = media::MediaType::Text;
    output.extra = std::move(answer);
    return output;
}

cell::Output evaluate_chat_cell(cell::CellInput& input, cell::CellMessage& message, ChatCellServices const& services)
{
    // Points into `input`, so the messages that `chat_cell_answer` adds end up in the caller's
    // cell.
    auto* chat = input.get_if<ChatInput>();
    if (!chat) {
        // Recorded here because `chat_cell_answer`, which otherwise records the run, is not
        // reached.
        message.finish(false);
        return cell::error_output("no chat prompt in the cell");
    }
    auto answer = chat_cell_answer(*chat, message, services);
    if (answer.is_error())
        return cell::error_output(answer.error().to_string());
    auto output = chat_cell_output(answer.release_value(), services.link_check);
    if (output.is_error())
        return cell::error_output(output.error().to_string());
    return output.release_value();
}

cell::Output evaluate_chat_cell(cell::CellInput& input, cell::CellMessage& message)
{
    return evaluate_chat_cell(input, message, default_chat_cell_services());
}

void register_chat_evaluator(cell::EvaluatorRegistry& registry, std::function<ChatCellServices()> services)
{
    registry.set(cell::InputKind::Chat, cell::Evaluation::Thread,
        [services = std::move(services)](cell::CellInput& input, cell::CellMessage& message) {
            return evaluate_chat_cell(input, message, services());
        });
}

} // namespace vela_notebook::chat
