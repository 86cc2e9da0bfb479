#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/chat/input.hpp>
#include <vela_notebook/chat/message.hpp>
#include <vela_notebook/chat/services.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/markdown/link_check.hpp>
#include <vela_notebook/value/value.hpp>

#include <functional>
#include <string_view>
#include <vector>

namespace vela_notebook::cell {
class EvaluatorRegistry;
}

namespace vela_notebook::chat {

/// Loads the local file a prompt names into a value (the data-file loader of file cells).
using FileLoader = std::function<Result<value::Value>(std::string_view path)>;

/// What a chat cell's run calls on.
struct ChatCellServices {
    ChatServices chat;
    /// Loads a prompt's local file; when empty, a prompt naming a local file fails with "no loader for local files".
    FileLoader load_file;
    /// Reads a fetched page's HTML (and address) into its page dict; when empty, the page is kept as an HTML resource.
    std::function<Result<value::Dict>(std::string_view html, std::string_view url)> read_page;
    /// How the links of an answer are checked.
    markdown::LinkCheckSettings link_check;
};

/// The services of a chat cell run in the program: `default_chat_services()`, `file::load_data_file` for local files,
/// `value::readable_page_from_html` for pages and the default link check.
[[nodiscard]] ChatCellServices default_chat_cell_services();

/// The messages of a prompt whose first line names a local file: a text without a line feed is one user message;
/// else the file is loaded (its error returned unchanged) and the rest, trimmed, is the question. A resource dict
/// gives a user message holding its binary content as a base64 data URL (media type by the MIME type's top-level
/// type) or a system message holding its text, a dict that is no resource the whole text as one user message, any
/// other value a system message of its text form; a user message with the question follows the file's message.
[[nodiscard]] Result<std::vector<ChatMessage>> value_to_text(std::string_view text, FileLoader const& load_file);

/// The messages of a prompt that begins with an http(s) URL: a text without a line feed is one user message and
/// nothing is fetched; an image URL (by its path's extension) and the question (the rest, trimmed) give an image
/// message and a user message; another page is fetched (within `services.chat.fetch_timeout`) and given as the URL,
/// an assistant message of the page's text form and the question. Fails with the URL parser's or the fetch's error.
[[nodiscard]] Result<std::vector<ChatMessage>> chat_message_content(
    std::string_view text, ChatCellServices const& services);

/// Asks the cell's question: makes the messages of the run's text (the message's resolved source, else the prompt),
/// replaces the conversation with them for an image question (switching image recognition on) or appends them, and
/// runs the exchange. A prompt takes the local-file route only when its first line is an absolute path ("/..." or a
/// drive such as "C:\"). Records the run on `message` once the exchange was tried. Fails with the error of the
/// messages or of `chat_completion`.
[[nodiscard]] Result<value::Dict> chat_cell_answer(
    ChatInput& input, cell::CellMessage& message, ChatCellServices const& services);

/// The output of an answer dict: its `content` rendered as untrusted Markdown with checked links (a text
/// `reasoning_content` escaped and shown in a block quote above it), media type text, the answer dict with `raw_text`
/// (the Markdown) as its extra. Fails with "No message content" when `content` is no text, or with the renderer's
/// error.
[[nodiscard]] Result<cell::Output> chat_cell_output(
    value::Dict answer, markdown::LinkCheckSettings const& link_check = {});

/// The chat evaluator: the answer's output, or an error output of the failure's text. Never fails.
[[nodiscard]] cell::Output evaluate_chat_cell(
    cell::CellInput& input, cell::CellMessage& message, ChatCellServices const& services);

/// The same with `default_chat_cell_services()`, in the form of a registered evaluator.
[[nodiscard]] cell::Output evaluate_chat_cell(cell::CellInput& input, cell::CellMessage& message);

/// Sets `evaluate_chat_cell` in `registry` as the evaluator of chat cells, run on a worker per run with the services
/// `services` gives at the start of that run (so changed settings reach the next run).
void register_chat_evaluator(
    cell::EvaluatorRegistry& registry, std::function<ChatCellServices()> services = default_chat_cell_services);

} // namespace vela_notebook::chat
