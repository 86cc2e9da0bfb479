// The highlighter's pattern translation, checked against the engine its grammars are written for: when a pattern
// translates, PCRE2 running the translation and Oniguruma running the pattern find the same match with the same group
// spans (but the groups the translation calls unsettled) from every character boundary of the subject, up to the
// first from which both find none (none is found from a later one either, unless the pattern uses \G).
//
// Input: the pattern, a line feed, then the subject (both UTF-8; at most 256 bytes of subject). Searches that hit
// either engine's backtracking limit (Oniguruma's a million steps, PCRE2's the highlighter's own limits on every
// search) are left out of the comparison, as are translations that PCRE2 or its JIT does not compile: the highlighter
// leaves those patterns to Oniguruma.
#include "oniguruma.hpp"
#include "pcre2_translation.hpp"
#include "search_limits.hpp"

#include <platform/base/text/utf8.hpp>

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace detail = platform::highlight::detail;
using Spans = std::vector<std::pair<long, long>>;

// A search's outcome: the spans of a match, none, or `limited` when the engine gave up.
struct Outcome {
    bool limited = false;
    std::optional<Spans> spans;
};

// Bounds every Oniguruma search as PCRE2's match limit bounds its own: the engine's default bounds each match
// attempt only, so a search tries every start position at that cost, and the check searches from every position of
// the subject (a pattern of nested alternatives ran for minutes). The library is the one the highlighter loaded.
void bound_oniguruma_searches()
{
    static bool const bounded = [] {
        void* library = dlopen("libonig.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return false;
        using SetLimit = int (*)(unsigned long);
        auto const set_limit = reinterpret_cast<SetLimit>(dlsym(library, "onig_set_retry_limit_in_search"));
        bool const set = set_limit != nullptr && set_limit(1'000'000) == ONIG_NORMAL;
        dlclose(library);
        return set;
    }();
    if (!bounded)
        std::abort();
}

class Oniguruma {
public:
    explicit Oniguruma(std::string const& pattern)
    {
        auto engine = detail::oniguruma::load();
        if (engine.is_error())
            return;
        bound_oniguruma_searches();
        m_api = engine.value();
        OnigErrorInfo error {};
        auto const* source = reinterpret_cast<OnigUChar const*>(pattern.data());
        if (m_api->new_regex(&m_regex, source, source + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, m_api->encoding_utf8,
                m_api->default_syntax, &error)
            != ONIG_NORMAL) {
            m_regex = nullptr;
            return;
        }
        m_region = m_api->region_new();
    }
    Oniguruma(Oniguruma const&) = delete;
    Oniguruma& operator=(Oniguruma const&) = delete;
    ~Oniguruma()
    {
        if (m_region != nullptr)
            m_api->region_free(m_region, 1);
        if (m_regex != nullptr)
            m_api->free(m_regex);
    }

    bool compiled() const { return m_regex != nullptr; }

    Outcome search(std::string const& text, std::size_t start)
    {
        auto const* begin = reinterpret_cast<OnigUChar const*>(text.data());
        auto const* end = begin + text.size();
        int const found = m_api->search(m_regex, begin, end, begin + start, end, m_region, ONIG_OPTION_NONE);
        if (found == ONIG_MISMATCH)
            return {};
        if (found < 0)
            return { true, std::nullopt };
        Spans spans;
        for (int group = 0; group < m_region->num_regs; ++group)
            spans.emplace_back(m_region->beg[group], m_region->end[group]);
        return { false, spans };
    }

private:
    detail::oniguruma::Api const* m_api = nullptr;
    OnigRegex m_regex = nullptr;
    OnigRegion* m_region = nullptr;
};

// The translation on PCRE2's JIT, compiled and bounded as the highlighter compiles and bounds it.
class Pcre2 {
public:
    explicit Pcre2(std::string const& pattern)
    {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        auto const bounded = platform::highlight::detail::bounded_pattern(pattern);
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bounded.data()), bounded.size(),
            platform::highlight::detail::compile_options, &error, &offset, context);
        pcre2_compile_context_free(context);
        if (m_code == nullptr || pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE) != 0)
            return;
        m_compiled = true;
        m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
        m_context = platform::highlight::detail::bounded_match_context();
    }
    Pcre2(Pcre2 const&) = delete;
    Pcre2& operator=(Pcre2 const&) = delete;
    ~Pcre2()
    {
        pcre2_match_context_free(m_context);
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }

    bool compiled() const { return m_compiled; }

    Outcome search(std::string const& text, std::size_t start)
    {
        auto const* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        int const found = pcre2_jit_match(m_code, subject, text.size(), start, 0, m_data, m_context);
        if (found == PCRE2_ERROR_NOMATCH)
            return {};
        if (found < 0)
            return { true, std::nullopt };
        Spans spans;
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(m_data);
        for (std::uint32_t group = 0; group < pcre2_get_ovector_count(m_data); ++group) {
            bool const unset = ovector[2 * group] == PCRE2_UNSET;
            spans.emplace_back(unset ? -1 : static_cast<long>(ovector[2 * group]),
                unset ? -1 : static_cast<long>(ovector[2 * group + 1]));
        }
        return { false, spans };
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_data = nullptr;
    pcre2_match_context* m_context = nullptr;
    bool m_compiled = false;
};

void settle(std::optional<Spans>& spans, std::vector<int> const& unsettled)
{
    for (int const group : unsettled) {
        if (spans && static_cast<std::size_t>(group) < spans->size())
            (*spans)[static_cast<std::size_t>(group)] = { -2, -2 };
    }
}

// The text with control characters as \xHH, for the report of a finding.
std::string printable(std::string const& text)
{
    std::string shown;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string describe(std::optional<Spans> const& spans)
{
    if (!spans)
        return "no match";
    std::string text;
    for (auto const& [begin, end] : *spans)
        text += "(" + std::to_string(begin) + "," + std::to_string(end) + ")";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const line_end = input.find('\n');
    if (line_end == std::string_view::npos)
        return 0;
    std::string const pattern(input.substr(0, line_end));
    std::string const subject(input.substr(line_end + 1, 256));
    if (!platform::base::text::is_valid_utf8(pattern) || !platform::base::text::is_valid_utf8(subject))
        return 0;
    // The highlighter translates only what Oniguruma compiled.
    Oniguruma oniguruma(pattern);
    if (!oniguruma.compiled())
        return 0;
    auto const translated = detail::pcre2_translation(pattern);
    if (!translated)
        return 0;
    Pcre2 pcre2(translated->pattern);
    if (!pcre2.compiled())
        return 0;
    if (translated->folds && detail::holds_multi_character_fold(subject))
        return 0;
    bool const anchored_at_start = pattern.find("\\G") != std::string::npos;
    for (std::size_t start = 0; start <= subject.size(); ++start) {
        if (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
            continue;
        auto expected = oniguruma.search(subject, start);
        auto found = pcre2.search(subject, start);
        if (expected.limited || found.limited)
            return 0;
        settle(expected.spans, translated->unsettled_groups);
        settle(found.spans, translated->unsettled_groups);
        if (expected.spans != found.spans) {
            std::fprintf(stderr, "pattern %s, translated %s, subject \"%s\" from %zu: Oniguruma %s, PCRE2 %s\n",
                printable(pattern).c_str(), printable(translated->pattern).c_str(), printable(subject).c_str(), start,
                describe(expected.spans).c_str(), describe(found.spans).c_str());
            std::abort();
        }
        // Where both find no match from here on, they find none from any later start either: where a match may begin
        // does not depend on where the search starts (look-behinds see the whole subject), but for \G.
        if (!expected.spans && !anchored_at_start)
            return 0;
    }
    return 0;
}
