// Oniguruma as the syntax highlighter uses it: TextMate grammar patterns compiled for UTF-8 with the default (Ruby)
// syntax, searched from a start offset, with capture groups mapped to scopes by their byte ranges.

#include <gtest/gtest.h>

// GoogleTest pulls in glibc's <regex.h>, whose GNU part declares a different struct re_registers; the rename keeps
// both declarations apart in this file (the name is not part of any Oniguruma symbol).
#define re_registers onig_re_registers
#include <oniguruma.h>
#undef re_registers

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct RegexDeleter {
    void operator()(OnigRegex regex) const { onig_free(regex); }
};
struct RegionDeleter {
    void operator()(OnigRegion* region) const { onig_region_free(region, 1); }
};

using Regex = std::unique_ptr<std::remove_pointer_t<OnigRegex>, RegexDeleter>;

class Oniguruma : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        OnigEncoding encodings[] = { ONIG_ENCODING_UTF8 };
        ASSERT_EQ(onig_initialize(encodings, 1), ONIG_NORMAL);
    }

    static Regex compile(std::string_view pattern, std::string* error = nullptr)
    {
        OnigRegex regex = nullptr;
        OnigErrorInfo error_info;
        auto const* start = reinterpret_cast<OnigUChar const*>(pattern.data());
        int rc = onig_new(&regex, start, start + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
            ONIG_SYNTAX_DEFAULT, &error_info);
        if (rc != ONIG_NORMAL) {
            if (error) {
                OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
                int length = onig_error_code_to_str(message, rc, &error_info);
                *error = std::string(reinterpret_cast<char const*>(message), static_cast<std::size_t>(length));
            }
            return nullptr;
        }
        return Regex(regex);
    }
};

struct Capture {
    int begin;
    int end;
    bool operator==(Capture const&) const = default;
};

// Byte ranges of group 0 and every capture of the first match at or after `from`; empty when nothing matches.
std::vector<Capture> search(OnigRegex regex, std::string_view text, std::size_t from)
{
    std::unique_ptr<OnigRegion, RegionDeleter> region(onig_region_new());
    auto const* start = reinterpret_cast<OnigUChar const*>(text.data());
    auto const* end = start + text.size();
    int position = onig_search(regex, start, end, start + from, end, region.get(), ONIG_OPTION_NONE);
    if (position < 0)
        return {};
    std::vector<Capture> captures;
    for (int i = 0; i < region->num_regs; ++i)
        captures.push_back({ region->beg[i], region->end[i] });
    return captures;
}

std::ostream& operator<<(std::ostream& stream, Capture const& capture)
{
    return stream << "[" << capture.begin << ", " << capture.end << ")";
}

TEST_F(Oniguruma, FindsCapturesAtByteOffsets)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        std::size_t from;
        std::vector<Capture> expected;
    };
    Case const cases[] = {
        // A function definition: keyword and name as two scopes.
        { R"(\b(def)\s+([A-Za-z_]\w*))", "  def hello(x):", 0, { { 2, 11 }, { 2, 5 }, { 6, 11 } } },
        // Offsets count bytes: "é" before the match takes two.
        { R"((")([^"]*)("))", "\xC3\xA9 = \"str\"", 0, { { 5, 10 }, { 5, 6 }, { 6, 9 }, { 9, 10 } } },
        // \G anchors at the search start, as grammars use to continue a rule.
        { R"(\G(\d+))", "ab12 34", 2, { { 2, 4 }, { 2, 4 } } },
        { R"(\G(\d+))", "ab12 34", 1, {} },
        // Look-behind and a named group, common in grammars.
        { R"((?<=\.)(?<member>[a-z]+))", "obj.field", 0, { { 4, 9 }, { 4, 9 } } },
        // \h is a hexadecimal digit in Ruby syntax, not horizontal space.
        { R"(0x(\h+))", "v = 0xBEEF;", 0, { { 4, 10 }, { 6, 10 } } },
        { R"(\p{Greek}+)", "x \xCE\xB1\xCE\xB2 y", 0, { { 2, 6 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " on " << c.text << " from " << c.from);
        std::string error;
        auto regex = compile(c.pattern, &error);
        ASSERT_TRUE(regex) << error;
        EXPECT_EQ(search(regex.get(), c.text, c.from), c.expected);
    }
}

TEST_F(Oniguruma, ReportsAnInvalidPattern)
{
    std::string error;
    EXPECT_FALSE(compile("(unclosed", &error));
    EXPECT_EQ(error, "end pattern with unmatched parenthesis");
}

} // namespace
