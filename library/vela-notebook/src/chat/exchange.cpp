/*
 * Sends one JSON request to a chat service and hands back the parsed answer. The settings are
 * checked first, so a missing address or key fails before a client is obtained or anything is
 * sent. The HTTP status is not looked at here: an error body that is JSON comes back as an
 * ordinary value, and the caller has to find the service's message in it, as `web_search` does
 * through `service_error_text`.
 */
#include "chat/exchange.hpp"

#include "agent.hpp"

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/json/write.hpp>

namespace vela_notebook::chat {

Result<tarn_core::json::Value> post_json(
    ChatServices const& services, ChatService service, std::string_view path, tarn_core::json::Value const& body)
{
    auto const& access = services.service(service);
    auto const name = std::string(chat_service_name(service));
    if (access.base_url.empty()) {
        return error::Error("fail to ask the `" + name + "` chat service: it has no base address; set `"
            + chat_service_variable(service, "_BASE_URL") + "` or `" + name
            + "-base-url` in the `chat` table of the configuration");
    }
    if (access.api_key.empty()) {
        return error::Error("fail to ask the `" + name
            + "` chat service: it has no API key; enter it under "
              "\"Chat Service\" in the settings panel or set `"
            + chat_service_variable(service, "_API_KEY") + "`");
    }
    auto const agent = agent::given_or_shared(services.client, agent::Use::Chat);
    if (agent.is_error())
        return error::from_core_error(agent.error());
    auto const* client = agent.value();

    tarn_core::http::Request request;
    request.method = "POST";
    // The two texts are joined as they stand, so `path` brings its own leading slash, as
    // "/api/paas/v4/tools" does.
    request.url = access.base_url + std::string(path);
    request.headers = {
        { "authorization", "Bearer " + access.api_key },
        { "content-type", "application/json; charset=utf-8" },
    };
    request.body = tarn_core::json::write(body);
    request.timeout = services.answer_timeout;
    // The transfer stops at the cap instead of reading the whole answer first.
    request.max_body_bytes = max_answer_bytes;

    auto response = client->send(request);
    if (response.is_error())
        return error::from_core_error(response.error());
    auto const& answer = response.value().body;
    // An empty body or an HTML error page is not JSON, so it ends here as a decoding error instead
    // of reaching the caller.
    auto parsed = tarn_core::json::parse(answer);
    if (parsed.is_error())
        return error::Error("error decoding response body: " + std::string(parsed.error().message()));
    return parsed.release_value();
}

} // namespace vela_notebook::chat
