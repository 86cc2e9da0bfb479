#include "pattern_cache.hpp"

#include "highlight_sources_digest.hpp"
#include "mapped_file.hpp"
#include "oniguruma.hpp"
#include "regex.hpp"
#include "search_limits.hpp"

#include <platform/base/file.hpp>

#include <sched.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace platform::highlight::detail {

namespace {

    // Whether this process may run on more than one core: compiling ahead on a thread of its own only takes time from
    // the lines being tokenised on the only one.
    bool runs_on_several_cores()
    {
        static bool const several = [] {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 1;
        }();
        return several;
    }

    // What the file holds for a pattern that went to the machine code with no first use told (see
    // note_machine_code_use).
    constexpr std::uint32_t no_first_use = UINT32_MAX;

    // The file opens with this, then the digest of what it was written for (see identity).
    constexpr std::string_view magic = "vela highlight patterns 7\n";

    // PCRE2 serialises a code as a header (four 32-bit words: its magic number, version, configuration and the count
    // of codes), the character tables the code was compiled with, then the code. Every code here is compiled with the
    // library's own tables, a kilobyte that would be most of a short pattern's entry: an entry keeps the header and the
    // code, and the tables are put back from a code serialised by this PCRE2 when it is decoded.
    constexpr std::size_t serialised_header = 16;
    constexpr std::size_t serialised_tables = 1'088;
    // What opens an entry: its tables left out, or the serialised code as PCRE2 wrote it.
    constexpr char without_tables = 'T';
    constexpr char as_written = 'W';

    // The tables this PCRE2 serialises its codes with, or nothing when a code it serialises is not laid out as above.
    std::optional<std::string> const& own_tables()
    {
        static std::optional<std::string> const tables = []() -> std::optional<std::string> {
            pcre2_code* code = compile_bounded("x");
            if (code == nullptr)
                return std::nullopt;
            std::uint8_t* bytes = nullptr;
            PCRE2_SIZE size = 0;
            pcre2_code const* codes[] = { code };
            int const encoded = pcre2_serialize_encode(codes, 1, &bytes, &size, nullptr);
            pcre2_code_free(code);
            if (encoded != 1)
                return std::nullopt;
            std::optional<std::string> found;
            if (size > serialised_header + serialised_tables)
                found = std::string(reinterpret_cast<char const*>(bytes) + serialised_header, serialised_tables);
            pcre2_serialize_free(bytes);
            return found;
        }();
        return tables;
    }

    // What the kept readings and translations depend on besides the grammar: this library's code (the digest of its
    // sources, made by the build) and the engines' versions.
    std::string const& identity()
    {
        static std::string const text = [] {
            std::string out = HIGHLIGHT_SOURCES_DIGEST;
            out += " pcre2 ";
            char version[64] = {};
            if (pcre2_config(PCRE2_CONFIG_VERSION, version) > 0)
                out += version;
            out += " oniguruma ";
            auto engine = oniguruma::load();
            if (!engine.is_error())
                out += engine.value()->version();
            return out;
        }();
        return text;
    }

    // A pattern compiled on Oniguruma for ASCII text alone, or for any text, by the cache's maps.
    std::string oniguruma_key(std::string_view pattern, bool ascii)
    {
        std::string key(1, ascii ? 'A' : 'U');
        return key.append(pattern);
    }

    class Writer {
    public:
        void u8(std::uint8_t value) { m_out.push_back(static_cast<char>(value)); }
        void u32(std::uint32_t value)
        {
            char bytes[4];
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
            m_out.append(bytes, 4);
        }
        void u64(std::uint64_t value)
        {
            u32(static_cast<std::uint32_t>(value));
            u32(static_cast<std::uint32_t>(value >> 32));
        }
        void text(std::string_view value)
        {
            u32(static_cast<std::uint32_t>(value.size()));
            m_out.append(value);
        }
        void bytes(ByteSet const& set)
        {
            for (std::size_t base = 0; base < set.size(); base += 8) {
                std::uint8_t packed = 0;
                for (std::size_t bit = 0; bit < 8; ++bit)
                    packed = static_cast<std::uint8_t>(packed | (set[base + bit] ? 1U << bit : 0U));
                u8(packed);
            }
        }
        void optional_bytes(std::optional<ByteSet> const& set)
        {
            u8(set ? 1 : 0);
            if (set)
                bytes(*set);
        }
        void optional_texts(std::optional<Texts> const& texts)
        {
            u8(texts ? 1 : 0);
            if (!texts)
                return;
            u32(static_cast<std::uint32_t>(texts->size()));
            for (auto const& one : *texts)
                text(one);
        }
        void pattern_bytes(PatternBytes const& read)
        {
            optional_bytes(read.first);
            optional_bytes(read.required);
            optional_texts(read.texts);
            optional_texts(read.other_texts);
        }
        std::string& out() { return m_out; }

    private:
        std::string m_out;
    };

    // Reads what Writer wrote; any read past the end, or a count larger than the bytes left could hold, fails the
    // whole reading.
    class Reader {
    public:
        explicit Reader(std::string_view in, std::size_t position = 0)
            : m_in(in)
            , m_position(position)
        {
        }
        bool failed() const { return m_failed; }
        bool at_end() const { return m_position == m_in.size(); }
        std::size_t position() const { return m_position; }

        std::uint8_t u8()
        {
            if (!take(1))
                return 0;
            return static_cast<std::uint8_t>(m_in[m_position - 1]);
        }
        std::uint32_t u32()
        {
            if (!take(4))
                return 0;
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
                value |= std::uint32_t { static_cast<unsigned char>(m_in[m_position - 4 + i]) } << (8 * i);
            return value;
        }
        std::uint64_t u64()
        {
            auto const low = u32();
            return low | (std::uint64_t { u32() } << 32);
        }
        std::string text() { return std::string(text_view()); }
        std::string_view text_view()
        {
            auto const size = u32();
            if (!take(size))
                return {};
            return m_in.substr(m_position - size, size);
        }
        // A count of items each at least `least` bytes long.
        std::uint32_t count(std::size_t least)
        {
            auto const value = u32();
            if (!m_failed && value > (m_in.size() - m_position) / least)
                m_failed = true;
            return m_failed ? 0 : value;
        }
        bool flag()
        {
            auto const value = u8();
            if (value > 1)
                m_failed = true;
            return value == 1;
        }
        // Eight bytes, a word of the set, at a time: a grammar's file holds two sets for most of its patterns.
        ByteSet bytes()
        {
            ByteSet set;
            for (std::size_t base = 0; base < set.size() && !m_failed; base += 64) {
                if (!take(8))
                    break;
                std::uint64_t word = 0;
                for (int i = 0; i < 8; ++i)
                    word |= std::uint64_t {
                        static_cast<unsigned char>(m_in[m_position - 8 + static_cast<std::size_t>(i)])
                    } << (8 * i);
                set |= ByteSet(word) << base;
            }
            return set;
        }
        std::optional<ByteSet> optional_bytes()
        {
            if (!flag())
                return std::nullopt;
            return bytes();
        }
        std::optional<Texts> optional_texts()
        {
            if (!flag())
                return std::nullopt;
            Texts texts(count(4));
            for (auto& one : texts)
                one = text();
            return texts;
        }
        PatternBytes pattern_bytes()
        {
            PatternBytes read;
            read.first = optional_bytes();
            read.required = optional_bytes();
            read.texts = optional_texts();
            read.other_texts = optional_texts();
            return read;
        }
        std::optional<Pcre2Translation> translation()
        {
            if (!flag())
                return std::nullopt;
            Pcre2Translation translated;
            translated.pattern = text();
            translated.folds = flag();
            for (auto groups = count(9); groups > 0 && !m_failed; --groups) {
                translated.unsettled_groups.push_back(static_cast<int>(u32()));
                translated.unsettled_bytes.push_back(pattern_bytes());
                translated.unsettled_settled_when_taking_part.push_back(flag());
            }
            return translated;
        }
        std::optional<std::string> spelling()
        {
            if (!flag())
                return std::nullopt;
            return text();
        }

        // Steps over what the readers above read, checking it as they do, without keeping it.
        void skip_text() { (void)text_view(); }
        void skip_optional_bytes()
        {
            if (flag())
                take(ByteSet().size() / 8);
        }
        void skip_optional_texts()
        {
            if (!flag())
                return;
            for (auto texts = count(4); texts > 0 && !m_failed; --texts)
                skip_text();
        }
        void skip_pattern_bytes()
        {
            skip_optional_bytes();
            skip_optional_bytes();
            skip_optional_texts();
            skip_optional_texts();
        }
        void skip_translation()
        {
            if (!flag())
                return;
            skip_text();
            flag();
            for (auto groups = count(9); groups > 0 && !m_failed; --groups) {
                u32();
                skip_pattern_bytes();
                flag();
            }
        }
        void skip_spelling()
        {
            if (flag())
                skip_text();
        }

    private:
        bool take(std::size_t size)
        {
            if (m_failed || size > m_in.size() - m_position) {
                m_failed = true;
                return false;
            }
            m_position += size;
            return true;
        }

        std::string_view m_in;
        std::size_t m_position = 0;
        bool m_failed = false;
    };

} // namespace

std::uint64_t PatternCache::digest(std::string_view bytes)
{
    // Eight bytes a step, in four lanes of their own over blocks of four words, which the processor steps side by side:
    // a grammar of hundreds of kilobytes is digested on every first use of its syntax, and the patterns written ahead
    // for it are megabytes. Each step is one-to-one in the state for a given word and in the word for a given state,
    // and the lanes are folded in by the same step, so a file that differs from another in one word always has another
    // digest.
    constexpr std::uint64_t multiplier = 0xFF51AFD7ED558CCDULL;
    auto step = [](std::uint64_t state, std::uint64_t word) { return (std::rotl(state, 23) ^ word) * multiplier; };
    auto word_at = [&](std::size_t position) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + position, 8);
        return word;
    };
    std::uint64_t const seed = 0x9E3779B97F4A7C15ULL ^ bytes.size();
    std::array<std::uint64_t, 4> lanes { seed, seed + 1, seed + 2, seed + 3 };
    std::size_t position = 0;
    for (; position + 32 <= bytes.size(); position += 32) {
        for (std::size_t lane = 0; lane < lanes.size(); ++lane)
            lanes[lane] = step(lanes[lane], word_at(position + lane * 8));
    }
    std::uint64_t hash = seed;
    for (auto const lane : lanes)
        hash = step(hash, lane);
    for (; position + 8 <= bytes.size(); position += 8)
        hash = step(hash, word_at(position));
    std::uint64_t tail = 0;
    if (position < bytes.size())
        std::memcpy(&tail, bytes.data() + position, bytes.size() - position);
    hash = step(hash, tail);
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 33);
}

void PatternCache::clear()
{
    m_bytes.clear();
    m_translations.clear();
    m_machine_code.clear();
    m_machine_code_first_use.clear();
    m_first_uses = 0;
    m_oniguruma_compiles.clear();
    m_compiled.clear();
    m_spellings.clear();
    m_indexed_bytes.clear();
    m_indexed_translations.clear();
    m_indexed_spellings.clear();
    m_indexed_compiled.clear();
    m_indexed_left = 0;
    m_file = {};
    m_file_held.reset();
}

template<typename Map, typename ReadValue>
typename Map::iterator PatternCache::find(
    Map& map, std::vector<Indexed>& index, std::string_view key, ReadValue read_value)
{
    if (auto found = map.find(key); found != map.end())
        return found;
    auto const at = std::lower_bound(index.begin(), index.end(), key,
        [](Indexed const& entry, std::string_view wanted) { return entry.key < wanted; });
    if (at == index.end() || at->key != key || at->taken)
        return map.end();
    at->taken = true;
    --m_indexed_left;
    Reader reader(m_file, at->value);
    return map.emplace(std::string(key), read_value(reader)).first;
}

void PatternCache::read_every_entry()
{
    auto read_all = [&](auto& map, std::vector<Indexed>& index, auto read_value) {
        for (auto& entry : index) {
            if (!entry.taken)
                find(map, index, entry.key, read_value);
        }
        index.clear();
    };
    read_all(m_bytes, m_indexed_bytes, [](Reader& reader) { return reader.pattern_bytes(); });
    read_all(m_translations, m_indexed_translations, [](Reader& reader) { return reader.translation(); });
    read_all(m_spellings, m_indexed_spellings, [](Reader& reader) { return reader.spelling(); });
    read_all(m_compiled, m_indexed_compiled, [](Reader& reader) { return reader.text(); });
    m_indexed_left = 0;
    m_file = {};
    m_file_held.reset();
}

std::unique_ptr<PatternCache> PatternCache::open(
    std::filesystem::path path, std::uint64_t grammar_digest, std::filesystem::path const& shipped)
{
    auto cache = std::make_unique<PatternCache>();
    cache->m_path = std::move(path);
    cache->m_grammar_digest = grammar_digest;
    auto content = map_file(cache->m_path);
    // A file that is missing, damaged, cut short or written for something else is as good as none: what it would
    // hold is read from the shipped file or worked out again, and the next write replaces it.
    if (!content || !cache->decode(std::move(content->first), content->second, grammar_digest)) {
        cache->clear();
        cache->m_changed = content.has_value();
        auto ahead = shipped.empty() ? std::nullopt : map_file(shipped);
        if (ahead && cache->decode(std::move(ahead->first), ahead->second, grammar_digest)) {
            // Written at the next write, with what this use asks: the shipped file is not read again then.
            cache->m_from_shipped = true;
            cache->m_changed = true;
        } else if (!shipped.empty()) {
            cache->clear();
        }
    }
    cache->m_entries_in_file = cache->m_from_shipped ? 0 : cache->entries();
    return cache;
}

template<typename Map, typename ReadValue, typename WorkOut>
typename Map::mapped_type PatternCache::kept_or_worked_out(Map& map, std::vector<Indexed>& index,
    std::set<std::string_view>& used, std::string_view key, ReadValue read_value, WorkOut work_out)
{
    {
        std::scoped_lock lock(m_mutex);
        if (auto found = find(map, index, key, read_value); found != map.end()) {
            ++m_reused;
            use<Map>(used, found);
            return found->second;
        }
    }
    // Worked out outside the lock: another tokenizer may work out the same entry meanwhile, and the first one kept
    // stays.
    auto worked_out = work_out(key);
    std::scoped_lock lock(m_mutex);
    use<Map>(used, map.emplace(std::string(key), worked_out).first);
    m_changed = true;
    return worked_out;
}

PatternBytes PatternCache::pattern_bytes(std::string_view source)
{
    return kept_or_worked_out(
        m_bytes, m_indexed_bytes, m_used_bytes, source, [](Reader& reader) { return reader.pattern_bytes(); },
        [](std::string_view key) { return read_pattern_bytes(key); });
}

std::optional<Pcre2Translation> PatternCache::translation(std::string_view pattern)
{
    return kept_or_worked_out(
        m_translations, m_indexed_translations, m_used_translations, pattern,
        [](Reader& reader) { return reader.translation(); },
        [](std::string_view key) { return pcre2_translation(key); });
}

std::optional<std::string> PatternCache::oniguruma_spelling(std::string_view source)
{
    return kept_or_worked_out(
        m_spellings, m_indexed_spellings, m_used_spellings, source, [](Reader& reader) { return reader.spelling(); },
        [](std::string_view key) { return with_words_gathered(key); });
}

pcre2_code* PatternCache::compiled_code(std::string_view translated)
{
    std::scoped_lock lock(m_mutex);
    auto const found = find(m_compiled, m_indexed_compiled, translated, [](Reader& reader) { return reader.text(); });
    if (found == m_compiled.end())
        return nullptr;
    pcre2_code* code = nullptr;
    std::string_view const kept = found->second;
    std::string serialised;
    if (!kept.empty() && kept.front() == without_tables && own_tables() && kept.size() > 1 + serialised_header) {
        serialised.reserve(kept.size() + serialised_tables);
        serialised.append(kept.substr(1, serialised_header))
            .append(*own_tables())
            .append(kept.substr(1 + serialised_header));
    } else if (!kept.empty() && kept.front() == as_written) {
        serialised = kept.substr(1);
    }
    // PCRE2 tells serialised code of another build of it (its version, code unit width, pointer size) apart; the
    // file's digest tells it damaged. The file is then replaced at the next write, with the code compiled again.
    if (serialised.size() <= serialised_header
        || pcre2_serialize_decode(&code, 1, reinterpret_cast<std::uint8_t const*>(serialised.data()), nullptr) != 1) {
        m_used_compiled.erase(found->first);
        m_compiled.erase(found);
        m_changed = true;
        m_entries_in_file = 0;
        return nullptr;
    }
    ++m_reused;
    use<decltype(m_compiled)>(m_used_compiled, found);
    return code;
}

bool PatternCache::holds_compiled_code_for(std::string_view pattern)
{
    std::scoped_lock lock(m_mutex);
    auto const translated
        = find(m_translations, m_indexed_translations, pattern, [](Reader& reader) { return reader.translation(); });
    if (translated == m_translations.end() || !translated->second)
        return false;
    return find(m_compiled, m_indexed_compiled, translated->second->pattern, [](Reader& reader) {
        return reader.text();
    }) != m_compiled.end();
}

void PatternCache::keep_compiled_code(std::string_view translated, pcre2_code const* code)
{
    // The tokenizers of one set mostly take the rules an earlier one gave back, their patterns compiled: only a later
    // set, reading the file, would decode them.
    if (m_path.empty())
        return;
    std::uint8_t* bytes = nullptr;
    PCRE2_SIZE size = 0;
    if (pcre2_serialize_encode(&code, 1, &bytes, &size, nullptr) != 1)
        return;
    std::string_view const written(reinterpret_cast<char const*>(bytes), size);
    auto const& tables = own_tables();
    std::string serialised;
    if (tables && size > serialised_header + serialised_tables
        && written.substr(serialised_header, serialised_tables) == *tables) {
        serialised.reserve(1 + size - serialised_tables);
        serialised.append(1, without_tables)
            .append(written.substr(0, serialised_header))
            .append(written.substr(serialised_header + serialised_tables));
    } else {
        serialised.reserve(1 + size);
        serialised.append(1, as_written).append(written);
    }
    pcre2_serialize_free(bytes);
    std::scoped_lock lock(m_mutex);
    auto const [kept, added] = m_compiled.emplace(std::string(translated), std::move(serialised));
    use<decltype(m_compiled)>(m_used_compiled, kept);
    if (added)
        m_changed = true;
}

void PatternCache::want_code_for(std::string_view pattern)
{
    if (m_path.empty())
        return;
    std::scoped_lock lock(m_mutex);
    // What is held already counts as asked: a cache read from the shipped file keeps it for the next use.
    auto const translated
        = find(m_translations, m_indexed_translations, pattern, [](Reader& reader) { return reader.translation(); });
    if (translated != m_translations.end())
        use<decltype(m_translations)>(m_used_translations, translated);
    auto holds_code = [&](std::string const& code_of) {
        auto const code = find(m_compiled, m_indexed_compiled, code_of, [](Reader& reader) { return reader.text(); });
        if (code == m_compiled.end())
            return false;
        use<decltype(m_compiled)>(m_used_compiled, code);
        return true;
    };
    if (translated == m_translations.end() || (translated->second && !holds_code(translated->second->pattern)))
        m_code_wanted.emplace(pattern);
}

void PatternCache::work_out_wanted_code()
{
    std::set<std::string, std::less<>> wanted;
    {
        std::scoped_lock lock(m_mutex);
        wanted.swap(m_code_wanted);
    }
    for (auto const& pattern : wanted) {
        auto const translated = translation(pattern);
        if (!translated)
            continue;
        {
            std::scoped_lock lock(m_mutex);
            if (find(m_compiled, m_indexed_compiled, translated->pattern, [](Reader& reader) { return reader.text(); })
                != m_compiled.end())
                continue;
        }
        if (pcre2_code* code = compile_bounded(translated->pattern)) {
            keep_compiled_code(translated->pattern, code);
            pcre2_code_free(code);
        }
    }
}

bool PatternCache::went_to_machine_code(std::string_view pattern) const
{
    return machine_code_after(pattern).has_value();
}

std::optional<std::size_t> PatternCache::machine_code_after(std::string_view pattern) const
{
    std::scoped_lock lock(m_mutex);
    auto const found = m_machine_code.find(pattern);
    if (found == m_machine_code.end())
        return std::nullopt;
    return found->second;
}

void PatternCache::note_machine_code(std::string_view pattern, std::size_t searches)
{
    auto const counted = static_cast<std::uint32_t>(std::min<std::size_t>(searches, UINT32_MAX));
    std::scoped_lock lock(m_mutex);
    auto [found, added] = m_machine_code.try_emplace(std::string(pattern), counted);
    if (added || counted < found->second) {
        found->second = counted;
        m_changed = true;
    }
}

std::vector<std::string> PatternCache::machine_code_patterns() const
{
    std::scoped_lock lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_machine_code.size());
    for (auto const& entry : m_machine_code)
        out.push_back(entry.first);
    return out;
}

void PatternCache::note_oniguruma_compile(std::string_view pattern, bool ascii)
{
    if (m_path.empty())
        return;
    std::scoped_lock lock(m_mutex);
    if (m_oniguruma_compiles.try_emplace(oniguruma_key(pattern, ascii), m_first_uses).second) {
        ++m_first_uses;
        m_changed = true;
    }
}

void PatternCache::note_machine_code_use(std::string_view pattern)
{
    if (m_path.empty())
        return;
    std::scoped_lock lock(m_mutex);
    if (m_machine_code_first_use.try_emplace(std::string(pattern), m_first_uses).second) {
        ++m_first_uses;
        m_changed = true;
    }
}

std::vector<PatternCache::FirstUse> PatternCache::first_uses() const
{
    std::vector<std::pair<std::uint32_t, FirstUse>> ordered;
    {
        std::scoped_lock lock(m_mutex);
        for (auto const& [key, told] : m_oniguruma_compiles)
            ordered.push_back({ told, { key.substr(1), false, key.front() == 'A' } });
        for (auto const& [pattern, told] : m_machine_code_first_use)
            ordered.push_back({ told, { pattern, true, false } });
    }
    std::sort(ordered.begin(), ordered.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<FirstUse> out;
    out.reserve(ordered.size());
    for (auto& entry : ordered)
        out.push_back(std::move(entry.second));
    return out;
}

std::vector<std::pair<std::string, bool>> PatternCache::oniguruma_compiles() const
{
    std::vector<std::pair<std::uint32_t, std::string_view>> ordered;
    std::scoped_lock lock(m_mutex);
    ordered.reserve(m_oniguruma_compiles.size());
    for (auto const& [key, told] : m_oniguruma_compiles)
        ordered.emplace_back(told, key);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::pair<std::string, bool>> out;
    out.reserve(ordered.size());
    for (auto const& [told, key] : ordered)
        out.emplace_back(std::string(key.substr(1)), key.front() == 'A');
    return out;
}

void PatternCache::forget_first_uses()
{
    std::scoped_lock lock(m_mutex);
    if (!m_oniguruma_compiles.empty() || !m_machine_code_first_use.empty())
        m_changed = true;
    m_oniguruma_compiles.clear();
    m_machine_code_first_use.clear();
    m_first_uses = 0;
}

PatternCache::~PatternCache()
{
    {
        std::scoped_lock lock(m_mutex);
        m_ahead_stop = true;
    }
    if (m_ahead.joinable())
        m_ahead.join();
    for (auto const& entry : m_ahead_codes)
        pcre2_code_free(entry.second);
    if (!m_ahead_regexes.empty()) {
        // The engine was loaded: it compiled them.
        auto const& api = *oniguruma::load().value();
        for (auto const& entry : m_ahead_regexes)
            api.free(entry.second);
    }
}

void PatternCache::compile_machine_code_ahead(bool here)
{
    std::vector<Ahead> work;
    {
        std::scoped_lock lock(m_mutex);
        if (m_path.empty() || m_ahead_asked || (!here && !runs_on_several_cores()))
            return;
        m_ahead_asked = true;
        // In the order a use first asked for them, the compiles on either engine, as a first use takes them while its
        // first lines are tokenised; the machine code of those a use told of no first use for goes first.
        std::vector<std::pair<std::uint64_t, Ahead>> ordered;
        for (auto const& [pattern, searches] : m_machine_code) {
            if (searches > searches_for_machine_code_at_once)
                continue;
            auto const used = m_machine_code_first_use.find(pattern);
            ordered.push_back({ used == m_machine_code_first_use.end() ? 0 : std::uint64_t { used->second } + 1,
                { false, pattern } });
        }
        for (auto const& [key, told] : m_oniguruma_compiles)
            ordered.push_back({ std::uint64_t { told } + 1, { true, key } });
        std::stable_sort(
            ordered.begin(), ordered.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        for (auto& entry : ordered)
            work.push_back(std::move(entry.second));
        if (work.empty()) {
            m_ahead_asked = false;
            return;
        }
        if (!here) {
            m_ahead = std::thread([this, work = std::move(work)] { compile_ahead(work); });
            return;
        }
    }
    compile_ahead(work);
}

void PatternCache::compile_ahead(std::vector<Ahead> const& work)
{
    oniguruma::Api const* engine = nullptr;
    for (auto const& [on_oniguruma, key] : work) {
        if (!on_oniguruma) {
            if (!compile_machine_code_of(key))
                return;
            continue;
        }
        if (engine == nullptr) {
            auto loaded = oniguruma::load();
            if (loaded.is_error())
                return;
            engine = loaded.value();
        }
        if (!compile_on_oniguruma(*engine, key))
            return;
    }
}

bool PatternCache::compile_machine_code_of(std::string const& pattern)
{
    auto const translated = translation(pattern);
    if (!translated)
        return true;
    auto const& key = translated->pattern;
    {
        std::scoped_lock lock(m_mutex);
        if (m_ahead_stop)
            return false;
        if (m_ahead_taken.find(key) != m_ahead_taken.end() || m_ahead_codes.find(key) != m_ahead_codes.end())
            return true;
        m_ahead_compiling = key;
    }
    pcre2_code* code = compiled_code(key);
    if (code == nullptr) {
        code = compile_bounded(key);
        if (code != nullptr)
            keep_compiled_code(key, code);
    }
    if (code != nullptr && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
        pcre2_code_free(code);
        code = nullptr;
    }
    {
        std::scoped_lock lock(m_mutex);
        m_ahead_compiling.clear();
        if (code != nullptr)
            m_ahead_codes.emplace(key, code);
        else
            m_ahead_taken.insert(key);
    }
    m_ahead_compiled.notify_all();
    return true;
}

bool PatternCache::compile_on_oniguruma(oniguruma::Api const& api, std::string const& key)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_ahead_stop)
            return false;
        if (m_ahead_oniguruma_taken.find(key) != m_ahead_oniguruma_taken.end())
            return true;
        m_ahead_oniguruma = key;
    }
    OnigRegex regex = nullptr;
    OnigErrorInfo error {};
    // One the engine rejects is compiled again where it is needed, which then has the engine's message.
    (void)oniguruma::compile(api, regex, std::string_view(key).substr(1), key.front() == 'A', error);
    {
        std::scoped_lock lock(m_mutex);
        m_ahead_oniguruma.clear();
        if (regex != nullptr)
            m_ahead_regexes.emplace(key, regex);
        else
            m_ahead_oniguruma_taken.insert(key);
    }
    m_ahead_compiled.notify_all();
    return true;
}

re_pattern_buffer* PatternCache::take_oniguruma(std::string_view pattern, bool ascii)
{
    std::unique_lock lock(m_mutex);
    if (!m_ahead_asked)
        return nullptr;
    auto key = oniguruma_key(pattern, ascii);
    m_ahead_compiled.wait(lock, [&] { return m_ahead_oniguruma != key; });
    if (auto found = m_ahead_regexes.find(key); found != m_ahead_regexes.end()) {
        auto* regex = found->second;
        m_ahead_regexes.erase(found);
        return regex;
    }
    m_ahead_oniguruma_taken.insert(std::move(key));
    return nullptr;
}

pcre2_code* PatternCache::take_machine_code(std::string_view translated)
{
    std::unique_lock lock(m_mutex);
    if (!m_ahead_asked)
        return nullptr;
    m_ahead_compiled.wait(lock, [&] { return m_ahead_compiling != translated; });
    if (auto found = m_ahead_codes.find(translated); found != m_ahead_codes.end()) {
        auto* code = found->second;
        m_ahead_codes.erase(found);
        return code;
    }
    m_ahead_taken.emplace(translated);
    return nullptr;
}

std::size_t PatternCache::entries() const
{
    if (m_from_shipped)
        return m_used_bytes.size() + m_used_translations.size() + m_machine_code.size() + m_oniguruma_compiles.size()
            + m_used_compiled.size() + m_used_spellings.size();
    return m_bytes.size() + m_translations.size() + m_machine_code.size() + m_oniguruma_compiles.size()
        + m_compiled.size() + m_spellings.size() + m_indexed_left;
}

std::size_t PatternCache::reused() const
{
    std::scoped_lock lock(m_mutex);
    return m_reused;
}

Result<bool> PatternCache::write(bool whenever_changed)
{
    if (!m_path.empty())
        work_out_wanted_code();
    std::string content;
    {
        std::scoped_lock lock(m_mutex);
        // A file that holds what it should is replaced only once a quarter more is kept: each replacement is
        // flushed to disk, and the lines of a cell being typed reach a few more patterns now and then.
        bool const worth_it
            = whenever_changed || m_entries_in_file == 0 || entries() >= m_entries_in_file + m_entries_in_file / 4;
        if (m_path.empty() || !m_changed || !worth_it)
            return false;
        if (!m_from_shipped)
            read_every_entry();
        content = encode();
        m_changed = false;
        m_entries_in_file = entries();
    }
    auto fail = [&](std::string const& why) {
        std::scoped_lock lock(m_mutex);
        // Tried again once a quarter more is kept, as if written: a folder that cannot be written costs no encoding
        // each time a tokenizer gives its grammar back.
        m_changed = true;
        return Error { "fail to keep the compiled patterns in " + m_path.string() + ": " + why };
    };
    std::error_code error;
    std::filesystem::create_directories(m_path.parent_path(), error);
    if (error)
        return fail(error.message());
    auto written = platform::base::replace_file(m_path, content);
    if (written.is_error())
        return fail(written.error().reason());
    return true;
}

std::string PatternCache::encode() const
{
    Writer writer;
    writer.out().append(magic);
    writer.text(identity());
    writer.u64(m_grammar_digest);
    // Read from the shipped file, only what was asked for or added: what this use would have worked out.
    auto count = [&](auto const& map, std::set<std::string_view> const& used) {
        return static_cast<std::uint32_t>(m_from_shipped ? used.size() : map.size());
    };
    auto skips = [&](std::string const& key, std::set<std::string_view> const& used) {
        return m_from_shipped && used.find(key) == used.end();
    };
    writer.u32(count(m_bytes, m_used_bytes));
    for (auto const& [source, read] : m_bytes) {
        if (skips(source, m_used_bytes))
            continue;
        writer.text(source);
        writer.pattern_bytes(read);
    }
    writer.u32(count(m_translations, m_used_translations));
    for (auto const& [pattern, translated] : m_translations) {
        if (skips(pattern, m_used_translations))
            continue;
        writer.text(pattern);
        writer.u8(translated ? 1 : 0);
        if (!translated)
            continue;
        writer.text(translated->pattern);
        writer.u8(translated->folds ? 1 : 0);
        writer.u32(static_cast<std::uint32_t>(translated->unsettled_groups.size()));
        for (std::size_t index = 0; index < translated->unsettled_groups.size(); ++index) {
            writer.u32(static_cast<std::uint32_t>(translated->unsettled_groups[index]));
            writer.pattern_bytes(translated->unsettled_bytes[index]);
            writer.u8(translated->unsettled_settled_when_taking_part[index] ? 1 : 0);
        }
    }
    writer.u32(static_cast<std::uint32_t>(m_machine_code.size()));
    for (auto const& [pattern, searches] : m_machine_code) {
        writer.text(pattern);
        writer.u32(searches);
        auto const used = m_machine_code_first_use.find(pattern);
        writer.u32(used != m_machine_code_first_use.end() ? used->second : no_first_use);
    }
    writer.u32(static_cast<std::uint32_t>(m_oniguruma_compiles.size()));
    for (auto const& [key, told] : m_oniguruma_compiles) {
        writer.text(key);
        writer.u32(told);
    }
    writer.u32(count(m_spellings, m_used_spellings));
    for (auto const& [source, spelt] : m_spellings) {
        if (skips(source, m_used_spellings))
            continue;
        writer.text(source);
        writer.u8(spelt ? 1 : 0);
        if (spelt)
            writer.text(*spelt);
    }
    writer.u32(count(m_compiled, m_used_compiled));
    for (auto const& [translated, serialised] : m_compiled) {
        if (skips(translated, m_used_compiled))
            continue;
        writer.text(translated);
        writer.text(serialised);
    }
    // Last, the digest of all before it: a file damaged or cut short anywhere fails it.
    writer.u64(digest(writer.out()));
    return std::move(writer.out());
}

bool PatternCache::decode(std::shared_ptr<void const> hold, std::string_view bytes, std::uint64_t grammar_digest)
{
    if (bytes.size() < magic.size() + 8 || bytes.substr(0, magic.size()) != magic)
        return false;
    m_file = bytes;
    m_file_held = std::move(hold);
    std::string_view const file = m_file;
    auto const body = file.substr(0, file.size() - 8);
    Reader trailer(file.substr(body.size()));
    if (trailer.u64() != digest(body))
        return false;
    Reader reader(body, magic.size());
    if (reader.text_view() != identity() || reader.u64() != grammar_digest || reader.failed())
        return false;
    // Only the keys are read now, each after the one before it (as the maps wrote them); a value is read when its key
    // is first asked. Each entry holds at least its text's length and a flag or four.
    auto index = [&](std::vector<Indexed>& into, std::size_t least, auto skip_value) {
        auto count = reader.count(least);
        into.reserve(count);
        for (; count > 0 && !reader.failed(); --count) {
            auto const key = reader.text_view();
            if (!into.empty() && !(into.back().key < key))
                return false;
            into.push_back({ key, reader.position() });
            skip_value(reader);
        }
        m_indexed_left += into.size();
        return true;
    };
    if (!index(m_indexed_bytes, 8, [](Reader& at) { at.skip_pattern_bytes(); })
        || !index(m_indexed_translations, 5, [](Reader& at) { at.skip_translation(); }))
        return false;
    for (auto count = reader.count(12); count > 0 && !reader.failed(); --count) {
        auto const pattern = reader.text_view();
        m_machine_code.emplace(pattern, reader.u32());
        if (auto const used = reader.u32(); used != no_first_use) {
            m_machine_code_first_use.emplace(pattern, used);
            m_first_uses = std::max(m_first_uses, used + 1);
        }
    }
    for (auto count = reader.count(9); count > 0 && !reader.failed(); --count) {
        auto const key = reader.text_view();
        if (key.empty() || (key.front() != 'A' && key.front() != 'U'))
            return false;
        auto const told = reader.u32();
        if (told == no_first_use)
            return false;
        m_oniguruma_compiles.emplace(key, told);
        m_first_uses = std::max(m_first_uses, told + 1);
    }
    if (!index(m_indexed_spellings, 5, [](Reader& at) { at.skip_spelling(); })
        || !index(m_indexed_compiled, 8, [](Reader& at) { at.skip_text(); }))
        return false;
    return !reader.failed() && reader.at_end();
}

} // namespace platform::highlight::detail
