/*
 * Checks Validation, which collects failed checks as entries of a field name and an error. Most
 * tests go through validate_format, which picks a check by the format's name and adds an entry
 * when the value is refused; a format it does not know adds none and only logs a warning. The
 * helper check reduces one such call to its message, so a long table can state value and outcome
 * side by side. The last test mixes the ways of recording and checks that entries keep their order
 * and their original errors.
 */
#include "tarn_core/validation/validation.hpp"

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <system_error>

namespace {

using tarn_core::validation::FormatError;
using tarn_core::validation::Validation;

// The message of the one entry a value gives, or empty when it passes.
std::string check(std::string_view value, std::string_view format)
{
    // A new object for each call, so entries from earlier values cannot mix in.
    Validation validation;
    validation.validate_format("field", value, format);
    if (validation.is_success())
        return {};
    // A value with several faults still gives one entry, about the first one found.
    EXPECT_EQ(validation.entries().size(), 1U);
    EXPECT_EQ(validation.entries()[0].field, "field");
    // Copied into a string because the entry goes away with `validation` on return.
    return std::string(validation.entries()[0].error.message());
}

// Positions are counted differently by format. Character formats give a byte offset from zero: in
// "xé!" the é takes bytes 1 and 2, so `!` is at 3. The uuid messages count from one: the `g`
// ending a text of 36 characters has offset 35 and is reported at 36. Groups, however, are
// numbered from zero, so a short last group is group 4.
TEST(ValidationFormat, AcceptsAndRefusesWithTheStandardMessages)
{
    // The messages are compared in full, so a change of wording in a validator fails the rows that
    // quote it.
    struct Case {
        std::string_view format;
        std::string_view value;
        std::string_view message; // empty: accepted
    };
    Case const cases[] = {
        // Character formats: the first refused character and its byte offset.
        { "ascii", "", "" },
        { "ascii", "a~\x7F", "" },
        { "ascii", "aé", "char `é` at the index `1` is not an ASCII character" },
        { "alphabetic", "Zürich", "" },
        { "alphabetic", "xé!", "char `!` at the index `3` is not alphabetic" },
        { "alphanumeric", "abc٣Ⅻ", "" },
        { "alphanumeric", "ab_c", "char `_` at the index `2` is not alphanumeric" },
        { "numeric", "09٣½Ⅻ", "" },
        { "numeric", "1a", "char `a` at the index `1` is not numeric" },
        { "lowercase", "straße", "" },
        { "lowercase", "abC", "char `C` at the index `2` is not lowercase" },
        { "uppercase", "ÄBC", "" },
        { "uppercase", "AB1", "char `1` at the index `2` is not uppercase" },
        { "ascii-alphabetic", "abc1", "char `1` at the index `3` is not ASCII alphabetic" },
        { "ascii-alphanumeric", "a1é", "char `é` at the index `2` is not ASCII alphanumeric" },
        { "ascii-digit", "12x", "char `x` at the index `2` is not an ASCII decimal digit" },
        { "ascii-digit", "٣", "char `٣` at the index `0` is not an ASCII decimal digit" },
        { "ascii-hexdigit", "00fF", "" },
        { "ascii-hexdigit", "0g", "char `g` at the index `1` is not an ASCII hexadecimal digit" },
        { "ascii-lowercase", "abZ", "char `Z` at the index `2` is not ASCII lowercase" },
        { "ascii-uppercase", "ABz", "char `z` at the index `2` is not ASCII uppercase" },
        // Dates and times.
        { "date", "2025-01-31", "" },
        { "date", "", "premature end of input" },
        { "date", "2025-02-29", "input is out of range" },
        { "date", "2025/01/31", "input contains invalid characters" },
        { "date", "2025-01-31x", "trailing input" },
        { "time", "08:30", "" },
        { "time", "08:30:15", "" },
        { "time", "08:30:15.250", "" },
        { "time", "23:59:60", "" },
        { "time", "24:00", "input is out of range" },
        { "time", "08", "premature end of input" },
        { "date-time", "2025-01-31T08:00:00", "" },
        { "date-time", "2025-01-31", "" },
        { "date-time", "2025-01-31T08:00:00.5", "" },
        { "date-time", "2025-01-31T08:00:00+08:00", "" },
        { "date-time", "2025-01-31 08:00:00Z", "" },
        { "date-time", "2025-01-31 08:00:00", "input contains invalid characters" },
        { "date-time", "-9999-01-01T00:00:00Z", "" },
        { "date-time", "+10000-01-01T00:00:00Z", "input is out of range" }, // beyond the local-time conversion
        // Addresses.
        { "ip", "192.168.1.1", "" },
        { "ip", "::1", "" },
        { "ip", "", "invalid IP address syntax" },
        { "ip", "192.168.001.1", "invalid IP address syntax" },
        { "ipv4", "192.168.1.1", "" },
        { "ipv4", "255.255.255.255", "" },
        { "ipv4", "192.168.001.1", "invalid IPv4 address syntax" },
        { "ipv4", "256.1.1.1", "invalid IPv4 address syntax" },
        { "ipv4", "::1", "invalid IPv4 address syntax" },
        { "ipv6", "::1", "" },
        { "ipv6", "2001:db8::8a2e:370:7334", "" },
        { "ipv6", "::ffff:192.0.2.1", "" },
        { "ipv6", "1:2:3:4:5:6:7:8", "" },
        { "ipv6", "1:2:3:4:5:6:7:8:9", "invalid IPv6 address syntax" },
        { "ipv6", "1::2::3", "invalid IPv6 address syntax" },
        { "ipv6", "[::1]", "invalid IPv6 address syntax" },
        { "ipv6", "fe80::1%eth0", "invalid IPv6 address syntax" },
        // UUIDs in their four forms and the reasons for refusing.
        { "uuid", "67e5504410b1426f9247bb680e5fe0c8", "" },
        { "uuid", "67e55044-10b1-426f-9247-bb680e5fe0c8", "" },
        { "uuid", "{67E55044-10B1-426F-9247-BB680E5FE0C8}", "" },
        { "uuid", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "" },
        { "uuid", "", "invalid length: expected length 32 for simple format, found 0" },
        { "uuid", "67e5504410b1426f9247bb680e5fe0c", "invalid length: expected length 32 for simple format, found 31" },
        { "uuid", "67e55044-10b1-426f-9247-bb680e5fe0cg",
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `g` at 36" },
        { "uuid", "{67e55044-10b1-426f-9247-bb680e5fé}",
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `é` at 34" },
        { "uuid", "67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4" },
        { "uuid", "67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7" },
        { "uuid", "67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 4: expected 12, found 11" },
        { "uuid", "67e55044-10b1-426f-9247-bb680e5fe0c8\xFF", "non-UTF8 input" },
        // HTTP URIs.
        { "uri", "*", "" },
        { "uri", "/", "" },
        { "uri", "/path?query=1#fragment", "" },
        { "uri", "https://example.com:8080/a/b?c=d", "" },
        { "uri", "ftp://user@files.example.com/pub", "" },
        { "uri", "example.com:80", "" },
        { "uri", "", "empty string" },
        { "uri", "/a b", "invalid uri character" },
        { "uri", "http://", "invalid format" },
        { "uri", "example.com/path", "invalid format" },
        { "uri", "http://a:1:2/", "invalid authority" },
        { "uri", "http://[::1/", "invalid authority" },
        { "uri", "http://host%20name/", "invalid authority" },
        { "uri", "http://exa mple.com/", "invalid uri character" },
        { "uri", std::string_view("\xFF", 1), "invalid uri character" },
        // Hosts of the URL Standard, with and without a port.
        { "hostname", "localhost", "" },
        { "hostname", "EXAMPLE.com", "" },
        { "hostname", "bücher.example", "" },
        { "hostname", "xn--bcher-kva.example", "" },
        { "hostname", "[::1]", "" },
        { "hostname", "192.168.001.1", "" }, // octal in the URL Standard
        { "hostname", "", "empty host" },
        { "hostname", "[::1", "invalid IPv6 address" },
        { "hostname", "[1:2:3]", "invalid IPv6 address" },
        { "hostname", "1.2.3.256", "invalid IPv4 address" },
        { "hostname", "1.2.3.4.5", "invalid IPv4 address" },
        { "hostname", "a b.example", "invalid international domain name" },
        { "hostname", "xn--a.example", "invalid international domain name" },
        { "host", "localhost:8080", "" },
        { "host", "example.com", "" },
        { "host", "localhost:+80", "" },
        { "host", "[::1]:443", "" },
        { "host", "localhost:", "invalid port: cannot parse integer from empty string" },
        { "host", "localhost:65536", "invalid port: number too large to fit in target type" },
        { "host", "localhost:-1", "invalid port: invalid digit found in string" },
        { "host", "[::1]", "invalid port: invalid digit found in string" },
        { "host", "exa mple:80", "invalid hostname: invalid international domain name" },
        { "host", ":80", "invalid hostname: empty host" },
    };
    for (auto const& c : cases) {
        // Names both format and value, since the same value occurs under several formats.
        SCOPED_TRACE(std::string(c.format) + " `" + std::string(c.value) + "`");
        EXPECT_EQ(check(c.value, c.format), c.message);
    }
}

TEST(ValidationFormat, InvalidUtf8FailsEveryFormat)
{
    // A misspelt name in this list would not go unnoticed: an unsupported format adds no entry, so
    // check would return an empty message and the expectation below would fail.
    std::string_view const formats[] = { "ascii", "alphabetic", "alphanumeric", "numeric", "lowercase", "uppercase",
        "ascii-alphabetic", "ascii-alphanumeric", "ascii-digit", "ascii-hexdigit", "ascii-lowercase", "ascii-uppercase",
        "date", "time", "date-time", "ip", "ipv4", "ipv6", "uuid", "uri", "hostname", "host" };
    // Each value breaks UTF-8 in its own way: a byte that cannot occur, a sequence cut short, an
    // encoded surrogate (U+D800), a code point past the last one (U+110000 against U+10FFFF), and
    // an overlong form of `/`.
    std::string_view const values[] = { "a\xFF", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF" };
    for (auto const format : formats) {
        for (auto const value : values) {
            SCOPED_TRACE(std::string(format));
            // Only refusal is checked, because the wording depends on the format; 22 formats with
            // 5 values make 110 combinations.
            EXPECT_FALSE(check(value, format).empty());
        }
    }
    // The bad byte is shown as the replacement character U+FFFD, three bytes in the message, but
    // the index still refers to the value as given.
    EXPECT_EQ(check("a\xFF", "ascii"), "char `\xEF\xBF\xBD` at the index `1` is not an ASCII character");
}

TEST(ValidationFormat, CharacterFailuresAreLoggedParseFailuresAreNot)
{
    tarn_core::trace::CaptureSink capture;
    Validation validation;
    // Refused by a character format, which logs a warning besides adding its entry.
    validation.validate_format("code", "12x", "ascii-digit");
    // Refused by a parser, which adds an entry but logs nothing, so a single event is expected for
    // the two calls.
    validation.validate_format("born", "yesterday", "date");
    auto const events = capture.events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
    // The target ends in the format's name with the hyphen turned into an underscore.
    EXPECT_EQ(events[0].target, "tarn_core::validation::validator::ascii_digit");
    EXPECT_EQ(events[0].field("message"), "char `x` at the index `2` is not an ASCII decimal digit");

    ASSERT_EQ(validation.entries().size(), 2U);
    EXPECT_FALSE(validation.entries()[0].error.has_context()); // a plain message
    // The entry's message is the parser's own text, and the typed error behind it can still be
    // fetched by its type.
    auto const* context = validation.entries()[1].error.context<FormatError>();
    ASSERT_NE(context, nullptr); // the parse error travels along
    EXPECT_EQ(context->message, "input contains invalid characters");
}

TEST(ValidationFormat, UnsupportedFormatOnlyWarns)
{
    struct Case {
        std::string_view format;
        std::string_view field;
    };
    // Names must match exactly: `UUID` fails by its case, and `ascii-alphanumeric-x` fails
    // although it begins with a supported name.
    Case const cases[] = { { "email", "email" }, { "UUID", "id" }, { "", "x" }, { "ascii-alphanumeric-x", "y" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.format);
        // A new sink for each row, so that the count of one event below holds for every row.
        tarn_core::trace::CaptureSink capture;
        Validation validation;
        validation.validate_format(c.field, "anything at all", c.format);
        // The value was not checked at all, yet validation counts as successful; the warning is
        // the only sign of it.
        EXPECT_TRUE(validation.is_success());
        auto const events = capture.events_of("tarn_core::validation");
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
        EXPECT_EQ(events[0].field("message"),
            "unsupported format `" + std::string(c.format) + "` for the field `" + std::string(c.field) + "`");
    }
}

// Six entries are added by record, record_fail and validate_format in turn, so the list has to
// keep order and content while it grows, whichever call an entry came from.
TEST(Validation, KeepsEveryEntryInOrderPastTheInlineRoom)
{
    Validation validation;
    EXPECT_TRUE(validation.is_success());
    validation.record("id", "should not be a default value");
    validation.record("status", std::string("value `Gone` is not allowed"));
    // An error code goes in as it is; the entry takes its message and keeps the code.
    validation.record_fail("file", std::make_error_code(std::errc::no_such_file_or_directory));
    validation.record_fail("data", tarn_core::error::Error("should be nonempty"));
    validation.validate_format("code", "1x", "ascii-digit");
    // `id` is used a second time: entries for the same field stay separate, and the later one does
    // not replace the first.
    validation.record("id", "it should not be nil");
    EXPECT_FALSE(validation.is_success());

    struct Expected {
        std::string_view field;
        std::string message;
    };
    // The text for a missing file depends on the platform's library, so it is taken from the same
    // error code instead of being written out.
    Expected const expected[] = {
        { "id", "should not be a default value" },
        { "status", "value `Gone` is not allowed" },
        { "file", std::make_error_code(std::errc::no_such_file_or_directory).message() },
        { "data", "should be nonempty" },
        { "code", "char `x` at the index `1` is not an ASCII decimal digit" },
        { "id", "it should not be nil" },
    };
    auto const entries = validation.entries();
    // The loop indexes both lists by the same number, so a different size must end the test first.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(entries[index].field, expected[index].field);
        EXPECT_EQ(entries[index].error.message(), expected[index].message);
    }
    // Entry 2 is `file`. Its error code can still be fetched by type, so a caller is not left with
    // the message alone.
    EXPECT_NE(entries[2].error.context<std::error_code>(), nullptr);
}

} // namespace
