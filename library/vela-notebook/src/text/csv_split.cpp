/*
 * Splits CSV text in one pass over its bytes, with a flag for being inside quotes. Characters
 * gather in a field, fields in a record, and a line end moves the record to the result.
 */
#include "text/csv_split.hpp"

namespace vela_notebook::text {

Result<std::vector<CsvRecord>> split_csv(std::string_view text, CsvSplit const& split)
{
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    bool in_quotes = false;
    // Tells a blank line from a record whose only field is empty: a line holding just "" in quotes
    // is a record, an empty line is not.
    bool record_started = false;
    auto const end_record = [&] {
        if (record_started || !field.empty()) {
            record.push_back(std::move(field));
            records.push_back(std::move(record));
        }
        field.clear();
        record.clear();
        record_started = false;
    };
    for (std::size_t index = 0; index < text.size() && records.size() < split.max_records; ++index) {
        char const c = text[index];
        if (in_quotes) {
            if (c != '"') {
                field.push_back(c);
            } else if (index + 1 < text.size() && text[index + 1] == '"') {
                field.push_back('"');
                ++index;
            } else {
                in_quotes = false;
            }
            continue;
        }
        bool const crlf = c == '\r' && index + 1 < text.size() && text[index + 1] == '\n';
        // A quote opens quoting in the middle of a field too: a"b,c"d is the single field ab,cd.
        if (split.quoting && c == '"') {
            in_quotes = true;
            record_started = true;
        } else if (c == split.delimiter) {
            record.push_back(std::move(field));
            field.clear();
            record_started = true;
        } else if (c == '\n' || crlf || (c == '\r' && split.lone_carriage_return_ends_record)) {
            if (crlf)
                ++index;
            end_record();
        } else {
            field.push_back(c);
            record_started = true;
        }
    }
    if (in_quotes)
        return error::notebook_error("CSV error: unterminated quoted field");
    // The last record may lack a line break and is closed here.
    if (records.size() < split.max_records)
        end_record();
    return records;
}

} // namespace vela_notebook::text
