/*
 * Checks how texts of the form #{name} are recognised and replaced by values from a lookup dict.
 * reference_name gives the name when the whole text is a reference, resolve_value_references
 * changes a value in place, and resolve_references handles one key of a dict. Both resolvers move
 * what they use out of the lookup.
 */
#include "value/reference.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vela_notebook::value;

TEST(ReferenceName, MatchesOnlyAWholeReference)
{
    struct Case {
        std::string_view text;
        std::optional<std::string_view> name;
    };
    // White space inside the braces is dropped, but none may follow the closing brace, not even a
    // line break. Dots, underscores and digits can be part of a name; a hyphen cannot.
    Case const cases[] = {
        { "#{x}", "x" }, { "#{  a.b_1 \t}", "a.b_1" }, { "#{\xC2\xA0x}", "x" }, // Unicode white space
        { "see #{x}", std::nullopt }, { "#{x} later", std::nullopt }, { "#{x}\n", std::nullopt },
        { "#{}", std::nullopt }, { "#{a-b}", std::nullopt }, { "#{x", std::nullopt },
        { "#{\xFF}", std::nullopt }, // invalid UTF-8
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(reference_name(c.text), c.name);
    }
}

TEST(ReferenceName, IsSafeFromManyThreadsAtOnce)
{
    std::vector<std::jthread> threads;
    // One counter for each thread, made before the threads start, so that they write to separate
    // elements and need no lock.
    std::vector<int> matches(8, 0);
    for (std::size_t index = 0; index < matches.size(); ++index) {
        threads.emplace_back([&matches, index] {
            for (int round = 0; round < 200; ++round)
                matches[index] += reference_name("#{ name }") == std::optional<std::string_view>("name") ? 1 : 0;
        });
    }
    // Destroying a jthread joins it, so the counts are final before they are read.
    threads.clear();
    for (int const count : matches)
        EXPECT_EQ(count, 200);
}

TEST(ResolveValueReferences, TakesEachNameOnceInOrder)
{
    Dict lookup({ { "x", Value(List { Value(1) }) }, { "a.b", Value(Dict({ { "k", Value(2) } })) } });
    Value value(Dict({
        { "first", Value("#{ x }") },
        { "second", Value(List { Value("#{x}"), Value("#{a.b}"), Value("text #{x}") }) },
        { "missing", Value("#{nope}") },
        { "number", Value(5) },
    }));
    resolve_value_references(value, lookup);
    // The entry first is visited before second and uses up x, so the later #{x} stays as text, as
    // does a name the lookup never had.
    EXPECT_EQ(value,
        Value(Dict({
            { "first", Value(List { Value(1) }) },
            { "second", Value(List { Value("#{x}"), Value(Dict({ { "k", Value(2) } })), Value("text #{x}") }) },
            { "missing", Value("#{nope}") },
            { "number", Value(5) },
        })));
    EXPECT_TRUE(lookup.empty());
}

TEST(ResolveReferences, TakesTheKeyOutOfTheDict)
{
    Dict request({ { "content", Value("#{body}") }, { "other", Value(1) } });
    Dict lookup({ { "body", Value("text") } });
    // An absent key gives nothing and leaves the dict as it was.
    EXPECT_EQ(resolve_references(request, "absent", lookup), std::nullopt);
    EXPECT_EQ(request.size(), 2u);
    EXPECT_EQ(resolve_references(request, "content", lookup), Value("text"));
    EXPECT_FALSE(request.contains("content"));
    EXPECT_FALSE(lookup.contains("body"));
}
