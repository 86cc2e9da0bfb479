#include "pattern_cache.hpp"

#include "grammar_json.hpp"
#include "oniguruma_reference.hpp"
#include "patterns_ahead.hpp"
#include "platform/highlight/tokenizer.hpp"
#include "project_paths.hpp"
#include "regex.hpp"

#include <platform/base/file.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::highlight::detail {
namespace {

    void expect_same(PatternBytes const& found, PatternBytes const& expected)
    {
        EXPECT_EQ(found.first, expected.first);
        EXPECT_EQ(found.required, expected.required);
        EXPECT_EQ(found.texts, expected.texts);
        EXPECT_EQ(found.other_texts, expected.other_texts);
    }

    void expect_same(std::optional<Pcre2Translation> const& found, std::optional<Pcre2Translation> const& expected)
    {
        ASSERT_EQ(found.has_value(), expected.has_value());
        if (!found)
            return;
        EXPECT_EQ(found->pattern, expected->pattern);
        EXPECT_EQ(found->folds, expected->folds);
        EXPECT_EQ(found->unsettled_groups, expected->unsettled_groups);
        EXPECT_EQ(found->unsettled_settled_when_taking_part, expected->unsettled_settled_when_taking_part);
        ASSERT_EQ(found->unsettled_bytes.size(), expected->unsettled_bytes.size());
        for (std::size_t index = 0; index < found->unsettled_bytes.size(); ++index)
            expect_same(found->unsettled_bytes[index], expected->unsettled_bytes[index]);
    }

    // Patterns with every part of what is kept: first and required bytes, required texts of both kinds, a case-
    // insensitive translation, groups a call may set (with what their spans hold), patterns PCRE2 refuses, and a list
    // of words Oniguruma compiles gathered.
    std::vector<std::string> const patterns = {
        "\\b(class|struct)\\s+(\\w+)",
        "(?i)select\\s+from",
        "(a)(b)\\g<1>",
        "(<(?:[^<>]|\\g<1>)*>)x",
        "(?x) a b # extended",
        "x*",
        "foo(?=bar)|baz\u00e9",
        "\\b(?:alpha|beta|gamma|delta|epsilon|eta|theta|iota)\\b",
    };

    // Asks `cache` for every reading, translation and spelling for Oniguruma of `patterns`, each of which must be what
    // working it out gives, and tells it that the first went on to the machine code.
    void ask_every_pattern(PatternCache& cache)
    {
        for (auto const& pattern : patterns) {
            SCOPED_TRACE(pattern);
            expect_same(cache.pattern_bytes(pattern), read_pattern_bytes(pattern));
            expect_same(cache.translation(pattern), pcre2_translation(pattern));
            EXPECT_EQ(cache.oniguruma_spelling(pattern), with_words_gathered(pattern));
        }
        cache.note_machine_code(patterns.front());
    }

    TEST(PatternCacheDigest, TellsApartEveryChangeOfOneByteAndEveryLength)
    {
        // Bodies around the block of four words the digest steps over, with a tail of every length: a byte changed
        // anywhere (in each lane, in the words after the blocks, in the tail) or a byte more or fewer changes it.
        for (std::size_t size : { 0U, 7U, 8U, 31U, 32U, 33U, 71U, 96U, 101U }) {
            std::string body(size, '\0');
            for (std::size_t index = 0; index < size; ++index)
                body[index] = static_cast<char>('a' + index % 26);
            auto const original = PatternCache::digest(body);
            EXPECT_NE(PatternCache::digest(body + '\0'), original) << size;
            if (size > 0) {
                EXPECT_NE(PatternCache::digest(body.substr(0, size - 1)), original) << size;
            }
            for (std::size_t index = 0; index < size; ++index) {
                auto changed = body;
                changed[index] = static_cast<char>(changed[index] ^ 0x40);
                EXPECT_NE(PatternCache::digest(changed), original) << size << " at " << index;
            }
            // Two words of a block swapped: the lanes are not folded as if they were one.
            if (size >= 32) {
                auto swapped = body;
                std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 8);
                EXPECT_NE(PatternCache::digest(swapped), original) << size;
            }
        }
    }

    // After how many searches on Oniguruma a pattern went on to the machine code: the fewest any use told is kept,
    // and read back from the file; a pattern nobody told of has none.
    TEST(PatternCache, KeepsTheFewestSearchesAfterWhichAPatternWentToTheMachineCode)
    {
        struct Case {
            char const* pattern;
            std::vector<std::size_t> told;
            std::optional<std::size_t> kept;
        };
        Case const cases[] = {
            { "(a+)b", { 40, 12, 30 }, 12 },
            { "c(?=d)", { 0, 5 }, 0 },
            { "e|f", { 17 }, 17 },
            { "never", {}, std::nullopt },
        };
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        {
            auto cache = PatternCache::open(path, 42);
            for (auto const& [pattern, told, kept] : cases) {
                for (auto const searches : told)
                    cache->note_machine_code(pattern, searches);
                EXPECT_EQ(cache->machine_code_after(pattern), kept) << pattern;
            }
            ASSERT_FALSE(cache->write().is_error());
        }
        auto const read = PatternCache::open(path, 42);
        for (auto const& [pattern, told, kept] : cases) {
            EXPECT_EQ(read->machine_code_after(pattern), kept) << pattern;
            EXPECT_EQ(read->went_to_machine_code(pattern), kept.has_value()) << pattern;
        }
        EXPECT_EQ(read->machine_code_patterns(), (std::vector<std::string> { "(a+)b", "c(?=d)", "e|f" }));
    }

    TEST(PatternCache, KeepsWhatItWorksOutAndReadsItBackFromItsFile)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "kept" / "grammar.patterns";
        auto first = PatternCache::open(path, 42);
        ask_every_pattern(*first);
        EXPECT_EQ(first->reused(), 0U);
        auto written = first->write();
        ASSERT_FALSE(written.is_error()) << written.error().message;
        EXPECT_TRUE(written.value());
        auto const content = test_support::read_file(path);
        ASSERT_FALSE(content.empty());
        // Nothing added since: nothing to write.
        ASSERT_FALSE(first->write().is_error());
        EXPECT_FALSE(first->write().value());

        auto again = PatternCache::open(path, 42);
        EXPECT_TRUE(again->went_to_machine_code(patterns.front()));
        EXPECT_FALSE(again->went_to_machine_code(patterns.back()));
        ask_every_pattern(*again);
        EXPECT_EQ(again->reused(), 3 * patterns.size());
        auto rewritten = again->write();
        ASSERT_FALSE(rewritten.is_error());
        EXPECT_FALSE(rewritten.value()) << "everything was read from the file";
        EXPECT_EQ(test_support::read_file(path), content);

        // A few more entries wait until a quarter more than the file holds is kept.
        std::size_t const in_file = 3 * patterns.size() + 1; // every reading, translation, spelling, one told pattern
        std::size_t added = 0;
        for (; added < in_file / 4; ++added) {
            auto const more = "more" + std::to_string(added);
            again->pattern_bytes(more);
            auto written_now = again->write();
            ASSERT_FALSE(written_now.is_error());
            EXPECT_EQ(written_now.value(), added + 1 >= in_file / 4) << added;
        }
        auto grown = PatternCache::open(path, 42);
        grown->pattern_bytes("more0");
        EXPECT_EQ(grown->reused(), 1U);

        // A cache that read a part of its file and is written again keeps what it did not read as well.
        for (std::size_t added_now = 0; added_now < in_file; ++added_now)
            grown->pattern_bytes("again" + std::to_string(added_now));
        auto rewritten_again = grown->write();
        ASSERT_FALSE(rewritten_again.is_error());
        EXPECT_TRUE(rewritten_again.value());
        auto whole = PatternCache::open(path, 42);
        ask_every_pattern(*whole);
        whole->pattern_bytes("more0");
        whole->pattern_bytes("again0");
        EXPECT_EQ(whole->reused(), 3 * patterns.size() + 2);
    }

    // A cache reads its entries from its file when they are first asked: the file replaced meanwhile (as every write
    // of a cache replaces it, here by one written by other code) changes nothing of what the open cache gives, and a
    // cache opened since reads the file as it now is.
    TEST(PatternCache, ReadsWhatItsFileHeldWhenOpenedThoughTheFileIsReplacedSince)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        {
            auto cache = PatternCache::open(path, 42);
            ask_every_pattern(*cache);
            ASSERT_FALSE(cache->write().is_error());
        }
        auto opened = PatternCache::open(path, 42);
        ASSERT_FALSE(platform::base::replace_file(path, std::string(4'096, 'x')).is_error());
        ask_every_pattern(*opened);
        EXPECT_EQ(opened->reused(), 3 * patterns.size());
        EXPECT_TRUE(opened->went_to_machine_code(patterns.front()));
        auto reopened = PatternCache::open(path, 42);
        EXPECT_FALSE(reopened->went_to_machine_code(patterns.front()));
        ask_every_pattern(*reopened);
        EXPECT_EQ(reopened->reused(), 0U);
    }

    // A file damaged anywhere, cut short, written for another grammar or by other code or engines is read as none:
    // what it would hold is worked out again, right, and the next write replaces it with a file that is read back.
    TEST(PatternCache, AFileDamagedCutShortOrWrittenForSomethingElseIsIgnoredAndReplaced)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        {
            auto cache = PatternCache::open(path, 42);
            ask_every_pattern(*cache);
            ASSERT_FALSE(cache->write().is_error());
        }
        auto const good = test_support::read_file(path);
        ASSERT_GT(good.size(), 100U);
        // The file with its last eight bytes, the digest of the rest, made anew: only the checks of what it was
        // written for can tell it from a good one.
        auto with_digest = [](std::string body) {
            body.resize(body.size() - 8);
            auto digest = PatternCache::digest(body);
            for (int i = 0; i < 8; ++i, digest >>= 8)
                body.push_back(static_cast<char>(digest & 0xFF));
            return body;
        };
        auto const identity_at = good.find("pcre2");
        ASSERT_NE(identity_at, std::string::npos);
        struct Case {
            char const* what;
            std::string content;
            std::uint64_t grammar_digest;
        };
        std::vector<Case> cases = {
            { "empty", "", 42 },
            { "another grammar", good, 43 },
            { "cut short by one byte", good.substr(0, good.size() - 1), 42 },
            { "cut short to half", good.substr(0, good.size() / 2), 42 },
            { "with a byte too many", good + "x", 42 },
            { "not such a file", std::string(good.size(), 'x'), 42 },
        };
        for (auto const at : { std::size_t { 3 }, good.size() / 3, good.size() - 9 }) {
            auto damaged = good;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
            cases.push_back({ "damaged", damaged, 42 });
        }
        // The first digit of PCRE2's version, after "pcre2 ".
        auto other_engine = good;
        other_engine[identity_at + 6] = other_engine[identity_at + 6] == '9' ? '8' : '9';
        cases.push_back({ "written with other engines", with_digest(other_engine), 42 });
        auto other_code = good;
        other_code[identity_at - 2] = other_code[identity_at - 2] == '0' ? '1' : '0';
        cases.push_back({ "written by other code", with_digest(other_code), 42 });
        // The same entries opened as the format before this one (its machine code facts told no first use).
        std::string_view const format = "vela highlight patterns 7\n";
        ASSERT_TRUE(good.starts_with(format));
        cases.push_back(
            { "in the format before", with_digest("vela highlight patterns 6\n" + good.substr(format.size())), 42 });
        // The count of readings, after the opening line, the identity (its length, then itself) and the grammar's
        // digest, made larger than the file could hold.
        auto const opening = good.find('\n') + 1;
        std::size_t identity_size = 0;
        for (int i = 0; i < 4; ++i)
            identity_size |= std::size_t { static_cast<unsigned char>(good[opening + static_cast<std::size_t>(i)]) }
                << (8 * i);
        auto counted_wrong = good;
        counted_wrong[opening + 4 + identity_size + 8 + 3] = '\x7f';
        cases.push_back({ "a count past the end", with_digest(counted_wrong), 42 });

        for (auto const& [what, content, grammar_digest] : cases) {
            SCOPED_TRACE(what);
            auto const written = folder.write(path.filename(), content);
            auto cache = PatternCache::open(written, grammar_digest);
            EXPECT_FALSE(cache->went_to_machine_code(patterns.front()));
            ask_every_pattern(*cache);
            EXPECT_EQ(cache->reused(), 0U);
            auto replaced = cache->write();
            ASSERT_FALSE(replaced.is_error());
            EXPECT_TRUE(replaced.value());
            auto read_back = PatternCache::open(written, grammar_digest);
            ask_every_pattern(*read_back);
            EXPECT_EQ(read_back->reused(), 3 * patterns.size());
        }
    }

    // PCRE2's code for a translated pattern, compiled as the highlighter compiles it, or null.
    pcre2_code* compiled(std::string const& translated)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), compile_options,
            &error, &offset, nullptr);
    }

    // The spans of the first match of `code` from every start of `text` (its code when there is none), one after
    // another.
    std::vector<long> matches_from_every_start(pcre2_code* code, std::string const& text)
    {
        std::vector<long> out;
        auto* data = pcre2_match_data_create_from_pattern(code, nullptr);
        for (std::size_t start = 0; start <= text.size(); ++start) {
            int const found
                = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data, nullptr);
            out.push_back(found);
            PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(data);
            for (int group = 0; group < found; ++group) {
                out.push_back(ovector[2 * group] == PCRE2_UNSET ? -1 : static_cast<long>(ovector[2 * group]));
                out.push_back(ovector[2 * group + 1] == PCRE2_UNSET ? -1 : static_cast<long>(ovector[2 * group + 1]));
            }
        }
        pcre2_match_data_free(data);
        return out;
    }

    // The machine code compiled ahead on the cache's thread, for the patterns a use compiles for it at once: each is
    // given once, finds the same matches and groups from every start as the code compiled anew, and is given to
    // nobody when asked for before the thread reached it or when the pattern went there only after many searches.
    // What nobody takes is freed with the cache (the leak check tells), however far the thread got. A cache kept
    // nowhere compiles nothing ahead.
    TEST(PatternCache, CompilesAheadTheMachineCodeOfPatternsCompiledForItAtOnce)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        std::string const text = "class Point { struct Inner; } SELECT a FROM t <a<b>>x foobar baz\u00e9";
        {
            auto cache = PatternCache::open(path, 42);
            ask_every_pattern(*cache); // the first pattern at once
            cache->note_machine_code(patterns[1], PatternCache::searches_for_machine_code_at_once);
            cache->note_machine_code(patterns[2], PatternCache::searches_for_machine_code_at_once + 1);
            ASSERT_FALSE(cache->write().is_error());
        }
        auto translated = [](std::string const& pattern) {
            auto translation = pcre2_translation(pattern);
            EXPECT_TRUE(translation.has_value()) << pattern;
            return translation ? translation->pattern : std::string();
        };
        for (bool const here : { true, false }) {
            SCOPED_TRACE(here ? "on this thread" : "on its own thread");
            auto cache = PatternCache::open(path, 42);
            cache->compile_machine_code_ahead(here);
            cache->compile_machine_code_ahead(here); // once
            for (std::size_t index : { 0, 1 }) {
                SCOPED_TRACE(patterns[index]);
                auto const key = translated(patterns[index]);
                pcre2_code* ahead = cache->take_machine_code(key);
                // Taken before its thread reached it, it leaves it.
                ASSERT_TRUE(ahead != nullptr || !here);
                if (ahead == nullptr)
                    continue;
                std::size_t size = 0;
                EXPECT_EQ(pcre2_pattern_info(ahead, PCRE2_INFO_JITSIZE, &size), 0);
                EXPECT_GT(size, 0U) << "not compiled to machine code";
                pcre2_code* anew = compiled(key);
                ASSERT_NE(anew, nullptr);
                EXPECT_EQ(matches_from_every_start(ahead, text), matches_from_every_start(anew, text));
                pcre2_code_free(anew);
                pcre2_code_free(ahead);
                EXPECT_EQ(cache->take_machine_code(key), nullptr) << "given twice";
            }
            EXPECT_EQ(cache->take_machine_code(translated(patterns[2])), nullptr);
        }
        // The codes left to be freed with the cache, and the cache gone while its thread may still compile.
        for (int round = 0; round < 8; ++round) {
            auto cache = PatternCache::open(path, 42);
            cache->compile_machine_code_ahead();
        }
        PatternCache nowhere;
        nowhere.note_machine_code(patterns.front());
        nowhere.compile_machine_code_ahead();
        EXPECT_EQ(nowhere.take_machine_code(translated(patterns.front())), nullptr);
    }

    // The first uses of either engine are kept in one order, that first told, and read back so: compiles on Oniguruma
    // and patterns first compiled for the machine code at once, which a later use adds to after the last; a pattern
    // that went to the machine code with no first use told keeps its fact alone. Forgetting them leaves the facts of
    // the machine code. A cache kept nowhere keeps none.
    TEST(PatternCache, KeepsTheFirstUsesOfBothEnginesInTheOrderTold)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        using FirstUse = PatternCache::FirstUse;
        {
            auto cache = PatternCache::open(path, 42);
            cache->note_oniguruma_compile(patterns[0], true);
            cache->note_machine_code(patterns[1]);
            cache->note_machine_code_use(patterns[1]);
            cache->note_oniguruma_compile(patterns[2], false);
            cache->note_machine_code(patterns[3]);
            cache->note_machine_code_use(patterns[1]); // first told before
            ASSERT_FALSE(cache->write().is_error());
        }
        std::vector<FirstUse> told
            = { { patterns[0], false, true }, { patterns[1], true, false }, { patterns[2], false, false } };
        {
            auto cache = PatternCache::open(path, 42);
            EXPECT_EQ(cache->first_uses(), told);
            EXPECT_TRUE(cache->went_to_machine_code(patterns[3]));
            cache->note_machine_code_use(patterns[3]);
            cache->note_oniguruma_compile(patterns[0], true);
            ASSERT_FALSE(cache->write(true).is_error());
        }
        told.push_back({ patterns[3], true, false });
        {
            auto cache = PatternCache::open(path, 42);
            EXPECT_EQ(cache->first_uses(), told);
            cache->forget_first_uses();
            EXPECT_TRUE(cache->first_uses().empty());
            ASSERT_FALSE(cache->write(true).is_error());
        }
        auto const forgotten = PatternCache::open(path, 42);
        EXPECT_TRUE(forgotten->first_uses().empty());
        EXPECT_TRUE(forgotten->went_to_machine_code(patterns[1]));
        EXPECT_TRUE(forgotten->went_to_machine_code(patterns[3]));
        PatternCache nowhere;
        nowhere.note_machine_code_use(patterns[1]);
        nowhere.note_oniguruma_compile(patterns[0], true);
        EXPECT_TRUE(nowhere.first_uses().empty());
    }

    // The patterns a use compiled on Oniguruma are kept in the order first told, and compiled there ahead by the next
    // cache, on its own thread or the calling one: each is given once, for the texts it was told for, and finds the
    // same matches and groups from every start as the pattern compiled in place; one asked for before the thread
    // reached it is given to nobody (the search compiles it, once), as is one the engine rejects or nobody told of.
    // What nobody takes is freed with the cache, however far its thread got. A cache kept nowhere keeps none.
    TEST(PatternCache, CompilesAheadOnOnigurumaThePatternsAUseCompiledThere)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        using Told = std::pair<std::string, bool>; // the pattern, for ASCII text alone
        std::vector<Told> const told = { { patterns[0], true }, { "(?<=\\s)[[:alpha:]]+\\b", true },
            { patterns[0], false }, { patterns[3], false }, { "(unclosed", true }, { patterns[6], false } };
        {
            auto cache = PatternCache::open(path, 42);
            for (auto const& [pattern, ascii] : told)
                cache->note_oniguruma_compile(pattern, ascii);
            cache->note_oniguruma_compile(told[0].first, told[0].second); // first told before
            ASSERT_FALSE(cache->write().is_error());
        }
        EXPECT_EQ(PatternCache::open(path, 42)->oniguruma_compiles(), told);
        std::string const text = "class Point { struct \u00e9t\u00e9; } caf\u00e9 <a<b>>x foobar baz\u00e9";
        for (bool const here : { true, false }) {
            SCOPED_TRACE(here ? "on this thread" : "on its own thread");
            auto cache = PatternCache::open(path, 42);
            cache->compile_machine_code_ahead(here);
            for (auto const& [pattern, ascii] : told) {
                SCOPED_TRACE(pattern + (ascii ? " for ASCII text" : " for any text"));
                OnigurumaReference anew(pattern, ascii);
                OnigurumaReference ahead(cache->take_oniguruma(pattern, ascii));
                ASSERT_EQ(ahead.compiled(), anew.compiled() && (ahead.compiled() || here)) << "rejected, or given late";
                EXPECT_EQ(cache->take_oniguruma(pattern, ascii), nullptr) << "given twice";
                if (!ahead.compiled())
                    continue;
                for (std::size_t start = 0; start <= text.size(); ++start)
                    EXPECT_EQ(ahead.search(text, start), anew.search(text, start)) << "from " << start;
            }
            EXPECT_EQ(cache->take_oniguruma(patterns[1], false), nullptr) << "nobody told of it";
        }
        // A compile asked for before its thread reaches it is compiled in place and left by the thread.
        {
            auto cache = PatternCache::open(path, 42);
            cache->compile_machine_code_ahead();
            auto const& [last, ascii] = told.back();
            OnigurumaReference first(cache->take_oniguruma(last, ascii));
            EXPECT_EQ(cache->take_oniguruma(last, ascii), nullptr);
        }
        // The compiles left to be freed with the cache: all of them, and as far as the thread got when the cache goes.
        PatternCache::open(path, 42)->compile_machine_code_ahead(true);
        for (int round = 0; round < 8; ++round) {
            auto cache = PatternCache::open(path, 42);
            cache->compile_machine_code_ahead();
        }
        PatternCache nowhere;
        nowhere.note_oniguruma_compile(patterns.front(), true);
        EXPECT_TRUE(nowhere.oniguruma_compiles().empty());
        nowhere.compile_machine_code_ahead();
        EXPECT_EQ(nowhere.take_oniguruma(patterns.front(), true), nullptr);
    }

    // PCRE2's compiled code kept with a file is decoded by the next cache into code that finds the same matches and
    // groups from every start. Code kept in the file that this PCRE2 does not take (here its serialised form with the
    // opening damaged, the file's digest made anew) is not given: the pattern is compiled again, and what is kept for
    // it then is read back. A cache kept nowhere keeps none.
    TEST(PatternCache, KeepsCompiledCodeThatDecodesToTheSameMatches)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        std::string const text = "class Point { struct Inner; } SELECT a FROM t <a<b>>x foobar baz\u00e9";
        std::vector<std::string> translations;
        for (auto const& pattern : patterns) {
            if (auto translated = pcre2_translation(pattern))
                translations.push_back(translated->pattern);
        }
        ASSERT_GE(translations.size(), 4U);
        {
            auto cache = PatternCache::open(path, 42);
            for (auto const& translated : translations) {
                auto* code = compiled(translated);
                ASSERT_NE(code, nullptr) << translated;
                cache->keep_compiled_code(translated, code);
                pcre2_code_free(code);
            }
            EXPECT_EQ(cache->compiled_code("(?:never kept)"), nullptr);
            ASSERT_FALSE(cache->write().is_error());
        }
        auto const good = test_support::read_file(path);
        auto again = PatternCache::open(path, 42);
        for (auto const& translated : translations) {
            SCOPED_TRACE(translated);
            auto* decoded = again->compiled_code(translated);
            ASSERT_NE(decoded, nullptr);
            auto* fresh = compiled(translated);
            EXPECT_EQ(matches_from_every_start(decoded, text), matches_from_every_start(fresh, text));
            pcre2_code_free(fresh);
            pcre2_code_free(decoded);
        }
        EXPECT_EQ(again->reused(), translations.size());

        // The serialised form of the first pattern's code, as the file holds it, with its opening damaged.
        auto* first = compiled(translations.front());
        std::uint8_t* bytes = nullptr;
        PCRE2_SIZE size = 0;
        pcre2_code const* codes[] = { first };
        ASSERT_EQ(pcre2_serialize_encode(codes, 1, &bytes, &size, nullptr), 1);
        std::string const serialised(reinterpret_cast<char const*>(bytes), size);
        pcre2_serialize_free(bytes);
        // Kept without the character tables between PCRE2's header (four words) and the code: a kilobyte a code.
        auto const kept = serialised.substr(0, 16) + serialised.substr(16 + 1'088);
        auto const at = good.find(kept);
        ASSERT_NE(at, std::string::npos);
        auto damaged = good;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        damaged.resize(damaged.size() - 8);
        auto digest = PatternCache::digest(damaged);
        for (int i = 0; i < 8; ++i, digest >>= 8)
            damaged.push_back(static_cast<char>(digest & 0xFF));
        auto const written = folder.write(path.filename(), damaged);
        auto stale = PatternCache::open(written, 42);
        EXPECT_EQ(stale->compiled_code(translations.front()), nullptr);
        auto* second = stale->compiled_code(translations[1]);
        EXPECT_NE(second, nullptr);
        pcre2_code_free(second);
        stale->keep_compiled_code(translations.front(), first);
        pcre2_code_free(first);
        ASSERT_FALSE(stale->write().is_error());
        auto mended = PatternCache::open(written, 42);
        auto* read_back = mended->compiled_code(translations.front());
        EXPECT_NE(read_back, nullptr);
        pcre2_code_free(read_back);

        PatternCache nowhere;
        auto* code = compiled(translations.front());
        nowhere.keep_compiled_code(translations.front(), code);
        pcre2_code_free(code);
        EXPECT_EQ(nowhere.compiled_code(translations.front()), nullptr);
    }

    // The file written with `body` (a file's content without its last eight bytes) and the digest of it made anew.
    std::string with_digest_of(std::string body)
    {
        auto digest = PatternCache::digest(body);
        for (int i = 0; i < 8; ++i, digest >>= 8)
            body.push_back(static_cast<char>(digest & 0xFF));
        return body;
    }

    // Where the cache's own file holds nothing good (missing, damaged, written for another grammar), it starts from the
    // shipped file: what that holds is given, right, and the next write keeps in its own file only what this use asked
    // and added, as if worked out here; the shipped file is left as it was. A good file of its own is read alone.
    TEST(PatternCache, StartsFromTheShippedFileWhereItsOwnHoldsNothingGood)
    {
        test_support::TemporaryFolder folder;
        auto const shipped = folder.path() / "shipped" / "grammar.patterns";
        {
            auto ahead = PatternCache::open(shipped, 42);
            ask_every_pattern(*ahead);
            ASSERT_FALSE(ahead->write().is_error());
        }
        auto const shipped_content = test_support::read_file(shipped);
        ASSERT_FALSE(shipped_content.empty());
        auto const asked = patterns.front();
        std::string const added = "added(?=x)";
        auto const other_grammar = folder.path() / "other" / "grammar.patterns";
        {
            auto other = PatternCache::open(other_grammar, 43);
            other->pattern_bytes(patterns.back());
            ASSERT_FALSE(other->write().is_error());
        }
        struct Case {
            char const* what;
            std::optional<std::string> own; // what the cache's own file holds; none: no file
        };
        Case const cases[] = {
            { "no file of its own", std::nullopt },
            { "its own damaged", shipped_content.substr(0, shipped_content.size() / 2) },
            { "its own for another grammar", test_support::read_file(other_grammar) },
        };
        for (auto const& [what, own] : cases) {
            SCOPED_TRACE(what);
            auto const path = folder.path() / "own" / "grammar.patterns";
            std::filesystem::remove(path);
            if (own)
                folder.write("own/grammar.patterns", *own);
            auto cache = PatternCache::open(path, 42, shipped);
            expect_same(cache->pattern_bytes(asked), read_pattern_bytes(asked));
            expect_same(cache->translation(asked), pcre2_translation(asked));
            EXPECT_EQ(cache->reused(), 2U) << "read from the shipped file";
            cache->pattern_bytes(added);
            auto written = cache->write();
            ASSERT_FALSE(written.is_error()) << written.error().message;
            EXPECT_TRUE(written.value());
            EXPECT_LT(test_support::read_file(path).size(), shipped_content.size());
            EXPECT_EQ(test_support::read_file(shipped), shipped_content);

            // Its own file alone: what was asked and added, and nothing else the shipped file holds.
            auto own_alone = PatternCache::open(path, 42);
            expect_same(own_alone->pattern_bytes(asked), read_pattern_bytes(asked));
            expect_same(own_alone->translation(asked), pcre2_translation(asked));
            expect_same(own_alone->pattern_bytes(added), read_pattern_bytes(added));
            EXPECT_EQ(own_alone->reused(), 3U);
            own_alone->pattern_bytes(patterns.back());
            own_alone->oniguruma_spelling(asked);
            EXPECT_EQ(own_alone->reused(), 3U) << "only what the use asked is kept";

            // Once good, its own file is read, not the shipped one.
            auto later = PatternCache::open(path, 42, shipped);
            later->pattern_bytes(patterns.back());
            EXPECT_EQ(later->reused(), 0U);
        }
        // What a pattern waiting for the machine code finds held in the shipped file, its translation and code, is
        // kept for the next use as well.
        {
            auto const code_ahead = folder.path() / "code-ahead" / "grammar.patterns";
            {
                auto with_code = PatternCache::open(code_ahead, 42);
                with_code->want_code_for(asked);
                ASSERT_FALSE(with_code->write().is_error());
            }
            auto const path = folder.path() / "code-own" / "grammar.patterns";
            auto cache = PatternCache::open(path, 42, code_ahead);
            cache->want_code_for(asked);
            ASSERT_FALSE(cache->write().is_error());
            auto own_alone = PatternCache::open(path, 42);
            auto const translated = own_alone->translation(asked);
            ASSERT_TRUE(translated.has_value());
            auto* code = own_alone->compiled_code(translated->pattern);
            EXPECT_NE(code, nullptr);
            pcre2_code_free(code);
            EXPECT_EQ(own_alone->reused(), 2U);
        }
        // A shipped file for another grammar, or damaged anywhere, gives nothing.
        auto damaged = shipped_content;
        damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
        auto other_code = shipped_content;
        auto const identity_at = other_code.find("pcre2");
        ASSERT_NE(identity_at, std::string::npos);
        other_code[identity_at - 2] = other_code[identity_at - 2] == '0' ? '1' : '0';
        struct Refused {
            char const* what;
            std::string content;
            std::uint64_t grammar_digest;
        };
        Refused const refused[] = {
            { "another grammar", shipped_content, 43 },
            { "damaged", damaged, 42 },
            { "cut short", shipped_content.substr(0, shipped_content.size() - 1), 42 },
            { "written by other code", with_digest_of(other_code.substr(0, other_code.size() - 8)), 42 },
        };
        for (auto const& [what, content, grammar_digest] : refused) {
            SCOPED_TRACE(what);
            auto const bad = folder.write("bad/grammar.patterns", content);
            auto const path = folder.path() / "fresh" / "grammar.patterns";
            std::filesystem::remove(path);
            auto cache = PatternCache::open(path, grammar_digest, bad);
            ask_every_pattern(*cache);
            EXPECT_EQ(cache->reused(), 0U);
            ASSERT_FALSE(cache->write().is_error());
            auto read_back = PatternCache::open(path, grammar_digest);
            ask_every_pattern(*read_back);
            EXPECT_EQ(read_back->reused(), 3 * patterns.size()) << "everything worked out is kept";
        }
    }

    // A pattern that waits for the machine code has its translation and the translation's code worked out when the
    // cache is written: the next cache gives both, and the code finds the same matches from every start, with and
    // without characters past ASCII; the cache tells it holds them without decoding either. A pattern that does not
    // translate, one translated but not asked for, or one asked of a cache kept nowhere, gets none.
    TEST(PatternCache, WorksOutTheCodeAskedForWhenWritten)
    {
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        std::string const wanted = "\\b(class|struct)\\s+(\\w+)(?=\\s*[:{])";
        auto const refused = std::find_if(patterns.begin(), patterns.end(),
            [](std::string const& pattern) { return !pcre2_translation(pattern).has_value(); });
        ASSERT_NE(refused, patterns.end());
        auto const& untranslated = *refused;
        std::string const translated_only = "(\\d+)\\.(\\d+)";
        {
            auto cache = PatternCache::open(path, 7);
            cache->want_code_for(wanted);
            cache->want_code_for(untranslated);
            ASSERT_TRUE(cache->translation(translated_only).has_value());
            EXPECT_FALSE(cache->holds_compiled_code_for(wanted));
            EXPECT_EQ(cache->reused(), 0U);
            ASSERT_FALSE(cache->write().is_error());
        }
        auto again = PatternCache::open(path, 7);
        EXPECT_TRUE(again->holds_compiled_code_for(wanted));
        for (auto const& without : { untranslated, translated_only, std::string("never asked") })
            EXPECT_FALSE(again->holds_compiled_code_for(without)) << without;
        EXPECT_EQ(again->reused(), 0U);
        auto const translated = again->translation(wanted);
        ASSERT_TRUE(translated.has_value());
        expect_same(translated, pcre2_translation(wanted));
        auto* decoded = again->compiled_code(translated->pattern);
        ASSERT_NE(decoded, nullptr);
        auto* fresh = compile_bounded(translated->pattern);
        ASSERT_NE(fresh, nullptr);
        for (std::string const text : { "class A : B { struct Inner {}; }", "struct \u00e9t\u00e9 { class C: D{} }" }) {
            SCOPED_TRACE(text);
            EXPECT_EQ(matches_from_every_start(decoded, text), matches_from_every_start(fresh, text));
        }
        pcre2_code_free(fresh);
        pcre2_code_free(decoded);
        expect_same(again->translation(untranslated), pcre2_translation(untranslated));
        EXPECT_EQ(again->reused(), 3U);

        PatternCache nowhere;
        nowhere.want_code_for(wanted);
        ASSERT_FALSE(nowhere.write().is_error());
        EXPECT_EQ(nowhere.compiled_code(translated->pattern), nullptr);
        EXPECT_FALSE(nowhere.holds_compiled_code_for(wanted));
    }

    TEST(PatternCache, AFileThatCannotBeWrittenFailsWithWhy)
    {
        test_support::TemporaryFolder folder;
        auto const blocking = folder.write("taken", "a file where the folder would be");
        auto cache = PatternCache::open(blocking / "grammar.patterns", 1);
        ask_every_pattern(*cache);
        auto written = cache->write();
        ASSERT_TRUE(written.is_error());
        EXPECT_NE(written.error().message.find(
                      "fail to keep the compiled patterns in " + (blocking / "grammar.patterns").string() + ": "),
            std::string::npos)
            << written.error().message;
        // Tried again once a quarter more is kept, not before.
        auto again = cache->write();
        ASSERT_FALSE(again.is_error());
        EXPECT_FALSE(again.value());
        for (std::size_t added = 0; added < patterns.size(); ++added)
            cache->pattern_bytes("more" + std::to_string(added));
        EXPECT_TRUE(cache->write().is_error());
    }

    struct Token {
        std::size_t begin;
        std::size_t end;
        std::string scopes;
        bool operator==(Token const&) const = default;
    };

    std::vector<Token> tokens_of(
        std::shared_ptr<SyntaxSet const> const& set, std::string_view extension, std::vector<std::string> const& lines)
    {
        auto const* syntax = set->find_by_extension(extension);
        EXPECT_NE(syntax, nullptr);
        if (syntax == nullptr)
            return {};
        auto tokenizer = LineTokenizer::create(set, *syntax);
        EXPECT_FALSE(tokenizer.is_error());
        if (tokenizer.is_error())
            return {};
        std::vector<Token> out;
        for (auto const& line : lines) {
            auto tokens = tokenizer.value().tokenize_line(line);
            EXPECT_FALSE(tokens.is_error());
            if (tokens.is_error())
                return out;
            for (auto const& token : tokens.value())
                out.push_back({ token.begin, token.end, token.scopes->path() });
        }
        return out;
    }

    // Syntaxes whose first lines reach long patterns, case-insensitive ones and calls of groups: from a set that keeps
    // nothing, from one that writes its cache folder for the first time, and from one that reads it, every token is
    // the same; the set that reads it works nothing out anew, so the file stays as it was.
    TEST(PatternCache, ASyntaxFromItsCacheTokenisesAsOneWorkedOutAnew)
    {
        struct Case {
            char const* extension;
            std::vector<std::string> lines;
        };
        Case const cases[] = {
            { "ts",
                { "import { a, type B } from './b';\n", "export const f = async <T,>(x: T[]): Promise<T> => x[0];\n",
                    "class C<T> extends D implements E { private readonly m = new Map<string, number>(); }\n",
                    "let s = `v ${f(1)} \\u{1F600}`; // \u00e9t\u00e9\n" } },
            { "cpp",
                { "#include <vector>\n", "template <typename T> struct Box : Base<T> { T value; };\n",
                    "int main() { std::vector<int> v{1, 2}; auto r = v.size() * 2u; return static_cast<int>(r); }\n",
                    "/* \u00e9t\u00e9 */ namespace n { using T = unsigned long long; }\n" } },
            { "php",
                { "<?php\n", "namespace App; use Foo\\Bar;\n",
                    "final class A extends B { public function f(int $x): ?string { return \"v{$x}\"; } }\n",
                    "$q = SELECT_ALL . strtoupper('x'); ?>\n" } },
        };
        test_support::TemporaryFolder folder;
        auto const grammars = std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars";
        for (auto const& [extension, lines] : cases) {
            SCOPED_TRACE(extension);
            auto const fresh = tokens_of(SyntaxSet::load_defaults(grammars), extension, lines);
            ASSERT_FALSE(fresh.empty());
            auto const first = tokens_of(SyntaxSet::load_defaults(grammars, folder.path()), extension, lines);
            EXPECT_EQ(first, fresh);
            auto const named = SyntaxSet::load_defaults(grammars);
            auto const file = folder.path() / (named->find_by_extension(extension)->grammar_file + ".patterns");
            auto const written = test_support::read_file(file);
            ASSERT_FALSE(written.empty());
            // Dated back: a file written anew, even with the same bytes, would be dated now.
            auto const dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
            std::filesystem::last_write_time(file, dated);
            auto const cached = tokens_of(SyntaxSet::load_defaults(grammars, folder.path()), extension, lines);
            EXPECT_EQ(cached, fresh);
            EXPECT_EQ(test_support::read_file(file), written);
            EXPECT_EQ(std::filesystem::last_write_time(file), dated) << "the cache was written again";
        }
    }

    // A syntax set with a cache folder keeps each grammar it read in a compact form there, and a later set reads that
    // rather than the JSON: one damaged, cut short or written by other code is read from the JSON instead, tokenises
    // the same, and is replaced by a good one.
    TEST(PatternCache, AGrammarKeptInCompactFormDamagedOrStaleIsReadFromItsJson)
    {
        std::vector<std::string> const lines = { "#include <vector>\n",
            "template <typename T> struct Box : Base<T> { T value; };\n", "/* \u00e9t\u00e9 */ int main() {}\n" };
        test_support::TemporaryFolder folder;
        auto const grammars = std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars";
        auto const fresh = tokens_of(SyntaxSet::load_defaults(grammars), "cpp", lines);
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(tokens_of(SyntaxSet::load_defaults(grammars, folder.path()), "cpp", lines), fresh);
        auto const form = folder.path() / "cpp.grammar";
        auto const good = test_support::read_file(form);
        ASSERT_GT(good.size(), 1'000U);
        // Read, not written again.
        auto const dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(form, dated);
        EXPECT_EQ(tokens_of(SyntaxSet::load_defaults(grammars, folder.path()), "cpp", lines), fresh);
        EXPECT_EQ(std::filesystem::last_write_time(form), dated);

        auto damaged = good;
        damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x01);
        auto other_code = good;
        auto const sources_at = good.find('\n') + 1;
        other_code[sources_at] = other_code[sources_at] == '0' ? '1' : '0';
        struct Case {
            char const* what;
            std::string content;
        };
        Case const cases[] = {
            { "damaged", damaged },
            { "cut short", good.substr(0, good.size() - 1) },
            { "written by other code", other_code },
        };
        for (auto const& [what, content] : cases) {
            SCOPED_TRACE(what);
            folder.write(form.filename(), content);
            EXPECT_EQ(tokens_of(SyntaxSet::load_defaults(grammars, folder.path()), "cpp", lines), fresh);
            EXPECT_EQ(test_support::read_file(form), good) << "replaced by a good one";
        }
    }

    // A folder written ahead for whole grammars, as the build writes it: a set whose cache folder is empty starts from
    // it and tokenises as one that works everything out anew, and keeps in its cache folder less than the folder ahead
    // holds; a later set reads its cache folder alone, tokenises the same and writes nothing again.
    TEST(PatternCache, ASyntaxFromPatternsWrittenAheadTokenisesAsOneWorkedOutAnew)
    {
        struct Case {
            char const* extension;
            std::vector<std::string> lines;
        };
        Case const cases[] = {
            { "cpp",
                { "#include <vector>\n", "template <typename T> struct Box : Base<T> { T value; };\n",
                    "int main() { std::vector<int> v{1, 2}; auto r = v.size() * 2u; return static_cast<int>(r); }\n",
                    "/* \u00e9t\u00e9 */ namespace n { using T = unsigned long long; }\n" } },
            { "php",
                { "<?php\n", "final class A extends B { public function f(int $x): ?string { return \"v{$x}\"; } }\n",
                    "$q = strtoupper('\u00e9x'); ?>\n" } },
        };
        test_support::TemporaryFolder folder;
        auto const grammars = std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars";
        auto const ahead = folder.path() / "ahead";
        auto const own = folder.path() / "own";
        for (auto const& [extension, lines] : cases) {
            SCOPED_TRACE(extension);
            auto const writer = SyntaxSet::load_defaults(grammars, ahead);
            auto const* syntax = writer->find_by_extension(extension);
            ASSERT_NE(syntax, nullptr);
            (void)writer->compile_whole_grammar(*syntax);
            auto const file = syntax->grammar_file + ".patterns";
            auto const written_ahead = test_support::read_file(ahead / file);
            ASSERT_FALSE(written_ahead.empty());

            auto const fresh = tokens_of(SyntaxSet::load_defaults(grammars), extension, lines);
            ASSERT_FALSE(fresh.empty());
            EXPECT_EQ(tokens_of(SyntaxSet::load_defaults(grammars, own, ahead), extension, lines), fresh);
            auto const kept = test_support::read_file(own / file);
            ASSERT_FALSE(kept.empty());
            EXPECT_LT(kept.size(), written_ahead.size());
            EXPECT_EQ(test_support::read_file(ahead / file), written_ahead);

            auto const dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
            std::filesystem::last_write_time(own / file, dated);
            EXPECT_EQ(tokens_of(SyntaxSet::load_defaults(grammars, own), extension, lines), fresh);
            EXPECT_EQ(std::filesystem::last_write_time(own / file), dated) << "the cache was written again";
        }
    }

    // Every pattern a grammar's rules name (match, begin, end and while), as written.
    void collect_patterns(json::Value const& node, std::vector<std::string>& into)
    {
        if (node.is_array()) {
            for (auto const& item : node.as_array())
                collect_patterns(item, into);
            return;
        }
        if (!node.is_map())
            return;
        for (auto const& [key, value] : node.as_map()) {
            if (value.is_string() && (key == "match" || key == "begin" || key == "end" || key == "while"))
                into.push_back(value.as_string());
            else
                collect_patterns(value, into);
        }
    }

    // The patterns written ahead can carry what the first uses of a sample of ordinary code noted (which patterns went
    // on to PCRE2's machine code), written before the whole grammar and kept through it. A set
    // starting from them then compiles those patterns for the machine code when it first searches them, as one reading
    // its own filled cache does, and keeps that in its own cache; each token stays as one worked out anew gives it.
    // Facts that name patterns that cannot go to the machine code at all (every pattern of the grammar told so, some
    // of which PCRE2 does not take) are ignored for those.
    TEST(PatternCache, FactsOfASampleWrittenAheadChangeOnlyWhenPatternsGetMachineCode)
    {
        test_support::TemporaryFolder folder;
        auto const grammars = std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars";
        std::vector<std::string> const sample
            = { "#include <map>\n", "namespace store {\n", "template<typename T> class Shelf : public Base<T> {\n",
                  "public:\n", "    explicit Shelf(std::string name) : m_name(std::move(name)) { }\n",
                  "    [[nodiscard]] T const* find(std::string_view key) const noexcept;\n",
                  "    static constexpr int limit = 16;\n", "};\n", "} // namespace store\n" };
        std::vector<std::string> const lines = { "#define TWICE(x) ((x) * 2)\n",
            "struct Item { unsigned long long id = 0; double price; };\n",
            "auto total(std::vector<Item> const& items) -> double {\n",
            "    return std::accumulate(items.begin(), items.end(), 0.0, [](double s, Item const& i) { return s + "
            "i.price; });\n",
            "}\n", "/* \u00e9t\u00e9 */ enum class Kind : int { a, b };\n" };

        auto const named = SyntaxSet::load_defaults(grammars);
        auto const* syntax = named->find_by_extension("cpp");
        ASSERT_NE(syntax, nullptr);
        auto const grammar_text = test_support::read_file(grammars / (syntax->grammar_file + ".json"));
        auto const grammar = parse_grammar_json(grammar_text);
        ASSERT_FALSE(grammar.is_error());
        std::vector<std::string> grammar_patterns;
        collect_patterns(grammar.value(), grammar_patterns);
        ASSERT_GT(grammar_patterns.size(), 100U);
        auto const file = syntax->grammar_file + ".patterns";
        auto const digest = PatternCache::digest(grammar_text);
        // The grammar's patterns that the cache in `path` (or, when it holds nothing, the file written ahead in
        // `ahead`) tells went on to the machine code.
        auto told_to_machine_code = [&](std::filesystem::path const& path, std::filesystem::path const& ahead = {}) {
            auto const cache = PatternCache::open(path, digest, ahead);
            std::set<std::string> told;
            for (auto const& pattern : grammar_patterns) {
                if (cache->went_to_machine_code(pattern))
                    told.insert(pattern);
            }
            return told;
        };

        auto const plain = folder.path() / "plain";
        auto const sampled = folder.path() / "sampled";
        std::string sample_text;
        for (auto const& line : sample)
            sample_text += line;
        auto const none_noted = write_patterns_ahead(grammars, "C++", std::nullopt, plain, folder.path() / "scratch");
        ASSERT_FALSE(none_noted.is_error()) << none_noted.error().message;
        EXPECT_EQ(none_noted.value(), 0U);
        auto const noted_count = write_patterns_ahead(grammars, "C++", sample_text, sampled, folder.path() / "scratch");
        ASSERT_FALSE(noted_count.is_error()) << noted_count.error().message;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "scratch")) << "the sample's folders are left";
        EXPECT_TRUE(told_to_machine_code(folder.path() / "none" / file, plain / file).empty());
        auto const noted = told_to_machine_code(folder.path() / "none" / file, sampled / file);
        EXPECT_FALSE(noted.empty()) << "the sample's uses noted no pattern";
        EXPECT_LE(noted.size(), noted_count.value()); // a pattern with \G is noted as its variants are spelt
        // What a first use from them compiles on Oniguruma, and nothing of the whole grammar's compiles.
        EXPECT_TRUE(PatternCache::open(plain / file, digest)->oniguruma_compiles().empty());
        auto const compiles = PatternCache::open(sampled / file, digest)->oniguruma_compiles();
        EXPECT_FALSE(compiles.empty()) << "the sample's first use compiled nothing on Oniguruma";
        EXPECT_LT(compiles.size(), grammar_patterns.size());
        // The whole grammar's patterns are written besides.
        EXPECT_GT(test_support::read_file(sampled / file).size(), test_support::read_file(plain / file).size());
        auto const unknown = write_patterns_ahead(grammars, "No Such Syntax", sample_text, plain, folder.path());
        ASSERT_TRUE(unknown.is_error());
        EXPECT_EQ(unknown.error().message.rfind("fail to write the patterns of No Such Syntax: ", 0), 0U);

        // Every pattern of the grammar told to go to the machine code, in a file written ahead of nothing else.
        auto const everything = folder.path() / "everything";
        {
            auto cache = PatternCache::open(everything / file, digest);
            for (auto const& pattern : grammar_patterns)
                cache->note_machine_code(pattern);
            ASSERT_FALSE(cache->write().is_error());
        }
        ASSERT_EQ(told_to_machine_code(everything / file).size(),
            std::set<std::string>(grammar_patterns.begin(), grammar_patterns.end()).size());

        auto const fresh = tokens_of(SyntaxSet::load_defaults(grammars), "cpp", lines);
        auto const fresh_sample = tokens_of(SyntaxSet::load_defaults(grammars), "cpp", sample);
        ASSERT_FALSE(fresh.empty());
        struct Case {
            char const* what;
            std::filesystem::path ahead;
        };
        Case const cases[] = { { "from the sample", sampled }, { "every pattern", everything } };
        for (auto const& [what, ahead] : cases) {
            SCOPED_TRACE(what);
            auto const own = folder.path() / ("own-" + ahead.filename().string());
            auto const set = SyntaxSet::load_defaults(grammars, own, ahead);
            EXPECT_EQ(tokens_of(set, "cpp", lines), fresh);
            EXPECT_EQ(tokens_of(set, "cpp", sample), fresh_sample);
        }
        // The own cache keeps what the sample noted, with what its own lines added.
        auto const kept = told_to_machine_code(folder.path() / "own-sampled" / file);
        EXPECT_TRUE(std::includes(kept.begin(), kept.end(), noted.begin(), noted.end()));
    }

    // An end pattern made of a match's text (a here-document's delimiter) is one more pattern with each text: the cache
    // keeps none of them, so highlighting another text of the same syntax adds nothing to it.
    TEST(PatternCache, KeepsNoEndPatternMadeOfTheTextOfAMatch)
    {
        test_support::TemporaryFolder folder;
        auto const grammars = std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars";
        // Here-documents, each ended by a delimiter of its own: as many end patterns made of text, more than a
        // quarter of what the cache holds, which would have it written again.
        auto here_documents = [](std::string const& delimiter, int count) {
            std::vector<std::string> lines;
            for (int index = 0; index < count; ++index) {
                auto const ending = delimiter + std::to_string(index);
                lines.insert(lines.end(), { "cat <<" + ending + "\n", "text $x\n", ending + "\n" });
            }
            lines.emplace_back("echo done\n");
            return lines;
        };
        auto const first
            = tokens_of(SyntaxSet::load_defaults(grammars, folder.path()), "sh", here_documents("FIRST", 1));
        ASSERT_FALSE(first.empty());
        auto const named = SyntaxSet::load_defaults(grammars);
        auto const file = folder.path() / (named->find_by_extension("sh")->grammar_file + ".patterns");
        auto const written = test_support::read_file(file);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.find("FIRST"), std::string::npos);
        auto const dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(file, dated);
        auto const second
            = tokens_of(SyntaxSet::load_defaults(grammars, folder.path()), "sh", here_documents("SECOND", 200));
        EXPECT_GT(second.size(), first.size());
        EXPECT_EQ(std::filesystem::last_write_time(file), dated) << "the cache was written again";
    }

} // namespace
} // namespace platform::highlight::detail
