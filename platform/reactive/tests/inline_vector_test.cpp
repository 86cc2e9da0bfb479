/*
 * Takes one list of strings through filling, copying, moving, assigning and clearing, at sizes
 * below, at and above the 2 of its template argument. `texts` builds the expected strings and
 * `contents` copies a list out into a `std::vector`, so that gtest can compare the two and print
 * them when they differ.
 */
#include "platform/reactive/inline_vector.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::reactive::detail {
namespace {

    // Long texts, so that each element owns heap memory the sanitizer watches through every copy and move.
    std::vector<std::string> texts(std::size_t count)
    {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < count; ++i)
            result.push_back("element number " + std::to_string(i) + " of a list long enough to allocate");
        return result;
    }

    std::vector<std::string> contents(InlineVector<std::string, 2> const& list)
    {
        return { list.begin(), list.end() };
    }

    TEST(InlineVector, KeepsItsElementsInOrderInPlaceAndOnTheHeapThroughCopiesAndMoves)
    {
        for (std::size_t count : { 0u, 1u, 2u, 3u, 5u, 17u }) {
            SCOPED_TRACE(count);
            auto const expected = texts(count);
            InlineVector<std::string, 2> list;
            for (auto const& text : expected)
                list.push_back(text);
            EXPECT_EQ(contents(list), expected);
            EXPECT_GE(list.capacity(), count);

            InlineVector<std::string, 2> copy(list);
            EXPECT_EQ(contents(copy), expected);
            InlineVector<std::string, 2> moved(std::move(copy));
            EXPECT_EQ(contents(moved), expected);
            // Stricter than the "valid but unspecified" state of many moved-from objects: the
            // source of a move must be empty.
            EXPECT_TRUE(copy.empty());

            // Assigned over lists that hold fewer, as many and more elements, in place or on the heap.
            for (std::size_t before : { 0u, 1u, 4u }) {
                InlineVector<std::string, 2> target;
                for (auto const& text : texts(before))
                    target.push_back(text + " (old)");
                // With `count` 1 and `before` 4 the target has to shrink; the " (old)" suffix
                // makes a leftover element show up in the comparison.
                target = list;
                EXPECT_EQ(contents(target), expected);
                InlineVector<std::string, 2> other;
                for (auto const& text : texts(before))
                    other.push_back(text + " (other)");
                other = std::move(target);
                EXPECT_EQ(contents(other), expected);
                // `target` was just moved from, so this push must land at index 0 whatever `count`
                // was.
                target.push_back("reused after the move");
                EXPECT_EQ(target.size(), 1u);
            }
            // The view points into `list`, so it is used before the clear below.
            std::span<std::string const> view = list;
            EXPECT_EQ(view.size(), count);
            list.clear();
            EXPECT_TRUE(list.empty());
            list.push_back("again");
            EXPECT_EQ(list[0], "again");
        }
    }

} // namespace
} // namespace platform::reactive::detail
