#include "regex.hpp"

#include "necessary_pattern.hpp"
#include "oniguruma.hpp"
#include "pattern_cache.hpp"
#include "pcre2_translation.hpp"
#include "search_limits.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstring>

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
        // From backslash to backslash: a grammar's longest patterns run to many kilobytes with few escapes.
        for (auto i = source.find('\\'); i != std::string::npos && i + 1 < source.size();
             i = source.find('\\', i + 2)) {
            if (source[i + 1] == letter)
                return true;
        }
        return false;
    }

    // Whether a match found at `position` (npos for none) begins at or before `limit`.
    [[maybe_unused]] bool begins_by(std::size_t position, std::size_t limit)
    {
        return position != Match::npos && position <= limit;
    }

    // What a search on Oniguruma counts for besides the bytes of text it is given (see jit_repays).
    constexpr std::size_t search_overhead = 16;

    // How much a pattern compiled on Oniguruma searches there, in bytes of text given to the engine plus
    // `search_overhead` a search, before it is compiled for PCRE2's JIT (see jit_repays).
    [[maybe_unused]] constexpr std::size_t work_before_jit = 2'048;
    // About what translating a pattern and compiling it for the JIT take, for each byte of the pattern.
    [[maybe_unused]] constexpr std::chrono::nanoseconds compile_per_byte { 400 };

    // Whether a pattern that Oniguruma has done `work` with (see count_search) is to be compiled for PCRE2's JIT now.
    // What translating and compiling a pattern costs grows with its length about as what a search with it on
    // Oniguruma costs does, so the same amount of searching repays the compile at every length: patterns searched over
    // little text (most of a grammar's, over a file's first lines) never pay for a compile, and those searched over
    // much go to the JIT soon. Builds with assertions compile at the first search, so that their check of every PCRE2
    // search against Oniguruma sees every pattern that translates.
    //
    // Some long patterns cost Oniguruma far more a byte than others (a look-ahead over a whole declaration is tried
    // again at every position of a line): the time its searches with a pattern have taken also repays the compile
    // once it reaches about what translating and compiling a pattern of that length takes.
    bool jit_repays([[maybe_unused]] std::size_t work, [[maybe_unused]] std::chrono::nanoseconds searching,
        [[maybe_unused]] std::size_t pattern_length)
    {
#ifdef NDEBUG
        return work >= work_before_jit || searching >= compile_per_byte * static_cast<std::int64_t>(pattern_length);
#else
        return true;
#endif
    }

    // Whether a pattern PCRE2 has compiled but not to machine code yet, and has searched with `searches` times over
    // `work` (as jit_repays counts it), is to be compiled to machine code now. Compiling to machine code costs several
    // times what PCRE2's compile does, and most patterns searched at all in a file's first lines are searched over
    // little text: they are matched by PCRE2's interpreter. Builds with assertions interpret a pattern's first search
    // only, so that their check of every PCRE2 search against Oniguruma sees both.
    bool machine_code_repays([[maybe_unused]] std::size_t searches, [[maybe_unused]] std::size_t work)
    {
#ifdef NDEBUG
        constexpr std::size_t work_before_machine_code = 512;
        return work >= work_before_machine_code;
#else
        return searches > 0;
#endif
    }

    // Whether a long pattern that PCRE2's interpreter searches with in place of Oniguruma (its code decoded, see
    // Compiled::compile_for_search), whose `searches` over `work` (as jit_repays counts it) have taken `searching`, is
    // to be compiled to machine code now: once they took about what compiling a pattern of that length takes, or
    // searched four times the text a pattern on Oniguruma does before its compile. The interpreter's searches are
    // bounded by where the match sought may begin, many more of them than Oniguruma's over the same lines, most
    // costing little: over a file's first lines, their count of bytes would compile such patterns to machine code, a
    // millisecond or so for the longest, for searches that cost a fraction of it.
    // Builds with assertions interpret its first search only, as machine_code_repays does.
    bool interpreting_repays_machine_code([[maybe_unused]] std::size_t searches, [[maybe_unused]] std::size_t work,
        [[maybe_unused]] std::chrono::nanoseconds searching, [[maybe_unused]] std::size_t pattern_length)
    {
#ifdef NDEBUG
        return work >= 4 * work_before_jit || searching >= compile_per_byte * static_cast<std::int64_t>(pattern_length);
#else
        return searches > 0;
#endif
    }

    // The most searches on Oniguruma after which a pattern went on to the machine code, as the cache of its syntax
    // tells, for the next use to compile it for the machine code at once (see Compiled::prepare_jit).
    constexpr std::size_t searches_before_machine_code_noted = PatternCache::searches_for_machine_code_at_once;

    // The longest pattern compiled for PCRE2's JIT on its first search (see Compiled::compile_for_search).
    constexpr std::size_t longest_for_jit_at_once = 256;

    // The shortest pattern searched first in a shorter form that matches wherever it does (see necessary_pattern),
    // before the engine compiles it, and the length of that form: the engine's compile of such a long pattern costs
    // several times what translating and compiling the shorter one for PCRE2 does, and a grammar's longest patterns,
    // look-aheads over whole declarations, mostly find nothing in the lines a file's first ones reach them in.
    constexpr std::size_t shortest_with_necessary = 2'048;
    constexpr std::size_t necessary_budget = 256;

    // The longest alternation of words compiled for PCRE2's JIT, which then tries each place the word check finds
    // (see Compiled::compile_for_search); longer ones cost the JIT more to compile than it saves.
    constexpr std::size_t longest_words_for_jit = 8192;

    // Whether `pattern` turns on case-insensitive matching anywhere, as `(?i)`, `(?i:` or `(?ix)` do. Oniguruma closes
    // each character class of such a pattern under case folding as it compiles, which costs it many times what the
    // same pattern costs PCRE2 (a grammar's case-insensitive identifier classes span the whole of Unicode). Only the
    // engine compiled first depends on it, so a class or an escape that merely reads like one does no harm.
    bool turns_on_case_folding(std::string_view pattern)
    {
        for (auto i = pattern.find("(?"); i != std::string_view::npos; i = pattern.find("(?", i + 2)) {
            for (auto j = i + 2; j < pattern.size() && pattern[j] != ')' && pattern[j] != ':' && pattern[j] != '-';
                 ++j) {
                if (pattern[j] == 'i')
                    return true;
                if (pattern[j] < 'a' || pattern[j] > 'z')
                    break;
            }
        }
        return false;
    }

    // Whether `pattern` turns on extended mode anywhere (`(?x)`, `(?ix:`), in which white space and `#` comments are
    // not matched: a bracket in a comment is no class.
    bool turns_on_extended_mode(std::string_view pattern)
    {
        for (auto i = pattern.find("(?"); i != std::string_view::npos; i = pattern.find("(?", i + 2)) {
            for (auto j = i + 2; j < pattern.size() && pattern[j] != ')' && pattern[j] != ':'; ++j) {
                if (pattern[j] == 'x')
                    return true;
                if ((pattern[j] < 'a' || pattern[j] > 'z') && pattern[j] != '-')
                    break;
            }
        }
        return false;
    }

    // How many words an alternation needs before positions are picked out by the word check rather than by the
    // engine.
    constexpr std::size_t min_words_to_scan = 8;

    // Whether no match follows a letter, a digit or `_` (a word boundary or the like comes before the words).
    bool only_at_word_starts(LeadingWords const& words)
    {
        return (ascii_word_bytes() & ~words.not_after).none();
    }

    // How often a byte occurs in source text, roughly: 0 for the rarest. The byte a required text is known by in a
    // whole text's bytes is its rarest.
    int commonness(unsigned char byte)
    {
        static constexpr auto ranks = [] {
            std::array<std::uint8_t, 256> table {};
            std::string_view const by_use = "zqjxkvbywgfp'\"_=;,.)(mucdlhrsnioate ";
            for (std::size_t rank = 0; rank < by_use.size(); ++rank)
                table[static_cast<unsigned char>(by_use[rank])] = static_cast<std::uint8_t>(rank + 1);
            return table;
        }();
        return ranks[byte];
    }

    // The rarest byte of `text` (which is not empty) other than `skipped`, or `skipped` when it holds no other.
    char rarest_byte(std::string_view text, std::optional<char> skipped = std::nullopt)
    {
        auto rank = [&](char c) { return c == skipped ? 1'000 : commonness(static_cast<unsigned char>(c)); };
        return *std::min_element(text.begin(), text.end(), [&](char a, char b) { return rank(a) < rank(b); });
    }

    // The bytes a text holding one of `texts` holds one of: each text's rarest byte, or with `next` the rarest after
    // that (the same byte in a text of one).
    FoldedBytes rarest_bytes(Texts const& texts, bool next)
    {
        FoldedBytes bytes;
        for (auto const& text : texts) {
            auto const rarest = rarest_byte(text);
            bytes.add(static_cast<unsigned char>(next ? rarest_byte(text, rarest) : rarest));
        }
        return bytes;
    }

    // The two sets among those a match requires a byte of that rule out the most texts, as far as their size tells.
    TextRequirement text_requirement_of(std::optional<ByteSet> const& first, std::optional<ByteSet> const& required,
        std::optional<Texts> const& texts, std::optional<Texts> const& other_texts)
    {
        // At most five sets, kept without allocating: a grammar's patterns are read by the thousand as it loads.
        std::array<FoldedBytes, 5> sets;
        std::size_t count = 0;
        auto add = [&](FoldedBytes const& set) {
            // An empty set (no byte can begin or be in a match) is left to the search.
            if (!set.empty())
                sets[count++] = set;
        };
        if (first)
            add(FoldedBytes(*first));
        if (required)
            add(FoldedBytes(*required));
        // A text holds each of its bytes: the next rarest of each forms a set of its own.
        if (texts) {
            add(rarest_bytes(*texts, false));
            add(rarest_bytes(*texts, true));
        }
        if (other_texts)
            add(rarest_bytes(*other_texts, false));
        auto const end = sets.begin() + static_cast<std::ptrdiff_t>(count);
        std::stable_sort(sets.begin(), end, [](auto const& a, auto const& b) { return a.count() < b.count(); });
        TextRequirement requirement;
        if (count != 0)
            requirement.first = sets[0];
        // A second set like the first adds nothing.
        auto const other = std::find_if(sets.begin(), end, [&](auto const& set) { return set != sets[0]; });
        if (other != end)
            requirement.second = *other;
        return requirement;
    }

    // `pattern` with the POSIX brackets of ASCII letters and digits inside its classes (`[:alpha:]`) spelt as the
    // ranges they hold in ASCII, for the compile that serves ASCII text alone, where they match alike: the engine
    // compiles a bracket at several times the cost of the ranges, and a grammar's identifier classes hold one or two
    // each. Nothing when no bracket is spelt anew. A bracket beside a `-` is left as it is (a range of it is an error
    // the ranges would not give), as is every bracket of a pattern with comments, whose brackets are not classes.
    std::optional<std::string> with_ascii_posix_brackets(std::string_view pattern)
    {
        static constexpr std::pair<std::string_view, std::string_view> spelt[] = {
            { "[:alnum:]", "0-9A-Za-z" },
            { "[:alpha:]", "A-Za-z" },
            { "[:digit:]", "0-9" },
            { "[:lower:]", "a-z" },
            { "[:upper:]", "A-Z" },
            { "[:word:]", "0-9A-Z_a-z" },
            { "[:xdigit:]", "0-9A-Fa-f" },
        };
        if (pattern.find("[:") == std::string_view::npos || pattern.find("(?#") != std::string_view::npos
            || turns_on_extended_mode(pattern))
            return std::nullopt;
        std::string out;
        std::size_t copied = 0;
        std::size_t depth = 0; // of classes around the position
        // Steps over what opens a class at `at` (its `[` already read): a `^`, then a `]` that stands for itself.
        auto class_opening = [&](std::size_t at) {
            if (at + 1 < pattern.size() && pattern[at + 1] == '^')
                ++at;
            if (at + 1 < pattern.size() && pattern[at + 1] == ']')
                ++at;
            return at;
        };
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            char const c = pattern[i];
            if (c == '\\') {
                ++i;
            } else if (depth == 0) {
                if (c == '[') {
                    depth = 1;
                    i = class_opening(i);
                }
            } else if (c == ']') {
                --depth;
            } else if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
                auto const rest = pattern.substr(i);
                auto const name = std::find_if(std::begin(spelt), std::end(spelt),
                    [&](auto const& entry) { return rest.starts_with(entry.first); });
                auto const end = name != std::end(spelt) ? i + name->first.size() : pattern.find(":]", i + 2);
                if (end == std::string_view::npos)
                    return std::nullopt;
                bool const beside_range
                    = pattern[i - 1] == '-' || (name != std::end(spelt) && end < pattern.size() && pattern[end] == '-');
                if (name != std::end(spelt) && !beside_range) {
                    out.append(pattern.substr(copied, i - copied));
                    out.append(name->second);
                    copied = end;
                }
                // On past the bracket, whose `]` closes no class.
                i = (name != std::end(spelt) ? end : end + 2) - 1;
            } else if (c == '[') {
                ++depth;
                i = class_opening(i);
            }
        }
        if (copied == 0)
            return std::nullopt;
        out.append(pattern.substr(copied));
        return out;
    }

    // The fewest words an alternation holds to be gathered by first letter (see with_words_gathered): a short one
    // costs this engine about as much either way.
    constexpr std::size_t fewest_words_gathered = 8;

    // `alternation`, plain words (ASCII letters, digits and `_`) between bars, with the words that open with the same
    // letter gathered behind it, in their order, where the first of them stands (`int|long|if|in` becomes
    // `i(?:nt|f|n)|long`); nothing for anything else, or when no two words open alike.
    std::optional<std::string> gathered_by_first_letter(std::string_view alternation)
    {
        auto const listed = plain_words(alternation);
        if (!listed)
            return std::nullopt;
        auto const& words = *listed;
        std::string out;
        out.reserve(alternation.size() + 64);
        std::vector<bool> placed(words.size(), false);
        bool gathered = false;
        for (std::size_t first = 0; first < words.size(); ++first) {
            if (placed[first])
                continue;
            if (!out.empty())
                out.push_back('|');
            char const letter = words[first][0];
            auto const alike
                = static_cast<std::size_t>(std::count_if(words.begin() + static_cast<std::ptrdiff_t>(first),
                    words.end(), [&](std::string_view word) { return word[0] == letter; }));
            if (alike == 1) {
                out.append(words[first]);
                continue;
            }
            gathered = true;
            out.push_back(letter);
            out.append("(?:");
            for (std::size_t other = first; other < words.size(); ++other) {
                if (words[other][0] != letter)
                    continue;
                if (other != first)
                    out.push_back('|');
                out.append(words[other].substr(1));
                placed[other] = true;
            }
            out.push_back(')');
        }
        if (!gathered)
            return std::nullopt;
        return out;
    }

    // Whether `pattern` may hold an alternation of `fewest_words_gathered` plain words: as many bars in a row with
    // only plain words between them. Asked before with_words_gathered reads the whole pattern, and found from each bar
    // by the word before it, as most patterns compiled here have many bars and none of those lists.
    bool may_list_words(std::string_view pattern)
    {
        auto is_word_byte = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        };
        std::size_t plain_in_a_row = 0; // of the words between two bars
        std::size_t previous = std::string_view::npos;
        for (auto bar = pattern.find('|'); bar != std::string_view::npos; bar = pattern.find('|', bar + 1)) {
            auto begin = bar;
            while (begin > 0 && is_word_byte(pattern[begin - 1]))
                --begin;
            plain_in_a_row
                = previous != std::string_view::npos && begin == previous + 1 && begin < bar ? plain_in_a_row + 1 : 0;
            // The first and the last word of a list have a bar on one side only.
            if (plain_in_a_row + 2 >= fewest_words_gathered)
                return true;
            previous = bar;
        }
        return false;
    }

    std::string rejected_pattern(std::string const& source, std::string const& message)
    {
        return "invalid pattern /" + source + "/: " + message;
    }

} // namespace

struct Regex::Compiled {
    // The texts a compile of the pattern on this engine serves: any text, or text of ASCII characters alone. On such
    // text `\w`, `\d`, `\s`, `\b` and the POSIX brackets match as they would if they held ASCII characters alone, and
    // the engine's options that keep them to ASCII give the same matches; its compile of a grammar's identifier
    // classes (`[[:alpha:]]`, `\w`), which span the whole of Unicode otherwise, costs several times less. Lines of
    // source code mostly are ASCII: the other compile is made only for a text that is not.
    enum Flavour : std::size_t { any_text = 0, ascii_text = 1 };

    oniguruma::Api const& api;
    std::array<OnigRegex, 2> regexes {}; // by flavour
    OnigRegion* region = nullptr;
    std::string onig_pending; // the pattern, until this engine compiles it (see compile_for_search)
    PatternCache* cache = nullptr; // what is worked out of patterns' text, kept for later uses, when given
    std::array<bool, 2> onig_failed {}; // by flavour
    // The same pattern on PCRE2 with its JIT, when it translates and compiles: it answers every search then, and
    // Oniguruma only where PCRE2 gives up.
    pcre2_code* jit = nullptr;
    pcre2_match_data* jit_match = nullptr;
    // Bounds where a match may begin, for searches with a limit, and how much a search may backtrack (see
    // search_limits.hpp).
    pcre2_match_context* jit_bound = nullptr;
    std::string jit_pending; // the pattern, until it is compiled for the JIT
    std::size_t onig_work = 0; // of the searches on this engine while the pattern waits for the JIT (see jit_repays)
    std::size_t onig_searches = 0; // how many those were
    std::chrono::nanoseconds onig_searching {}; // the time those searches took
    bool jit_folds = false; // whether text holding a character that folds into several is left to Oniguruma
    std::vector<int> jit_unsettled; // the groups whose spans PCRE2 may give otherwise
    std::vector<PatternBytes> jit_unsettled_bytes; // what each of those holds wherever a match sets it
    std::vector<bool> jit_settled_when_taking_part; // whether each of those is settled where it takes part itself
    std::vector<std::size_t> jit_read_unsettled; // those a reader reads, as indices into the two above
    // Whether a group that is read is one of those: for a match whose text could hold that group's span from a call,
    // PCRE2 then only tells whether and where the match begins, and this engine's search from there gives its groups
    // (most searches find nothing).
    bool jit_refills = false;
    bool jit_anchored_at_start = false; // whether the pattern uses \G, which holds only where the search starts
    bool last_by_jit = false; // which engine holds the last match
    // Whether `jit` is compiled to machine code; until then PCRE2's interpreter searches with it, counted in the two
    // below (see machine_code_repays).
    bool jit_native = false;
    std::size_t interpreted_searches = 0;
    std::size_t interpreted_work = 0;
    // Whether the pattern is a long one that the interpreter searches with in place of this engine, its code decoded
    // from the cache (see compile_for_search): compiling it to machine code repays once its searches took about what
    // that compile takes (see interpreting_repays_machine_code), and the cache is told when it did (see prepare_jit).
    // The time its searches took, for that.
    bool interpreted_in_place_of_onig = false;
    std::chrono::nanoseconds interpreted_searching {};
    // For a pattern that does not translate for its look-behinds alone: the pattern without them on PCRE2's JIT,
    // which finds where a match may begin; this engine's match is tried at each such place.
    pcre2_code* candidates = nullptr;
    pcre2_match_data* candidate_match = nullptr;
    pcre2_match_context* candidate_bound = nullptr; // how much a search with `candidates` may backtrack
    bool candidates_fold = false; // as jit_folds
    // Whether a search since `search_anew` began gave no match because PCRE2 backtracked past its match limit: this
    // engine is not asked then, nor is it checked against.
    bool gave_up = false;
    TextFacts* text_facts = nullptr; // the pattern's, when it shares them

    explicit Compiled(oniguruma::Api const& engine)
        : api(engine)
    {
    }
    Compiled(Compiled const&) = delete;
    Compiled& operator=(Compiled const&) = delete;
    ~Compiled()
    {
        if (jit_bound != nullptr)
            pcre2_match_context_free(jit_bound);
        if (jit_match != nullptr)
            pcre2_match_data_free(jit_match);
        if (jit != nullptr)
            pcre2_code_free(jit);
        if (candidate_bound != nullptr)
            pcre2_match_context_free(candidate_bound);
        if (candidate_match != nullptr)
            pcre2_match_data_free(candidate_match);
        if (candidates != nullptr)
            pcre2_code_free(candidates);
        if (region != nullptr)
            api.region_free(region, 1);
        for (auto* regex : regexes) {
            if (regex != nullptr)
                api.free(regex);
        }
    }

    // An empty text on success, else the engine's message.
    std::string compile(std::string const& pattern)
    {
        onig_pending = pattern;
        auto message = compile_onig(any_text);
        if (message.empty())
            jit_pending = pattern;
        return message;
    }

    // Like `compile` for a pattern about to be searched, but a short pattern PCRE2 takes is compiled for PCRE2 at
    // once (to machine code once its searches repay that, see machine_code_repays) and for this engine only when a
    // search needs it (where PCRE2 gives up, or leaves text or groups to this engine): such a pattern mostly never
    // needs this engine. A long one costs the JIT much more than this engine, and waits for the JIT as
    // `prepare_jit` tells, unless it folds case: this engine's compile of those costs more than the JIT's, at every
    // length (see turns_on_case_folding). Alternations of words (`words`) are tried only where the word check finds a
    // word: by PCRE2's JIT there once compiled (only those up to `longest_words_for_jit`, whose compile repays itself),
    // else by this engine. A pattern PCRE2 takes at once is not checked by this engine. A long pattern whose code an
    // earlier use of its syntax kept is decoded and searched by PCRE2's interpreter at once, to machine code as its
    // searches repay that: decoding costs a small part of this engine's compile of it, which is most of what such a
    // pattern costs a file's first lines.
    std::string compile_for_search(std::string const& pattern, Regex const& owner, bool words)
    {
        onig_pending = pattern;
        cache = owner.m_cache;
        // A long pattern that went on to the machine code in an earlier use of its syntax is searched enough to repay
        // that compile at once: compiling it on this engine first, and searching there, would be spent in vain.
        auto const machine_code_after
            = !words && owner.m_cache != nullptr ? owner.m_cache->machine_code_after(pattern) : std::nullopt;
        bool const machine_code_known = machine_code_after && *machine_code_after <= searches_before_machine_code_noted;
        bool const short_or_folding = pattern.size() < longest_for_jit_at_once || turns_on_case_folding(pattern);
        interpreted_in_place_of_onig = !words && !short_or_folding && !machine_code_known && owner.m_cache != nullptr
            && owner.m_cache->holds_compiled_code_for(pattern);
        bool const jit_at_once = !words && (short_or_folding || machine_code_known || interpreted_in_place_of_onig);
        if (jit_at_once) {
            compile_jit(pattern, owner, machine_code_known);
            // Told in its place among the compiles on this engine, for the next uses to compile ahead in that order.
            if (machine_code_known && jit != nullptr)
                owner.m_cache->note_machine_code_use(pattern);
            if (jit != nullptr)
                return {};
        }
        // Most texts a pattern is first searched in are ASCII: the compile that serves them is made here, where the
        // engine's message is wanted when it rejects the pattern (the options change no pattern's validity).
        auto message = compile_onig(ascii_text);
        if (message.empty() && ((!words && !jit_at_once) || (words && pattern.size() <= longest_words_for_jit))) {
            jit_pending = pattern;
            // Its translation and code are worked out for the next use when the cache is next written, outside any
            // line's time: the searches that repay the JIT then cost no translation or compile before it.
            if (owner.m_cache != nullptr)
                owner.m_cache->want_code_for(pattern);
        }
        return message;
    }

    // Compiles `onig_pending` for this engine in `flavour` unless it is already: an empty text on success, else the
    // engine's message.
    std::string compile_onig(Flavour flavour)
    {
        auto& regex = regexes[flavour];
        if (regex != nullptr)
            return {};
        OnigErrorInfo error_info {};
        auto const gathered
            = cache != nullptr ? cache->oniguruma_spelling(onig_pending) : with_words_gathered(onig_pending);
        auto const& source = gathered ? *gathered : onig_pending;
        auto const spelt = flavour == ascii_text ? with_ascii_posix_brackets(source) : std::nullopt;
        auto const& pattern = spelt ? *spelt : source;
        bool const ascii = flavour == ascii_text;
        // Compiled ahead, on the cache's thread, when an earlier use compiled it too.
        regex = cache != nullptr ? cache->take_oniguruma(pattern, ascii) : nullptr;
        if (regex == nullptr) {
            if (int const code = oniguruma::compile(api, regex, pattern, ascii, error_info); code != ONIG_NORMAL) {
                onig_failed[flavour] = true;
                OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
                api.error_code_to_str(message, code, &error_info);
                return reinterpret_cast<char const*>(message);
            }
            if (cache != nullptr)
                cache->note_oniguruma_compile(pattern, ascii);
        }
        if (region == nullptr)
            region = api.region_new();
        return {};
    }

    // The pattern compiled on this engine for searches of `text`, compiled now if it was not yet; null when the engine
    // rejects it. A compile for any text serves ASCII text too.
    OnigRegex onig_for(std::string_view text)
    {
        auto const flavour = regexes[any_text] == nullptr && holds_only_ascii(text) ? ascii_text : any_text;
        if (regexes[flavour] == nullptr && !onig_failed[flavour])
            compile_onig(flavour);
        return regexes[flavour];
    }

    // Whether every character of `text` is ASCII.
    bool holds_only_ascii(std::string_view text) const
    {
        if (text_facts != nullptr && text_facts->describes(text))
            return text_facts->holds_only_ascii();
        return detail::holds_only_ascii(text);
    }

    // Compiles for the JIT once the pattern has searched enough text on this engine to repay the cost of compiling
    // (see jit_repays): many of a grammar's patterns are searched a few times or never.
    void prepare_jit(Regex const& owner)
    {
        if (jit_pending.empty() || !jit_repays(onig_work, onig_searching, jit_pending.size()))
            return;
        auto const pattern = std::move(jit_pending);
        jit_pending.clear();
        compile_jit(pattern, owner, true);
        // Only a pattern whose searches here repaid the machine code within a few costs so much a search that the
        // next use compiling it for the machine code at once surely repays: one searched over much text before it
        // did may be searched less the next time. The cache keeps how many searches it took (what the patterns written
        // ahead tell from a sample's first uses).
        if (jit != nullptr && owner.m_cache != nullptr)
            owner.m_cache->note_machine_code(pattern, onig_searches);
    }

    // Leaves `jit` null when the pattern does not translate or PCRE2 or its JIT cannot take it; then tries the
    // pattern without its look-behinds for `candidates`. `jit` is compiled to machine code at once when `native`,
    // else once its searches repay that (see machine_code_repays).
    void compile_jit(std::string const& pattern, Regex const& owner, bool native)
    {
        auto translated = owner.translated(pattern);
        if (translated) {
            jit_anchored_at_start = contains_escape(pattern, 'G');
            jit_folds = translated->folds;
            jit_unsettled = std::move(translated->unsettled_groups);
            jit_unsettled_bytes = std::move(translated->unsettled_bytes);
            jit_settled_when_taking_part = std::move(translated->unsettled_settled_when_taking_part);
            refill_unless_settled(owner);
            compile_pcre2(translated->pattern, jit, jit_match, native, owner.m_cache);
            jit_native = native;
            if (jit != nullptr)
                jit_bound = bounded_match_context();
            if (jit != nullptr && jit_bound == nullptr) {
                pcre2_match_data_free(jit_match);
                pcre2_code_free(jit);
                jit_match = nullptr;
                jit = nullptr;
            }
        }
        if (jit != nullptr)
            return;
        auto const relaxed = without_look_behinds(pattern);
        auto relaxed_translated = relaxed ? owner.translated(*relaxed) : std::nullopt;
        if (!relaxed_translated)
            return;
        candidates_fold = relaxed_translated->folds;
        compile_pcre2(relaxed_translated->pattern, candidates, candidate_match, true, owner.m_cache);
        if (candidates != nullptr)
            candidate_bound = bounded_match_context();
        if (candidates != nullptr && candidate_bound == nullptr) {
            pcre2_match_data_free(candidate_match);
            pcre2_code_free(candidates);
            candidate_match = nullptr;
            candidates = nullptr;
        }
    }

    // `translated` compiled for PCRE2 (and its JIT when `native`) into `code` and `data`, or both left null; the code
    // is decoded from `cache` when it keeps it, and kept there when it did not.
    static void compile_pcre2(
        std::string const& translated, pcre2_code*& code, pcre2_match_data*& data, bool native, PatternCache* cache)
    {
        // Compiled to machine code ahead, on the cache's thread, while the lines before this one were tokenised.
        code = native && cache != nullptr ? cache->take_machine_code(translated) : nullptr;
        bool const compiled_ahead = code != nullptr;
        if (code == nullptr && cache != nullptr)
            code = cache->compiled_code(translated);
        if (code == nullptr) {
            code = compile_bounded(translated);
            if (code != nullptr && cache != nullptr)
                cache->keep_compiled_code(translated, code);
        }
        if (code != nullptr && (compiled_ahead || !native || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0))
            data = pcre2_match_data_create_from_pattern(code, nullptr);
        if (data == nullptr && code != nullptr) {
            pcre2_code_free(code);
            code = nullptr;
        }
    }

    // Leaves the groups of a match to this engine, where a call may have set them, when `owner`'s readers read a
    // group PCRE2 may give another span.
    void refill_unless_settled(Regex const& owner)
    {
        jit_read_unsettled.clear();
        for (std::size_t index = 0; index < jit_unsettled.size(); ++index) {
            if (owner.is_read(static_cast<std::size_t>(jit_unsettled[index])))
                jit_read_unsettled.push_back(index);
        }
        jit_refills = !jit_read_unsettled.empty();
    }

    // Whether a call that ran in PCRE2's last match (the match reports the translation's mark) may have set a group
    // that is read and that PCRE2 restores after the call: the group does not take part where that settles it, and
    // the text holds what its span holds (its first byte within the match, the rest from the match's begin on).
    bool call_may_set_read_group(std::string_view text) const
    {
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(jit_match);
        auto const rest = text.substr(ovector[0]);
        auto const matched = text.substr(ovector[0], ovector[1] - ovector[0]);
        auto holds_one_of = [](std::string_view part, ByteSet const& bytes) {
            return std::any_of(part.begin(), part.end(), [&](char c) { return bytes[static_cast<unsigned char>(c)]; });
        };
        return std::any_of(jit_read_unsettled.begin(), jit_read_unsettled.end(), [&](std::size_t index) {
            auto const group = static_cast<std::size_t>(jit_unsettled[index]);
            if (jit_settled_when_taking_part[index] && ovector[2 * group] != PCRE2_UNSET)
                return false;
            auto const& held = jit_unsettled_bytes[index];
            return (!held.first || holds_one_of(matched, *held.first))
                && (!held.required || holds_one_of(rest, *held.required))
                && (!held.texts || std::any_of(held.texts->begin(), held.texts->end(), [&](std::string const& part) {
                       return rest.find(part) != std::string_view::npos;
                   }));
        });
    }

    // The first match at or after `from`: its position, or a negative code. The text is valid UTF-8 (the tokenizer
    // makes it so) and `from` lies on a character boundary, which PCRE2's JIT relies on without checking. With a
    // `limit`, PCRE2 looks only for a match that begins at or before it, and `bounded` tells that a mismatch means just
    // that; this engine's search always looks at the whole rest of the text.
    int search(std::string_view text, std::size_t from, std::size_t limit, bool& bounded)
    {
        bounded = false;
        if (jit != nullptr && !jit_native && interpreter_repays_machine_code())
            compile_machine_code();
        if (jit != nullptr && !(jit_folds && folds_into_several(text))) {
            bounded = limit != Match::npos;
            pcre2_set_offset_limit(jit_bound, bounded ? limit : PCRE2_UNSET);
            int const found = pcre2_search(text, from);
            if (found > 0 && jit_refills && pcre2_get_mark(jit_match) != nullptr && call_may_set_read_group(text)) {
                // The same match, its groups from this engine: found by a search from where it begins (from the
                // start for \G).
                auto const at = pcre2_get_ovector_pointer(jit_match)[0];
                last_by_jit = false;
                int const refilled = onig_search(text, jit_anchored_at_start ? from : at);
                assert(refilled == static_cast<int>(at)
                    && static_cast<std::size_t>(region->end[0]) == pcre2_get_ovector_pointer(jit_match)[1]
                    && "the translated pattern matched elsewhere");
                return refilled;
            }
            if (found > 0) {
                last_by_jit = true;
                assert(agrees_with_oniguruma(text, from) && "the translated pattern matched differently");
                return static_cast<int>(pcre2_get_ovector_pointer(jit_match)[0]);
            }
            if (found == PCRE2_ERROR_NOMATCH) {
                assert(!begins_by(first_match(text, from), limit) && "the translated pattern missed a match");
                return ONIG_MISMATCH;
            }
            bounded = false;
            if (reached_match_limit(found)) {
                gave_up = true;
                return ONIG_MISMATCH;
            }
            // PCRE2 ran out of room (its machine code's stack, the interpreter's depth or memory): this engine answers
            // instead.
        } else if (candidates != nullptr && !(candidates_fold && folds_into_several(text))) {
            return search_candidates(text, from);
        }
        last_by_jit = false;
        return onig_search(text, from);
    }

    // PCRE2's search with `jit` from `from`, by its machine code once compiled, else by its interpreter (told that the
    // text is valid UTF-8, as the machine code assumes).
    int pcre2_search(std::string_view text, std::size_t from)
    {
        auto const* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        if (jit_native)
            return pcre2_jit_match(jit, subject, text.size(), from, 0, jit_match, jit_bound);
        ++interpreted_searches;
        interpreted_work += search_overhead + text.size() - std::min(from, text.size());
        if (!interpreted_in_place_of_onig)
            return pcre2_match(jit, subject, text.size(), from, PCRE2_NO_UTF_CHECK, jit_match, jit_bound);
        auto const started = std::chrono::steady_clock::now();
        int const found = pcre2_match(jit, subject, text.size(), from, PCRE2_NO_UTF_CHECK, jit_match, jit_bound);
        interpreted_searching += std::chrono::steady_clock::now() - started;
        return found;
    }

    // Whether the searches by PCRE2's interpreter repay compiling `jit` to machine code now.
    bool interpreter_repays_machine_code() const
    {
        if (interpreted_in_place_of_onig)
            return interpreting_repays_machine_code(
                interpreted_searches, interpreted_work, interpreted_searching, onig_pending.size());
        return machine_code_repays(interpreted_searches, interpreted_work);
    }

    // Compiles `jit` to machine code; when its JIT cannot take it, this engine searches instead from now on.
    void compile_machine_code()
    {
        jit_native = true;
        if (pcre2_jit_compile(jit, PCRE2_JIT_COMPLETE) == 0) {
            // Told as after searches on this engine (see prepare_jit), whose place the interpreter took.
            if (interpreted_in_place_of_onig && cache != nullptr)
                cache->note_machine_code(onig_pending, interpreted_searches);
            return;
        }
        pcre2_match_context_free(jit_bound);
        pcre2_match_data_free(jit_match);
        pcre2_code_free(jit);
        jit_bound = nullptr;
        jit_match = nullptr;
        jit = nullptr;
    }

    // Whether `text` holds a character that folds into several, which PCRE2 folds otherwise.
    bool folds_into_several(std::string_view text) const
    {
        return text_facts != nullptr && text_facts->describes(text) ? text_facts->holds_multi_character_fold()
                                                                    : holds_multi_character_fold(text);
    }

    // The search with `candidates`: no match begins before the first place where the pattern without its
    // look-behinds matches, and at each such place this engine's match gives what its search would.
    int search_candidates(std::string_view text, std::size_t from)
    {
        last_by_jit = false;
        for (std::size_t position = from; position <= text.size();) {
            int const found = pcre2_jit_match(candidates, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                position, 0, candidate_match, candidate_bound);
            if (found == PCRE2_ERROR_NOMATCH)
                break;
            if (reached_match_limit(found)) {
                gave_up = true;
                return ONIG_MISMATCH;
            }
            if (found < 0)
                return onig_search(text, from, region); // PCRE2 gave up: this engine searches instead
            auto const at = pcre2_get_ovector_pointer(candidate_match)[0];
            int const matched = match(text, at);
            if (matched >= 0)
                return static_cast<int>(at);
            if (matched != ONIG_MISMATCH)
                return onig_search(text, from, region); // this engine gave up on the match: its search decides
            // On to the next character.
            position = at + 1;
            while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
                ++position;
        }
        assert(onig_search(text, from, region) == ONIG_MISMATCH && "the pattern without look-behinds missed a match");
        return ONIG_MISMATCH;
    }

    // The engine's match beginning exactly at `at`, into `region`: its length, or a negative code.
    int match(std::string_view text, std::size_t at)
    {
        last_by_jit = false;
        auto* regex = onig_for(text);
        if (regex == nullptr)
            return ONIG_MISMATCH;
        auto const* begin = reinterpret_cast<OnigUChar const*>(text.data());
        count_search(text.size() - std::min(at, text.size()));
        return api.match(regex, begin, begin + text.size(), begin + at, region, ONIG_OPTION_NONE);
    }

    // Every group of the last match, into `out`.
    void read_groups(Match& out) const
    {
        if (last_by_jit) {
            auto const count = static_cast<std::size_t>(pcre2_get_ovector_count(jit_match));
            PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(jit_match);
            out.groups.resize(count);
            for (std::size_t group = 0; group < count; ++group) {
                auto const group_begin = ovector[2 * group];
                out.groups[group] = group_begin == PCRE2_UNSET
                    ? std::make_pair(Match::npos, Match::npos)
                    : std::make_pair(static_cast<std::size_t>(group_begin), ovector[2 * group + 1]);
            }
            return;
        }
        auto const count = static_cast<std::size_t>(region->num_regs);
        out.groups.resize(count);
        for (std::size_t group = 0; group < count; ++group) {
            auto const group_begin = region->beg[group];
            auto const group_end = region->end[group];
            out.groups[group] = group_begin < 0
                ? std::make_pair(Match::npos, Match::npos)
                : std::make_pair(static_cast<std::size_t>(group_begin), static_cast<std::size_t>(group_end));
        }
    }

    // This engine's first match at or after `from`, into `into` (else `region`): its position, or a negative code.
    int onig_search(std::string_view text, std::size_t from, OnigRegion* into = nullptr)
    {
        auto* regex = onig_for(text);
        if (regex == nullptr)
            return ONIG_MISMATCH;
        auto const* begin = reinterpret_cast<OnigUChar const*>(text.data());
        auto const* end = begin + text.size();
        count_search(text.size() - std::min(from, text.size()));
        if (jit_pending.empty())
            return api.search(regex, begin, end, begin + from, end, into != nullptr ? into : region, ONIG_OPTION_NONE);
        auto const started = std::chrono::steady_clock::now();
        int const found
            = api.search(regex, begin, end, begin + from, end, into != nullptr ? into : region, ONIG_OPTION_NONE);
        onig_searching += std::chrono::steady_clock::now() - started;
        return found;
    }

    // Counts a search of `length` bytes of text on this engine while the pattern waits for the JIT.
    void count_search(std::size_t length)
    {
        if (!jit_pending.empty()) {
            onig_work += search_overhead + length;
            ++onig_searches;
        }
    }

    // Whether this engine's search from `from` gives the match PCRE2 just gave, every group's span included: the
    // check, in builds with assertions, that the translation keeps the pattern's meaning.
    bool agrees_with_oniguruma(std::string_view text, std::size_t from)
    {
        OnigRegion* scratch = api.region_new();
        bool agrees = onig_search(text, from, scratch) >= 0;
        auto const count = static_cast<std::size_t>(pcre2_get_ovector_count(jit_match));
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(jit_match);
        agrees = agrees && static_cast<std::size_t>(scratch->num_regs) == count;
        bool const called = pcre2_get_mark(jit_match) != nullptr;
        for (std::size_t group = 0; agrees && group < count; ++group) {
            // Groups nobody reads may differ after a call (see Pcre2Translation); those read hold the same spans
            // when no call could set them, and every group does when no call ran.
            auto const unsettled = std::find(jit_unsettled.begin(), jit_unsettled.end(), static_cast<int>(group));
            if (called && unsettled != jit_unsettled.end()
                && std::find(jit_read_unsettled.begin(), jit_read_unsettled.end(),
                       static_cast<std::size_t>(unsettled - jit_unsettled.begin()))
                    == jit_read_unsettled.end())
                continue;
            bool const unset = ovector[2 * group] == PCRE2_UNSET;
            agrees = unset ? scratch->beg[group] < 0
                           : static_cast<std::size_t>(scratch->beg[group]) == ovector[2 * group]
                    && static_cast<std::size_t>(scratch->end[group]) == ovector[2 * group + 1];
        }
        api.region_free(scratch, 1);
        return agrees;
    }

    // Where the first match at or after `start` begins when every position is tried, or npos: the check, in builds
    // with assertions, that skipping positions loses no match.
    std::size_t first_match(std::string_view text, std::size_t start)
    {
        OnigRegion* scratch = api.region_new();
        int const found = onig_search(text, start, scratch);
        std::size_t const position = found >= 0 ? static_cast<std::size_t>(scratch->beg[0]) : Match::npos;
        api.region_free(scratch, 1);
        return position;
    }
};

struct Regex::Necessary {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    bool folds = false; // as Compiled::jit_folds
    // Whether `code` is compiled to machine code; until then PCRE2's interpreter searches with it, counted in the two
    // below (see machine_code_repays): a shorter form that keeps ruling out a long pattern over a whole file is
    // searched as often as the pattern would have been.
    bool native = false;
    std::size_t interpreted_searches = 0;
    std::size_t interpreted_work = 0;

    Necessary() = default;
    Necessary(Necessary const&) = delete;
    Necessary& operator=(Necessary const&) = delete;
    ~Necessary()
    {
        if (data != nullptr)
            pcre2_match_data_free(data);
        if (code != nullptr)
            pcre2_code_free(code);
    }
};

bool Regex::asks_necessary() const
{
#ifdef NDEBUG
    // Once the engine has compiled the pattern, its own search answers.
    auto const index = static_cast<std::size_t>(variant_index({ true, true }));
    if (m_variants[index] != nullptr || m_variant_failed[index])
        return false;
#endif
    if (m_necessary_read && m_necessary == nullptr)
        return false;
    return m_source.size() >= shortest_with_necessary && !m_has_anchor_a && !m_has_anchor_g
        && !turns_on_case_folding(m_source);
}

std::size_t Regex::necessary_match(std::string_view text, std::size_t from)
{
    if (!m_necessary_read) {
        m_necessary_read = true;
        auto const necessary = necessary_pattern(m_source, necessary_budget);
        auto const translated = necessary ? this->translated(*necessary) : std::nullopt;
        if (translated) {
            auto made = std::make_unique<Necessary>();
            Compiled::compile_pcre2(translated->pattern, made->code, made->data, false, m_cache);
            made->folds = translated->folds;
            if (made->code != nullptr)
                m_necessary = std::move(made);
        }
    }
    if (m_necessary == nullptr)
        return from;
    if (m_necessary->folds
        && (m_text_facts != nullptr && m_text_facts->describes(text) ? m_text_facts->holds_multi_character_fold()
                                                                     : holds_multi_character_fold(text)))
        return from;
    auto& necessary = *m_necessary;
    if (!necessary.native && machine_code_repays(necessary.interpreted_searches, necessary.interpreted_work)) {
        necessary.native = true;
        // Where its JIT cannot take the shorter form, the pattern is compiled and searched as if it had none.
        if (pcre2_jit_compile(necessary.code, PCRE2_JIT_COMPLETE) != 0) {
            m_necessary.reset();
            return from;
        }
    }
    auto const* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int found = 0;
    if (necessary.native) {
        found = pcre2_jit_match(necessary.code, subject, text.size(), from, 0, necessary.data, nullptr);
    } else {
        ++necessary.interpreted_searches;
        necessary.interpreted_work += search_overhead + text.size() - std::min(from, text.size());
        found = pcre2_match(necessary.code, subject, text.size(), from, PCRE2_NO_UTF_CHECK, necessary.data, nullptr);
    }
    if (found == PCRE2_ERROR_NOMATCH)
        return Match::npos;
    // PCRE2 gave up (its match limit): the pattern's own search tells.
    if (found < 0)
        return from;
    return pcre2_get_ovector_pointer(necessary.data)[0];
}

Regex::Regex(std::string source, PatternCache* cache)
    : m_source(std::move(source))
    , m_cache(cache)
{
    m_has_anchor_a = contains_escape(m_source, 'A');
    m_has_anchor_g = contains_escape(m_source, 'G');
    m_own_state.reuses = !m_has_anchor_g && !contains_escape(m_source, 'K');
    m_own_state.anchors_unused = static_cast<std::uint8_t>(3 & ~variant_index({ m_has_anchor_a, m_has_anchor_g }));
    auto bytes = m_cache != nullptr ? m_cache->pattern_bytes(m_source) : read_pattern_bytes(m_source);
    m_first_bytes = bytes.first;
    m_required_bytes = bytes.required;
    if (m_required_bytes && m_required_bytes->count() <= m_required_byte_list.size()) {
        for (std::size_t byte = 0; byte < m_required_bytes->size(); ++byte) {
            if ((*m_required_bytes)[byte])
                m_required_byte_list[m_required_byte_count++] = static_cast<char>(byte);
        }
    }
    m_required_texts = std::move(bytes.texts);
    m_other_required_texts = std::move(bytes.other_texts);
    m_text_requirement = text_requirement_of(bytes.first, m_required_bytes, m_required_texts, m_other_required_texts);
}

WordStarts const* Regex::read_word_starts()
{
    m_words_read = true;
    // \G holds only where a search starts, so a match tried at a later position would treat it differently. A few
    // words are found faster by the engine's own search, its scans for literals beating a match tried at each word;
    // not so case-insensitively, where the word check at the start of words only picks out far fewer places.
    if (!m_has_anchor_g) {
        auto words = leading_words(m_source);
        if (words && (words->words.size() >= min_words_to_scan || (words->fold && only_at_word_starts(*words))))
            m_word_starts = std::make_unique<WordStarts>(std::move(*words));
    }
    return m_word_starts.get();
}

Regex::~Regex() = default;

std::optional<Pcre2Translation> Regex::translated(std::string_view pattern) const
{
    return m_cache != nullptr ? m_cache->translation(pattern) : pcre2_translation(pattern);
}

Result<std::unique_ptr<Regex>> Regex::compile(std::string source)
{
    auto engine = oniguruma::load();
    if (engine.is_error())
        return engine.release_error();
    std::unique_ptr<Regex> regex(new Regex(std::move(source), nullptr));
    // The variant allowing every anchor is the pattern as written: compiling it checks the pattern.
    auto compiled = std::make_unique<Compiled>(*engine.value());
    auto message = compiled->compile(regex->m_source);
    if (!message.empty())
        return Error { rejected_pattern(regex->m_source, message) };
    regex->m_variants[variant_index({ true, true })] = std::move(compiled);
    return regex;
}

Result<std::unique_ptr<Regex>> Regex::compile_when_searched(
    std::string source, std::string& errors, PatternCache* cache)
{
    auto engine = oniguruma::load();
    if (engine.is_error())
        return engine.release_error();
    std::unique_ptr<Regex> regex(new Regex(std::move(source), cache));
    regex->m_errors = &errors;
    return regex;
}

void Regex::reads_only(GroupsRead const& groups)
{
    if (m_every_group_read) {
        m_every_group_read = false;
        m_groups_read.clear();
    }
    bool added = false;
    for (auto const group : groups) {
        if (m_groups_read.size() <= group)
            m_groups_read.resize(group + 1, false);
        added = added || !m_groups_read[group];
        m_groups_read[group] = true;
    }
    // A reader that comes later (a rule first entered after the pattern was searched) may read a group that the last
    // match left to PCRE2: that match is not reused.
    if (added)
        m_state->generation = 0;
    for (auto const& compiled : m_variants) {
        if (compiled != nullptr)
            compiled->refill_unless_settled(*this);
    }
}

bool Regex::is_read(std::size_t group) const
{
    return m_every_group_read || group == 0 || (group < m_groups_read.size() && m_groups_read[group]);
}

Regex::Compiled* Regex::compile_variant(Anchors anchors)
{
    if (!m_has_anchor_a)
        anchors.allow_a = true;
    if (!m_has_anchor_g)
        anchors.allow_g = true;
    int const index = variant_index(anchors);
    auto& slot = m_variants[static_cast<std::size_t>(index)];
    if (slot != nullptr || m_variant_failed[static_cast<std::size_t>(index)])
        return slot.get();
    // The engine is loaded already: it was when the pattern was made.
    auto compiled = std::make_unique<Compiled>(*oniguruma::load().value());
    auto const message = compiled->compile_for_search(source_for(m_source, anchors), *this, word_starts() != nullptr);
    if (!message.empty()) {
        m_variant_failed[static_cast<std::size_t>(index)] = true;
        if (index == variant_index({ true, true }))
            m_rejection = rejected_pattern(m_source, message);
        return nullptr;
    }
    compiled->text_facts = m_text_facts;
    slot = std::move(compiled);
    return slot.get();
}

void Regex::compile_every_variant()
{
    for (bool const allow_a : { false, true }) {
        for (bool const allow_g : { false, true })
            variant({ allow_a, allow_g });
    }
    if (!m_rejection.empty())
        report_rejected();
}

void Regex::report_rejected()
{
    if (m_errors == nullptr || !m_errors->empty())
        return;
    // A variant with an anchor replaced may fail where the pattern as written compiles; only the pattern as written
    // failing makes the pattern invalid.
    variant({ true, true });
    *m_errors = m_rejection;
}

std::size_t Regex::engine_first_match(std::string_view text, std::size_t start, Anchors anchors)
{
    auto* compiled = variant(anchors);
    return compiled == nullptr ? Match::npos : compiled->first_match(text, start);
}

std::optional<std::size_t> Regex::search_start(
    std::string_view text, std::size_t start, std::size_t limit, std::uint64_t generation, std::size_t& none_before)
{
    if (!m_first_bytes)
        return start;
    auto const& bytes = *m_first_bytes;
    // The pattern cannot match empty text, so no match begins at the end.
    none_before = Match::npos;
    if (text.empty())
        return std::nullopt;
    // The first byte found from an earlier start of the same text is the first from every start up to it.
    std::size_t position = start;
    if (generation != 0 && m_first_byte_held.generation == generation && m_first_byte_held.from <= start
        && start <= m_first_byte_held.at) {
        position = m_first_byte_held.at;
    } else {
        while (position < text.size() && !bytes[static_cast<unsigned char>(text[position])])
            ++position;
        if (generation != 0)
            m_first_byte_held = { generation, start, position };
    }
    if (position > std::min(limit, text.size() - 1)) {
        none_before = position < text.size() ? position : Match::npos;
        return std::nullopt;
    }
    // \G holds only where the search starts: such a pattern is searched from `start` itself.
    return m_has_anchor_g ? start : position;
}

bool Regex::holds_required_byte(std::string_view rest) const
{
    if (rest.empty())
        return false;
    if (m_required_byte_count != 0) {
        return std::any_of(m_required_byte_list.begin(), m_required_byte_list.begin() + m_required_byte_count,
            [&](char byte) { return std::memchr(rest.data(), byte, rest.size()) != nullptr; });
    }
    auto const& bytes = *m_required_bytes;
    return std::any_of(rest.begin(), rest.end(), [&](char byte) { return bytes[static_cast<unsigned char>(byte)]; });
}

bool Regex::holds_requirements(std::string_view text, std::size_t start, TextFacts* facts, std::uint64_t generation)
{
    auto const rest = start < text.size() ? text.substr(start) : std::string_view();
    // One past where each byte last occurs, when the facts tell.
    auto const* last_ends = facts != nullptr ? facts->last_ends().data() : nullptr;
    // The last start that what was found so far holds from.
    std::size_t through = text.size();
    // The facts tell where each of a few required bytes last occurs; a larger set is looked for among the bytes of
    // the rest of the text.
    if (m_required_bytes && last_ends != nullptr && m_required_byte_count != 0) {
        std::size_t last_end = 0;
        for (std::size_t index = 0; index < m_required_byte_count; ++index)
            last_end
                = std::max<std::size_t>(last_end, last_ends[static_cast<unsigned char>(m_required_byte_list[index])]);
        if (last_end <= start)
            return false;
        through = last_end - 1;
    } else if (m_required_bytes && last_ends == nullptr) {
        if (!holds_required_byte(rest))
            return false;
        through = start;
    } else if (m_required_bytes) {
        // The last of the bytes in the text, looked for from its end, where one mostly is.
        auto const& bytes = *m_required_bytes;
        std::size_t last_end = text.size();
        while (last_end > start && !bytes[static_cast<unsigned char>(text[last_end - 1])])
            --last_end;
        if (last_end == start)
            return false;
        through = last_end - 1;
    }
    // The facts tell whether a text of one byte occurs, and rule out most longer ones: those with a byte that does
    // not occur from the start on.
    auto holds_one_of = [&](Texts const& texts) {
        for (auto const& required : texts) {
            if (last_ends != nullptr) {
                auto const missing = std::find_if(required.begin(), required.end(),
                    [&](char byte) { return last_ends[static_cast<unsigned char>(byte)] <= start; });
                if (missing != required.end())
                    continue;
                if (required.size() == 1) {
                    through = std::min<std::size_t>(through, last_ends[static_cast<unsigned char>(required[0])] - 1);
                    return true;
                }
            }
            auto const found = rest.find(required);
            if (found == std::string_view::npos)
                continue;
            through = std::min(through, start + found);
            return true;
        }
        return false;
    };
    if ((m_required_texts && !holds_one_of(*m_required_texts))
        || (m_other_required_texts && !holds_one_of(*m_other_required_texts)))
        return false;
    if (facts != nullptr)
        m_requirements_held = { generation, through };
    return true;
}

void Regex::share_text_facts(TextFacts& facts)
{
    m_text_facts = &facts;
    for (auto const& compiled : m_variants) {
        if (compiled != nullptr)
            compiled->text_facts = &facts;
    }
}

void Regex::keep_search_state_in(SearchState& place)
{
    place = *m_state;
    m_state = &place;
}

Match const* Regex::search_anew(
    std::string_view text, std::size_t start, Anchors anchors, std::uint64_t generation, std::size_t limit)
{
    if (!m_has_anchor_a)
        anchors.allow_a = true;
    if (!m_has_anchor_g)
        anchors.allow_g = true;
    int const index = variant_index(anchors);
    auto& state = *m_state;
    if (start > text.size())
        return nullptr;
    state.generation = generation;
    state.start = start;
    state.variant = static_cast<std::int8_t>(index);
    state.found = false;
    // Most patterns searched for the first time in a text have no match for want of a required byte or text: that
    // is told before the pattern is touched further. No match at all in the rest of the text holds for any limit.
    state.bound = Match::npos;
    TextFacts* facts = m_text_facts != nullptr && m_text_facts->describe(text, generation) ? m_text_facts : nullptr;
    if (!requirements_known_to_hold(start, facts, generation) && !holds_requirements(text, start, facts, generation)) {
        assert(engine_first_match(text, start, anchors) == Match::npos && "the bytes a match requires were misread");
        return nullptr;
    }
    // Npos stands for the whole rest of the text; so does any limit at or past its end.
    if (limit >= text.size())
        limit = Match::npos;
    state.bound = limit;
    // The engine compiles the pattern only once a match may begin where it would be tried: most searches are told by
    // the bytes or words a match begins with that there is none (a variant the engine rejects matches nothing).
    Compiled* compiled = nullptr;
    int found = ONIG_MISMATCH;
    if (!m_words_read)
        read_word_starts();
    if (m_word_starts) {
        // Only where a word begins can a match begin: the engine tries just those positions, or searches on from the
        // first byte the word check cannot judge. The walk goes on past the limit to the next place a word begins: no
        // match begins before it, which answers searches from later starts with limits short of it without a walk.
        for (std::size_t position = start;; ++position) {
            position = m_word_starts->find(text, position, Match::npos, facts);
            if (position == Match::npos || position > limit) {
                state.bound = position == Match::npos ? Match::npos : position - 1;
                assert(!begins_by(engine_first_match(text, start, anchors), state.bound)
                    && "the words a match begins with were misread");
                return nullptr;
            }
            if (compiled == nullptr) {
                if ((compiled = variant(anchors)) == nullptr) {
                    state.bound = Match::npos;
                    report_rejected();
                    return nullptr;
                }
                compiled->prepare_jit(*this);
                compiled->gave_up = false;
            }
            if (static_cast<unsigned char>(text[position]) > 0x7F) {
                bool bounded = false;
                found = compiled->search(text, position, Match::npos, bounded);
                break;
            }
            if (compiled->jit != nullptr) {
                // A search that may only begin a match here is the match here.
                bool bounded = false;
                found = compiled->search(text, position, position, bounded);
            } else {
                found = compiled->match(text, position);
            }
            if (found != ONIG_MISMATCH)
                break;
        }
    } else {
        std::size_t none_before = Match::npos;
        auto const from = search_start(text, start, limit, facts != nullptr ? generation : 0, none_before);
        if (!from) {
            // No match begins before the first byte one can begin with, which may lie past the limit.
            state.bound = none_before == Match::npos ? Match::npos : none_before - 1;
            assert(!begins_by(engine_first_match(text, start, anchors), state.bound)
                && "the bytes a match can begin with were misread");
            return nullptr;
        }
        if (asks_necessary()) {
            auto const candidate = necessary_match(text, *from);
            if (candidate == Match::npos || candidate > limit) {
                // No match begins before the shorter pattern's first match, which may lie past the limit.
                state.bound = candidate == Match::npos ? Match::npos : candidate - 1;
                assert(!begins_by(engine_first_match(text, start, anchors), state.bound)
                    && "the shorter pattern missed a match");
                return nullptr;
            }
        }
        compiled = variant(anchors);
        if (compiled == nullptr) {
            state.bound = Match::npos;
            report_rejected();
            return nullptr;
        }
        // Alternations of words keep to the word check and a match tried at each candidate (above): a search would
        // scan on from the first candidate through every alternative, which costs more than it gains.
        compiled->prepare_jit(*this);
        compiled->gave_up = false;
        // PCRE2 stops at the limit; Oniguruma's search cannot be bounded by where a match begins (its scans for
        // literals look past a bound), so it searches the whole rest of the text.
        bool bounded = false;
        found = compiled->search(text, *from, limit, bounded);
        if (bounded && found == ONIG_MISMATCH) {
            // No match begins up to the limit; past it the text is yet to be searched.
            assert(!begins_by(compiled->first_match(text, start), limit) && "the bounded search missed a match");
            return nullptr;
        }
    }
    state.found = found >= 0;
    state.bound = Match::npos;
    if (state.found) {
        compiled->read_groups(m_cached_match);
        state.bound = m_cached_match.begin();
    }
    assert((compiled->gave_up
               || (state.found ? m_cached_match.begin() : Match::npos) == compiled->first_match(text, start))
        && "skipping positions lost a match");
    // A negative code other than a mismatch is the engine giving up (its retry limit): treated as no match.
    if (!state.found)
        return nullptr;
    return &m_cached_match;
}

std::optional<std::string> with_words_gathered(std::string_view pattern)
{
    if (!may_list_words(pattern) || pattern.find("(?#") != std::string_view::npos
        || pattern.find("\\Q") != std::string_view::npos || turns_on_extended_mode(pattern)
        || turns_on_case_folding(pattern))
        return std::nullopt;
    std::string out;
    std::size_t copied = 0;
    // The groups open around the position: where their words begin (npos: not a group whose words are
    // gathered, or one that holds a group, a class or an escape, and so no list of words alone), and whether they are
    // look-behinds. Only the innermost groups are read again, so the whole reading stays linear.
    struct Open {
        std::size_t words;
        bool look_behind;
    };
    std::vector<Open> open;
    std::size_t look_behinds = 0; // among those open
    std::size_t depth = 0; // of classes around the position
    // The bytes the reading stops at; it steps over the others, most of a pattern, a byte at a time.
    static constexpr auto stops = [] {
        std::array<bool, 256> table {};
        for (char const c : std::string_view("\\[]()"))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char const c = pattern[i];
        if (!stops[static_cast<unsigned char>(c)])
            continue;
        if ((c == '\\' || c == '[' || c == '(') && depth == 0 && !open.empty())
            open.back().words = std::string_view::npos;
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            // A `^`, then a `]` that stands for itself, may open a class.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^')
                ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == ']')
                ++i;
            ++depth;
        } else if (depth != 0) {
            if (c == ']')
                --depth;
        } else if (c == '(') {
            auto const rest = pattern.substr(i);
            bool const look_behind = rest.starts_with("(?<=") || rest.starts_with("(?<!");
            std::size_t opener = std::string_view::npos;
            if (!rest.starts_with("(?") && !rest.starts_with("(*"))
                opener = 1;
            else if (rest.starts_with("(?:") || rest.starts_with("(?=") || rest.starts_with("(?!")
                || rest.starts_with("(?>"))
                opener = 3;
            else if (rest.starts_with("(?<") && !look_behind)
                opener = rest.find('>') == std::string_view::npos ? opener : rest.find('>') + 1;
            open.push_back({ opener == std::string_view::npos ? opener : i + opener, look_behind });
            look_behinds += look_behind ? 1 : 0;
        } else if (c == ')') {
            if (open.empty())
                return std::nullopt;
            auto const group = open.back();
            open.pop_back();
            look_behinds -= group.look_behind ? 1 : 0;
            if (group.words == std::string_view::npos || look_behinds != 0 || group.words > i)
                continue;
            auto const alternation = pattern.substr(group.words, i - group.words);
            if (static_cast<std::size_t>(std::count(alternation.begin(), alternation.end(), '|')) + 1
                < fewest_words_gathered)
                continue;
            if (auto gathered = gathered_by_first_letter(alternation)) {
                out.append(pattern.substr(copied, group.words - copied));
                out.append(*gathered);
                copied = i;
            }
        }
    }
    if (copied == 0 || !open.empty() || depth != 0)
        return std::nullopt;
    out.append(pattern.substr(copied));
    return out;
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
