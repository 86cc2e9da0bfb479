#pragma once

#include "first_bytes.hpp"
#include "pcre2_translation.hpp"
#include "platform/highlight/result.hpp"
#include "search_limits.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Oniguruma's compiled pattern (its OnigRegex points to one), declared alone: its header, which names the POSIX
// regex types too, is kept out of those including this one.
struct re_pattern_buffer;

namespace platform::highlight::detail {

namespace oniguruma {
    struct Api;
} // namespace oniguruma

/// What the highlighter works out of a syntax's patterns from their text alone, kept from one use of the syntax to the
/// next in a file: what each pattern requires of a match (read_pattern_bytes) and each translation for PCRE2
/// (pcre2_translation), which together are about a third of what a syntax's first lines cost; and which long patterns
/// went on to PCRE2's machine code (their searches on Oniguruma repaid its compile), after how many searches; and
/// PCRE2's compiled code of each
/// translation compiled, which the next use decodes rather than compiles again. Entries are named by
/// the text they were worked out of; the file is named by the digest of the syntax's grammar, this library's sources
/// and the engines' versions, and is read only when all of them are as they were and it is whole. Shared by the
/// tokenizers of one syntax on any thread: guarded inside.
class PatternCache {
public:
    /// The cache kept in `path` for a grammar whose file has `grammar_digest`: what the file holds when it was written
    /// for the same grammar by the same code and engines and is whole, else nothing (the next `write` replaces it).
    /// When that file holds nothing good and `shipped` names a file of the same form (written ahead for the whole
    /// grammar, installed with the grammars and only read), what that one holds under the same checks: the next
    /// `write` then keeps in `path` only what this use asked of it and what it added, as if worked out here.
    static std::unique_ptr<PatternCache> open(
        std::filesystem::path path, std::uint64_t grammar_digest, std::filesystem::path const& shipped = {});

    /// An empty cache kept nowhere: for a syntax set without a cache folder, whose patterns are worked out each time.
    PatternCache() = default;
    PatternCache(PatternCache const&) = delete;
    PatternCache& operator=(PatternCache const&) = delete;
    /// Waits for the machine code compiled ahead (see compile_machine_code_ahead), and frees what nobody took.
    ~PatternCache();

    /// A use compiles a pattern for PCRE2's machine code at once when an earlier one told it went there within this
    /// many searches on Oniguruma (see note_machine_code).
    static constexpr std::size_t searches_for_machine_code_at_once = 16;

    /// The reading of the pattern `source`, read now and kept when it was not yet.
    PatternBytes pattern_bytes(std::string_view source);
    /// The translation of `pattern` for PCRE2, translated now and kept when it was not yet.
    std::optional<Pcre2Translation> translation(std::string_view pattern);

    /// The pattern `source` as Oniguruma compiles it, its lists of words gathered (with_words_gathered), worked out now
    /// and kept when it was not yet; nothing when it is compiled as it is.
    std::optional<std::string> oniguruma_spelling(std::string_view source);

    /// PCRE2's code compiled for the translated pattern `translated`, decoded from what is kept (its machine code is
    /// compiled apart), or null when nothing is kept for it or what is kept does not decode with this PCRE2.
    pcre2_code* compiled_code(std::string_view translated);
    /// Whether the cache holds the translation of `pattern` for PCRE2 and the code compiled for it, without working
    /// out or decoding either.
    bool holds_compiled_code_for(std::string_view pattern);
    /// Keeps `code`, compiled for the translated pattern `translated`, unless the cache is kept nowhere.
    void keep_compiled_code(std::string_view translated, pcre2_code const* code);

    /// Asks that the next `write` translate `pattern` for PCRE2 and keep the translation's compiled code first, when
    /// it translates and they are not kept yet: a pattern compiled on Oniguruma that waits for PCRE2's machine code.
    /// Nothing when the cache is kept nowhere.
    void want_code_for(std::string_view pattern);

    /// Whether `pattern` went on to PCRE2's machine code in an earlier use (see note_machine_code).
    bool went_to_machine_code(std::string_view pattern) const;
    /// After how many searches on Oniguruma `pattern` went on to PCRE2's machine code, the fewest any use told; nothing
    /// when none told it.
    std::optional<std::size_t> machine_code_after(std::string_view pattern) const;
    /// Tells that `pattern`, compiled on Oniguruma first, went on to PCRE2's machine code after `searches` there (0:
    /// at once).
    void note_machine_code(std::string_view pattern, std::size_t searches = 0);
    /// Every pattern told so, in order.
    std::vector<std::string> machine_code_patterns() const;

    /// Tells that a use compiled `pattern`, as given to the engine, on Oniguruma for searches of ASCII text alone
    /// (`ascii`) or of any text. Kept in the order first told, for the next uses to compile ahead.
    void note_oniguruma_compile(std::string_view pattern, bool ascii);
    /// Tells that a use first compiled `pattern` for the machine code at once (see note_machine_code) here, among the
    /// compiles told by note_oniguruma_compile: the next uses compile ahead in the order a use asked for them.
    void note_machine_code_use(std::string_view pattern);
    /// A first use told so: the pattern, whether it was compiled for the machine code, else whether on Oniguruma for
    /// ASCII text alone.
    struct FirstUse {
        std::string pattern;
        bool machine_code = false;
        bool ascii = false;
        friend bool operator==(FirstUse const&, FirstUse const&) = default;
    };
    /// Every first use told by note_oniguruma_compile and note_machine_code_use, in the order told.
    std::vector<FirstUse> first_uses() const;
    /// Every compile told so, in the order first told: the pattern and whether it was for ASCII text alone.
    std::vector<std::pair<std::string, bool>> oniguruma_compiles() const;
    /// Forgets every compile on Oniguruma and first use of the machine code told so.
    void forget_first_uses();

    /// Starts, on a thread of its own, compiling to PCRE2's machine code the code of each pattern a use compiles for
    /// it at once (see searches_for_machine_code_at_once), decoded from what is kept, while the first lines that will
    /// search them are tokenised: a grammar's longest patterns cost the machine code a millisecond or so each. Does
    /// nothing when the cache is kept nowhere, tells of none, or was asked before, nor when the process may run on one
    /// core alone. It compiles on Oniguruma too each pattern told by note_oniguruma_compile, the compiles of both
    /// engines in the order a use first asked for them (see note_machine_code_use), the machine code of those told of
    /// no first use before all. It decides only when a pattern is compiled, never what it is. With `here`, compiles
    /// them all on the calling thread before it returns.
    void compile_machine_code_ahead(bool here = false);
    /// The code compiled for the translated pattern `translated` and to machine code ahead, which the caller then owns
    /// (waiting while it is being compiled); null when it was not, and then it will not be.
    pcre2_code* take_machine_code(std::string_view translated);
    /// The pattern `pattern` compiled ahead on Oniguruma (see note_oniguruma_compile), which the caller then owns
    /// (waiting while it is being compiled); null when it was not, and then it will not be.
    re_pattern_buffer* take_oniguruma(std::string_view pattern, bool ascii);

    /// Writes what is kept to the file, through a temporary renamed over it, when anything was added since it was read
    /// or last written and the file holds nothing good yet or a quarter less than is kept now; creates the folder.
    /// What want_code_for asked is worked out and kept before.
    /// Fails with "fail to keep the compiled patterns in <path>: <error>", and is tried again once a quarter more is
    /// kept. With `whenever_changed`, writes whenever anything was added, however little.
    Result<bool> write(bool whenever_changed = false);

    /// How many readings, translations and compiled codes were found kept rather than worked out, since the cache was
    /// opened.
    std::size_t reused() const;

    /// Digests of bytes (64 bits): of a grammar's file for `open`, and of the cache file's own content.
    static std::uint64_t digest(std::string_view bytes);

private:
    // An entry of the file read, by its key, read from the file only when first asked (see find).
    struct Indexed {
        std::string_view key; // within m_file
        std::size_t value; // where its value begins in m_file
        bool taken = false; // read into the map of its kind, or dropped
    };
    // The entry of `map` under `key`, read from the file into the map when `index` holds it there and it was not yet;
    // end when neither holds it.
    template<typename Map, typename ReadValue>
    typename Map::iterator find(Map& map, std::vector<Indexed>& index, std::string_view key, ReadValue read_value);
    // Reads every entry of the file not read yet into the maps, for a write of every entry.
    void read_every_entry();

    // Works out and keeps what want_code_for asked.
    void work_out_wanted_code();
    std::string encode() const;
    std::size_t entries() const; // readings, translations, compiled code and patterns told to go to the machine code
    void clear();
    // The entry of `map` for `key`, from memory or the file, else `work_out(key)` kept.
    template<typename Map, typename ReadValue, typename WorkOut>
    typename Map::mapped_type kept_or_worked_out(Map& map, std::vector<Indexed>& index,
        std::set<std::string_view>& used, std::string_view key, ReadValue read_value, WorkOut work_out);
    // Notes, when read from the shipped file, that the entry of `map` at `found` is asked for (or was just added).
    template<typename Map> void use(std::set<std::string_view>& used, typename Map::const_iterator found)
    {
        if (m_from_shipped)
            used.emplace(found->first);
    }
    // Takes `bytes`, held by `hold`, as the file read, when they hold a cache written for `grammar_digest`.
    bool decode(std::shared_ptr<void const> hold, std::string_view bytes, std::uint64_t grammar_digest);

    mutable std::mutex m_mutex;
    std::filesystem::path m_path; // empty: kept nowhere
    std::uint64_t m_grammar_digest = 0;
    std::map<std::string, PatternBytes, std::less<>> m_bytes;
    std::map<std::string, std::optional<Pcre2Translation>, std::less<>> m_translations;
    // After how many searches on Oniguruma each pattern that did went on to the machine code.
    std::map<std::string, std::uint32_t, std::less<>> m_machine_code;
    std::map<std::string, std::string, std::less<>> m_compiled; // PCRE2's serialised code by translated pattern
    // The patterns compiled on Oniguruma (see oniguruma_key), and those first compiled for the machine code at once,
    // each with how many first uses of either were told before it.
    std::map<std::string, std::uint32_t, std::less<>> m_oniguruma_compiles;
    std::map<std::string, std::uint32_t, std::less<>> m_machine_code_first_use;
    std::uint32_t m_first_uses = 0; // one more than the last told
    std::map<std::string, std::optional<std::string>, std::less<>> m_spellings; // for Oniguruma, by pattern
    // The file read, and its entries of each kind above not read yet, in their order there (that of the maps): a
    // grammar's file holds hundreds of patterns, of which a use asks a part.
    std::string_view m_file;
    std::shared_ptr<void const> m_file_held; // what keeps m_file's bytes: the file mapped read-only
    std::vector<Indexed> m_indexed_bytes;
    std::vector<Indexed> m_indexed_translations;
    std::vector<Indexed> m_indexed_spellings;
    std::vector<Indexed> m_indexed_compiled;
    std::size_t m_indexed_left = 0; // of those entries, how many are not taken
    std::set<std::string, std::less<>> m_code_wanted; // patterns whose code the next write works out first
    bool m_changed = false;
    // Read from the shipped file: only the entries asked for or added since (by key, per kind) are written.
    bool m_from_shipped = false;
    std::set<std::string_view> m_used_bytes;
    std::set<std::string_view> m_used_translations;
    std::set<std::string_view> m_used_compiled;
    std::set<std::string_view> m_used_spellings;
    std::size_t m_entries_in_file = 0; // how many entries the file held as read or last written (0: none good)
    std::size_t m_reused = 0;

    // A compile ahead: on Oniguruma of the pattern named by an oniguruma_key, or of a pattern for the machine code.
    struct Ahead {
        bool on_oniguruma = false;
        std::string key;
    };
    // Compiles ahead (see compile_machine_code_ahead) each of `work`, in its order, until the cache goes.
    void compile_ahead(std::vector<Ahead> const& work);
    // Each compiles one pattern ahead, unless a search asked for it first; false once the cache goes.
    bool compile_machine_code_of(std::string const& pattern);
    bool compile_on_oniguruma(oniguruma::Api const& api, std::string const& key);
    // The machine code compiled ahead, guarded by m_mutex: by translated pattern, what is compiled and not taken yet,
    // what the thread compiles now, and what was asked for before the thread reached it (which it then leaves).
    std::map<std::string, pcre2_code*, std::less<>> m_ahead_codes;
    std::string m_ahead_compiling;
    std::set<std::string, std::less<>> m_ahead_taken;
    // Likewise of the patterns compiled ahead on Oniguruma, by oniguruma_key.
    std::map<std::string, re_pattern_buffer*, std::less<>> m_ahead_regexes;
    std::string m_ahead_oniguruma;
    std::set<std::string, std::less<>> m_ahead_oniguruma_taken;
    bool m_ahead_stop = false;
    bool m_ahead_asked = false;
    std::condition_variable m_ahead_compiled;
    std::thread m_ahead;
};

} // namespace platform::highlight::detail
