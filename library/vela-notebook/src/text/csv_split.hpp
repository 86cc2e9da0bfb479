#pragma once

// Splitting CSV text into records of fields, for every reader of CSV text in the library.

#include <vela_notebook/error.hpp>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::text {

/// How a CSV text is split.
struct CsvSplit {
    char delimiter { ',' };
    /// Whether double quotes enclose fields (a doubled quote inside being one quote character); off, they are
    /// ordinary characters.
    bool quoting { true };
    /// Whether a carriage return alone ends a record; off, it is part of its field (a carriage return and a line
    /// feed end a record either way).
    bool lone_carriage_return_ends_record { true };
    /// The most records to read; the rest of the text is not read.
    std::size_t max_records { std::numeric_limits<std::size_t>::max() };
};

using CsvRecord = std::vector<std::string>;

/// The records of `text`, each the list of its fields. Blank lines are no records; a text of a header alone is one
/// record. Fails with "CSV error: unterminated quoted field" when a quote opened in the records read is not closed.
[[nodiscard]] Result<std::vector<CsvRecord>> split_csv(std::string_view text, CsvSplit const& split);

} // namespace vela_notebook::text
