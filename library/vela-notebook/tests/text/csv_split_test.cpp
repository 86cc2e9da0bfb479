/*
 * Runs the CSV splitter over small texts with two fixed sets of options, one for whole tables and
 * one for a header alone, and compares the records field by field. A second test covers the one
 * refusal, a quoted field that the text ends inside of.
 */
#include "text/csv_split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::text {
namespace {

    using Records = std::vector<CsvRecord>;

    // The two ways the library splits CSV text: a table answered by a web service (every record, a carriage return
    // alone ends a record) and a data file's header (its first record, a carriage return alone is part of a field).
    CsvSplit const service { .delimiter = ',', .quoting = true };
    // With one record as the limit, splitting stops after the header, so nothing behind it can
    // make the call fail.
    CsvSplit const file_header {
        .delimiter = ',', .quoting = true, .lone_carriage_return_ends_record = false, .max_records = 1
    };

    TEST(SplitCsv, SplitsRecordsAsEachReaderTakesThem)
    {
        struct Case {
            std::string_view name;
            std::string_view text;
            CsvSplit split;
            Records records;
        };
        // A blank line gives no record and does not count towards the limit, while a line with one
        // delimiter gives two empty fields. That is why "\r\n\na,b\n1,2" still yields the header
        // a, b.
        Case const cases[] = {
            { "fields and records", "a,b\n1,2\n", service, { { "a", "b" }, { "1", "2" } } },
            { "quotes enclose delimiters, line feeds and doubled quotes", "\"x,y\",\"say \"\"hi\"\"\",\"l1\nl2\"\n",
                service, { { "x,y", "say \"hi\"", "l1\nl2" } } },
            { "quoting off keeps quotes", "\"a\",b\n", { .delimiter = ',', .quoting = false }, { { "\"a\"", "b" } } },
            { "tabs as delimiter", "a\tb\n", { .delimiter = '\t', .quoting = false }, { { "a", "b" } } },
            { "carriage return and line feed end a record", "a,b\r\n1,2\r\n", service, { { "a", "b" }, { "1", "2" } } },
            { "a lone carriage return ends a service record", "a\rb", service, { { "a" }, { "b" } } },
            { "a lone carriage return stays in a header field", "a\rb,c\nd", file_header, { { "a\rb", "c" } } },
            { "blank lines are no records", "\n\na,b\n\n1,2\n\n", service, { { "a", "b" }, { "1", "2" } } },
            { "blank lines before a header", "\r\n\na,b\n1,2", file_header, { { "a", "b" } } },
            { "a header alone", "a,b", service, { { "a", "b" } } },
            { "empty fields", ",\n", service, { { "", "" } } },
            { "an empty text", "", file_header, {} },
            { "a quote left open after the header is not read", "a,b\n\"open", file_header, { { "a", "b" } } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const records = split_csv(c.text, c.split);
            // The value may be taken only after this check, which ends the test at the first
            // failing case.
            ASSERT_FALSE(records.is_error()) << records.error().to_string();
            EXPECT_EQ(records.value(), c.records);
        }
    }

    TEST(SplitCsv, AnUnterminatedQuoteIsAnError)
    {
        // The quote opens in the first record and the line feed after b lies inside it, so the
        // record never ends and the limit of one record does not help.
        for (auto const& split : { service, file_header }) {
            auto const records = split_csv("a,\"b\nc", split);
            ASSERT_TRUE(records.is_error());
            EXPECT_EQ(records.error().to_string(), "CSV error: unterminated quoted field");
        }
    }

} // namespace
} // namespace vela_notebook::text
