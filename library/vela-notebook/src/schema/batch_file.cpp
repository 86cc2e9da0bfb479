/*
 * Runs one file task described by a table: splitting, merging or reassembling text files on disk,
 * or one of the chat tasks, whose work is handed on. `run_file_task` reads the task's name,
 * `run_task` checks the keys of that task, runs it and returns its counts as a dict. Tasks that
 * leave a folder of results also record that folder, which is merged afterwards if the table asks
 * for it. Merging and reassembling follow the order of the folder listing, and both pass over the
 * automatic merge's own result, so a repeated run does not feed on it.
 */
#include "schema/batch_file.hpp"

#include "schema/batch_text.hpp"

#include <vela_notebook/storage/entry.hpp>
#include <vela_notebook/storage/request.hpp>
#include <vela_notebook/storage/service.hpp>

#include <tarn_core/text/white_space.hpp>

#include <platform/base/text/utf8.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

namespace vela_notebook::schema {

namespace {

    namespace fs = std::filesystem;
    using storage::get_text;
    using value::Dict;
    using value::Value;

    error::Error missing_key(std::string_view key)
    {
        return error::notebook_error("`" + std::string(key) + "` should be specified");
    }

    // The result is a view, so `table` must outlive it; `run_file_task` holds the table until the
    // task is done.
    Result<std::string_view> required(Dict const& table, std::string_view key)
    {
        auto const text = get_text(table, key);
        if (!text)
            return missing_key(key);
        return *text;
    }

    // The dict stores signed 64-bit numbers. A larger count is held at the maximum instead of
    // wrapping to a negative one: 2^63 becomes 2^63 - 1.
    Value count_value(std::uint64_t count)
    {
        auto const largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return Value(static_cast<std::int64_t>(count < largest ? count : largest));
    }

    // File names may be arbitrary bytes, so a part is usable as text only if it is not empty and
    // is valid UTF-8; callers choose between an error and a default.
    std::optional<std::string> valid_text(fs::path const& part)
    {
        auto text = part.string();
        if (text.empty() || !platform::base::text::is_valid_utf8(text))
            return std::nullopt;
        return text;
    }

    struct PieceNames {
        fs::path folder;
        std::string stem;
        std::string extension;

        // The stem "book" and the extension "md" give "book-1.md" for number 1. The extension is
        // held without its dot, and the number is not padded.
        [[nodiscard]] fs::path piece(std::uint32_t number) const
        {
            return folder / (stem + "-" + std::to_string(number) + "." + extension);
        }
    };

    // Both paths are checked before the input is read, so a mistaken path leaves no pieces behind.
    Result<void> check_split_paths(fs::path const& input, fs::path const& output)
    {
        if (batch_text::is_folder(input))
            return error::notebook_error("input should be a file");
        if (batch_text::is_non_folder(output))
            return error::notebook_error("output should be a directory");
        return batch_text::create_folders(output);
    }

    Result<PieceNames> piece_names(fs::path const& input, fs::path const& output)
    {
        // Only the last extension is split off: "a.tar.gz" has the stem "a.tar" and gives pieces
        // such as "a.tar-1.gz".
        auto stem = valid_text(input.stem());
        if (!stem)
            return error::notebook_error("invalid input file stem");
        auto extension = input.extension();
        // The test for an empty extension keeps `substr(1)` from throwing. Both "notes" and
        // "notes." end in the error below, the second because nothing follows its dot.
        auto extension_text = extension.empty() ? std::nullopt : valid_text(extension.string().substr(1));
        if (!extension_text)
            return error::notebook_error("invalid input file extension");
        return PieceNames { output, std::move(*stem), std::move(*extension_text) };
    }

    // The pieces of a size split, gathered paragraph by paragraph.
    class SizeSplitter {
    public:
        // `chunk_size` counts characters, not bytes. It is a goal rather than a hard limit: a
        // paragraph is never cut, so one that is longer makes a longer piece.
        SizeSplitter(PieceNames names, std::uint64_t chunk_size)
            : m_names(std::move(names))
            , m_chunk_size(chunk_size)
        {
        }

        // Takes a line without its line ending, in valid UTF-8. Lines with text gather in the
        // paragraph; a line of white space closes it and is kept as a bare newline.
        Result<void> take_line(std::string_view line)
        {
            if (!tarn_core::text::trim_white_space(line).empty()) {
                m_paragraph.append(line);
                m_paragraph.push_back('\n');
                return {};
            }
            // The paragraph has to enter the piece before the newline that follows it. That
            // newline is not tested against the chunk size, so it stays with the paragraph before
            // it.
            TARN_TRY(end_paragraph());
            m_piece.push_back('\n');
            m_piece_chars += 1;
            return {};
        }

        // Must be called after the last line: a text need not end in a blank line, so the last
        // paragraph and piece are still in memory. If only white space remains, no file is written
        // and it is not counted.
        Result<SplitCounts> finish()
        {
            TARN_TRY(end_paragraph());
            if (!tarn_core::text::trim_white_space(m_piece).empty())
                TARN_TRY(write_piece());
            return m_counts;
        }

    private:
        Result<void> end_paragraph()
        {
            // Several blank lines in a row come here with nothing gathered.
            if (m_paragraph.empty())
                return {};
            auto const paragraph_chars = batch_text::character_count(m_paragraph);
            // With a chunk size of 10, "aaaa", a blank line, "bbbb", a blank line and "cc" fill
            // the first piece to 5 + 1 = 6. "bbbb" would make 11, so that piece is written; the
            // second reaches 6 and takes "cc" for 9. A piece that is still empty is not written,
            // so a long paragraph simply starts it.
            if (!m_piece.empty() && m_piece_chars + paragraph_chars > m_chunk_size)
                TARN_TRY(write_piece());
            m_piece.append(m_paragraph);
            m_piece_chars += paragraph_chars;
            m_paragraph.clear();
            return {};
        }

        Result<void> write_piece()
        {
            TARN_TRY(batch_text::write_text(m_names.piece(m_counts.output_files + 1), m_piece));
            // Raised only after the write succeeded; the next number is this count plus one, so
            // pieces are numbered from 1 without gaps.
            m_counts.output_files += 1;
            m_counts.total_chars += m_piece_chars;
            m_piece.clear();
            m_piece_chars = 0;
            return {};
        }

        PieceNames m_names;
        std::uint64_t m_chunk_size;
        std::string m_paragraph;
        std::string m_piece;
        // The character count of `m_piece`, kept as a running sum so that the piece is not counted
        // again for each paragraph. Whatever changes one must change the other.
        std::uint64_t m_piece_chars { 0 };
        SplitCounts m_counts;
    };

    bool is_merge_leftover(std::string_view name)
    {
        return name.starts_with("AUTO_MERGE");
    }

    // A reassembled file that the next file's opening fragment may still join.
    struct PreviousOutput {
        fs::path path;
        // The same text as the file at `path`, kept so that fragments of several following files
        // can be added in turn without reading it back.
        std::string text;
    };

    // The folder that the automatic merge joins after a task that wrote into `output`.
    struct MergeTarget {
        fs::path folder;
    };

    // Gives the chat tasks one form of result, and passes a failure on unchanged.
    Result<Dict> token_result(Result<chat::TokenStats> stats)
    {
        if (stats.is_error())
            return stats.release_error();
        return stats.value().to_dict();
    }

    // `merge_target` is set before the task runs, but the caller looks at it only if the task
    // succeeds. `merge` and `split` leave it unset, so `auto_merge` has no effect on them.
    Result<Dict> run_task(std::string_view task, Dict const& table, BatchServices const& services,
        std::optional<MergeTarget>& merge_target)
    {
        Dict result;
        if (task == "merge") {
            auto const input = TARN_TRY(required(table, "input"));
            auto const output = get_text(table, "output");
            auto const merged = TARN_TRY(batch_merge_markdown(input, get_text(table, "file_name_pattern"),
                output ? std::optional<fs::path>(fs::path(*output)) : std::nullopt));
            result.insert("merged_files", count_value(merged));
            return result;
        }
        if (task == "split") {
            auto const input = TARN_TRY(required(table, "input"));
            auto const output = TARN_TRY(required(table, "output"));
            // A chunk size takes precedence: if it is present, `separator` is not read at all.
            auto const chunk_size = storage::get_count(table, "chunk_size");
            auto const counts = chunk_size
                ? TARN_TRY(batch_split_by_size(input, output, *chunk_size))
                : TARN_TRY(batch_split_by_separator(input, output, get_text(table, "separator")));
            result.insert("total_chars", count_value(counts.total_chars));
            result.insert("output_files", count_value(counts.output_files));
            return result;
        }
        if (task == "iterate") {
            auto const prompt = TARN_TRY(required(table, "prompt"));
            auto const input = TARN_TRY(required(table, "input"));
            auto const output = TARN_TRY(required(table, "output"));
            auto folder = iterate_output_folder(output);
            // An output such as "{{ id }}.md" has no fixed folder and writes into the current one,
            // which the merge needs by a name it can list.
            merge_target = MergeTarget { folder.empty() ? fs::path(".") : std::move(folder) };
            return token_result(batch_iterate_records(prompt, input, output, services));
        }
        if (task == "translate") {
            auto const prompt = TARN_TRY(required(table, "prompt"));
            fs::path const input = TARN_TRY(required(table, "input"));
            fs::path const output = TARN_TRY(required(table, "output"));
            // What the input is on disk decides between folder and file, and with it whether
            // `output` names a folder or a file.
            if (batch_text::is_folder(input)) {
                merge_target = MergeTarget { output };
                return token_result(batch_translate_folder(input, output, prompt, services));
            }
            // For a single file the merge covers the folder it was written to; "a.md" has no
            // parent path, so that is the current folder.
            merge_target = MergeTarget { output.has_parent_path() ? output.parent_path() : fs::path(".") };
            return token_result(batch_translate_file(input, output, prompt, services));
        }
        if (task == "recognize") {
            auto const prompt = TARN_TRY(required(table, "prompt"));
            fs::path const input = TARN_TRY(required(table, "input"));
            fs::path const output = TARN_TRY(required(table, "output"));
            auto const remote_dir = TARN_TRY(required(table, "remote_dir"));
            // Built afresh from chosen keys instead of passing the table on. `local_path` is still
            // absent here, because `batch_recognize_file` adds it for each file.
            Dict request;
            request.insert("device_id", Value(get_text(table, "device_id").value_or(storage::machine_id())));
            request.insert("remote_dir", Value(remote_dir));
            request.insert("operation", Value("upload"));
            if (batch_text::is_folder(input)) {
                merge_target = MergeTarget { output };
                return token_result(
                    batch_recognize_folder(std::move(request), remote_dir, input, output, prompt, services));
            }
            merge_target = MergeTarget { output.has_parent_path() ? output.parent_path() : fs::path(".") };
            return token_result(batch_recognize_file(std::move(request), remote_dir, input, output, prompt, services));
        }
        if (task == "reassemble") {
            auto const input = TARN_TRY(required(table, "input"));
            auto const output = TARN_TRY(required(table, "output"));
            merge_target = MergeTarget { fs::path(output) };
            auto const revised = TARN_TRY(batch_reassemble_folder(input, output));
            result.insert("revised_paragraphs", count_value(revised));
            return result;
        }
        return error::notebook_error("unsupported task `" + std::string(task) + "`");
    }

} // namespace

Result<Value> run_file_task(Dict table, BatchServices const& services)
{
    auto const task = get_text(table, "task");
    if (!task)
        return missing_key("task");
    std::optional<MergeTarget> merge_target;
    auto result = TARN_TRY(run_task(*task, table, services, merge_target));
    auto const* auto_merge = table.find("auto_merge");
    // Only the boolean true starts the merge; an absent key or a value of another type does not.
    if (merge_target && auto_merge && auto_merge->is_bool() && auto_merge->as_bool()) {
        // Without an output path this joins the "md" files of the folder into "AUTO_MERGE.md". If
        // it fails, the whole call fails, although the files of the task itself are already
        // written.
        auto const merged
            = TARN_TRY(batch_merge_markdown(merge_target->folder, get_text(table, "file_name_pattern"), std::nullopt));
        result.insert("merged_files", count_value(merged));
    }
    return Value(std::move(result));
}

Result<SplitCounts> batch_split_by_size(fs::path const& input, fs::path const& output, std::uint64_t chunk_size)
{
    TARN_TRY(check_split_paths(input, output));
    std::ifstream file(input, std::ios::binary);
    // A stream need not set `errno` when opening fails, so a zero is replaced to keep the message
    // from reading as success.
    if (!file)
        return error::notebook_error(std::strerror(errno ? errno : ENOENT));
    SizeSplitter splitter(TARN_TRY(piece_names(input, output)), chunk_size);
    std::string line;
    while (std::getline(file, line)) {
        // Drops the end of a CRLF line, so it counts as one character and the pieces are written
        // with plain newlines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Checking line by line is enough, because a newline byte never occurs inside a multi-byte
        // UTF-8 sequence. A bad line stops the split, but pieces written before it remain.
        if (!platform::base::text::is_valid_utf8(line))
            return error::notebook_error("stream did not contain valid UTF-8");
        TARN_TRY(splitter.take_line(line));
    }
    // The loop ends on a read error just as at the end of the file; without this test a partly
    // read input would be reported as fully split.
    if (file.bad())
        return error::notebook_error(std::strerror(errno ? errno : EIO));
    return splitter.finish();
}

Result<SplitCounts> batch_split_by_separator(
    fs::path const& input, fs::path const& output, std::optional<std::string_view> separator)
{
    TARN_TRY(check_split_paths(input, output));
    // Compiled before anything is read or written, so a separator that is not a valid pattern
    // fails the task; `batch_merge_markdown` treats a bad pattern differently.
    auto const pattern = TARN_TRY(batch_text::Pattern::compile(separator.value_or(default_split_separator)));
    auto const names = TARN_TRY(piece_names(input, output));
    auto const text = TARN_TRY(batch_text::read_text(input));
    SplitCounts counts;
    // Each piece the pattern yields becomes a file, with no test of its size or for blank text,
    // unlike in the size split.
    for (auto const piece : pattern.split(text)) {
        TARN_TRY(batch_text::write_text(names.piece(counts.output_files + 1), piece));
        counts.output_files += 1;
        counts.total_chars += batch_text::character_count(piece);
    }
    return counts;
}

Result<std::uint32_t> batch_merge_markdown(
    fs::path const& input, std::optional<std::string_view> file_name_pattern, std::optional<fs::path> const& output)
{
    if (batch_text::is_non_folder(input))
        return error::notebook_error("input should be a directory");
    std::optional<batch_text::Pattern> pattern;
    if (file_name_pattern) {
        // A pattern that does not compile is dropped without an error, and the merge then goes on
        // as if none had been given.
        auto compiled = batch_text::Pattern::compile(*file_name_pattern);
        if (!compiled.is_error())
            pattern.emplace(compiled.release_value());
    }
    std::string extension = "md";
    std::string target_name = "AUTO_MERGE.md";
    // The output's name also chooses the inputs: "all/book.txt" joins files with the extension
    // "txt" and leaves out "book.txt". Parts that are empty or not valid UTF-8 leave the defaults
    // in place.
    if (output) {
        auto const output_extension = output->extension().string();
        if (auto text = output_extension.empty() ? std::nullopt : valid_text(output_extension.substr(1)))
            extension = std::move(*text);
        if (auto text = valid_text(output->filename()))
            target_name = std::move(*text);
    }
    auto const entries = TARN_TRY(storage::list_dir_entries(input));
    std::string merged;
    std::uint32_t merged_files = 0;
    for (auto const& entry : entries) {
        // Skipping the target's name keeps the result of an earlier merge out of the new one when
        // both lie in the same folder.
        if (entry.extension != extension || entry.name == target_name)
            continue;
        if (pattern && !pattern->is_match(entry.name))
            continue;
        auto const text = TARN_TRY(batch_text::read_text(entry.path));
        // Puts the rule between texts, not before the first: "a" and "b" give "a\n---\nb". It
        // looks at the text gathered so far, so empty files at the start add no rule.
        if (!merged.empty())
            merged.append("\n---\n");
        merged.append(text);
        merged_files += 1;
    }
    // Written once, after all reads have succeeded, so a failed read leaves an earlier result as
    // it was. If no file matches, the output is an empty file and the count is 0.
    TARN_TRY(batch_text::write_text(output ? *output : input / "AUTO_MERGE.md", merged));
    return merged_files;
}

Result<std::uint32_t> batch_reassemble_folder(fs::path const& input, fs::path const& output)
{
    if (batch_text::is_non_folder(input))
        return error::notebook_error("input should be a directory");
    if (batch_text::is_non_folder(output))
        return error::notebook_error("output should be a directory");
    TARN_TRY(batch_text::create_folders(output));
    auto const entries = TARN_TRY(storage::list_dir_entries(input));
    std::optional<PreviousOutput> previous;
    std::uint32_t revised = 0;
    for (auto const& entry : entries) {
        if (is_merge_leftover(entry.name))
            continue;
        auto const target = output / entry.path.filename();
        auto const whole = TARN_TRY(batch_text::read_text(entry.path));
        // Trimmed so that the lowercase test sees the first real character. It also means the text
        // cannot end in a blank line, which the split below relies on.
        auto const text = tarn_core::text::trim_white_space(whole);
        // A fragment joins the file before it; the first file has none, so it is kept whole rather than dropped.
        if (previous && batch_text::begins_with_lowercase(text)) {
            // After "The cat", a file "sat down.\n\nNew part." is cut at its first blank line: the
            // earlier output becomes "The cat sat down." and this file's own output holds "New
            // part.".
            auto const blank_line = text.find("\n\n");
            auto const fragment = text.substr(0, blank_line);
            auto const rest = blank_line == std::string_view::npos ? std::string_view() : text.substr(blank_line + 2);
            previous->text.append(" ");
            previous->text.append(fragment);
            TARN_TRY(batch_text::write_text(previous->path, previous->text));
            revised += 1;
            // Empty exactly when no blank line was found, since trimmed text has something after
            // one. The whole file was a fragment, so it gets no output, and `previous` stays as it
            // is to take a further fragment from the next file.
            if (rest.empty())
                continue;
            TARN_TRY(batch_text::write_text(target, rest));
            previous = PreviousOutput { target, std::string(rest) };
            continue;
        }
        TARN_TRY(batch_text::write_text(target, text));
        // Needs a copy, because `text` is a view into `whole`, which ends with this round of the
        // loop.
        previous = PreviousOutput { target, std::string(text) };
    }
    return revised;
}

} // namespace vela_notebook::schema
