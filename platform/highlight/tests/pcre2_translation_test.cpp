#include "pcre2_translation.hpp"

#include "oniguruma_reference.hpp"
#include "platform/base/text/utf8.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::highlight::detail {
namespace {

    std::string const word = "[0-9A-Z_a-z\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{B2}\\x{B3}\\x{B9}\\x{BC}-\\x{BE}]";
    std::string const space = "[\\t-\\r\\x{85}\\p{Z}]";
    std::string const boundary = "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
    // The guard before a pattern that begins with a space or a digit (see LeadsAPatternWhoseStartHoldsAProperty).
    std::string const space_lead = "(?=[\\x{09}-\\x{0D}\\x{20}\\x{80}-\\x{10FFFF}])";
    std::string const digit_lead = "(?=[\\x{30}-\\x{39}\\x{80}-\\x{10FFFF}])";

    // A source and the PCRE2 text it translates into.
    struct Translation {
        char const* source;
        std::string translated;
    };

    void expect_translations(std::span<Translation const> cases)
    {
        for (auto const& [source, translated] : cases) {
            SCOPED_TRACE(source);
            auto const result = pcre2_translation(source);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->pattern, translated);
        }
    }

    void expect_refusals(std::span<char const* const> sources)
    {
        for (auto const* source : sources) {
            SCOPED_TRACE(source);
            EXPECT_FALSE(pcre2_translation(source));
        }
    }

    // The spellings the highlighter's speed depends on: a word boundary beside a word of letters asks only about the
    // other side, a look-behind of words of several lengths is entered through their last letters, alternatives
    // that only assert are tried once (an atomic group), and a list of words in a look-ahead becomes a tree of their
    // letters. What they match is checked in the searches below; here the form itself is what counts.
    TEST(Pcre2Translation, SpellsTheFasterFormsWhereTheyApply)
    {
        Translation const cases[] = {
            { "\\bif\\b", "(?<!" + word + ")if(?!" + word + ")" },
            { "\\b\\d+[a-f_0-9]*\\b", digit_lead + "(?<!" + word + ")\\d+[a-f_0-9]*(?!" + word + ")" },
            { "\\b(?:do|for)", "(?<!" + word + ")(?:do|for)" },
            { "(?<!\\b(?:for|if|or|of)|\\bfar|\\bcase|else|(?!x)do|xor|x_1)y",
                "(?<!r(?<=(?<!" + word + ")(?:for|far)|(?<!" + word + ")or|xor)|f(?<=(?<!" + word
                    + ")(?:if|of))|e(?<=(?<!" + word + ")case|else)|o(?<=(?!x)do)|1(?<=x_1))y" },
            { "(?<=ab|cb|cde|fb)x", "(?<=b(?<=(?:ab|cb|fb))|e(?<=cde))x" },
            { "(?:a|(?<=\\W)|(?=\\W)|^|\\n?$|\\z|\\Z)b",
                "(?:a|(?>(?<=[^" + word.substr(1) + ")|(?=[^" + word.substr(1) + ")|^)|\\n?$|(?>\\z|\\Z))b" },
            { "x(?:^|\\b)y", "x(?:(?>^|" + boundary + "))y" },
            { "(?!\\b(?:const|constexpr|case|const)\\b)x",
                "(?!(?=[\\x{63}])(?<!" + word + ")(?:c(?:ase|onst(?:|expr)))" + boundary + ")x" },
            { "(?!struct|clas|class)(?=a(?:if|in|ifdef)?)", "(?!clas(?:|s)|struct)(?=a(?:i(?:f(?:|def)|n))?)" },
            // Parentheses in classes and escaped ones neither open nor close the groups around them.
            { "(?:(?=[)(])|(?=\\))|(?![[:alpha:]\\]]))x", "(?:(?>(?=[)(])|(?=\\))|(?![\\p{Alphabetic}\\]])))x" },
            { "(?:(?=a)|(?<=[(]b))(c\\)|[^)])", "(?:(?>(?=a)|(?<=[(]b)))(c\\)|[^)])" },
            { "(?=x[:)])(?:(?=y)|(?!z))", "(?=x[:)])(?:(?>(?=y)|(?!z)))" },
        };
        expect_translations(cases);
    }

    // Patterns one of the engines refuses to compile, so that no search can compare them: PCRE2 takes no look-behind
    // of several lengths or unbounded, and leaves such a pattern kept whole to this engine; this engine takes no
    // capture in a negative look-behind, no look-around in a look-behind and no repeat of an anchor. The spelling is
    // all there is to check.
    TEST(Pcre2Translation, KeepsWhatAnEngineRefusesToCompile)
    {
        Translation const cases[] = {
            { "(?<=^|a(?!b)c?)d", "(?<=^|a(?!b)|a(?!b)c)d" },
            // Kept whole: groups tried in an order not known to be the same, groups referred to, or unbounded.
            { "(?<!(a|bc))x", "(?<!(a|bc))x" },
            { "(?<=(a|bc)|(d|ef))x", "(?<=(a|bc)|(d|ef))x" },
            { "(?<=(a|bc))\\1", "(?<=(a|bc))\\g{1}" },
            { "(?<=(a|bc){1,2})x", "(?<=(a|bc){1,2})x" },
            { "(?<=a+|b)x", "(?<=a+|b)x" },
            { "(?<=a{1,65})x", "(?<=a{1,65})x" },
            // Nor past a look-around inside a look-behind, nor into a look-behind of last letters.
            { "(?<=(a)(?:^)?b?|x)y", "(?<=(a)(?:^)?b?|x)y" },
            { "(?<=(?=(x)).(?:a|bc))y", "(?<=(?=(x)).(?:a|bc))y" },
            { "(?<=(?=(a))ab|cb|cde|fb)x", "(?<=(?=(a))ab|cb|cde|fb)x" },
            { "(?<=ab|cb|cde|fb(?=x))x", "(?<=ab|cb|cde|fb(?=x))x" },
            // Not gathered into one atomic group: repeated, or inside a look-behind.
            { "(?:^|$)*a", "(?:^|$)*a" },
            { "(?<=(?:^|(?=a))b)", "(?<=(?:^|(?=a))b)" },
        };
        expect_translations(cases);
    }

    TEST(Pcre2Translation, RefusesWhatItCannotProveTheSame)
    {
        char const* const refused[] = {
            "(?x) a b # note", // extended mode
            "(?<q>a)\\k<q>", // named back-reference
            "\\1(a)", // a reference to a group not yet opened
            "a\\Kb",
            "\\R|\\X|\\y",
            "(?~abc)",
            "(?(1)a|b)",
            "a{2}?", // optional there, lazy here
            "a{1,2}+", // repeated there, possessive here
            "a{2,1}?", // not known to mean the same in both
            "a{2,1}+",
            "[a-z&&[^x]]",
            "[a[]]", // an empty class inside a class
            "[[a]-z]", // a range from a class
            "[a[^\\w]]", // the complement of a set
            "(?i)[a[^b]]", // the complement's folding
            "[a[^\\x00-\\x{9F}]]", // beyond ASCII the engine's complement here takes U+0080 to U+009F
            "[a[^c-b]]",
            "[\\w-z]",
            "\\p{Greek}",
            "[\\W]",
            "[[:punct:]]",
            "\\xE9", // a byte there, a code point here
            "\\0",
            "(?i:\u00e9)", // folds known alike: Cyrillic letters only
            "(?i:[\u00e0-\u00ff])",
            "(?i)\\x41",
            "(?i)(a)\\1",
            "(?i)\\xE9",
            "(?i)[[:upper:]]",
            "a**",
            "a+(?#c)?", // the repeat after a comment repeats the item before it there, lazy here
            "(?=a)*",
            "(*FAIL)",
            "(a",
            "a)",
        };
        expect_refusals(refused);
    }

    // A translated pattern on PCRE2's JIT, with the options the highlighter compiles with.
    class Pcre2Pattern {
    public:
        explicit Pcre2Pattern(std::string const& pattern)
        {
            pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
            pcre2_set_newline(context, PCRE2_NEWLINE_LF);
            int error = 0;
            PCRE2_SIZE offset = 0;
            m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE, &error, &offset, context);
            pcre2_compile_context_free(context);
            EXPECT_NE(m_code, nullptr) << pattern;
            if (m_code != nullptr) {
                EXPECT_EQ(pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE), 0) << pattern;
                m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
            }
        }
        Pcre2Pattern(Pcre2Pattern const&) = delete;
        Pcre2Pattern& operator=(Pcre2Pattern const&) = delete;
        ~Pcre2Pattern()
        {
            if (m_data != nullptr)
                pcre2_match_data_free(m_data);
            if (m_code != nullptr)
                pcre2_code_free(m_code);
        }

        std::optional<Spans> search(std::string const& text, std::size_t start)
        {
            if (m_code == nullptr)
                return std::nullopt;
            auto const* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
            if (pcre2_jit_match(m_code, subject, text.size(), start, 0, m_data, nullptr) <= 0)
                return std::nullopt;
            Spans spans;
            PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(m_data);
            for (std::uint32_t group = 0; group < pcre2_get_ovector_count(m_data); ++group) {
                bool const unset = ovector[2 * group] == PCRE2_UNSET;
                spans.emplace_back(unset ? -1 : static_cast<long>(ovector[2 * group]),
                    unset ? -1 : static_cast<long>(ovector[2 * group + 1]));
            }
            return spans;
        }

    private:
        pcre2_code* m_code = nullptr;
        pcre2_match_data* m_data = nullptr;
    };

    // Both engines' searches from every character boundary of `text`, with the spans of the translation's unsettled
    // groups left out of the comparison.
    void expect_same_searches(std::string const& pattern, std::string const& text)
    {
        auto const translated = pcre2_translation(pattern);
        ASSERT_TRUE(translated) << pattern;
        auto settled = [&](std::optional<Spans> spans) {
            for (int const group : translated->unsettled_groups) {
                if (spans && static_cast<std::size_t>(group) < spans->size())
                    (*spans)[static_cast<std::size_t>(group)] = { -2, -2 };
            }
            return spans;
        };
        OnigurumaReference oniguruma(pattern);
        ASSERT_TRUE(oniguruma.compiled()) << pattern;
        Pcre2Pattern pcre2(translated->pattern);
        for (std::size_t start = 0; start <= text.size(); ++start) {
            // Searches start on character boundaries only, as the tokenizer's do.
            if (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                continue;
            SCOPED_TRACE(pattern + " in \"" + text + "\" from " + std::to_string(start));
            EXPECT_EQ(settled(pcre2.search(text, start)), settled(oniguruma.search(text, start)));
        }
    }

    // A pattern and subjects on which a wrong translation of it would match differently.
    struct Searches {
        std::string pattern;
        std::vector<std::string> texts;
    };

    void expect_same_searches(std::span<Searches const> cases)
    {
        for (auto const& [pattern, texts] : cases) {
            for (auto const& text : texts)
                expect_same_searches(pattern, text);
        }
    }

    // The four tests below pin spellings on purpose: each shortcut only pays if it is produced in this form (PCRE2
    // gives up backtracking, finds first characters or a literal prefix), which no search shows; what the patterns
    // match is compared in BothEnginesFindTheSameMatchesAndGroups.
    // A greedy repeat of one character or class becomes possessive where nothing that may come after it, on any way
    // the pattern goes on, can begin with one of its characters; where that is not known it stays as it is.
    TEST(Pcre2Translation, MakesARepeatPossessiveWhereNothingAfterItCanBeginWithIt)
    {
        std::string const identifier = "[_$\\p{Alphabetic}][_$\\p{Alphabetic}\\p{Nd}]";
        Translation const cases[] = {
            // Across a group's end, into a look-ahead, past optional items and to the end of a line.
            { "([a-z]+)(?=\\s*=)", "([a-z]++)(?=" + space + "*=)" },
            { "([_$[:alpha:]][_$[:alnum:]]*)(?=\\s*=\\s*function)",
                "(" + identifier + "*+)(?=" + space + "*=" + space + "*function)" },
            { "(\\w+)(?:(\\?)|(!))?(?=\\s*:)", "(" + word + "++)(?:(\\?)|(!))?(?=" + space + "*:)" },
            { "(?:([a-z]+)(?:;|,))+", "(?:([a-z]++)(?:;|,))+" }, { "([a-z]{2,})$", "([a-z]{2,}+)$" },
            { "x(?:[0-9]*)", "x(?:[0-9]*+)" }, { "(\\w+)(?=\\s*;)", "(" + word + "++)(?=" + space + "*;)" },
            // Something after it can begin with one of its characters.
            { "(\\s+)(?=\\x{2028})", space_lead + "(" + space + "+)(?=\\x{2028})" },
            { "(\\w+)(?=\\s*\\x{B2})", "(" + word + "+)(?=" + space + "*\\x{B2})" },
            // It ends the match, or a look-ahead, past an assertion that reads nothing: a shorter repeat might pass it.
            // Already possessive or lazy, or not repeated without bound.
            // A back-reference, a call, or case-insensitivity leaves the pattern as it is.
        };
        expect_translations(cases);

        // Where something after the repeat may begin with one of its characters, or a reference, a call or
        // case-insensitivity may: given back, the repeat matches as in this engine.
        Searches const searches[] = {
            { "([a-z]+)(?=\\s*x)", { "abx ab x ab  xy" } },
            { "([a-z]+)(-)?[a-z]", { "ab a-b abc a-" } },
            { "(-[a-z]+xy)*(?=;)", { "-abxy; -axy; -xy;" } },
            { "(?:([a-z]+)(?:;|,)?)+", { "ab;cd abc ab,,c" } },
            { "([a-z\\n]+)$", { "ab\nc1 ab\n", "ab\ncd" } },
            { "(\\w+)(?=\\s*\\u00e9)", { "ab\u00e9 ab \u00e9 \u00e9\u00e9" } },
            { "(\\s+)(?=\\x{2028})", { "  \u2028 \u2028\u2028" } },
            { "([a-z]+)(?![0-9])", { "ab1 ab" } },
            { "([a-z]+)(?<=c)", { "abcd abc ab" } },
            { "(?=([a-z]+)^)", { "ab\ncd" } },
            { "([a-z]*?)(?==)|([a-z]{1,3})(?==)", { "ab= abcd= =" } },
            { "([a-z]+)(?=\\s)\\s\\1", { "ab ab abc abc ab abc" } },
            { "(<([a-z]+)(?:>|\\g<1>))", { "<ab> <a<b> <ab" } },
            { "(?i)([a-z]+)(?=\\s*=)", { "AB = ab= Ab\u212a =" } },
        };
        expect_same_searches(searches);
    }

    // Alternatives that open with an assertion reading no character and then need one of a few ASCII characters get a
    // look-ahead for those first, one for neighbouring such alternatives together; where a match might not begin with
    // one of them, or they are many, the alternatives stay as they are.
    TEST(Pcre2Translation, GuardsAlternativesThatOpenWithAnAssertion)
    {
        Translation const cases[] = {
            { "x(?:(?<!\\$)0[xX]|(?<!\\$)0[bB])", "x(?:(?=[\\x{30}])(?:(?<!\\$)0[xX]|(?<!\\$)0[bB]))" },
            // Runs of such alternatives, each with its own guard, around one that opens with its character.
            { "x(?:(?<!a)b|(?<!a)c|d|(?<!a)e)", "x(?:(?=[\\x{62}\\x{63}])(?:(?<!a)b|(?<!a)c)|d|(?=[\\x{65}])(?<!a)e)" },
            // Word boundaries and look-aheads before the character only assert; a lone alternative needs no group.
            { "x(?:\\b0|\\B\\.)",
                "x(?:(?=[\\x{2E}\\x{30}])(?:(?<!" + word + ")0|(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word
                    + ")(?!" + word + "))\\.))" },
            { "x(?:(?<!a)(?=[a-z])b|(?<!a)c)", "x(?:(?=[\\x{62}\\x{63}])(?:(?<!a)(?=[a-z])b|(?<!a)c))" },
            { "x(?:(?<!y)z)?", "x(?:(?=[\\x{7A}])(?<!y)z)?" },
            { "x(?=(?<!a)[.!]|(?<!a)\\d)", "x(?=(?=[\\x{21}\\x{2E}])(?<!a)[.!]|(?<!a)\\d)" },
            { "x(?!(?<!a)b|(?<!a)c)", "x(?!(?=[\\x{62}\\x{63}])(?:(?<!a)b|(?<!a)c))" },
            // Only the alternatives that may be guarded: not one that may end the text, nor one that opens above ASCII;
            // a class of 16 characters is still few.
            { "x(?:(?<!a)$|(?<!a)b)", "x(?:(?<!a)$|(?=[\\x{62}])(?<!a)b)" },
            { "x(?:(?<!a)\u00e9|(?<!a)b)", "x(?:(?<!a)\u00e9|(?=[\\x{62}])(?<!a)b)" },
            { "x(?:(?<!a)[a-p])", "x(?:(?=[\\x{61}-\\x{70}])(?<!a)[a-p])" },
            // Not before `^` and `\G`, nor inside a look-behind (which this engine refuses to hold one, so only the
            // spelling shows it).
            { "x(?:^b|\\Gc|(?<!a)d)", "x(?:^b|\\Gc|(?=[\\x{64}])(?<!a)d)" },
            { "(?<=x(?:(?<!a)b|c))y", "(?<=x(?:(?<!a)b|c))y" },
        };
        expect_translations(cases);

        // Those left unguarded still match as in this engine: where a match may end with no character there, match
        // empty, begin with one of many characters or without an assertion, at the pattern's start (where PCRE2 looks
        // for where a match may begin itself), and in a pattern that folds case or refers back to a group.
        Searches const searches[] = {
            { "x(?:(?<!a)\\Z|(?<!a)(?=b)\\z)", { "x xb ax\n", "ax", "x\n" } },
            { "x(?:(?<!a)b?|c)", { "x xb xc axb" } },
            { "x(?:(?<!a)\\w)", { "xa x\u00e9 x. x\u0301" } },
            { "x(?:(?<!a)[a-q])", { "xa xq xr" } },
            { "x(?:b|c)", { "xb xc xd" } },
            { "(?<!a)b|(?<!a)c", { "ab b c ac" } },
            { "(?i)x(?:(?<!a)b)", { "XB xb aXb" } },
            { "(a)x(?:(?<!a)b|\\1)", { "axb axa ax" } },
        };
        // And the guarded ones, the guard in front of what it guards.
        Searches const guarded[] = {
            { "x(?:(?<!a)b|(?<!a)c|d|(?<!a)e)", { "xb xc xd xe xf axb" } },
            { "x(?:\\b0|\\B\\.)", { "x0 x.0 x. .x. x 0 \u00e9x." } },
            { "x(?:(?<!a)(?=[a-z])b|(?<!a)c)", { "xb xc xd" } },
            { "x(?:(?<!y)z)?", { "xz x yxz" } },
            { "x(?=(?<!a)[.!]|(?<!a)\\d)", { "x. x! x1 x\u0661 xa" } },
            { "x(?!(?<!a)b|(?<!a)c)", { "xb xc xd x" } },
            { "x(?:(?<!a)$|(?<!a)b)", { "xb x\nx", "x" } },
            { "x(?:(?<!a)\u00e9|(?<!a)b)", { "x\u00e9 xb xe" } },
            { "x(?:(?<!a)[a-p])", { "xa xp xq" } },
            { "x(?:^b|\\Gc|(?<!a)d)", { "xd x\nb xc", "cxc" } },
        };
        expect_same_searches(guarded);
        expect_same_searches(searches);
    }

    // A pattern whose first character may be one of a Unicode property's but only of a few ASCII characters (PCRE2
    // then finds no first characters of its own) gets a guard for those and everything above ASCII, look-aheads
    // included; where a match may be empty, end the text or begin with most of ASCII, or only where `^` or `\G`
    // holds, it stays as it is.
    TEST(Pcre2Translation, LeadsAPatternWhoseStartHoldsAProperty)
    {
        std::string const lead = "(?=[\\x{09}-\\x{0D}\\x{20}\\x{28}\\x{3C}\\x{61}\\x{80}-\\x{10FFFF}])";
        Translation const cases[] = {
            { "(?:(async)\\s+)?(?<![)])\\s*(?=<|\\()",
                lead + "(?:(async)" + space + "+)?(?<![)])" + space + "*+(?=<|\\()" },
            { "(?<!a)\\s*(?=<)|(async)(?=\\()|(?!x)(?=\\()",
                lead + "(?:(?<!a)" + space + "*+(?=<)|(async)(?=\\()|(?!x)(?=\\())" },
            { "(?<=[(,])\\s*(?=(?<!x)\\d)",
                "(?=[\\x{09}-\\x{0D}\\x{20}\\x{30}-\\x{39}\\x{80}-\\x{10FFFF}])(?<=[(,])" + space + "*+(?=(?<!x)\\d)" },
            // PCRE2 finds the first characters itself.
            // Empty, at the end of the text, of many characters, or anchored.
        };
        expect_translations(cases);

        // Those left without a guard still match as in this engine.
        Searches const searches[] = {
            { "(?<!a)[<(]\\s*(?=x)", { "< x (x a<x <\u00a0x" } },
            { "(?<!a)\\s*(?=<)|", { " < a< \u3000<" } },
            { "(?<!a)\\s*(?=$|(?<!b)\\s)", { "  \nb  a \u0085 ", "b " } },
            { "(?<!a)\\w*(?=\\()", { "ab( a( \u00e9( (" } },
            { "^\\s*(?=<)", { "  <\n<\n\u00a0<" } },
            { "(?:\\G|(x))\\s*(?=<)", { " <x <", "<x\u2028<" } },
        };
        expect_same_searches(searches);
    }

    // Alternatives of a non-capturing group that open with the same literal character are gathered behind it, down
    // the letters they share; an alternative moves up only past others that open with a different literal ASCII
    // character, so those that may match at the same place keep their order.
    TEST(Pcre2Translation, GathersAlternativesThatOpenWithTheSameCharacter)
    {
        Translation const cases[] = {
            { "(?i:max|min|mean|exp|e)", "(?i:m(?:ax|in|ean)|e(?:xp|))" }, { "(?:ab|c|ad)", "(?:a(?:b|d)|c)" },
            { "(?:integer-of-date|integer-of-day|integer)", "(?:integer(?:-of-da(?:te|y)|))" },
            { "(?:\\.a|\\.b|\\+c|-d|-e)", "(?:\\.(?:a|b)|\\+c|-(?:d|e))" }, { "(?:ab?|ac|a)+", "(?:a(?:b?|c|))+" },
            { "((?:ab|ac))x", "((?:a(?:b|c)))x" },
            // Nothing moves past what may match the same character: a class, an escape, a group, the same letter in
            // the other case, an empty alternative, or a character that may repeat or be left out.
            // Capturing groups and the top level keep their alternatives; look-behinds are left whole.
        };
        expect_translations(cases);

        // Those kept in their order match as in this engine, a group after them showing which alternative took
        // part.
        Searches const searches[] = {
            { "(?:ab|[a-c]|ad)(d)?", { "ab ad add ac" } },
            { "(?:ab|\\x{61}c|ad)(d)?", { "ab ac ad add" } },
            { "(?:ab|(?:ad)|ac)(d)?", { "ab ad add ac" } },
            { "(?i:ab|Ac|ad)(c)?", { "AB ac AD acc" } },
            { "(?:ab||ad)(d)?", { "ab ad add d" } },
            { "(?:ab|a?c|ad)(d)?", { "ab c ac ad acd" } },
            { "(?:a{2}|ab)(b)?", { "aa ab aab abb" } },
            { "(?:\u00e9a|\u00e9b)", { "\u00e9a \u00e9b \u00e9c" } },
            { "(ab|ac)", { "ab ac ad" } },
            { "ab|ac", { "ab ac ad" } },
            { "(?<!(?:ab|ac))x", { "abx acx adx x" } },
        };
        // And the gathered ones, a group after them showing which alternative took part.
        Searches const gathered[] = {
            { "(?i:max|min|mean|exp|e)(p)?", { "MAX Min mean exp EXPP e ep m" } },
            { "(?:ab|c|ad)(d)?", { "ab c ad add acd" } },
            { "(?:\\.a|\\.b|\\+c|-d|-e)", { ".a .b +c -d -e .c" } },
            { "(?:ab?|ac|a)+(c)?", { "abac acc aa abc" } },
            { "((?:ab|ac))x", { "abx acx adx" } },
        };
        expect_same_searches(gathered);
        expect_same_searches(searches);
    }

    // `(?m)` lets a dot match a line feed; an option switched on mid-group runs to the group's end, across its
    // alternatives; comments and anchors read the same.
    TEST(Pcre2Translation, OptionsAndAnchorsMatchAsInOniguruma)
    {
        Searches const cases[] = {
            { "a.c|^x$", { "abc a\nc x\nx ax", "x" } },
            { "(?m)a.c", { "abc a\nc a\u00e9c a\n\nc" } },
            { "(?m-i:a.)", { "a\n A\n ab" } },
            { "a(?i)b|c", { "ab aB Ab C c ac aC" } },
            { "(x(?i)y|z)w", { "xyw xYw xZw xzw zw Zw xyW" } },
            { "(?i)select|[a-z]+", { "SELECT Abc seLect" } },
            { "\\A(?#note)x|\\Gy|z\\Z|w\\z", { "xyz\n", "yw", "z w\nw\n", "yyx" } },
            { "(?=a)a(?!b)|(?<=c)x|(?<!d)y|(?>e|ef)f", { "ab ac cx dx dy y eff ef" } },
            { "a*+b++c?+d*?", { "aabbccd bd ab abcd b" } },
            { "\u00e9t\u00e9", { "\u00e9t\u00e9 ete \u00c9t\u00e9" } },
        };
        expect_same_searches(cases);
    }

    // `\w`, `\s`, `\h`, `\b` and their negations hold this engine's sets: marks, letter-like digits and other
    // spaces included, inside classes and out.
    TEST(Pcre2Translation, CharacterSetsAndBoundariesMatchAsInOniguruma)
    {
        Searches const cases[] = {
            { "\\h+\\H", { "0xDeadBEEFg 12a\u0660 Ff_" } },
            { "[\\h_]", { "g_F9\u0660" } },
            { "[]a][^]-][-\\w]", { "]x- ab\u00e9 ]]] a-_ ]b\u00b2 a]x a-x ]\u0301\u0301" } },
            { "\\w\\W", { "a. \u00e9\u00a0 x\u0301! \u00b2- _\u2167 \u203f? \u0661+" } },
            { "[\\w-]", { "-a\u00e9 .\u0301\u00b2+" } },
            { "\\s\\d", { " 1\u00a02\u20283\u0085\u0661\t9 a\u180e1" } },
            { "\\b.\\b", { "a b\u00e9 x\u0301 .. \u00b2 _" } },
            { "\\bif\\b", { "if xif ifx _if if_ \u00e9if if\u0301 (if) \u00b2if" } },
            { "\\b\\d+[a-f_0-9]*\\b", { "12 x12 12ab 12g 1_2 \u0661\u0662 12\u00e9 3f_ \u00b212" } },
            { "\\b(?:do|for)", { "do xdo for _for \u00e9do .for" } },
            { "\\b(?:do|.)", { "do xdo ..a \u00e9" } },
            { "\\ba?", { "a ba .a" } },
            { "\\b[a-z.]", { "a. b.c .. \u00e9a" } },
            { ".x*\\b", { "ax. xx .x a\u00e9 " } },
            { "\\w{0,2}\\b", { "abc d \u00e9\u00e9\u00e9 ." } },
            { "[[:alpha:][:digit:]]", { "a\u00e9 1\u0661 _ \u2167 -" } },
            { "\\p{Lu}[\\p{L}\\P{Nd}]", { "Ab A1 \u00c9\u00e9 a. B\u0661 C-" } },
            { "[\\s\\S]*[\\W\\w]", { "ab\nc", "\n" } },
        };
        expect_same_searches(cases);
    }

    // Escaped code points, intervals (`{,n}`, a brace that is no interval, an interval of a repeat, and one whose
    // first bound is the larger, possessive here) and back-references.
    TEST(Pcre2Translation, EscapesIntervalsAndReferencesMatchAsInOniguruma)
    {
        Searches const cases[] = {
            { "\\v[\\v\\b]", { "\v\v \v\b \v\n \n\v" } },
            { "\\u00e9\\x{1F600}\\x41", { "\u00e9\U0001F600A \u00e9\U0001F600a eA" } },
            { "a{,3}b{2}c{1,}?", { "aaaabbcc bbc abbbcc ab{,3}" } },
            { "x{a}y{", { "x{a}y{ xay x{a}y" } },
            { "(ab)*{2}", { "ababab x abx" } },
            { "a{3,1}b(cd){1,0}", { "aaab aaaabcdcd ab abcd aaaaab b" } },
            { "a{3,1}a|b(cd){1,0}c", { "aaaa aaa aa a bcdc bcd bc" } },
            { "a+{1,0}b", { "aab b ab" } },
            { "(a)(?<name>b)\\2\\1", { "abba abab abb" } },
        };
        expect_same_searches(cases);
    }

    // A class inside a class adds its members; a negated one of ASCII characters its complement, surrogates left out.
    TEST(Pcre2Translation, ClassesInsideClassesMatchAsInOniguruma)
    {
        Searches const cases[] = {
            { "[a[bc]][^[a-c[\\d]]x]", { "ad b1 cx ca c\u0661 a\u00e9 ay" } },
            { "[-A-Z_[^\\x00-\\x7F]]", { "-a_B\u00e9\u0080\U0001F600\x7f" } },
            { "[x[-a]][y[b-]]", { "x- -y ab xb y- a- xy" } },
            { "[^a[^\\x00-\\x1F\\x7F]]", { "a\x01 b\x7f\u00e9\t" } },
            { "[[^\\t\\]-]]", { "\t]-a\u00e9\\" } },
            { "(?i)[_a-z[^\\x00-\\x7F]]+", { "_Ab\u00e9\u00c9 1 K\u212a -" } },
        };
        expect_same_searches(cases);
    }

    // A look-behind whose branches vary in length inside is spelt as branches of one length each; with groups inside,
    // each branch is a look-behind of its own, tried in this engine's order. Those it keeps as they are still match
    // the same.
    TEST(Pcre2Translation, LookBehindsMatchAsInOniguruma)
    {
        Searches const cases[] = {
            { "(?<=a(?:b|cd)|e{1,2})x", { "abx acdx ex eex adx acx x" } },
            { "(?<!\\h{1,2}|\\*/)y", { "ay gy */y *y 12y y" } },
            { "(?<=(?:^|\\W)for ?\\()x", { "for(x for (x xfor(x \u00e9for(x .for (x\nfor(x" } },
            { "(?<=(?:\\W|^)return)x", { "returnx .returnx areturnx \u00e9returnx\nreturnx" } },
            { "(?<=a(?:\\W|^)b|cd)x", { "a bx abx a\nbx a\u00e9bx cdx" } },
            { "(?<=(?:\\W|\\s)ab|c)x", { " abx .abx xabx cx \u00a0abx \u00e9abx" } },
            { "(?<=a{1,2}?b|\\x{E9}\\p{L}?)", { "ab aab aaab \u00e9 \u00e9a b" } },
            { "(?<=[(|]|\\\\.?)z", { "(z |z \\z \\az az" } },
            { "(?<=(a|bc))x", { "ax bcx cx bx" } },
            { "(a?)(?<=^|(^|[^:])\\s|[;{}])(b)", { "b x b :\tb ;b a;b\n\tb" } },
            { "(?<=(?:ab|cd)|e)x", { "abx cdx ex adx x" } },
            // Where the look-behind of last letters would be wrong or has nothing to gain.
            { "(?i)(?<=ab|cb|cde|fb)x", { "ABx CbX cDEx FBx bx eX" } },
            { "(?<=(?:ab|cb|fb))x", { "abx cbx fbx bx" } },
            { "(?<=ab|cd|ef|gb)x", { "abx cdx efx gbx bx" } },
            { "(?<=a(?:b|c))x", { "abx acx ax" } },
            { "(?<=ab|cb|cde|f[b])x", { "abx cbx cdex fbx ex" } },
            // One spelt anew between look-behinds that are not, the text around it kept.
            { "(?<=[a-z])(?<=a(?:b|cd))x(?<=[x])", { "abx acdx adx cdx x" } },
            { "(?<=[a-z])y(?<=y(?:b|cd)?)x", { "ayx aybx ycdx yx" } },
            { "(?<=[a-z])x(?<=ax|yzx)(w)", { "axw yzxw bxw ax" } },
            { "(?<=\\.\\w)x(?<=\\.(?:ax|bcx))", { ".ax .bcx .bx ax .a.ax" } },
        };
        expect_same_searches(cases);
    }

    // Alternatives that only assert something are tried once where the first that holds leaves the match as every
    // other would; not when one captures, calls, refers back or is repeated, nor in a look-behind. Words gathered
    // into a tree keep their order wherever the order decides the match.
    TEST(Pcre2Translation, AssertionsAndWordListsMatchAsInOniguruma)
    {
        Searches const cases[] = {
            { "(?:a|(?<=\\W)|(?=\\W)|^|\\n?$|\\z|\\Z)b", { "ab .b b. xb\nb b\n", "xb" } },
            { "x(?:^|\\b)y", { "xy x y" } },
            { "((?=a)|(?!b)|c)", { "abc cb" } },
            { "(?=(?:$|(?=x)))", { "ax\nb" } },
            { "(?:(?=(a))|^)b", { "b ab" } },
            { "(?:(?:^|$)x)*", { "x\nx xx" } },
            { "(a)(?:(?=\\1)|^)", { "aa ab" } },
            { "(?!\\b(?:const|constexpr|case|const)\\b)x", { "x constx constexprx casex consx" } },
            { "(?!\\b(?:const|constexpr|case|const)\\b)\\w+", { "const constexpr constexp case cases x" } },
            { "(?!struct|clas|class)(?=a(?:if|in|ifdef)?)\\w+", { "aif ain aifdef class clas astruct a" } },
            { "(?:ab|a)(?<=ab|cd)", { "ab a abcd cd" } },
            { "(?=(?:ab|a)(b))", { "abb ab" } },
            { "(?=(?:ab|a)++b)", { "abb ab abab" } },
            { "(?=(?>ab|a)b)", { "ab abb" } },
        };
        expect_same_searches(cases);
    }

    TEST(Pcre2Translation, BothEnginesFindTheSameMatchesAndGroups)
    {
        struct Case {
            char const* pattern;
            std::vector<std::string> texts;
        };
        Case const cases[] = {
            { "\\w+", { "caf\u00e9 na\u00efve x\u0301y \u00b2\u00bd \u2167 a\u203fb \u0661\u0662" } },
            { "\\b\\w|\\b.\\b|\\b(?:x|y_)", { "x\u0301 \u00e9t\u00e9 \u00b2a _b y_\u0301" } },
            { "a\\d*\\b|_\\w+\\b|[0-9]\\B", { "a1\u00b2 a\u00e9 _x\u0301 9\u0660 \u00bd9" } },
            { "[\\w]+|\\W", { "\u00b2\u00b3 ab\u0301 \u2167" } },
            { "\\s+|\\S+", { "a\u00a0b\u2028c\u180ed\u0085e\u3000f\tg\x0b" } },
            { "\\d+|\\D", { "12\u0661\u0662\u00b2\u2167" } },
            { "\\h+", { "0xDeadBEEF ghi \u0660" } },
            { "[]a]+|[^]x-]|[-\\w]+", { "a]]b x-y\u00b2z-]" } },
            { "\\Gab", { "abab xab" } },
            { "(a)|(?<n>b)(c)?", { "xbcab" } },
            { "(?:(a)b|ac)+", { "acabac" } },
            { "(?:(a)|b)+", { "ab" } },
            { "(?i)[a-z]+k", { "Stra\u00dfe \u212Ak KK \u017Fk" } },
            { "(?i:\\w)(?-i)x", { "AxaX" } },
            { "a(?i)b|c", { "aB C ac" } },
            { "x*|y", { "yxxy" } },
            { "(?=(\\w+))|$", { "ab c" } },
            { "(?<=\\.)\\p{L}+", { "a.\u00e9t\u00e9.1" } },
            { "(<(?:[^<>]|\\g<1>)*>)", { "a<b<c>d>e<<>" } },
            { "(a(<(?:[^<>]|\\g<1>)*>)?)", { "a<a<b>c>d a<> a<a<a>>" } },
            { "\"[\\s\\S]*?\"|[\\d\\D]", { "x\"a\nb\"\u00e9" } },
            { "(?m)a.b|^c.$", { "a\nb cd\nc\n" } },
            { "\\s+{0,1}x", { "  x x" } },
            // A comment ends at its first unescaped ")".
            { "(?#x\\)y)b|(?#\\\\)c", { "b ab c" } },
            { "a(?#note)b", { "ab a b" } },
            // Possessive: what the repeat took is not given back to what follows.
            { "a{3,1}a|b", { "aaaa aaa aa ab b" } },
            { "(a|ab){2,1}c|(a){2,1}(b)?", { "abc aac ac aaab" } },
            { "\\s+{1,0}\\s(x)|^\\s+{1,0}(//[!/]+)", { "  x \tx x", " //! a", "//x //", "  /// b" } },
            { "\\s+{1,0}/\\*[!*]+(?:(?:\\n|$)|(?=\\s))", { "  /** a", "/*! x\n", " /*** ", "/*" } },
            { "(\\w)\\1", { "aab\u00e9\u00e9" } },
            { "[[:alnum:]]+|[[:blank:]]", { "a\u0661 \u2167\t\u00b2" } },
            { "a{,2}?b", { "aaab" } },
            { "\\Z|\\z", { "ab\n" } },
            { "(?i)(?<![-\\w])(?:first|class|\u043a\u043b\u0430\u0441\u0441)|[\u0430-\u044f\u0451]+",
                { "FIRST Class \u041a\u041b\u0410\u0421\u0421 \u0401\u0436 x\u212Ay" } },
            { "[-A-Z_a-z[^\\x00-\\x7F]](?:[-0-9A-Z_a-z[^\\x00-\\x7F]]|\\\\(?:\\h{1,6}|.))*",
                { "--ab-c \u00e9x \\41 z\u2603q 9a \U0001D4B3\x7f\u0080" } },
            { "[^a[^\\x00-\\x7F]]+|[x[-a]]", { "a\u00a0\u00e9b -x\u0085\u009f" } },
            { "[[^\\t\\]-]]+", { "a]b-\t c\u00e9" } },
            { "(?i)[k[x-z]]+", { "K\u212A Y z \u017F" } },
            { "(?<=^|[^:]\\s|[;{}]|\\*/|\\\\(?:\\h{1,6}|.))[a-z]+",
                { "a;b c:d e*/f \\41g \\1234567h \\zk\n x\u00e9 \u00e9 y" } },
            { "(?<!\\$|\\.{2,3}|\\b)[a-z]", { "a .b ..c ...d $e .\u00e9f" } },
            { "(?<=(?i:ab?))c", { "Ac aBc xc ABC bc" } },
            { "(?<=^|\\$c?)d", { "d $d $cd cd $ccd\nd" } },
            { "(?<=\u00e9{1,2}|x)y", { "\u00e9y \u00e9\u00e9y xy y \u00e9\u00e9\u00e9y" } },
            { "(x)?(?<=^|(^|[^:])\\s|[;{}]|\\*/|\\\\(?:\\h{1,6}|.))([a-z]+)",
                { "a;b c:d e*/f \\41g\n\tx :\ty \\\tz x\n w", "\tq\n\n r" } },
            { "(?<=(?:(a)|b)(c|de))(x)", { "acx bcx adex bdex bdx cx" } },
            { "(?<=(b|ab)|(b))c|(?<=(ab|xxx)|(b))d", { "abc bc abd xxxd bd" } },
            { "(?<=(a|ab)b?)c", { "abc abbc ac bc" } },
            { "(?i)(?<=^|(^|[^:])\\s|[;{}]|\\*/"
              "|\\\\(?:\\h{1,6}|.))(?=[\\&*+>A-\\[a-z|~[^\\x00-\\x7F]]|\\\\(?:\\h{1,6}|.)|"
              "[#.](?:[-\\w]|\\\\(?:\\h{1,6}|.))|::??[-A-Za-z])(?![-\\w]*:+\\s|[^{]*;|[^{]*}|[^:]+(::):+)",
                { "a{ b; \\31 x \u212A y \u017F z \u00e9 k \tQ:hover { \n \u2603 .c::before", "p::x:: q" } },
            { "(?<=[\"']?)[a-z]", { "x 'a\"b" } },
            { "(?<!(?:\\W|^)(?:ab|cd|efg))x", { "abx cdx efgx zabx _cdx x qefgx\nabx \u00e9cdx \u2603efgx" } },
            { "(?<=(?:^|\\W)(?:for|if) ?)\\(", { "for( if (\nfor (x xfor( _if( \u00e9if ( \u2603for(" } },
            { "(?<!\\b(?:for|if|or|of)|\\bfar|\\bcase|else|do|xor|x_1)[(]",
                { "for( if( xif( or( of( far( afar( case( xcase( else( xelse( do( ado( xor( x_1( ax_1( a(",
                    "_for( for_( fOr( \u00e9if( \u2603if( \u00e9far( 1( \u00e9( ( \nof(" } },
            { "(?<=ab|cb|cde|fb)x|(?<!ab|cb|cde|fb)z",
                { "abx cbx cdex fbx bx ex dex abz cbz cdez fbz z bz ez \u00e9bz" } },
            { "(?<=a(?:\\W|^)b)x", { "a bx abx a\nbx a\u00e9bx" } },
            { "(?!\\b(?:if|ifdef|ifndef|in)\\b)\\w+|-(?:ab|a)", { "if ifdef ifd ifndefx in int i -ab" } },
            { "(?=(?:a|ab)c)\\w", { "abc ac ab" } },
            { "(?:(\\s++)|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)(?:(\\s++)|(?<=\\W)|(?=\\W)|^)(\\w+)(?!\\w)(\\()",
                { "a (b) c(d)  e  (f\n", "g(" } },
            { "(?<=(ab|b)c)d|(?<=([^:]|^)\\s)x", { "abcd bcd a\n\tx \tx" } },
            // Possessive repeats: where something after them may begin with what they repeat, they give it back.
            { "([a-z]+)(?=\\s*=)|([a-z]+)(-)?[a-z]|(-[a-z]+xy)*(?=;)", { "ab = cd  =x ab a-b z -abxy; -axy;" } },
            { "(?:(\\.)|(\\?\\.))?([_$[:alpha:]][_$[:alnum:]]*)(?=\\s*=\\s*function)",
                { "a.foo = function x=1 ?.bar =function \u00e9t\u00e9\u0085= function q\u3000=\u00a0function" } },
            { "(?:([a-z]+)(?:;|,))+x|(?:([a-z]+)(?:;|,)?)+y", { "ab;cd,x ab;cdx ab;cdy abcy" } },
            { "([a-z]+)(?![0-9])|(\\w+)(?=\\s*\\u00e9)|([a-z]{2,})$", { "ab1 cd ef\u00e9 gh \u00e9\nij\nk" } },
            { "(\\w+)(?:(\\?)|(!))?(?=\\s*:)|(?=([a-z]+)\\b)", { "a? : bc!: d:e f :" } },
            // Guarded alternatives: a numeric literal or a name before a separator, at the end of the text too.
            { "(?=\\s*(\\b(0[Xx]\\h+)|\\b(0[Bb][01]+)|((?<!\\$)(?:\\b[0-9]+(\\.)[0-9]*|\\B(\\.)[0-9]+))|([a-z]+))\\s*(["
              ",;=]|$))",
                { "x = 0x1F; y = 0b10, 3.5; .5= ab; a0x1 ;$1,a.5, 0b2; 7", "q 0x", "\u00e90b1; 12" } },
            { "x(?:(?<!a)$|(?<!a)b|(?<!b)(c)|(d))+", { "xb axb xcx xbcdc ab\nx axb x", "bxc\nx" } },
            // Guards before the whole pattern, the end of the text included.
            { "(?:(async)\\s+)?(?<![)])\\s*(?=<|\\()|(?<!a)\\s*(?=$|(?<!b)\\s)",
                { "async (x) <y> (z)a async\u3000( ( a  ", "(async)\u00a0(\n \n" } },
            { "(?<=[(,])\\s*(?=(?<!x)\\d)", { "f(1, 2,x3,\u0663 (\u00a05" } },
            // Gathered alternatives: a case-insensitive keyword list whose words share their openings, in an order
            // that decides the match, and one that opens with the same letter in the other case.
            { "(?i)(?<![-_])(?:max|min|integer-of-date|integer-of-day|integer-part|integer|e|exp|exp10|exp)"
              "(?![-0-9A-Z_a-z])",
                { "MAX xmin Integer-Part integer-of-date integer-of-dates e exp10 exp1 the -max _e \u212Ax max",
                    "e" } },
            { "(?:ab|a|abc)(c)?|(?:x|xy)(y)?", { "abc ab a abcc xy x xyy" } },
            { "(?i:ab|Ac|a)(c)?", { "ac AC ab a" } },
            { "(?:(?<!\\.)\\b(async)\\s+)?(?<!\\()(?=\\s*(\\d+|(?<!\\$)\\b[a-z]+|\\B\\.\\d)\\s*[:;])",
                { "async x: (async 1; .async y; $ab: .5; async (z;", "async\u00e9 b;" } },
        };
        for (auto const& [pattern, texts] : cases) {
            for (auto const& text : texts)
                expect_same_searches(pattern, text);
        }
    }

    // A case-insensitive class of every letter and every character past ASCII: this engine's also matches the text
    // a character in it folds into (ß matching "ss", ﬁ "fi"), which matters only where the class stands alone.
    TEST(Pcre2Translation, FoldsAClassOfEveryLetterAndEveryCharacterPastAsciiWhereItMatchesOneCharacter)
    {
        std::string const texts = "ss( $st ( \u00dfs \ufb01x( \ufb00 \u01f0 \u212A\u017Fk 9a( _( \u00e9\u00e9 x";
        // Spelt for PCRE2 as ASCII ranges and `\P{ASCII}`: a repeated class, a possessive one, in look-arounds and as a
        // whole alternative of a look-ahead, of a group repeated greedily, and opening such a repeat.
        Searches const spelt[] = {
            { "(?i)[_a-z\\x7F-\\x{10FFFF}][0-9_a-z\\x7F-\\x{10FFFF}]*",
                { "Ab9 _x \u00e9\u00c99 \x7f"
                  "1 9a",
                    texts } },
            { "(?i)[$\\\\A-Z\\x{80}-\\x{10FFFF}]++x", { "$Ax \\ax ABX \u00e9x ax", texts } },
            { "(?i)a(?![(a-z\\u0080-\\x{10FFFF}])", { "a( ab a1 A\u00e9 A. a", texts } },
            { "(?i)[-A-Z_a-z[^\\x00-\\x7F]][-0-9A-Z_a-z[^\\x00-\\x7f]]*", { "-a9 Z_\u00e9 9x \u212a1", texts } },
            { "(?i)(?=x|[a-z\\x{80}-\\x{10FFFF}])", { "1X a \u00e9 .", texts } },
            { "(?i)(?![a-z[^\\x00-\\x7F]]|-)", { "a-1 \u00e9.", texts } },
            { "(?i)(?:-|[a-z[^\\x00-\\x7F]])+", { "a-B \u00e9-x 1", texts } },
            { "(?i)(?:[a-z[^\\x00-\\x7F]]|\\\\[(|])*+x", { "\\(x ab \u00e9x", texts } },
            { "(?i)[a-z[^\\x00-\\x7F]](?:[0-9a-z[^\\x00-\\x7F]]|\\\\(?:a|.))*", { "a1\\b \u00e9\\. Q9", texts } },
        };
        expect_same_searches(spelt);

        char const* const refused[] = {
            "(?i)[a-z\\x7F-\\x{10FFFF}]\\(", // alone: "ss(" matches from its first s here
            "(?i)[a-z\\x7F-\\x{10FFFF}]?\\(",
            "(?i)[a-z\\x7F-\\x{10FFFF}]{2}",
            "(?i)([a-z\\x7F-\\x{10FFFF}])\\(",
            "(?i)[a-z\\x7F-\\x{10FFFF}][0-9]*",
            "(?i)[0-9\\x7F-\\x{10FFFF}]+", // not every letter: "st" is no run of its characters
            "(?i)[_[^\\x00-\\x7F]]",
            "(?i)^[-0-9[^\\x00-\\x7f]]$",
            "(?i)[a-y\\x7F-\\x{10FFFF}]+",
            "(?i)[a-z\\x7F-\\x{10FFFE}]+", // not every character past ASCII
            "(?i)[a-z\\x{81}-\\x{10FFFF}]+",
            "(?i)[^a-z\\x7F-\\x{10FFFF}]+",
            "(?i)[a-z\\s\\x7F-\\x{10FFFF}]+",
            "(?i)(?=[a-z\\x7F-\\x{10FFFF}]x)",
            "(?i)(?<![a-z\\x7F-\\x{10FFFF}])x",
            "(?i)[_a-z[^\\x00-\\x7F]]\\(", // the complement of ASCII joined in, alone
            "(?i)^[a-z[^\\x00-\\x7F]]$",
            "(?i)(?:[a-z[^\\x00-\\x7F]]x|y)+", // not a whole alternative
            "(?i)(?:y|x[a-z[^\\x00-\\x7F]])+",
            "(?i)([a-z[^\\x00-\\x7F]]|y)+", // a capturing group
            "(?i)(?:[a-z[^\\x00-\\x7F]]|y){2}",
            "(?i)(?:[a-z[^\\x00-\\x7F]]|y)+?",
            "(?i)(?:[a-z[^\\x00-\\x7F]]|y)x",
            "(?i)(?:(?:[a-z[^\\x00-\\x7F]]|y)x)+",
            "(?i)[a-z[^\\x00-\\x7F]](?:x|y)*", // opening a repeat without such a class
            "(?i)[a-z[^\\x00-\\x7F]](?:[a-z[^\\x00-\\x7F]]x|y)*",
            "(?i)[a-z[^\\x00-\\x7F]](?:[a-z[^\\x00-\\x7F]]|y)",
            "(?i)(?=(?:[a-z[^\\x00-\\x7F]]|x)y)",
            "(?i)(?<=[a-z[^\\x00-\\x7F]]|x)y",
        };
        expect_refusals(refused);

        // Why the class alone is refused: spelt for PCRE2 as the class of its single characters, it misses matches.
        OnigurumaReference oniguruma("(?i)[a-z\\x7F-\\x{10FFFF}]\\(");
        Pcre2Pattern pcre2("(?i)[a-z\\x{7F}\\P{ASCII}]\\(");
        for (std::string const text : { "ss(", "fi(", "st(" }) {
            SCOPED_TRACE(text);
            EXPECT_NE(pcre2.search(text, 0), oniguruma.search(text, 0));
        }
        // And a class without every letter, wherever it stands: "ff" is no run of its own characters.
        OnigurumaReference without_letters("(?i)[_[^\\x00-\\x7F]]+");
        Pcre2Pattern without_letters_spelt("(?i)[_ks\\P{ASCII}]+");
        for (std::string const text : { "ff", "fi", "ffl" }) {
            SCOPED_TRACE(text);
            EXPECT_NE(without_letters_spelt.search(text, 0), without_letters.search(text, 0));
        }

        struct Case {
            std::string pattern;
            std::vector<std::string> texts;
        };
        Case const searches[] = {
            { "(?i)((\\$+)[_a-z\\x7F-\\x{10FFFF}][0-9_a-z\\x7F-\\x{10FFFF}]*)\\s*(\\()",
                { "$ss( $st ( $$\u00df2( $\ufb01( $9( $_(x $s(", texts } },
            { "(?i)(new)\\s+([$0-9\\\\_a-z\\x7F-\\x{10FFFF}]+)(?![(0-9\\\\_a-z\\x7F-\\x{10FFFF}])",
                { "new ss; new st( new \ufb00 new \\A\\B\u00df x new $9 new", texts } },
            { "(?i)x(?=[_a-z\\x7F-\\x{10FFFF}])|y(?![a-z\\x{80}-\\x{10FFFF}])",
                { "xss yss xff y1 x1 x\u00e9 y\u00e9 yst y", texts } },
            { "(?i)([-A-Z_a-z[^\\x00-\\x7F]][-0-9A-Z_a-z[^\\x00-\\x7F]]*)(?=[(:])",
                { "ss( st: -\u00df( \ufb00:x", texts } },
            { "(?i)([_a-z\\x7F-\\x{10FFFF}]+)(t)|([a-z\\x7F-\\x{10FFFF}]*+)(\\()",
                { "ssst sst \ufb06 st \u00dft ss( ab(", texts } },
            { "(?i)(?=(?<=\\s|^)[-A-Z_a-z[^\\x00-\\x7F]]|\\s*/)([-A-Z_a-z[^\\x00-\\x7F]](?:[-0-9A-Z_a-z[^\\x00-"
              "\\x7F]]|\\\\(?:\\h{1,6}|.))*)",
                { "ss( st \\41s\u00df \ufb01( /x", texts } },
            { "(?i)x((?:[a-z[^\\x00-\\x7F]]|(-)|\\$)+)(s|\\()", { "xss( xst xs-s xs$s xss \ufb06(", texts } },
        };
        for (auto const& [pattern, search_texts] : searches) {
            for (auto const& text : search_texts)
                expect_same_searches(pattern, text);
        }
    }

    // A call of a group from outside it: PCRE2 restores the called group's captures after the call and Oniguruma
    // keeps them, so a group within a called one is unsettled unless each match passing the call goes on to match
    // that group anew.
    TEST(Pcre2Translation, CallsFromOutsideAGroupNameTheGroupsWhoseSpansMayDiffer)
    {
        struct Case {
            char const* source;
            std::vector<int> unsettled;
        };
        Case const cases[] = {
            { "(?<q>a)-\\g<q>", { 1 } }, // called after its own match
            { "(a)(b)\\g<1>", { 1 } }, { "\\g<1>-(x(y))", {} }, // matched anew after the call, with all within it
            { "\\g<n>-(?<n>x)+", {} }, { "(a\\g<2>)(b)", {} }, { "(?:\\g<1>|z)-(x)", {} },
            { "(?:\\g<n>-(?<n>x))*", {} }, { "\\g<1>-(x(y)?)", { 2 } }, // a group within it that a match may pass by
            { "\\g<1>-(x|(y))", { 2 } }, { "\\g<1>-(x(?:(y)z)*)", { 2 } },
            { "\\g<1>|(x)", { 1 } }, // not after the call in the same alternative
            { "\\g<1>-(x)?", { 1 } }, { "\\g<1>-(x){0,2}", { 1 } }, { "\\g<1>-(?:(x)|y)", { 1 } },
            { "\\g<1>(?=(x))", { 1 } }, { "(?<n>[a-z](?<m>\\d))\\g<n>", { 1, 2 } },
            { "(?<n>a|b\\g<n>)", { 1 } }, // a call by name from inside the group
            { "\\g<2>(a)(b)\\g<1>", { 1 } }, // one call settled, one not
            { "(a)\\1\\g<2>(b)", {} }, // a back-reference outside the called group
            // A group calling itself: a group within it that does not enclose every call may keep a span from one.
            { "(a(b)\\g<1>)", { 2 } }, { "((<)(?:[^<>]|\\g<1>)*>)", { 2 } }, { "(<(?:(/\\*)|[^<>/]|\\g<1>)*>)", { 2 } },
            { "(x|a(b\\g<1>)|c\\g<1>)", { 2 } }, // encloses one of the calls only
            { "(x|a(b\\g<1>)|(c\\g<1>))", { 2, 3 } }, { "(x|(a(b\\g<1>)))", {} }, // enclose the only call
        };
        // The spelling of a call is free, but each call must come right after the mark, which tells a match that
        // passed one (the regex layer reads it).
        auto count = [](std::string_view text, std::string_view part) {
            std::size_t found = 0;
            for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
                ++found;
            return found;
        };
        std::size_t recursing_without_end = 0;
        for (auto const& [source, unsettled] : cases) {
            SCOPED_TRACE(source);
            auto const result = pcre2_translation(source);
            ASSERT_TRUE(result);
            EXPECT_EQ(count(result->pattern, std::string(pcre2_call_mark) + "(?"), count(source, "\\g<"));
            EXPECT_EQ(result->unsettled_groups, unsettled);
            if (!OnigurumaReference(source).compiled()) {
                ++recursing_without_end;
                continue;
            }
            expect_same_searches(source,
                "a-a ab-a aba abb xy-xy x-xy xy-x y-x z-x xyz-xyzx b-x a1a1 b1 bba baba aab aabb cabx abx cx <a<b>c> "
                "<</*x>> ((a)b) ababx");
        }
        // Only `(a(b)\\g<1>)`, which calls itself before anything could end it, is refused by this engine.
        EXPECT_EQ(recursing_without_end, 1U);

        char const* const refused[] = {
            "(a)\\g<1>\\1", // a back-reference to a called group: the match itself may differ
            "\\g<1>(a(b))\\2",
            "(?<n>a)(?<n>b)\\g<n>", // a name of several groups
            "\\g<m>(?<n>a)", // no such group
            "(a)\\g<2>",
            "(a)\\g<-1>", // relative calls
            "(a)\\g<+1>(b)", "(a)\\g<1", "(a)\\g<0>",
            "(a(b)\\g<1>?\\2)", // a back-reference to a group a call of itself may set
        };
        expect_refusals(refused);
    }

    TEST(Pcre2Translation, CallsFromOutsideAGroupDifferOnlyInTheUnsettledGroups)
    {
        struct Case {
            char const* pattern;
            std::string text;
            bool unsettled_differ; // whether a search shows the engines' spans differ in an unsettled group
        };
        Case const cases[] = {
            { "(?<q>[a-c])-\\g<q>", "a-b c-c x-a", true },
            { "\\g<1>-(x(y))", "xy-xy x-xy xy-x", false },
            { "\\g<1>-(x(y)?)", "xy-x x-xy xy-xy", true },
            { "\\g<1>-(x|(y))", "y-x x-y y-y", true },
            { "\\g<1>|(x)", "x", true },
            { "(?:\\g<1>|z)-(\\d+)", "12-3 z-45 6-", false },
            { "(?:\\g<n>-(?<n>[ab]))*c", "a-bb-ac a-c", false },
            { "(a\\g<2>)(b)", "abb ab", false },
            { "\\g<2>(a)(b)\\g<1>", "bab bba baba", true },
            { "(?<n>\\((?:[^()]|\\g<n>)*\\))", "((a)(b(c))) ()", false }, // closes again after the call
            { "(?<n>\\((?:(\\w)|\\g<n>)*\\))", "((a)(b(c))) (x)", true },
            { "(a)\\1\\g<2>(b+)", "aabbb aab", false },
            { "(<(?:(/\\*)|[^<>/]|\\g<1>)*>)", "<a</*x>b> </*><<c>> <d>", true },
            { "(x|a(b\\g<1>)|c\\g<1>)", "cabx abx cx", true },
            { "(x|(a(b\\g<1>)))", "abx ababx x", false },
        };
        for (auto const& [pattern, text, unsettled_differ] : cases) {
            expect_same_searches(pattern, text);
            // Why the unsettled groups are left out: in these rows the engines do give them other spans.
            auto const translated = pcre2_translation(pattern);
            ASSERT_TRUE(translated);
            OnigurumaReference oniguruma(pattern);
            Pcre2Pattern pcre2(translated->pattern);
            bool differ = false;
            for (std::size_t start = 0; start <= text.size(); ++start)
                differ = differ || pcre2.search(text, start) != oniguruma.search(text, start);
            EXPECT_EQ(differ, unsettled_differ) << pattern;
        }
    }

    // What an unsettled group's span holds wherever a match sets it, a call included, read from the group's own text:
    // a match whose text from its begin on lacks it had no call set the group (the searches that show it are
    // Regex.AGroupACallMaySetHoldsThisEnginesSpan).
    TEST(Pcre2Translation, TellsWhatAnUnsettledGroupHoldsWhereverAMatchSetsIt)
    {
        struct Reading {
            char const* first_bytes;
            Texts texts;
        };
        struct Case {
            char const* source;
            std::vector<std::optional<Reading>> readings; // by unsettled group, nothing where none is told
        };
        Case const cases[] = {
            { "(<(?:(/\\*)|[^<>/]|\\g<1>)*>)", { Reading { "/", { "/*" } } } },
            { "\\g<1>-(x(y)?)", { Reading { "y", { "y" } } } },
            { "(?<q>[ab])-\\g<q>", { Reading { "ab", { "a", "b" } } } },
            { "(?:\\w+(<(?:[^<>]|\\g<3>)*>)?::)*(\\w+)(<(?:(/\\*)|[^<>/]|\\g<3>)*>)?\\(",
                { Reading { "<", { "<" } }, Reading { "/", { "/*" } } } },
            // Nothing where the group's text alone would be read wrongly, or a call may match before the match.
            { "(?i)\\g<1>-(x(y)?)", { std::nullopt } },
            { "(?=\\g<1>)(x(y)?)", { std::nullopt } },
            { "\\g<1>-(x(?<=(y)))", { std::nullopt } },
        };
        for (auto const& [source, readings] : cases) {
            SCOPED_TRACE(source);
            auto const translated = pcre2_translation(source);
            ASSERT_TRUE(translated);
            ASSERT_EQ(translated->unsettled_bytes.size(), readings.size());
            for (std::size_t index = 0; index < readings.size(); ++index) {
                auto const& held = translated->unsettled_bytes[index];
                if (!readings[index]) {
                    EXPECT_FALSE(held.first || held.required || held.texts);
                    continue;
                }
                ByteSet first;
                for (char const* byte = readings[index]->first_bytes; *byte != '\0'; ++byte)
                    first.set(static_cast<unsigned char>(*byte));
                EXPECT_EQ(held.first, first);
                EXPECT_EQ(held.texts, readings[index]->texts);
            }
        }
    }

    // A called group whose calls all run before its own match, in a match where it takes part itself, holds that
    // match's span in both engines (the searches that show it are Regex.AGroupACallMaySetHoldsThisEnginesSpan).
    TEST(Pcre2Translation, TellsWhichUnsettledGroupsAreSettledWhereTheyTakePart)
    {
        struct Case {
            char const* source;
            std::vector<bool> settled; // by unsettled group
        };
        Case const cases[] = {
            { "\\g<1>-(x)?", { true } }, { "\\g<1>|(x)", { true } }, { "(?:\\g<1>-(x)?){0,1}", { true } },
            { "\\g<2>-(a(b)?)?", { true } },
            { "(?:\\w+(<(?:[^<>]|\\g<3>)*>)?::)*(\\w+)(<(?:(/\\*)|[^<>/]|\\g<3>)*>)?\\(", { true, false } },
            // A repeat around the call and the group: a later call may follow the group's own match.
            { "(?:\\g<1>-(x)?)*", { false } }, { "(?:\\g<1>-(x)?){2}", { false } },
            { "(a)(b)\\g<1>", { false } }, // called after its own match
            { "(?<n>[a-z](?<m>\\d))\\g<n>", { false, false } },
            { "\\g<1>-(x(y)?)", { false } }, // within a called group: the call sets it, not its own match
            { "\\g<1>\\g<2>-(a(b))?", { true, false } },
            { "(<(?:(/\\*)|[^<>/]|\\g<1>)*>)", { false } }, // set by a call of the group it lies in
            { "(?=\\g<1>)(x)?", { false } }, // a call in a look-around
            { "(?<n>a|b\\g<n>)?", { false } }, // a call by name from inside the group
        };
        for (auto const& [source, settled] : cases) {
            SCOPED_TRACE(source);
            auto const translated = pcre2_translation(source);
            ASSERT_TRUE(translated);
            EXPECT_EQ(translated->unsettled_settled_when_taking_part, settled);
        }
    }

    TEST(Pcre2Translation, LeavesTextWithAMultiCharacterFoldToOniguruma)
    {
        struct Case {
            char const* pattern;
            bool folds;
        };
        Case const cases[] = { { "(?i)class", true }, { "a(?i:b)", true }, { "(?i)a(?-i)b", true }, { "abc", false },
            { "(?-i:a)b", false } };
        for (auto const& [pattern, folds] : cases) {
            SCOPED_TRACE(pattern);
            auto const translated = pcre2_translation(pattern);
            ASSERT_TRUE(translated);
            EXPECT_EQ(translated->folds, folds);
        }

        // Why: this engine matches a character that folds into several against the letters, PCRE2 does not.
        struct Text {
            std::string text;
            bool holds;
        };
        Text const texts[] = {
            { "STRA\u00dfE", true },
            { "GRO\u1e9eE", true },
            { "\ufb00 \ufb01", true },
            { "\ufb06", true },
            { "\ufb07 \u015b \u0178 strasse", false }, // neighbours of those characters
            { "\xc3", false },
            { "", false },
        };
        OnigurumaReference oniguruma("(?i)(?:strasse|gross|ff|fi|st)");
        Pcre2Pattern pcre2(pcre2_translation("(?i)(?:strasse|gross|ff|fi|st)")->pattern);
        for (auto const& [text, holds] : texts) {
            SCOPED_TRACE(text);
            EXPECT_EQ(holds_multi_character_fold(text), holds);
            if (holds)
                EXPECT_NE(pcre2.search(text, 0), oniguruma.search(text, 0));
            else
                EXPECT_EQ(pcre2.search(text, 0), oniguruma.search(text, 0));
        }
    }

    // The character sets the translation spells out hold the same code points in both engines: every code point up
    // to U+3400 (where the sets' irregular members lie) and a sample beyond.
    TEST(Pcre2Translation, CharacterSetsHoldTheSameCodePoints)
    {
        std::string const patterns[] = { "^\\w$", "^\\W$", "^[\\w]$", "^\\s$", "^\\S$", "^[\\s]$", "^\\d$", "^[\\D]$",
            "^\\h$", "^[[:alpha:]]$", "^[[:alnum:]]$", "^[[:blank:]]$", "^\\p{L}$", "^[\\P{Mn}]$", "^a\\b", "^ \\B",
            "(?i)^[a-z[^\\x00-\\x7F]]+$", "(?i)^\\w$", "(?i)^\\W$", "(?i)^[-A-Z_a-z[^\\x00-\\x7F]]+$",
            "(?i)^[-0-9A-Z[^\\x00-\\x7f]]+$" };
        for (auto const& pattern : patterns) {
            auto const translated = pcre2_translation(pattern);
            ASSERT_TRUE(translated) << pattern;
            OnigurumaReference oniguruma(pattern);
            ASSERT_TRUE(oniguruma.compiled()) << pattern;
            Pcre2Pattern pcre2(translated->pattern);
            std::size_t differ = 0;
            for (char32_t code_point = 0; code_point < 0x110000; code_point += code_point < 0x3400 ? 1 : 61) {
                if (code_point >= 0xD800 && code_point < 0xE000)
                    continue;
                std::string text = pattern[1] == 'a' ? "a" : pattern[1] == ' ' ? " " : "";
                base::text::append_utf8(text, code_point);
                bool const expected = oniguruma.search(text, 0).has_value();
                if (pcre2.search(text, 0).has_value() != expected && differ++ < 5)
                    ADD_FAILURE() << pattern << " differs at U+" << std::hex << static_cast<unsigned>(code_point);
            }
            EXPECT_EQ(differ, 0U) << pattern;
        }
    }

} // namespace
} // namespace platform::highlight::detail
