/*
 * Compiles a pattern with Oniguruma and searches text with it, giving each group's byte offsets.
 * Each constructor loads the engine first and leaves the regex null if that fails, which
 * compiled() reports and search() answers with nothing. One region, made once there is a regex, is
 * refilled by each search and freed with it.
 */
#include "oniguruma_reference.hpp"

#include "oniguruma.hpp"

namespace platform::highlight::detail {

struct OnigurumaReference::State {
    oniguruma::Api const* api = nullptr;
    OnigRegex regex = nullptr;
    OnigRegion* region = nullptr;
};

OnigurumaReference::OnigurumaReference(std::string const& pattern)
    : m_state(std::make_unique<State>())
{
    auto engine = oniguruma::load();
    if (engine.is_error())
        return;
    auto const& api = *engine.value();
    m_state->api = &api;
    OnigErrorInfo error {};
    auto const* source = reinterpret_cast<OnigUChar const*>(pattern.data());
    // Plain groups still capture beside named ones: (?<n>a)(b) reports both.
    if (api.new_regex(&m_state->regex, source, source + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, api.encoding_utf8,
            api.default_syntax, &error)
        != ONIG_NORMAL) {
        // Null marks the failure for compiled() and search(), and keeps the destructor from
        // freeing it.
        m_state->regex = nullptr;
        return;
    }
    m_state->region = api.region_new();
}

OnigurumaReference::OnigurumaReference(std::string const& pattern, bool ascii)
    : m_state(std::make_unique<State>())
{
    auto engine = oniguruma::load();
    if (engine.is_error())
        return;
    m_state->api = engine.value();
    OnigErrorInfo error {};
    if (oniguruma::compile(*m_state->api, m_state->regex, pattern, ascii, error) == ONIG_NORMAL)
        m_state->region = m_state->api->region_new();
}

OnigurumaReference::OnigurumaReference(re_pattern_buffer* regex)
    : m_state(std::make_unique<State>())
{
    auto engine = oniguruma::load();
    if (engine.is_error())
        return;
    m_state->api = engine.value();
    m_state->regex = regex;
    if (regex != nullptr)
        m_state->region = m_state->api->region_new();
}

OnigurumaReference::~OnigurumaReference()
{
    // Region and regex are set only after api, so a null api is never reached here.
    if (m_state->region != nullptr)
        m_state->api->region_free(m_state->region, 1);
    if (m_state->regex != nullptr)
        m_state->api->free(m_state->regex);
}

bool OnigurumaReference::compiled() const
{
    return m_state->regex != nullptr;
}

std::optional<Spans> OnigurumaReference::search(std::string const& text, std::size_t start)
{
    if (m_state->regex == nullptr)
        return std::nullopt;
    auto const* begin = reinterpret_cast<OnigUChar const*>(text.data());
    auto const* end = begin + text.size();
    // The text's real beginning is passed besides the start, so lookbehinds and \b see what
    // precedes it. Negative covers both no match and an engine error.
    if (m_state->api->search(m_state->regex, begin, end, begin + start, end, m_state->region, ONIG_OPTION_NONE) < 0)
        return std::nullopt;
    Spans spans;
    // Group 0 is the whole match: (a)|(b) on "b" gives (0,1), (-1,-1), (0,1).
    for (int group = 0; group < m_state->region->num_regs; ++group)
        spans.emplace_back(m_state->region->beg[group], m_state->region->end[group]);
    return spans;
}

} // namespace platform::highlight::detail
