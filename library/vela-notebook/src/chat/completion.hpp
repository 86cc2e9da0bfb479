#pragma once

#include <vela_notebook/chat/input.hpp>
#include <vela_notebook/chat/model.hpp>
#include <vela_notebook/chat/services.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <string>

namespace vela_notebook::chat {

/// The model an exchange uses: the input's own, else the one `VELA_CHAT_MODEL` names exactly (read through
/// `services.variables`, else `cell::run_setting`), else `Default`. Never fails.
[[nodiscard]] ChatModel choose_chat_model(ChatInput const& input, ChatServices const& services);

/// Runs one chat exchange and returns the answer dict: the token keys the service reported, `content` (the answer
/// text, with cited search results as Markdown footnotes; for an image recognition the answer value of any kind),
/// `search_results`, `reasoning_content` when the answer has one, and `model` (the identifier sent). Blocks until
/// the whole answer is read. Fails with "no base address for the `<service>` chat service", the client's error text
/// (no connection, time limit), the JSON parser's text for a body that is not JSON, the service's own message
/// ("/message", else "/error/message") or "invalid response data for text generation" ("... for image recognition")
/// when the answer holds no answer message. The API key never appears in an error.
[[nodiscard]] Result<value::Dict> chat_completion(ChatInput const& input, ChatServices const& services);

/// The same with `default_chat_services()`.
[[nodiscard]] Result<value::Dict> chat_completion(ChatInput const& input);

/// The Markdown footnote definition of one search result ("[^ref_<index>]: ![](<icon>) <media> • [<title>](<link>)"
/// and a line feed; icon and media only when they are non-empty texts, `site_name` standing in for `media` and `url`
/// for `link`); empty unless `index` is an integer that is not negative and `title` and the link are non-empty texts.
[[nodiscard]] std::string search_results_to_links(value::Dict const& result);

} // namespace vela_notebook::chat
