#include "regex.hpp"

#include "oniguruma.hpp"

namespace platform::highlight::detail {

namespace {

    // The text of `source` with \A and \G replaced, unless allowed, by U+FFFF, which never occurs in text.
    std::string source_for(std::string const& source, Anchors anchors)
    {
        std::string out;
        out.reserve(source.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] != '\\' || i + 1 == source.size()) {
                out.push_back(source[i]);
                continue;
            }
            char const next = source[i + 1];
            if ((next == 'A' && !anchors.allow_a) || (next == 'G' && !anchors.allow_g)) {
                out.append("\xEF\xBF\xBF");
            } else {
                out.push_back('\\');
                out.push_back(next);
            }
            ++i;
        }
        return out;
    }

    bool contains_escape(std::string const& source, char letter)
    {
        for (std::size_t i = 0; i + 1 < source.size(); ++i) {
            if (source[i] != '\\')
                continue;
            if (source[i + 1] == letter)
                return true;
            ++i;
        }
        return false;
    }

    int variant_index(Anchors anchors)
    {
        return (anchors.allow_a ? 2 : 0) + (anchors.allow_g ? 1 : 0);
    }

} // namespace

struct Regex::Compiled {
    oniguruma::Api const& api;
    OnigRegex regex = nullptr;
    OnigRegion* region = nullptr;

    explicit Compiled(oniguruma::Api const& engine)
        : api(engine)
    {
    }
    Compiled(Compiled const&) = delete;
    Compiled& operator=(Compiled const&) = delete;
    ~Compiled()
    {
        if (region != nullptr)
            api.region_free(region, 1);
        if (regex != nullptr)
            api.free(regex);
    }

    // An empty text on success, else the engine's message.
    std::string compile(std::string const& pattern)
    {
        OnigErrorInfo error_info {};
        auto const* begin = reinterpret_cast<OnigUChar const*>(pattern.data());
        int const code = api.new_regex(&regex, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
            api.encoding_utf8, api.default_syntax, &error_info);
        if (code != ONIG_NORMAL) {
            regex = nullptr;
            OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
            api.error_code_to_str(message, code, &error_info);
            return reinterpret_cast<char const*>(message);
        }
        region = api.region_new();
        return {};
    }
};

Regex::Regex(std::string source)
    : m_source(std::move(source))
    , m_has_anchor_a(contains_escape(m_source, 'A'))
    , m_has_anchor_g(contains_escape(m_source, 'G'))
{
}

Regex::~Regex() = default;

Result<std::unique_ptr<Regex>> Regex::compile(std::string source)
{
    auto engine = oniguruma::load();
    if (engine.is_error())
        return engine.release_error();
    std::unique_ptr<Regex> regex(new Regex(std::move(source)));
    // The variant allowing every anchor is the pattern as written: compiling it checks the pattern.
    auto compiled = std::make_unique<Compiled>(*engine.value());
    auto message = compiled->compile(regex->m_source);
    if (!message.empty())
        return Error { "invalid pattern /" + regex->m_source + "/: " + message };
    regex->m_variants[variant_index({ true, true })] = std::move(compiled);
    return regex;
}

Regex::Compiled* Regex::variant(Anchors anchors)
{
    if (!m_has_anchor_a)
        anchors.allow_a = true;
    if (!m_has_anchor_g)
        anchors.allow_g = true;
    int const index = variant_index(anchors);
    auto& slot = m_variants[static_cast<std::size_t>(index)];
    if (slot != nullptr || m_variant_failed[static_cast<std::size_t>(index)])
        return slot.get();
    // The engine is loaded already: the pattern as written was compiled with it.
    auto compiled = std::make_unique<Compiled>(*oniguruma::load().value());
    if (!compiled->compile(source_for(m_source, anchors)).empty()) {
        m_variant_failed[static_cast<std::size_t>(index)] = true;
        return nullptr;
    }
    slot = std::move(compiled);
    return slot.get();
}

Match const* Regex::search(std::string_view text, std::size_t start, Anchors anchors, std::uint64_t generation)
{
    if (!m_has_anchor_a)
        anchors.allow_a = true;
    if (!m_has_anchor_g)
        anchors.allow_g = true;
    int const index = variant_index(anchors);
    // \G depends on where the search starts, so only patterns without it may reuse a later match.
    if (!m_has_anchor_g && generation != 0 && m_cached_generation == generation && m_cached_variant == index
        && m_cached_start <= start) {
        if (!m_cached_found)
            return nullptr;
        if (m_cached_match.begin() >= start)
            return &m_cached_match;
    }

    auto* compiled = variant(anchors);
    if (compiled == nullptr || start > text.size())
        return nullptr;
    auto const* begin = reinterpret_cast<OnigUChar const*>(text.data());
    auto const* end = begin + text.size();
    int const found
        = compiled->api.search(compiled->regex, begin, end, begin + start, end, compiled->region, ONIG_OPTION_NONE);
    m_cached_generation = generation;
    m_cached_start = start;
    m_cached_variant = index;
    // A negative code other than a mismatch is the engine giving up (its retry limit): treated as no match.
    m_cached_found = found >= 0;
    if (!m_cached_found)
        return nullptr;
    auto const group_count = static_cast<std::size_t>(compiled->region->num_regs);
    m_cached_match.groups.resize(group_count);
    for (std::size_t group = 0; group < group_count; ++group) {
        auto const group_begin = compiled->region->beg[group];
        auto const group_end = compiled->region->end[group];
        m_cached_match.groups[group] = group_begin < 0
            ? std::make_pair(Match::npos, Match::npos)
            : std::make_pair(static_cast<std::size_t>(group_begin), static_cast<std::size_t>(group_end));
    }
    return &m_cached_match;
}

std::string escape_regex_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char const c : text) {
        switch (c) {
        case '\\':
        case '|':
        case '{':
        case '}':
        case '[':
        case ']':
        case '(':
        case ')':
        case '*':
        case '+':
        case '?':
        case '^':
        case '$':
        case '.':
        case '#':
        case '-':
        case ' ':
        case '/':
            out.push_back('\\');
            break;
        default:
            break;
        }
        out.push_back(c);
    }
    return out;
}

} // namespace platform::highlight::detail
