#include <vela_notebook/keyed_entries.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_notebook {
namespace {

    struct Entry {
        std::string key;
        int value;

        friend bool operator==(Entry const&, Entry const&) = default;
    };

    template<KeyOrder Order> using Entries = KeyedEntries<Entry, int, Order>;

    template<KeyOrder Order> std::string listing(Entries<Order> const& entries)
    {
        std::string text;
        for (auto const& entry : entries)
            text += entry.key + "=" + std::to_string(entry.value) + " ";
        return text;
    }

    // The same steps in both orders: the ascending list sorts its keys, the insertion list keeps them where they were
    // first stored; a stored key keeps its place when its value is replaced.
    template<KeyOrder Order> std::vector<std::string> steps_of()
    {
        std::vector<std::string> seen;
        Entries<Order> entries({ { "b", 1 }, { "a", 2 }, { "b", 3 }, { "c", 4 } });
        seen.push_back(listing(entries));
        EXPECT_EQ(entries.insert("a", 5), std::optional<int>(2));
        EXPECT_EQ(entries.insert("0", 6), std::nullopt);
        seen.push_back(listing(entries));
        EXPECT_EQ(entries.take("b"), std::optional<int>(3));
        EXPECT_EQ(entries.take("b"), std::nullopt);
        EXPECT_EQ(entries.find("b"), nullptr);
        EXPECT_EQ(*entries.find("c"), 4);
        EXPECT_EQ(entries.find("c "), nullptr);
        seen.push_back(listing(entries));
        return seen;
    }

    TEST(KeyedEntries, BothOrdersFindReplaceAndTakeByKey)
    {
        EXPECT_EQ(steps_of<KeyOrder::Ascending>(),
            (std::vector<std::string> { "a=2 b=3 c=4 ", "0=6 a=5 b=3 c=4 ", "0=6 a=5 c=4 " }));
        EXPECT_EQ(steps_of<KeyOrder::Insertion>(),
            (std::vector<std::string> { "b=3 a=2 c=4 ", "b=3 a=5 c=4 0=6 ", "a=5 c=4 0=6 " }));
    }

    // Lists are equal when they hold the same entries: the order of an insertion list is how a text spelt it.
    TEST(KeyedEntries, EqualListsHoldEqualEntries)
    {
        using Insertion = Entries<KeyOrder::Insertion>;
        using Ascending = Entries<KeyOrder::Ascending>;
        EXPECT_EQ(Insertion({ { "a", 1 }, { "b", 2 } }), Insertion({ { "a", 1 }, { "b", 2 } }));
        EXPECT_EQ(Insertion({ { "a", 1 }, { "b", 2 } }), Insertion({ { "b", 2 }, { "a", 1 } }));
        EXPECT_FALSE(Insertion({ { "a", 1 }, { "b", 2 } }) == Insertion({ { "a", 1 }, { "c", 2 } }));
        EXPECT_FALSE(Insertion({ { "a", 1 } }) == Insertion({ { "a", 1 }, { "b", 2 } }));
        EXPECT_EQ(Ascending({ { "a", 1 }, { "b", 2 } }), Ascending({ { "b", 2 }, { "a", 1 } }));
        EXPECT_FALSE(Ascending({ { "a", 1 } }) == Ascending({ { "a", 2 } }));
    }

    // A long insertion list (one that keeps an index) finds, replaces and takes as a short one does, through takes
    // that move the entries after them, copies and growth past the index's start.
    TEST(KeyedEntries, LongInsertionListsFindEveryKeyThroughChanges)
    {
        Entries<KeyOrder::Insertion> entries;
        using Model = std::vector<std::pair<std::string, int>>;
        Model model;
        auto const expect_holds
            = [](Entries<KeyOrder::Insertion> const& list, Model const& expected, std::string_view when) {
                  SCOPED_TRACE(when);
                  ASSERT_EQ(list.size(), expected.size());
                  std::size_t at = 0;
                  for (auto const& entry : list) {
                      EXPECT_EQ(entry.key, expected[at].first);
                      auto const* found = list.find(entry.key);
                      ASSERT_NE(found, nullptr) << entry.key;
                      EXPECT_EQ(*found, expected[at].second) << entry.key;
                      ++at;
                  }
                  EXPECT_EQ(list.find("absent"), nullptr);
              };
        auto const expect_same = [&](std::string_view when) { expect_holds(entries, model, when); };
        for (int key = 0; key < 100; ++key) {
            entries.insert("k" + std::to_string(key), key);
            model.emplace_back("k" + std::to_string(key), key);
        }
        expect_same("grown");
        EXPECT_EQ(entries.insert("k50", -50), std::optional<int>(50));
        model[50].second = -50;
        for (int const key : { 0, 10, 99, 31 }) {
            EXPECT_EQ(entries.take("k" + std::to_string(key)), std::optional<int>(key));
            std::erase_if(model, [&](auto const& pair) { return pair.first == "k" + std::to_string(key); });
        }
        expect_same("taken");
        while (entries.size() > 20) {
            auto const key = model.front().first;
            EXPECT_TRUE(entries.take(key).has_value()) << key;
            model.erase(model.begin());
        }
        expect_same("shrunk below the index");
        entries.insert("late", 7);
        model.emplace_back("late", 7);
        auto const copy = entries;
        expect_same("copied");
        EXPECT_EQ(copy, entries);
        EXPECT_NE(copy.find("late"), nullptr);

        // A copy of an indexed list keeps an index of its own: changing the copy leaves the original whole.
        for (int key = 100; key < 140; ++key) {
            entries.insert("k" + std::to_string(key), key);
            model.emplace_back("k" + std::to_string(key), key);
        }
        auto indexed_copy = entries;
        Entries<KeyOrder::Insertion> assigned;
        assigned = entries;
        EXPECT_EQ(indexed_copy.take(model.front().first), std::optional<int>(model.front().second));
        EXPECT_EQ(assigned.take(model[5].first), std::optional<int>(model[5].second));
        expect_same("the original after its copies' takes");
        expect_holds(indexed_copy, Model(model.begin() + 1, model.end()), "a copy after a take");
        auto without_fifth = model;
        without_fifth.erase(without_fifth.begin() + 5);
        expect_holds(assigned, without_fifth, "an assigned copy after a take");
    }

} // namespace
} // namespace vela_notebook
