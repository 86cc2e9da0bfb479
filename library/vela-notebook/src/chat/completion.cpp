/*
 * Sends a conversation to one of four chat services and turns the reply into a dict with the
 * content, token figures and model name. `chat_completion` settles the model, looks up its
 * `Route`, posts the body and reads the answer. The route's `form` ties both ends together:
 * `request_body` shapes the JSON by it, and `text_answer` or `image_answer` finds the content by
 * it, so these must change together. When a text reply brings search results, its citation markers
 * become Markdown footnotes, followed by a definition for each usable result.
 */
#include "chat/completion.hpp"

#include "chat/exchange.hpp"
#include "chat/json_pointer.hpp"
#include "value/build.hpp"

#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/chat/token_stats.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

namespace vela_notebook::chat {

namespace {

    using tarn_core::json::Array;
    using tarn_core::json::Map;
    using Json = tarn_core::json::Value;

    // The native forms nest the messages under `input` beside `parameters`, while the
    // ChatCompletions forms put them at the top level. Replies differ too: "/output/choices/0/..."
    // against "/choices/0/...".
    enum class RequestForm : std::uint8_t {
        NativeGeneration,
        ChatCompletions,
        NativeMultimodal,
        ChatCompletionsImage,
    };

    // The views point at string literals, so a route can be copied and kept freely.
    struct Route {
        ChatService service;
        std::string_view model;
        std::string_view path;
        RequestForm form;
    };

    constexpr std::string_view chat_completions_path = "/compatible-mode/v1/chat/completions";

    Route text_route(ChatModel model)
    {
        // There is no default case: each model returns its own route, and a new model needs a case
        // here or it runs into `unreachable`.
        switch (model) {
        // Differs from QwenPlus in more than the model name: this is the one text route with the
        // native form, whose request turns on search and citations.
        case ChatModel::Default:
            return { ChatService::Qwen, "qwen-plus-latest", "/api/v1/services/aigc/text-generation/generation",
                RequestForm::NativeGeneration };
        case ChatModel::DeepSeekReasoner:
            return { ChatService::DeepSeek, "deepseek-reasoner", "/chat/completions", RequestForm::ChatCompletions };
        case ChatModel::DeepSeekChat:
            return { ChatService::DeepSeek, "deepseek-chat", "/chat/completions", RequestForm::ChatCompletions };
        case ChatModel::DoubaoSeed:
            return { ChatService::Doubao, "doubao-seed-1.6-250615", "/api/v3/chat/completions",
                RequestForm::ChatCompletions };
        case ChatModel::QwenMax:
            return { ChatService::Qwen, "qwen-max", chat_completions_path, RequestForm::ChatCompletions };
        case ChatModel::QwenPlus:
            return { ChatService::Qwen, "qwen-plus", chat_completions_path, RequestForm::ChatCompletions };
        case ChatModel::QwenTurbo:
            return { ChatService::Qwen, "qwen-turbo", chat_completions_path, RequestForm::ChatCompletions };
        case ChatModel::Glm4Flash:
            return { ChatService::Glm, "glm-4-flash", "/api/paas/v4/chat/completions", RequestForm::ChatCompletions };
        }
        tarn_core::unreachable();
    }

    // Models without an image route of their own go to Qwen: DeepSeekChat with an image is
    // answered by "qwen-vl-max-latest", and the answer's `model` entry names that model, not the
    // chosen one.
    Route image_route(ChatModel model)
    {
        if (model == ChatModel::DoubaoSeed) {
            return { ChatService::Doubao, "doubao-seed-1.6-250615", "/api/v3/chat/completions",
                RequestForm::ChatCompletionsImage };
        }
        return { ChatService::Qwen, "qwen-vl-max-latest", "/api/v1/services/aigc/multimodal-generation/generation",
            RequestForm::NativeMultimodal };
    }

    // The image is the first message's content and the question the last one's; null for an empty list.
    Json first_content(std::vector<ChatMessage> const& messages)
    {
        return messages.empty() ? Json() : Json(messages.front().content);
    }
    Json last_content(std::vector<ChatMessage> const& messages)
    {
        return messages.empty() ? Json() : Json(messages.back().content);
    }

    Json one_user_message(Array content)
    {
        return Json(Array { Json(Map({ { "role", Json("user") }, { "content", Json(std::move(content)) } })) });
    }

    Json request_body(Route const& route, std::vector<ChatMessage> const& messages)
    {
        switch (route.form) {
        case RequestForm::NativeGeneration: {
            // The citation format asked for here has to match what `cite_footnotes` looks for,
            // "[ref_", digits and "]"; with another format the markers would stay plain text.
            Map search_options({
                { "forced_search", Json(false) },
                { "enable_source", Json(true) },
                { "enable_citation", Json(true) },
                { "citation_format", Json("[ref_<number>]") },
                { "search_strategy", Json("pro") },
            });
            return Json(Map({
                { "model", Json(route.model) },
                { "input", Json(Map::from_entry("messages", messages_to_json(messages))) },
                { "parameters",
                    Json(Map({
                        { "result_format", Json("message") },
                        { "enable_search", Json(true) },
                        { "search_options", Json(std::move(search_options)) },
                    })) },
            }));
        }
        case RequestForm::ChatCompletions:
            return Json(Map({ { "model", Json(route.model) }, { "messages", messages_to_json(messages) } }));
        // Only the first and last messages are sent, so any between them would be lost.
        // `chat_cell_answer` leaves just two for an image question, the image and the question.
        case RequestForm::NativeMultimodal: {
            Array content { Json(Map::from_entry("image", first_content(messages))),
                Json(Map::from_entry("text", last_content(messages))) };
            return Json(Map({
                { "model", Json(route.model) },
                { "input", Json(Map::from_entry("messages", one_user_message(std::move(content)))) },
                { "parameters", Json(Map()) },
            }));
        }
        case RequestForm::ChatCompletionsImage: {
            Map image_url({ { "url", first_content(messages) }, { "detail", Json("high") } });
            Array content {
                Json(Map({ { "type", Json("image_url") }, { "image_url", Json(std::move(image_url)) } })),
                Json(Map({ { "type", Json("text") }, { "text", last_content(messages) } })),
            };
            return Json(Map({ { "model", Json(route.model) }, { "messages", one_user_message(std::move(content)) } }));
        }
        }
        tarn_core::unreachable();
    }

    // Every "[ref_<digits>]" becomes the footnote reference "[^ref_<digits>]".
    std::string cite_footnotes(std::string_view text)
    {
        constexpr std::string_view opening = "[ref_";
        std::string cited;
        // Each citation grows by one character and is at least seven long, so an eighth extra is
        // an estimate that usually spares a reallocation, not an upper bound.
        cited.reserve(text.size() + text.size() / 8);
        std::size_t at = 0;
        // In "a[ref_12]b", `found` is 1 and `digits_end` runs from 6 to 8, the closing bracket.
        // "a" is copied, then "[^" and "ref_12]", and the search goes on at 9, giving
        // "a[^ref_12]b" in the end.
        while (at < text.size()) {
            auto const found = text.find(opening, at);
            if (found == std::string_view::npos)
                break;
            auto digits_end = found + opening.size();
            while (digits_end < text.size() && text[digits_end] >= '0' && text[digits_end] <= '9')
                ++digits_end;
            // At least one digit and the closing bracket are needed: "[ref_]", "[ref_x]" and a
            // text cut off at "[ref_1" stay as they are.
            bool const citation
                = digits_end > found + opening.size() && digits_end < text.size() && text[digits_end] == ']';
            if (!citation) {
                // Copies through the bracket and goes on right after it, so a citation inside a
                // false start is still found: "[ref_[ref_1]" gives "[ref_[^ref_1]".
                cited.append(text.substr(at, found + 1 - at));
                at = found + 1;
                continue;
            }
            cited.append(text.substr(at, found - at));
            cited.append("[^").append(text.substr(found + 1, digits_end + 1 - (found + 1)));
            at = digits_end + 1;
        }
        // `at` may equal the size here, which `substr` allows and answers with an empty view.
        cited.append(text.substr(at));
        return cited;
    }

    value::List search_results(Json const& answer)
    {
        value::List results;
        // Missing or non-list results are no error: the empty list tells `text_answer` to leave
        // the content as it came.
        auto const* found = json_pointer(answer, "/output/search_info/search_results");
        if (!found || !found->is_array())
            return results;
        for (auto const& item : found->as_array()) {
            // Other items are skipped because `text_answer` reads each result as a dict.
            if (item.is_map())
                results.push_back(value::value_from_json(item));
        }
        return results;
    }

    Result<value::Dict> text_answer(Json const& answer, Route const& route)
    {
        auto const* message = json_pointer(
            answer, route.form == RequestForm::NativeGeneration ? "/output/choices/0/message" : "/choices/0/message");
        if (!message || !message->is_map())
            return error::Error(std::string(service_error_text(answer, "invalid response data for text generation")));

        auto dict = token_stats_from_response(answer);
        auto results = search_results(answer);
        auto const& members = message->as_map();
        // Without text content the dict goes without `content` and any search results are dropped;
        // `chat_cell_output` then reports "No message content".
        if (auto const* content = members.find("content"); content && content->is_string()) {
            if (results.empty()) {
                value::dict_insert_string(dict, "content", content->as_string());
            } else {
                // Markers are rewritten only when there are results, as a footnote reference needs
                // a definition to point to.
                auto text = cite_footnotes(content->as_string());
                // The blank line ends the last paragraph, so the definitions start a block of
                // their own.
                text.append("\n\n");
                for (auto const& result : results)
                    text.append(search_results_to_links(result.as_dict()));
                value::dict_insert_string(dict, "content", std::move(text));
                dict.insert("search_results", value::Value(std::move(results)));
            }
        }
        // Kept whatever its type; `chat_cell_output` shows it only when it is a string.
        if (auto const* reasoning = members.find("reasoning_content"))
            dict.insert("reasoning_content", value::value_from_json(*reasoning));
        value::dict_insert_str(dict, "model", route.model);
        return dict;
    }

    Result<value::Dict> image_answer(Json const& answer, Route const& route)
    {
        // The native form holds a list of content parts, and the text is read from part 0; the
        // other form holds the content directly.
        auto const* content = json_pointer(answer,
            route.form == RequestForm::NativeMultimodal ? "/output/choices/0/message/content/0/text"
                                                        : "/choices/0/message/content");
        if (!content)
            return error::Error(std::string(service_error_text(answer, "invalid response data for image recognition")));
        auto dict = token_stats_from_response(answer);
        // Inserted in whatever JSON type it came; `chat_cell_output` turns down anything but a
        // string.
        dict.insert("content", value::value_from_json(*content));
        value::dict_insert_str(dict, "model", route.model);
        return dict;
    }

    // A non-empty text under `key`, else under `fallback` (when `key` holds no text at all).
    std::string const* link_text(value::Dict const& dict, std::string_view key, std::string_view fallback)
    {
        auto const* found = dict.find(key);
        if (!found || !found->is_string())
            found = dict.find(fallback);
        // An empty "link" gives null even when "url" holds an address, since the fallback is tried
        // only for a missing or non-text entry.
        if (!found || !found->is_string() || found->as_string().empty())
            return nullptr;
        return &found->as_string();
    }

} // namespace

// Tells the service for text questions only. An image question can go elsewhere: for DeepSeekChat
// this gives DeepSeek, while `image_route` gives Qwen.
ChatService chat_model_service(ChatModel model)
{
    return text_route(model).service;
}

ChatModel choose_chat_model(ChatInput const& input, ChatServices const& services)
{
    // The cell's own choice wins, then VELA_CHAT_MODEL, then the default; a name that gives no
    // model is passed over without an error.
    if (input.model)
        return *input.model;
    // An empty lookup falls back on the settings of the current thread's run, so those count only
    // when this is called on the thread doing the run.
    auto const variables = services.variables ? services.variables : cell::run_settings();
    if (auto const name = variables("VELA_CHAT_MODEL")) {
        if (auto const model = chat_model_from_name(*name))
            return *model;
    }
    return ChatModel::Default;
}

Result<value::Dict> chat_completion(ChatInput const& input, ChatServices const& services)
{
    auto const model = choose_chat_model(input, services);
    // The flag picks both the route and, below, the reader of the answer; each reader tells apart
    // only the two forms of its own kind.
    auto const route = input.image_recognition ? image_route(model) : text_route(model);
    auto const answer = TARN_TRY(post_json(services, route.service, route.path, request_body(route, input.messages)));
    if (input.image_recognition)
        return image_answer(answer, route);
    return text_answer(answer, route);
}

Result<value::Dict> chat_completion(ChatInput const& input)
{
    return chat_completion(input, default_chat_services());
}

// Gives one footnote definition to match a reference made by `cite_footnotes`, or an empty text
// that `text_answer` appends without effect. Index 1, title "T", url "u" and site_name "S" give
// "[^ref_1]: S • [T](u)" and a line feed.
std::string search_results_to_links(value::Dict const& result)
{
    auto const* index = result.find("index");
    // A negative index could not match a reference, since `cite_footnotes` takes digits only.
    if (!index || !index->is_integer() || index->as_integer() < 0)
        return {};
    auto const* title = result.find("title");
    if (!title || !title->is_string() || title->as_string().empty())
        return {};
    auto const* link = link_text(result, "link", "url");
    if (!link)
        return {};
    std::string line = "[^ref_" + std::to_string(index->as_integer()) + "]: ";
    if (auto const* icon = result.find("icon"); icon && icon->is_string() && !icon->as_string().empty())
        line.append("![](").append(icon->as_string()).append(") ");
    if (auto const* media = link_text(result, "media", "site_name"))
        line.append(*media).append(" \u2022 ");
    line.append("[").append(title->as_string()).append("](").append(*link).append(")\n");
    return line;
}

} // namespace vela_notebook::chat
