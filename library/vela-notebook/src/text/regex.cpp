/*
 * Wraps PCRE2 for patterns compiled once and then matched from several threads. The compiled code
 * is only read after construction, and each matching call creates its own match data, which is
 * what keeps concurrent calls apart. Results are views into the searched text, so that text must
 * outlive them.
 */
#include "text/regex.hpp"

// The header picks its 8-bit function names by this macro, so it must be defined before the
// include.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pcre2.h>
#include <string>

namespace vela_notebook::text {

namespace {

    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };

    using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

    PCRE2_SPTR subject_of(std::string_view text)
    {
        // An empty view may carry a null pointer, which PCRE2 refuses even for a zero length.
        static constexpr char empty[] = "";
        return reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : empty);
    }

} // namespace

Regex::Regex(std::string_view pattern, std::string_view failure_message)
{
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // UTF mode makes PCRE2 check pattern and subject for valid UTF-8; UCP gives \s, \d and \w
    // their Unicode meaning.
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
        &error_code, &error_offset, nullptr);
    if (!m_code) {
        std::string const line = std::string(failure_message) + "\n";
        std::fputs(line.c_str(), stderr);
        std::abort();
    }
}

Regex::~Regex()
{
    pcre2_code_free(m_code);
}

bool Regex::is_match(std::string_view text) const
{
    return captures(text).has_value();
}

std::optional<std::vector<std::string_view>> Regex::captures(std::string_view text) const
{
    MatchData const match(pcre2_match_data_create_from_pattern(m_code, nullptr));
    if (!match)
        return std::nullopt;
    int const count = pcre2_match(m_code, subject_of(text), text.size(), 0, 0, match.get(), nullptr);
    // A negative count is either no match or an error, such as a subject that is not valid UTF-8;
    // both are answered as no match.
    if (count < 1)
        return std::nullopt;
    auto const* offsets = pcre2_get_ovector_pointer(match.get());
    std::uint32_t const groups = pcre2_get_ovector_count(match.get());
    std::vector<std::string_view> result;
    result.reserve(groups);
    for (std::uint32_t group = 0; group < groups; ++group) {
        auto const begin = offsets[2 * group];
        auto const end = offsets[2 * group + 1];
        // count is one more than the highest group that was set, so later groups have no entry to
        // trust. For (a)|(b) on "a" there are 3 groups but count is 2, and group 2 becomes an
        // empty view.
        if (group >= static_cast<std::uint32_t>(count) || begin == PCRE2_UNSET) {
            result.emplace_back();
            continue;
        }
        result.push_back(text.substr(begin, end - begin));
    }
    return result;
}

std::vector<std::string_view> Regex::find_all(std::string_view text, std::uint32_t group) const
{
    std::vector<std::string_view> found;
    MatchData const match(pcre2_match_data_create_from_pattern(m_code, nullptr));
    if (!match)
        return found;
    PCRE2_SIZE start = 0;
    // Start may equal the size, since a pattern can still match at the very end.
    while (start <= text.size()) {
        int const count = pcre2_match(m_code, subject_of(text), text.size(), start, 0, match.get(), nullptr);
        if (count < 1)
            break;
        auto const* offsets = pcre2_get_ovector_pointer(match.get());
        // A match in which the group is unset adds nothing, so the result can be shorter than the
        // number of matches.
        if (group < static_cast<std::uint32_t>(count) && offsets[2 * group] != PCRE2_UNSET)
            found.push_back(text.substr(offsets[2 * group], offsets[2 * group + 1] - offsets[2 * group]));
        // An empty match moves on by one byte; the patterns used here never match empty text.
        start = offsets[1] > offsets[0] ? offsets[1] : offsets[1] + 1;
    }
    return found;
}

} // namespace vela_notebook::text
