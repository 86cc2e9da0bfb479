// PCRE2 as text search uses it: UTF-8 patterns whose classes follow Unicode properties (PCRE2_UTF | PCRE2_UCP), with
// the match offsets read from the match data.

#define PCRE2_CODE_UNIT_WIDTH 8

#include <gtest/gtest.h>
#include <memory>
#include <pcre2.h>
#include <string>
#include <string_view>

namespace {

// Compiles a pattern into an owned Code, then first_match runs it once and copies out the matched
// bytes. Failures become text: compile fills an optional error string and returns null, while
// first_match returns a marker in angle brackets, so tests can compare outcomes as plain strings.
struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

Code compile(std::string_view pattern, std::string* error = nullptr)
{
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // Both options are needed: PCRE2_UTF makes the pattern and subject sequences of code points,
    // and PCRE2_UCP extends \w, \d and \b beyond ASCII.
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
        &error_code, &error_offset, nullptr));
    if (!code && error) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error_code, message, sizeof message);
        *error = std::string(reinterpret_cast<char const*>(message)) + " at " + std::to_string(error_offset);
    }
    return code;
}

// The first match of group 0, or "<no match>".
std::string first_match(pcre2_code const* code, std::string_view subject)
{
    // Sized from the pattern, so there is an offset pair for group 0 and each capture group.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(), nullptr);
    // Negative codes cover both no match and real errors, so only PCRE2_ERROR_NOMATCH gets the
    // plain marker.
    if (rc < 0)
        return rc == PCRE2_ERROR_NOMATCH ? "<no match>" : "<error " + std::to_string(rc) + ">";
    PCRE2_SIZE const* offsets = pcre2_get_ovector_pointer(data.get());
    // Offsets count bytes, end exclusive: "café" after two spaces spans 2 to 7, as é takes two
    // bytes. The copy outlives the match data.
    return std::string(subject.substr(offsets[0], offsets[1] - offsets[0]));
}

TEST(Pcre2, MatchesUnicodeClassesInUtf8Text)
{
    struct Case {
        std::string_view pattern;
        std::string_view subject;
        std::string_view expected;
    };
    Case const cases[] = {
        { R"(\w+)", "  caf\xC3\xA9 au lait", "caf\xC3\xA9" }, // \w covers é under UCP
        { R"(\d+)", "x\xD9\xA3\xD9\xA4y", "\xD9\xA3\xD9\xA4" }, // Arabic-Indic digits
        { R"(\p{Han}+)", "abc\u4E2D\u6587def", "\xE4\xB8\xAD\xE6\x96\x87" },
        { R"(\p{Lu}\p{Ll}+)", "\xC3\xA9t\xC3\xA9 \xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9" },
        { R"(\bword\b)", "\xC3\xA9word", "<no match>" }, // é is a word character, so no boundary
        { R"(^.$)", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" }, // one code point, four bytes
        { R"((?i)\x{C9}T\x{C9})", "\u00E9t\u00E9", "\u00E9t\u00E9" }, // caseless beyond ASCII
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " on " << c.subject);
        std::string error;
        auto code = compile(c.pattern, &error);
        ASSERT_TRUE(code) << error;
        EXPECT_EQ(first_match(code.get(), c.subject), c.expected);
    }
}

TEST(Pcre2, ReportsInvalidPatternsAndInvalidUtf8)
{
    std::string error;
    EXPECT_FALSE(compile("(unclosed", &error));
    // The offset is where compilation stopped, here the end of the 9-byte pattern.
    EXPECT_EQ(error, "missing closing parenthesis at 9");

    auto code = compile(R"(\w)");
    ASSERT_TRUE(code);
    // 0xC3 announces a two-byte character, but "(" is not a continuation byte. The subject is
    // checked before matching, so this is an error and not a missing match.
    EXPECT_EQ(first_match(code.get(), "\xC3("), "<error " + std::to_string(PCRE2_ERROR_UTF8_ERR6) + ">");
}

} // namespace
