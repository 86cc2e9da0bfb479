/*
 * Turns a path into a notebook value, choosing the reader by the text after the last dot of the
 * file name. `load_data_file` settles folders first, then the name, then the size, and only then
 * hands the path to a loader. Text, JSON and media files are read whole, while CSV, TSV and JSON
 * lines files are read to their end but keep only a sample of rows and count the rest. Errors
 * travel back as `Result` values through `TARN_TRY`, so a loader stops at the first one it meets.
 */
#include "file/data_file.hpp"

#include "text/csv_split.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/read.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vela_notebook::file {

namespace {

    constexpr std::size_t read_buffer_size = 8192;

    // The action is the verb of the message: "open" with the path `a.csv` gives "fail to open
    // `a.csv`".
    error::Error io_error(std::filesystem::path const& path, std::string_view action)
    {
        return error::Error("fail to " + std::string(action) + " `" + path.string() + "`");
    }

    Result<std::string> read_whole_file(std::filesystem::path const& path)
    {
        auto read = platform::base::read_file(path);
        // A folder opens and fails at its first read, as a failing disk does.
        if (read.is_error())
            return io_error(path, read.error().number == EISDIR || read.error().number == EIO ? "read" : "open");
        return read.release_value();
    }

    // Rejects the whole file when its bytes are not UTF-8. JSON and media files use
    // `read_whole_file` directly and do not pass this check.
    Result<std::string> read_text_file(std::filesystem::path const& path)
    {
        auto text = TARN_TRY(read_whole_file(path));
        if (!platform::base::text::is_valid_utf8(text))
            return error::Error("stream did not contain valid UTF-8");
        return text;
    }

    // Follows the CSV reader's record boundaries through a file read in blocks: a line feed outside quotes ends a
    // record unless the record is still empty (blank lines are no records), and inside quotes a doubled quote is one
    // quote character. A quote may be split from its double by a block boundary, hence `quote_pending`.
    class CsvRecordScanner {
    public:
        CsvRecordScanner(char delimiter, value::CsvQuoting quoting)
            : m_delimiter(delimiter)
            , m_quoting(quoting)
        {
        }

        // Scans `block`; returns the offset just past the record end that completes `stop_after` records, if it lies
        // in this block.
        std::optional<std::size_t> scan(std::string_view block, std::size_t stop_after)
        {
            std::optional<std::size_t> stop;
            for (std::size_t index = 0; index < block.size(); ++index) {
                char const character = block[index];
                // A quote met inside quotes is judged by the character after it. In `"a""b"` the
                // second middle quote clears the flag and the scan stays inside. Any other
                // character closes the quotes and is then handled below as unquoted, so the line
                // feed after `"a"` still ends its record.
                if (m_quote_pending) {
                    m_quote_pending = false;
                    if (character == '"')
                        continue; // a doubled quote inside quotes
                    m_in_quotes = false;
                }
                if (m_in_quotes) {
                    if (character == '"')
                        m_quote_pending = true;
                    continue;
                }
                if (character == '"' && m_quoting == value::CsvQuoting::On) {
                    m_in_quotes = true;
                    // An empty quoted field is content, so a line holding only `""` counts as a
                    // record.
                    m_started = true;
                    continue;
                }
                if (character == '\n') {
                    if (m_started) {
                        ++m_records;
                        m_started = false;
                        if (m_records == stop_after && !stop)
                            stop = index + 1;
                    }
                    continue;
                }
                // A carriage return does not start a record, so a blank line ending in CR LF is
                // skipped like one ending in LF alone.
                if (character != '\r' || m_delimiter == '\r')
                    m_started = true;
            }
            return stop;
        }

        // The records seen, counting one that the end of the file closes.
        [[nodiscard]] std::size_t records_at_end() const { return m_records + (m_started ? 1 : 0); }

    private:
        char m_delimiter;
        value::CsvQuoting m_quoting;
        // The state below outlives a `scan` call, since a quoted field or a record may span
        // blocks. Blocks must therefore be passed in file order without gaps.
        bool m_in_quotes = false;
        bool m_quote_pending = false;
        bool m_started = false;
        std::size_t m_records = 0;
    };

    // The header fields of a CSV text in their order (the reader's records are dicts, whose keys are sorted): its
    // first record, where a carriage return alone is part of a field as the reader takes it.
    Result<std::vector<std::string>> header_fields(std::string_view text, char delimiter, value::CsvQuoting quoting)
    {
        auto records = TARN_TRY(text::split_csv(text,
            { .delimiter = delimiter,
                .quoting = quoting == value::CsvQuoting::On,
                .lone_carriage_return_ends_record = false,
                .max_records = 1 }));
        if (records.empty())
            return std::vector<std::string> {};
        return std::move(records.front());
    }

    // Turns rows into columns by moving the values out of the records in row order: {a: 1, b: 2}
    // and {a: 3, b: 4} give the series a = [1, 3] and b = [2, 4]. No filler is added, so rows line
    // up across columns only if each record has a value for each name.
    value::Value data_frame_value(std::vector<std::string> const& header, value::List records)
    {
        value::Dict series;
        for (auto const& name : header)
            series.insert(name, value::List {});
        for (auto& record : records) {
            for (auto& entry : record.as_dict()) {
                if (auto* column = series.find(entry.key))
                    column->as_list().push_back(std::move(entry.value));
            }
        }
        value::List columns;
        for (auto const& name : header)
            columns.emplace_back(name);
        return value::Dict({ { "columns", std::move(columns) }, { "series", std::move(series) } });
    }

    Result<value::Value> load_csv(std::filesystem::path const& path, char delimiter, value::CsvQuoting quoting)
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return io_error(path, "open");
        // The header and the first 100 records are kept as text; the rest is only counted.
        CsvRecordScanner scanner(delimiter, quoting);
        std::string kept;
        bool complete = false;
        std::array<char, read_buffer_size> buffer {};
        while (file) {
            file.read(buffer.data(), buffer.size());
            // A short last read sets the stream's fail state, yet its bytes are in the buffer and
            // `gcount` tells how many. A file of 10000 bytes arrives as 8192 and then 1808.
            std::string_view const block(buffer.data(), static_cast<std::size_t>(file.gcount()));
            if (block.empty())
                break;
            // The header is a record too, so the sample ends with record 101. Scanning goes on
            // after that, because the total is needed as well.
            auto const stop = scanner.scan(block, data_file_sample_rows + 1);
            // The block that completes the sample is cut just past its line feed, and later blocks
            // add nothing, so memory is bounded by the first 101 records.
            if (!complete)
                kept.append(stop ? block.substr(0, *stop) : block);
            complete = complete || stop.has_value();
        }
        if (file.bad())
            return io_error(path, "read");

        auto const records = scanner.records_at_end();
        // The test for zero keeps the unsigned subtraction from wrapping on an empty file. 101
        // records make 100 rows, returned bare; 102 make 101 rows, returned with `total_rows`.
        auto const rows = records == 0 ? 0 : records - 1;
        auto header = TARN_TRY(header_fields(kept, delimiter, quoting));
        auto samples = data_frame_value(header, TARN_TRY(value::read_csv_records(kept, delimiter, quoting)));
        if (rows <= data_file_sample_rows)
            return samples;
        return value::Dict(
            { { "samples", std::move(samples) }, { "total_rows", value::Value(static_cast<std::int64_t>(rows)) } });
    }

    // Arrays of integers from 0 to 255 are bytes in a data file's value, the empty array too.
    void arrays_to_bytes(value::Value& value)
    {
        if (auto* dict = value.if_dict()) {
            for (auto& entry : *dict)
                arrays_to_bytes(entry.value);
            return;
        }
        if (!value.is_list())
            return;
        auto& items = value.as_list();
        // `all_of` is true for an empty list, which is how the empty array becomes bytes. [1, 2,
        // 255] qualifies, [1, 2, 256] does not.
        bool const all_bytes = std::all_of(items.begin(), items.end(), [](value::Value const& item) {
            return item.is_integer() && item.as_integer() >= 0 && item.as_integer() <= 255;
        });
        if (!all_bytes) {
            // A list that stays a list can still hold arrays that qualify: in [[1, 2], [300]] only
            // [1, 2] becomes bytes.
            for (auto& item : items)
                arrays_to_bytes(item);
            return;
        }
        // Built apart from `value`, because `items` refers to the list inside it, which the
        // assignment below replaces.
        std::vector<std::uint8_t> bytes;
        bytes.reserve(items.size());
        for (auto const& item : items)
            bytes.push_back(static_cast<std::uint8_t>(item.as_integer()));
        value = value::Bytes(std::move(bytes));
    }

    Result<value::Value> load_json(std::filesystem::path const& path)
    {
        auto document = TARN_TRY(value::value_from_json_text(TARN_TRY(read_whole_file(path))));
        arrays_to_bytes(document);
        return document;
    }

    Result<value::Value> load_json_lines(std::filesystem::path const& path)
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return io_error(path, "open");
        value::List samples;
        std::int64_t lines = 0;
        std::string line;
        while (std::getline(file, line)) {
            ++lines;
            if (samples.size() == data_file_sample_rows)
                continue;
            // `getline` removes only the line feed, so a CR LF file leaves a carriage return at
            // the end.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            samples.push_back(TARN_TRY(value::value_from_json_text(line)));
        }
        // The loop ends both at the end of the file and on a read failure; `bad` tells the two
        // apart.
        if (file.bad())
            return io_error(path, "read");
        if (static_cast<std::size_t>(lines) <= data_file_sample_rows)
            return samples;
        return value::Dict({ { "samples", std::move(samples) }, { "total_rows", value::Value(lines) } });
    }

    Result<value::Value> load_folder(std::filesystem::path const& path)
    {
        std::error_code error;
        std::filesystem::directory_iterator entries(path, error);
        if (error)
            return error::Error(error.message());
        value::Dict files;
        for (auto const& entry : entries) {
            // An entry whose type cannot be determined tests false and is left out instead of
            // failing the folder. Subfolders are left out too.
            std::error_code type_error;
            if (!entry.is_regular_file(type_error))
                continue;
            auto full = entry.path().string();
            std::replace(full.begin(), full.end(), '\\', '/');
            files.insert(entry.path().stem().string(), value::Value(std::move(full)));
        }
        return files;
    }

    Result<value::Value> load_by_mime(std::filesystem::path const& path, std::string const& extension)
    {
        // The type comes from the extension alone, and an unsupported one is refused before the
        // file is read.
        auto const mime = media::mime_of_extension(extension);
        if (!mime)
            return error::Error("unsupported file extension `" + extension + "`");
        auto const type = mime->type();
        if (type == "text") {
            return value::Dict({ { "mime_type", value::Value(mime->to_string()) },
                { "content", value::Value(TARN_TRY(read_text_file(path))) } });
        }
        if (type == "image" || type == "audio" || type == "video") {
            return value::Dict({ { "mime_type", value::Value(mime->to_string()) },
                { "content", value::Value(value::Bytes(TARN_TRY(read_whole_file(path)))) } });
        }
        return error::Error("unsupported MIME type `" + mime->to_string() + "`");
    }

    // Only formats whose loader keeps a sample belong here, as the size test runs before the
    // loader is chosen. A format that is read whole would escape the limit.
    bool may_exceed_size_limit(std::string_view extension)
    {
        return extension == "csv" || extension == "tsv" || extension == "jsonl" || extension == "ndjson";
    }

} // namespace

Result<value::Value> load_data_file(std::filesystem::path const& path)
{
    // A missing path tests false here without being reported; once its name has passed,
    // `file_size` fails on it and gives the message.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return load_folder(path);

    auto const name = path.filename().string();
    // Searching the bare name ignores dots in parent folders. `a.tar.gz` gives `gz`, and
    // `.profile` gives `profile`.
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || !platform::base::text::is_valid_utf8(name))
        return error::Error("unknown file extension for `" + path.string() + "`");
    auto const extension = name.substr(dot + 1);

    auto const size = std::filesystem::file_size(path, error);
    if (error)
        return error::Error(error.message());
    if (size > data_file_size_limit && !may_exceed_size_limit(extension))
        return error::Error("file is too large");

    if (extension == "js" || extension == "py" || extension == "sql")
        return value::Value(TARN_TRY(read_text_file(path)));
    if (extension == "csv")
        return load_csv(path, ',', value::CsvQuoting::On);
    if (extension == "tsv")
        return load_csv(path, '\t', value::CsvQuoting::Off);
    if (extension == "json" || extension == "geojson")
        return load_json(path);
    if (extension == "jsonl" || extension == "ndjson")
        return load_json_lines(path);
    // An extension in another case, such as `CSV`, matches none of the tests above and is looked
    // up here.
    return load_by_mime(path, extension);
}

} // namespace vela_notebook::file
