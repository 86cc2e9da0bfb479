/*
 * Puts data records and local files before a chat service and stores each text answer in a file of
 * its own. The entry points build a chat input, set its messages themselves and pass it to
 * `ask_and_write`, which sends it, writes the answer and returns the token counts that the loops
 * add up. An existing output counts as finished work and is tested before the prompt is rendered,
 * a file is loaded or an upload starts, so a run that stopped at a failure can be repeated without
 * paying for stored answers again. The first failure ends a loop, and the sums gathered until then
 * are not returned.
 */
#include "schema/batch_chat.hpp"

#include "chat/completion.hpp"
#include "schema/batch_text.hpp"
#include "storage/object_url.hpp"
#include "value/template.hpp"

#include <vela_notebook/chat/input.hpp>
#include <vela_notebook/storage/entry.hpp>
#include <vela_notebook/storage/execute.hpp>
#include <vela_notebook/value/read.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/template/engine.hpp>

#include <cassert>
#include <chrono>
#include <map>
#include <utility>

namespace vela_notebook::schema {

namespace {

    namespace fs = std::filesystem;
    using value::Dict;
    using value::Value;

    // How long the chat service may read an uploaded object through a presigned link.
    constexpr std::chrono::seconds recognize_link_lifetime = std::chrono::minutes(15);

    // Searches for the three tag openers only, so a single brace as in "out/{a}" is an ordinary
    // name.
    bool holds_template_syntax(std::string_view text)
    {
        return text.find("{{") != std::string_view::npos || text.find("{%") != std::string_view::npos
            || text.find("{#") != std::string_view::npos;
    }

    // Normalizes first, so "a/./b/../c" gives "a" and "c". The empty last component that a
    // trailing slash leaves is dropped, which makes "out/" and "out" compare equal.
    std::vector<fs::path> components_of(fs::path const& path)
    {
        std::vector<fs::path> components;
        for (auto const& component : path.lexically_normal()) {
            if (!component.empty())
                components.push_back(component);
        }
        return components;
    }

    // Compares lexically, after "." and ".." are resolved, so that a record cannot lead a path out of the folder.
    bool stays_inside(fs::path const& folder, fs::path const& path)
    {
        auto const candidate = components_of(path);
        // A folder of "" or "." has no component that a normalized path would begin with, so the
        // comparison below would refuse every file. After normalizing, a relative path can keep
        // ".." only at its front: "a/../../b" becomes "../b" and is refused by this one test.
        if (folder.empty() || components_of(folder) == std::vector<fs::path> { "." })
            return !path.is_absolute() && !candidate.empty() && candidate.front() != "..";
        auto const base = components_of(folder);
        if (candidate.size() < base.size())
            return false;
        // Whole components are compared, not characters: with the folder "out", "out/a.md" passes,
        // while "out2/a.md" and "out/../a.md" (normalized to "a.md") do not.
        for (std::size_t index = 0; index < base.size(); ++index) {
            if (candidate[index] != base[index])
                return false;
        }
        return true;
    }

    // The engine reports failure in a field of its answer; this turns it into a `Result`, so
    // callers can pass it on with `TARN_TRY`.
    Result<std::string> render_template(std::string_view source, platform::template_engine::Value::Map const& context)
    {
        auto rendered = platform::template_engine::render(source, context);
        if (!rendered.ok())
            return error::notebook_error(std::move(*rendered.error));
        return std::move(rendered.text);
    }

    // Sends one request and writes a text answer to `output`; the usage is read after the answer is stored, so an
    // answer whose usage cannot be read is not asked for again.
    Result<chat::TokenStats> ask_and_write(
        chat::ChatInput const& input, fs::path const& output, BatchServices const& services)
    {
        auto answer = TARN_TRY(chat::chat_completion(input, services.chat.chat));
        // An answer without text content leaves no file, so a later run asks for it again, but its
        // usage is still returned.
        if (auto const* content = answer.find("content"); content && content->is_string()) {
            // A bare name such as "a.md" has no parent to create. For `iterate`, a template such
            // as "out/{{ id }}/a.md" gives folders that are known only once the record is
            // rendered.
            if (output.has_parent_path())
                TARN_TRY(batch_text::create_folders(output.parent_path()));
            TARN_TRY(batch_text::write_text(output, content->as_string()));
        }
        // `content` points into `answer`, so this move has to come after the text is written.
        return chat::parse_token_stats(std::move(answer));
    }

    // One item that is not an object fails the whole list, so callers never get part of a file; an
    // empty list gives no records.
    Result<std::vector<Dict>> records_of_list(Value value)
    {
        auto const* list = value.if_list();
        if (!list)
            return error::notebook_error("expected a JSON array of objects");
        std::vector<Dict> records;
        records.reserve(list->size());
        for (auto const& item : *list) {
            auto const* record = item.if_dict();
            if (!record)
                return error::notebook_error("expected a JSON array of objects");
            records.push_back(*record);
        }
        return records;
    }

    Result<std::vector<Dict>> read_json_lines(std::string_view text)
    {
        std::vector<Dict> records;
        std::size_t line_number = 0;
        // The loop ends when nothing is left, so a final newline adds no record: "{}\n{}\n" gives
        // two. An empty line before the end still reaches the JSON parser as an empty text.
        while (!text.empty()) {
            auto const end = text.find('\n');
            auto line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            // Counted before parsing, so the first line is 1 in the message below; the parser's
            // own failures are passed on without the number.
            line_number += 1;
            auto value = TARN_TRY(value::value_from_json_text(line));
            auto* record = value.if_dict();
            if (!record)
                return error::notebook_error("expected a JSON object on line " + std::to_string(line_number));
            records.push_back(std::move(*record));
        }
        return records;
    }

    // Callers run this before they test for an existing output, so that a folder is reported as a
    // mistake instead of being taken for a stored answer.
    Result<void> check_output_file(fs::path const& output)
    {
        if (batch_text::is_folder(output))
            return error::notebook_error("output should be a file");
        return {};
    }

    // Gives a file that stands in the folder's place its own message before any folder is created.
    Result<void> prepare_output_folder(fs::path const& output)
    {
        if (batch_text::is_non_folder(output))
            return error::notebook_error("output should be a directory");
        return batch_text::create_folders(output);
    }

    // The path or link comes first, on a line of its own: "notes.txt" and "Translate" give
    // "notes.txt\n\nTranslate".
    std::string message_text(std::string_view attachment, std::string_view prompt)
    {
        std::string text(attachment);
        text.append("\n\n");
        text.append(prompt);
        return text;
    }

    // Without this, "a.png" and "a.jpg" would both aim at "a.md", and the second would be skipped
    // as already done once the first was written. The name must be formed exactly as
    // `batch_recognize_folder` forms its target.
    Result<void> check_distinct_outputs(std::vector<storage::StorageEntry> const& entries)
    {
        std::map<std::string, std::string> sources;
        for (auto const& entry : entries) {
            auto const name = fs::path(entry.path.filename()).replace_extension("md").string();
            // `emplace` leaves a taken key alone and returns its entry, so `found->second` is the
            // file that claimed the name first.
            auto const [found, inserted] = sources.emplace(name, entry.path.filename().string());
            if (!inserted) {
                return error::notebook_error("`" + found->second + "` and `" + entry.path.filename().string()
                    + "` both give the output file `" + name + "`");
            }
        }
        return {};
    }

} // namespace

BatchServices default_batch_services()
{
    // The values fill the members by position, so their order must follow the declaration of
    // `BatchServices`.
    return {
        chat::default_chat_cell_services(),
        [](Dict request) { return storage::execute_storage_operation(std::move(request)); },
        [](std::string_view path, Dict const& request) {
            if (auto presigned = storage::presigned_object_url(path, request, recognize_link_lifetime))
                return presigned;
            return storage::object_url(path, request);
        },
    };
}

Result<std::vector<Dict>> read_records(fs::path const& path)
{
    auto const extension_part = path.extension().string();
    // `extension()` keeps the dot, which is cut here. The test for an empty text is needed because
    // `substr(1)` on one throws; "data." has only the dot left and ends as an unknown extension.
    auto const extension = extension_part.empty() ? std::string() : extension_part.substr(1);
    if (extension.empty() || !platform::base::text::is_valid_utf8(extension))
        return error::notebook_error("unknown file extension for `" + path.string() + "`");
    // Decided from the name alone, before the file is read.
    if (extension != "csv" && extension != "tsv" && extension != "json" && extension != "jsonl"
        && extension != "ndjson")
        return error::notebook_error("unsupported file extension `" + extension + "`");
    auto const text = TARN_TRY(batch_text::read_text(path));
    if (extension == "json")
        return records_of_list(TARN_TRY(value::value_from_json_text(text)));
    if (extension == "jsonl" || extension == "ndjson")
        return read_json_lines(text);
    // Only "csv" and "tsv" get this far, so "not csv" means tab-separated.
    auto const delimiter = extension == "csv" ? ',' : '\t';
    auto const quoting = extension == "csv" ? value::CsvQuoting::On : value::CsvQuoting::Off;
    return records_of_list(Value(TARN_TRY(value::read_csv_records(text, delimiter, quoting))));
}

// "out/{{ lang }}/a.md" gives "out", "out/sub/a.md" gives "out/sub" and "{{ id }}.md" gives an
// empty path. The automatic merge takes its folder from here too, so a change moves both the
// boundary and the merge.
fs::path iterate_output_folder(std::string_view output)
{
    fs::path folder;
    for (auto const& component : fs::path(output).parent_path()) {
        if (holds_template_syntax(component.string()))
            break;
        folder /= component;
    }
    return folder;
}

Result<chat::TokenStats> batch_iterate_records(
    std::string_view prompt, std::string_view input, std::string_view output, BatchServices const& services)
{
    if (batch_text::is_folder(input))
        return error::notebook_error("input should be a file");
    auto const folder = iterate_output_folder(output);
    // Made even if the file turns out to hold no records, so a merge that follows has a folder to
    // list.
    if (!folder.empty())
        TARN_TRY(batch_text::create_folders(folder));
    auto records = TARN_TRY(read_records(input));
    chat::TokenStats sums;
    std::int64_t index = 0;
    for (auto& record : records) {
        // Skipped records are counted as well, so a record keeps its index, and with it any output
        // name built on the index, when a run is repeated.
        index += 1;
        record.insert("index", Value(index));
        auto const context = value::dict_to_template(record);
        fs::path const path = TARN_TRY(render_template(output, context));
        // Field values can carry slashes or "..": with the folder "out", an `id` of "../x" in
        // "out/{{ id }}.md" renders to "out/../x.md" and stops the task here.
        if (!stays_inside(folder, path))
            return error::notebook_error("output path escapes the output folder: " + path.string());
        // Tested before the prompt is rendered. It also means that when two records render to one
        // path, the later one is skipped once the first answer is stored.
        if (batch_text::entry_exists(path))
            continue;
        auto rendered_prompt = TARN_TRY(render_template(prompt, context));
        // Must read the prompt before the next line moves it into the message.
        auto chat_input = chat::chat_prompt_text(rendered_prompt);
        chat_input.messages = { chat::text_message(chat::MessageRole::User, std::move(rendered_prompt)) };
        chat_input.image_recognition = false;
        sums += TARN_TRY(ask_and_write(chat_input, path, services));
    }
    return sums;
}

Result<chat::TokenStats> batch_translate_file(
    fs::path const& input, fs::path const& output, std::string_view prompt, BatchServices const& services)
{
    TARN_TRY(check_output_file(output));
    // Empty counts add nothing to the sum of `batch_translate_folder`.
    if (batch_text::entry_exists(output))
        return chat::TokenStats {};
    auto text = message_text(input.string(), prompt);
    // Loads the attached file from the path at the head of `text`; `text` is moved away on the
    // next line, so this comes first.
    auto parts = TARN_TRY(chat::value_to_text(text, services.chat.load_file));
    auto chat_input = chat::chat_prompt_text(std::move(text));
    chat_input.messages = std::move(parts);
    chat_input.image_recognition = false;
    return ask_and_write(chat_input, output, services);
}

Result<chat::TokenStats> batch_translate_folder(
    fs::path const& input, fs::path const& output, std::string_view prompt, BatchServices const& services)
{
    TARN_TRY(prepare_output_folder(output));
    auto const entries = TARN_TRY(storage::list_dir_entries(input));
    chat::TokenStats sums;
    for (auto const& entry : entries) {
        // Results of an earlier merge hold the text of other files, so translating them would send
        // that text a second time.
        if (entry.name.starts_with("AUTO_MERGE"))
            continue;
        sums += TARN_TRY(batch_translate_file(entry.path, output / entry.path.filename(), prompt, services));
    }
    return sums;
}

Result<chat::TokenStats> batch_recognize_file(Dict request, std::string_view remote_dir, fs::path const& input,
    fs::path const& output, std::string_view prompt, BatchServices const& services)
{
    TARN_TRY(check_output_file(output));
    if (batch_text::entry_exists(output))
        return chat::TokenStats {};
    auto const name = input.filename().string();
    if (name.empty() || !platform::base::text::is_valid_utf8(name))
        return error::notebook_error("invalid file name");
    auto const object_path = (fs::path(remote_dir) / name).string();
    // Only `recognize` needs these two members; the other tasks run with them unset.
    assert(services.object_link && services.run_storage && "recognize needs the storage services");
    // Formed before the upload, so a request that yields no address fails with nothing sent. The
    // link is built from `remote_dir` and the local file name, so it is right only if the upload
    // stores the object under that name.
    auto const link = services.object_link(object_path, request);
    if (!link)
        return error::notebook_error("invalid file name");
    request.insert("local_path", Value(input.string()));
    // Has to finish before the chat request, because the service reads the object through the
    // link.
    TARN_TRY(services.run_storage(std::move(request)));
    auto text = message_text(*link, prompt);
    auto parts = TARN_TRY(chat::chat_message_content(text, services.chat));
    auto chat_input = chat::chat_prompt_text(std::move(text));
    chat_input.messages = std::move(parts);
    chat_input.image_recognition = true;
    return ask_and_write(chat_input, output, services);
}

Result<chat::TokenStats> batch_recognize_folder(Dict request, std::string_view remote_dir, fs::path const& input,
    fs::path const& output, std::string_view prompt, BatchServices const& services)
{
    TARN_TRY(prepare_output_folder(output));
    auto const entries = TARN_TRY(storage::list_dir_entries(input));
    // Checked for the whole folder at once, so a clash in the last file is found before the first
    // upload.
    TARN_TRY(check_distinct_outputs(entries));
    chat::TokenStats sums;
    for (auto const& entry : entries) {
        auto const target = output / fs::path(entry.path.filename()).replace_extension("md");
        // Each call gets its own copy of `request`, so the `local_path` set for one file does not
        // carry over to the next.
        sums += TARN_TRY(batch_recognize_file(request, remote_dir, entry.path, target, prompt, services));
    }
    return sums;
}

} // namespace vela_notebook::schema
